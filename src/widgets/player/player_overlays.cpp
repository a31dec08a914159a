/*
 * Holds the logic behind the player's overlays: the loading badge, the error panel, the slow-load
 * quality hint, the stream statistics and the sleep timer notice. The badge and quality helpers
 * are plain functions over the session and the text table. The error model rebuilds its actions
 * when its message, URL or external-player flag changes. The statistics state polls a reader on a
 * timer and signals only changed lines, while the sleep timer feedback waits for a session change
 * and delivers its notice through the event loop.
 */
#include "widgets/player/player_overlays.h"

#include "core/optional_text.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/media_hints.h"
#include "models/player_stream_state.h"
#include "models/record_labels.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/log_redactor.h"
#include "services/playback/player_error_classification.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"

#include <QUrl>

namespace kivo {

namespace {

// English stands in while no text source is bound or after the bound one was destroyed.
AppLocalizations tableOf(const QPointer<Texts> &texts) {
    return texts ? texts->table() : appLocalizationsForLanguageCode(u"en");
}

} // namespace

QString PlayerLoadingBadge::labelFor(const AppLocalizations &texts, const PlaybackProvider &playback) {
    return labelFor(texts, playback.session());
}

QString PlayerLoadingBadge::labelFor(const AppLocalizations &texts, const PlaybackSession &s) {
    // A session that is still resolving but already carries an error gets the general loading
    // text.
    if (s.resolving && !s.errorText)
        return texts.resolvingEllipsis();
    return texts.loadingEllipsis();
}

std::optional<QString> PlayerLoadingBadge::artworkFor(const PlaybackProvider &playback) {
    // The live channel goes first; the session's current item counts only when there is none.
    std::optional<MediaItem> item = playback.live().liveChannel();
    if (!item)
        item = playback.session().current;
    return artworkForItem(item, playback.isAudioOnly());
}

std::optional<QString> PlayerLoadingBadge::artworkForItem(const std::optional<MediaItem> &item, bool audioOnly) {
    if (!item)
        return std::nullopt;
    // Channels and catch-up items may show artwork even with video. Other items need the
    // audio-only flag or tags that say so, otherwise the badge gets no picture.
    const bool channel = item->kind == MediaKind::live || item->kind == MediaKind::catchup;
    if (!channel && !audioOnly && !mediaTagsIndicateAudioOnly(item->tags))
        return std::nullopt;
    if (auto thumb = trimmedOrNone(item->thumbnailUrl))
        return thumb;
    return trimmedOrNone(item->artUrl());
}

std::optional<QString> errorOverlayPlayUrl(const PlaybackProvider &playback) {
    return playback.currentPlayUrl();
}

// Back is always first and has neither flag. With DRM and an external player, the external action
// takes both flags and retry has none; without DRM, retry takes both. With DRM but no external
// player, retry keeps only the first flag.
std::vector<PlayerErrorAction> playerErrorActions(bool drm, bool externalAvailable) {
    std::vector<PlayerErrorAction> actions{{PlayerErrorActionKind::back, false, false}};
    if (externalAvailable)
        actions.push_back({PlayerErrorActionKind::external, drm, drm});
    actions.push_back({PlayerErrorActionKind::retry, !(drm && externalAvailable), !drm});
    return actions;
}

// update() runs here so that the action list is filled before any setter is called.
PlayerErrorOverlayModel::PlayerErrorOverlayModel(QObject *parent) : QObject(parent) { update(); }

void PlayerErrorOverlayModel::setMessage(const QString &message) {
    if (assignField(m_message, message))
        update();
}

void PlayerErrorOverlayModel::setPlayUrl(const QString &url) {
    if (assignField(m_playUrl, url))
        update();
}

void PlayerErrorOverlayModel::setExternalAvailable(bool available) {
    if (assignField(m_externalAvailable, available))
        update();
}

QObject *PlayerErrorOverlayModel::texts() const { return m_texts; }

void PlayerErrorOverlayModel::setTexts(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // A language switch changes only the texts, not which actions exist, so it goes straight to
    // changed() without rebuilding the list.
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &PlayerErrorOverlayModel::changed);
    emit changed();
}

