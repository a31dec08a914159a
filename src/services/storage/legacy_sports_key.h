#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class PreferenceStore;
class SecureStore;

// Secure entry of the installation's TheSportsDB key.
inline const QString kSportsApiKeyName = QStringLiteral("sports_thesportsdb_api_key");

// Older versions kept the TheSportsDB key as "apiKey" in the process-wide
// preference entry "sports_prefs_v1". Moves a non-blank key from there into
// the secure entry (when that holds none yet) and registers it with the
// redactor, then removes the member from the preference entry, keeping its
// follows. Gives the moved key, or an empty text when none was moved. A
// failing secure write leaves the preference entry as it was and reaches
// the caller.
QCoro::Task<QString> moveLegacySportsApiKey(PreferenceStore *prefs, SecureStore *secure);

} // namespace kivo
