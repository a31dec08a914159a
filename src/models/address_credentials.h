#pragma once

#include <QString>
#include <QStringList>

namespace kivo {

// The text with the credentials of its addresses masked by "***": the user
// information after "scheme://" ("***:***@", or "***@" for a user alone) and
// the non-empty values of the query parameters username, user, password,
// passwd, pass, pwd, token, access_token, auth, key, api_key, apikey and mac
// (any letter case). A text may hold several addresses separated by commas; a
// value ends at "&", "#", a blank or a comma that starts the next address.
// Masking a masked text changes nothing.
QString maskAddressCredentials(const QString &text);

// Whether maskAddressCredentials would change the text.
bool hasAddressCredentials(const QString &text);

// The credential values maskAddressCredentials hides, each as written and,
// when it differs, percent-decoded; "***" and empty values left out.
QStringList addressCredentials(const QString &text);

} // namespace kivo
