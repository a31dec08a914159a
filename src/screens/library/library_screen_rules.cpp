/*
 * Decides how library items are classed and words the lines shown for them, for download tasks and
 * for failures. The functions keep no state and work from their arguments, so the screen models
 * can call them in any order. Error texts pass through the log redactor before they reach the
 * user.
 */
#include "screens/library/library_screen_rules.h"

#include "models/media_hints.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/catchup_windows.h"
#include "services/playback/audio_only_hints.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/ui_context.h"

#include <cmath>

namespace kivo::LibraryScreenRules {

namespace {

const QString kRuleJoin = QStringLiteral(" · ");

// Pads to two digits but never cuts: 3 gives "03" and 123 stays "123".
QString ruleTwoDigits(std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// The address is judged only for live items, so an imported audio file does not count as radio by
// its address alone.
bool isRadioItem(const MediaItem &item) {
    return mediaTagsIndicateAudioOnly(item.tags) || looksLikeRadioGroup(item.group) ||
           (item.kind == MediaKind::live && looksLikeAudioOnlyUrl(item.playUrl));
}

bool isOfflineItem(const MediaItem &item) {
    return item.origin == MediaOrigin::download || item.origin == MediaOrigin::localFile ||
           item.kind == MediaKind::local;
}

// Season 1, episode 4, subtitle "Pilot" and an imported file give "S01E04 · Pilot · Imported". The
// episode mark needs both numbers.
QString offlineSubtitle(const MediaItem &item, const AppLocalizations &texts) {
    QStringList parts;
    if (item.seasonNumber && item.episodeNumber)
        parts << QStringLiteral("S") + ruleTwoDigits(*item.seasonNumber) + QStringLiteral("E") +
                     ruleTwoDigits(*item.episodeNumber);
    const QString subtitle = item.subtitle.value_or(QString()).trimmed();
    if (!subtitle.isEmpty())
        parts << subtitle;
    const QString released = item.releaseDate.value_or(QString()).trimmed();
    // A date already contained in the subtitle is not repeated.
    if (!released.isEmpty() && !subtitle.contains(released))
        parts << released;
    parts << (item.origin == MediaOrigin::localFile ? QStringLiteral("Imported") : texts.downloaded());
    return parts.join(kRuleJoin);
}

// Parts may be added empty here; they are all dropped before the join, so no separator stands
// alone.
QString taskSubtitle(const DownloadTask &task) {
    QStringList parts;
    parts << task.statusText.value_or(QString());
    const QString subtitle = task.item.subtitle.value_or(QString()).trimmed();
    parts << subtitle;
    const QString airDate = catchupAirDateLabelOf(task.item).value_or(QString());
    if (!airDate.isEmpty() && !subtitle.contains(airDate))
        parts << airDate;
    parts << QString(kDownloadStatusNames.name(task.status));
    // Progress is a fraction, rounded to the nearest percent: 0.426 shows as 43%.
    if (task.status == DownloadStatus::downloading)
        parts << QString::number(std::lround(task.progress * 100)) + QLatin1Char('%');
    if (task.error && !task.error->isEmpty())
        parts << LogRedactor::instance().redact(*task.error);
    parts.removeIf([](const QString &p) { return p.isEmpty(); });
    return parts.join(kRuleJoin);
}

// Waiting wins over both counts, and active downloads win over offline copies: 2 active and 3
// offline read "2 downloading", while 0 and 3 read "3 available offline".
QString downloadsSubtitle(bool waitingForWifi, int active, int offline, const AppLocalizations &texts) {
    if (waitingForWifi)
        return texts.waitingForWifi();
    if (active == 0 && offline == 0)
        return texts.offlineCopiesAndQueue();
    if (active == 0)
        return QString::number(offline) + QStringLiteral(" available offline");
    return QString::number(active) + QStringLiteral(" downloading");
}

QString failureText(const std::exception &error) {
    return LogRedactor::instance().redact(errorText(error));
}

// Without a messenger or with an empty text nothing is shown.
void showFailure(const UiContext &context, const QString &text) {
    if (context.messenger && !text.isEmpty())
        context.messenger->showText(text);
}

} // namespace kivo::LibraryScreenRules