bool PlayerErrorOverlayModel::drm() const { return isProtectedErrorMessage(m_message); }

QString PlayerErrorOverlayModel::shownMessage() const {
    // A protected-content error is replaced as a whole by a localized text; other messages pass
    // through the redactor before they are shown.
    if (drm())
        return tableOf(m_texts).drmPlaybackUnsupported();
    return LogRedactor::instance().redact(m_message);
}

bool PlayerErrorOverlayModel::hasExternalAction() const {
    return m_externalAvailable && ExternalPlayer::canOpenUrl(m_playUrl);
}

bool PlayerErrorOverlayModel::actionFlag(PlayerErrorActionKind kind, bool primary) const {
    for (const PlayerErrorAction &a : m_actions)
        if (a.kind == kind)
            return primary ? a.primary : a.autofocus;
    // An action that is not in the list, such as external without a usable player, has neither
    // flag.
    return false;
}

void PlayerErrorOverlayModel::update() {
    // The list is rebuilt before the signal, so that whoever reads the flags in response gets the
    // new ones.
    m_actions = playerErrorActions(drm(), hasExternalAction());
    emit changed();
}

void PlayerErrorOverlayModel::openExternal() {
    // Checked again at the call, because the URL or the player's availability may have changed
    // since the button was shown.
    if (hasExternalAction())
        emit externalRequested(m_playUrl.trimmed());
}

std::optional<MediaServerStreamQuality> SlowLoadQualityPrompt::offeredQuality(MediaServerStreamQuality current,
                                                                              bool suggested) {
    if (!suggested)
        return std::nullopt;
    return MediaServerStreamQualityX::lowerQuality(current);
}

QString mediaServerStreamQualityLabel(MediaServerStreamQuality quality, const AppLocalizations &texts) {
    // The English set fills the whole record, then the five quality names are replaced by the
    // current language's.
    RecordLabels labels = RecordLabels::english();
    labels.qualityOriginal = texts.qualityOriginal();
    labels.qualityHigh1080 = texts.qualityHigh1080();
    labels.qualityMedium720 = texts.qualityMedium720();
    labels.qualityLow480 = texts.qualityLow480();
    labels.qualityDataSaver360 = texts.qualityDataSaver360();
    return MediaServerStreamQualityX::localizedLabel(quality, labels);
}

QString mediaServerStreamQualitySubtitle(MediaServerStreamQuality quality, const AppLocalizations &texts) {
    // Only the original quality has a translated subtitle; the others are fixed bit rates that
    // read the same in each language. Leaving out a default lets compilers warn when a new quality
    // has no case.
    switch (quality) {
    case MediaServerStreamQuality::original:
        return texts.qualityOriginalSubtitle();
    case MediaServerStreamQuality::high:
        return QStringLiteral("~20 Mbps");
    case MediaServerStreamQuality::medium:
        return QStringLiteral("~8 Mbps");
    case MediaServerStreamQuality::low:
        return QStringLiteral("~3 Mbps");
    case MediaServerStreamQuality::dataSaver:
        return QStringLiteral("~1.5 Mbps");
    }
    return QString();
}

QString SlowLoadQualityPrompt::text(const AppLocalizations &texts, MediaServerStreamQuality lower) {
    return texts.slowStreamLoadHint() + QStringLiteral(" · ") + mediaServerStreamQualityLabel(lower, texts);
}

// Polling starts at once, even before a session is set; until then there is no reader and the
// snapshot is the default one.
StreamStatsOverlayState::StreamStatsOverlayState(QObject *parent) : QObject(parent) {
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &StreamStatsOverlayState::refresh);
    m_timer.start();
}

StreamStatsOverlayState::~StreamStatsOverlayState() { dispose(); }

QObject *StreamStatsOverlayState::playback() const { return m_playback; }

