#pragma once

#include <QString>

namespace kivo {

inline const QString kDefaultProfileId = QStringLiteral("default");

// A profile id that may become a folder name, a file name or a key prefix:
// "default", or a generated id (a UUID in lower-case 8-4-4-4-12 hexadecimal
// form). Anything else (dots, separators, "..", upper case, blanks) is refused.
bool isValidProfileId(const QString &id);

// Throws UserFacingError "Invalid profile id" unless isValidProfileId.
void requireValidProfileId(const QString &id);

} // namespace kivo
