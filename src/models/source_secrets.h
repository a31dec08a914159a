#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace kivo {

// The one definition of what in a source's JSON form is secret: the password
// and the Plex account token, every address that carries credentials (the
// M3U, guide, server and alternate server addresses, see
// hasAddressCredentials), and a Stalker portal's MAC (its "username").

// Every key of a source's JSON form that may hold a secret.
const QStringList &sourceSecretFieldNames();
// The keys of the source's fields that hold a secret in clear.
QStringList sourceSecretKeys(const Json &source);
// The source's id and its secret fields, by key.
Json sourceSecrets(const Json &source);
// The source with its secret fields nulled, and its addresses' credentials
// masked by "***".
Json withoutSourceSecrets(const Json &source);
// Fills the fields of `source` that withoutSourceSecrets hid from `local`,
// the same source in clear: empty secrets, and masked addresses whose masked
// form is that of the local address.
void fillSourceSecretsFrom(Json &source, const Json &local);

} // namespace kivo