void StreamStatsOverlayState::setPlayback(QObject *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    // Remembers which engine the shown numbers belong to; -1 stands for no session.
    m_engineRevision = m_playback ? m_playback->engineRevision() : -1;
    if (m_playback) {
        connect(m_playback, &PlaybackProvider::changed, this, [this] {
            // The session signals far more often than its engine changes. Only a new engine
            // revision refreshes at once, and all else waits for the next timer tick.
            if (m_playback && m_playback->engineRevision() != m_engineRevision) {
                m_engineRevision = m_playback->engineRevision();
                refresh();
            }
        });
        // The reader holds a guarded pointer and asks for the engine on each call, so it follows
        // an engine change and returns nothing once the session is destroyed.
        QPointer<PlaybackProvider> source = m_playback;
        m_reader = [source]() -> std::optional<PlayerStreamState> {
            const IPlaybackEngine *engine = source ? source->engine() : nullptr;
            return engine ? engine->streamStats() : std::nullopt;
        };
    } else {
        m_reader = {};
    }
    emit playbackChanged();
    refresh();
}

void StreamStatsOverlayState::setReader(Reader reader) {
    // Replaces the reader that setPlayback() installed; binding another session later replaces
    // this one in turn.
    m_reader = std::move(reader);
    refresh();
}

void StreamStatsOverlayState::refresh() {
    if (m_disposed)
        return;
    std::optional<PlayerStreamState> state = m_reader ? m_reader() : std::nullopt;
    m_snapshot = state ? StreamStatsSnapshot::fromPlayer(*state) : StreamStatsSnapshot{};
    QStringList lines = m_snapshot.lines();
    // The snapshot is renewed on each tick, but the signal goes out only when the text differs, so
    // steady values cause no updates in the view.
    if (lines != m_lines) {
        m_lines = std::move(lines);
        emit linesChanged();
    }
}

void StreamStatsOverlayState::dispose() {
    // The flag also stops refreshes that come from setPlayback() or setReader() later, which
    // stopping the timer alone would not.
    m_disposed = true;
    m_timer.stop();
}

SleepTimerFeedback::SleepTimerFeedback(QObject *parent) : QObject(parent) {}

QObject *SleepTimerFeedback::playback() const { return m_playback; }
QObject *SleepTimerFeedback::messenger() const { return m_messenger; }
QObject *SleepTimerFeedback::texts() const { return m_texts; }

void SleepTimerFeedback::setPlayback(QObject *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback, &PlaybackProvider::changed, this, &SleepTimerFeedback::onPlaybackChanged);
    emit inputsChanged();
    // Checks at once, so a sleep timer that fired before this session was bound is still
    // announced.
    onPlaybackChanged();
}

void SleepTimerFeedback::setMessenger(QObject *messenger) {
    if (rebindTo(m_messenger, messenger, this))
        emit inputsChanged();
}

void SleepTimerFeedback::setTexts(QObject *texts) {
    if (rebindTo(m_texts, texts, this))
        emit inputsChanged();
}

void SleepTimerFeedback::onPlaybackChanged() {
    // m_scheduled merges bursts: three session changes before the event loop runs again lead to
    // one deliver().
    if (!m_playback || !m_playback->controls().sleepFired() || m_scheduled)
        return;
    // After the current frame, like the session's own notifications.
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &SleepTimerFeedback::deliver, Qt::QueuedConnection);
}

void SleepTimerFeedback::deliver() {
    // Cleared before the early returns, otherwise one skipped delivery would block all later ones.
    // The state is then checked again, as the session may have gone or been acknowledged while the
    // call was queued.
    m_scheduled = false;
    if (!m_playback || !m_playback->controls().sleepFired())
        return;
    // Acknowledged ahead of the messenger check, so the firing is used up even when there is
    // nowhere to show it.
    m_playback->controls().acknowledgeSleepFired();
    if (!m_messenger)
        return;
    m_messenger->clearSnackBars();
    m_messenger->showText(tableOf(m_texts).sleepTimerFired());
}

} // namespace kivo
