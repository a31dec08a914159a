#pragma once

#include <QString>

namespace kivo {

// A failure text as a user reads it: the labels of exception types are
// dropped wherever they stand, and the raw network texts (a DNS-over-HTTPS
// detail, a TLS library message, Qt's reply text) become plain words that
// keep the host. Texts that are plain already come back as they are.
QString plainErrorText(const QString &raw);

} // namespace kivo
