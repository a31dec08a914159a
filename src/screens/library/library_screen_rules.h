#pragma once

#include "l10n/app_localizations.h"
#include "models/media_item.h"
#include "services/download/download_manager.h"

#include <QString>
#include <cstddef>
#include <exception>
#include <optional>

namespace kivo {

class LibraryProvider;
struct UiContext;

namespace LibraryScreenRules {

// An audio-only item: tagged so, in a radio group, or a live item whose
// address is an audio stream. Such items belong to the music screen.
bool isRadioItem(const MediaItem &item);
// A downloaded or imported copy, or an item of kind local.
bool isOfflineItem(const MediaItem &item);
// The subtitle of an offline item: "SxxEyy", its subtitle, its release
// date, then "Imported" or "Downloaded", joined by " · ".
QString offlineSubtitle(const MediaItem &item, const AppLocalizations &texts);
// The line under a queued task: its detail, the item's subtitle, the air
// date, the status name, the percentage while downloading and the error
// (through the log redactor), joined by " · ".
QString taskSubtitle(const DownloadTask &task);
// The download entry's line: waiting for Wi-Fi, then the offline count
// while nothing downloads, else the active count.
QString downloadsSubtitle(bool waitingForWifi, int active, int offline, const AppLocalizations &texts);
// A failure of a user's add, as the snack bar shows it.
QString failureText(const std::exception &error);
// Shows `text` in the context's snack bar.
void showFailure(const UiContext &context, const QString &text);

// Combines a value into a stamp.
inline void mix(std::size_t &stamp, std::size_t value) {
    stamp ^= value + 0x9e3779b97f4a7c15ULL + (stamp << 6) + (stamp >> 2);
}

} // namespace LibraryScreenRules

} // namespace kivo
