#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The pages the pairing server gives a phone's browser: English only, with
// their style and script inline.
QString pairingInactiveHtml();
// Asks for the PIN; `showError` adds the one line that says the code failed.
QString pairingUnlockHtml(bool showError);
// The form that lists, adds, imports and downloads sources through /api;
// `appLink` (a kivo://pair link) adds the "Open in KIVO" way.
QString pairingFormHtml(const std::optional<QString> &appLink);

} // namespace kivo
