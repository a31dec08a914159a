// Ads: the pre-roll decision, ad pods on the session's engine, mid-rolls and
// post-rolls, tracking, viewability, skipping and clicks.
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/playback/playback_ad_state.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "models/media_hints.h"
#include "providers/library_provider.h"
#include "services/ads/vast_macros.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/drm_kind.h"

#include <cmath>

namespace kivo {
namespace {

// Decides whether an item gets ads, plays them on the same engine as the content, and reports what
// happened to the ad's tracking addresses. A fetched schedule supplies pre-rolls, mid-rolls and
// post-rolls, and each break first stores in pendingAfterAds what has to happen once its ads are
// over. beginAdPod opens the first ad that works, fireAdProgress reports its progress, and
// finishCurrentAd or endFailedAd moves to the next ad or to endAdPod, which reopens the content or
// reruns the completion. The per-ad state is reset for each ad, while the schedule and the record
// of played breaks outlast the break. After a wait, the code checks that the object still exists
// and that no newer open has replaced this one.
const QString kVastTag = QStringLiteral("vast");
const QString kPlayTag = QStringLiteral("play");
// Shares the eventsFired list with the tracking event names but is not sent anywhere; it only
// marks that listeners were told the ad can be skipped.
const QString kSkipReady = QStringLiteral("_skipReady");

using std::chrono::milliseconds;

// Rethrows the stored exception to reach its text, so the pointer must not be null; the callers
// pass std::current_exception() from inside a handler. Anything not derived from std::exception
// falls through to the fixed text.
QString describeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// A window from the offset (zero when none) to the offset plus the duration
// (no end when none), both ends included.
bool iconShownAt(const VastIcon &icon, milliseconds position) {
    const milliseconds from = icon.offset.value_or(milliseconds(0));
    if (position < from)
        return false;
    // With an offset of 5000 ms and a duration of 10000 ms the icon shows at 15000 but no longer
    // at 15001.
    return !icon.duration || position <= from + *icon.duration;
}

} // namespace

PlaybackAds::PlaybackAds(PlaybackProvider &session)
    : PlaybackPart(session), m_ads(std::make_unique<PlaybackAdState>()) {
    m_ads->client = std::make_unique<VastClient>(m_options.vast);
}

// Defined here, where PlaybackAdState is a complete type, as its deletion through the owning
// pointer requires.
PlaybackAds::~PlaybackAds() = default;

bool vastIconShownAt(const VastIcon &icon, std::chrono::milliseconds position) {
    return iconShownAt(icon, position);
}

// ---- Getters and clicks.

bool PlaybackAds::adIsCurrent() const {
    return m_ads && m_ads->currentAd.has_value();
}

const VastLinearAd *PlaybackAds::currentAd() const {
    return adIsCurrent() ? &*m_ads->currentAd : nullptr;
}

const PlaybackAdState &PlaybackAds::adState() const {
    return *m_ads;
}

// While an ad is current, sessionPosition is the ad's own position. An ad without a skip offset
// cannot be skipped; with an offset of 5000 ms, 4999 is too early and 5000 is enough.
bool PlaybackAds::canSkipAd() const {
    const VastLinearAd *ad = currentAd();
    return ad && ad->skipOffset && m_s.sessionPosition >= *ad->skipOffset;
}

// The length stated by the ad wins over the one measured by the engine, which counts from 1 ms up
// because beginAdPod sets it to zero until the engine knows better.
std::optional<PlaybackProvider::ms> PlaybackAds::adDuration() const {
    const VastLinearAd *ad = currentAd();
    if (!ad)
        return std::nullopt;
    if (ad->duration)
        return *ad->duration;
    if (m_s.sessionDuration >= ms(1))
        return m_s.sessionDuration;
    return std::nullopt;
}

std::optional<PlaybackProvider::ms> PlaybackAds::adRemaining() const {
    const std::optional<ms> d = adDuration();
    if (!d || *d <= ms(0))
        return std::nullopt;
    // Clamped at zero, since playback can run past the stated length: 30000 ms stated and 30200
    // played gives 0, not -200.
    return std::max(ms(0), *d - m_s.sessionPosition);
}

// Picks the first companion with an image address. The pointer leads into the current ad, so it
// must not be kept once the ad changes.
const VastCompanion *PlaybackAds::adCompanion() const {
    const VastLinearAd *ad = currentAd();
    if (!ad)
        return nullptr;
    for (const VastCompanion &c : ad->companions)
        if (c.imageUrl && !c.imageUrl->isEmpty())
            return &c;
    return nullptr;
}

// Checks the skip offset again, so a call made too early or without an ad does nothing.
QCoro::Task<> PlaybackAds::skipAd() {
    if (!canSkipAd())
        co_return;
    auto finishing = finishCurrentAd(true);
    co_await finishing;
}

bool PlaybackAds::openInBrowser(const QString &url) {
    if (url.trimmed().isEmpty() || !m_options.openInBrowser)
        return false;
    return m_options.openInBrowser(url.trimmed());
}

QCoro::Task<> PlaybackAds::openAdClickThrough() {
    const VastLinearAd *ad = currentAd();
    if (!ad || !ad->clickThrough || ad->clickThrough->isEmpty())
        co_return;
    // Copied first, so the address no longer depends on the current ad while the click is being
    // reported.
    const QString url = *ad->clickThrough;
    pingUrls(ad->clickTrackings);
    openInBrowser(url);
}

QCoro::Task<> PlaybackAds::openAdCompanion(VastCompanion companion) {
    pingUrls(companion.clickTrackings);
    if (companion.clickThrough)
        openInBrowser(*companion.clickThrough);
    co_return;
}

QCoro::Task<> PlaybackAds::openAdIcon(VastIcon icon) {
    pingUrls(icon.clickTrackings);
    if (icon.clickThrough)
        openInBrowser(*icon.clickThrough);
    co_return;
}

// ---- Macro contexts.

VastMacroContext PlaybackAds::vastMacrosForContent(const std::optional<MediaItem> &item) const {
    // The item may differ from the current one: for a pre-roll the schedule is fetched for the
    // item about to open. Without an item the id stays empty.
    const QString id = item ? item->id : QString();
    QString uri = item ? item->playUrl : QString();
    if (uri.isEmpty())
        uri = m_s.resolvedPlayUrl.value_or(QString());
    ms playhead = m_s.sessionPosition;
    if (adIsCurrent()) {
        // During an ad sessionPosition belongs to the ad, so the content's playhead comes from the
        // saved break position or else the last known content position. For a mid-roll at 600000
        // ms, an ad that is 5000 ms in still reports 600000 here.
        const std::optional<PendingAfterAds> &pending = m_ads->pendingAfterAds;
        playhead = pending && pending->contentPosition ? *pending->contentPosition : m_ads->lastContentPosition;
    }
    const bool fullscreen = m_s.cinemaMode && m_s.expanded && !m_s.minimized;
    const QString state =
        VastMacros::playerState(fullscreen, m_p.volume() <= 0, m_p.opening().enginePlaying());
    return VastMacroContext::now(id, playhead, uri, state, m_clock);
}

// Starts from the content's values and replaces the playhead and media fields with the ad's. With
// no ad current the playhead is zero, and the media address and ad id are empty.
VastMacroContext PlaybackAds::vastMacros(std::optional<int> errorCode) const {
    const VastMacroContext content = vastMacrosForContent(m_s.current);
    const VastLinearAd *ad = currentAd();
    const ms playhead = ad ? m_s.sessionPosition : ms(0);
    return content.copyWith(playhead, errorCode, std::nullopt, ad ? ad->mediaUrl : QString(),
                            ad ? ad->mediaMime : QStringLiteral("video/mp4"), ad ? ad->universalAdId : QString());
}

// ---- Reporting.

void PlaybackAds::pingUrls(const QStringList &urls, std::optional<int> errorCode) {
    if (urls.isEmpty() || !m_ads || !m_ads->client)
        return;
    const ms playhead = adIsCurrent() ? m_s.sessionPosition : ms(0);
    m_ads->client->pingAll(urls, errorCode, vastMacros(errorCode), playhead);
}

// Reports an event at most once per ad. The name is remembered as written but looked up in lower
// case, so "firstQuartile" finds the addresses under "firstquartile".
void PlaybackAds::pingAdEvent(const QString &name) {
    if (!adIsCurrent() || m_ads->eventsFired.contains(name))
        return;
    m_ads->eventsFired.append(name);
    pingUrls(m_ads->currentAd->tracking.urls(name.toLower()));
}

void PlaybackAds::resolveViewable(bool leftEarly, bool undetermined) {
    if (!adIsCurrent() || m_ads->viewResolved)
        return;
    // Set before the pings and even when the chosen list is empty, so an ad gets one viewability
    // result. Undetermined takes precedence over leftEarly.
    m_ads->viewResolved = true;
    const VastViewableBundle &v = m_ads->currentAd->viewability;
    pingUrls(undetermined ? v.viewUndetermined : leftEarly ? v.notViewable : v.viewable);
}

void PlaybackAds::fireIconViews(ms position) {
    if (!adIsCurrent())
        return;
    // The loop runs over its own copy of the list and so does not depend on the current ad staying
    // in place during the pings.
    const QList<VastIcon> icons = m_ads->currentAd->icons;
    for (const VastIcon &icon : icons) {
        if (m_ads->iconViewsFired.contains(icon.imageUrl) || !iconShownAt(icon, position))
            continue;
        m_ads->iconViewsFired.insert(icon.imageUrl);
        pingUrls(icon.viewTrackings);
    }
}

void PlaybackAds::fireAdProgress(ms position, ms engineDur) {
    if (!adIsCurrent())
        return;
    PlaybackAdState &a = *m_ads;
    const std::optional<ms> duration =
        a.currentAd->duration ? a.currentAd->duration
                              : (engineDur > ms(0) ? std::optional<ms>(engineDur) : std::optional<ms>());
    const bool fullView = m_s.expanded && !m_s.minimized;
    // The ad counts as started once its position has moved past zero, not when the open returns.
    // The recorded "start" also makes onAdMediaError stop treating later messages as a failed
    // open.
    if (position > ms(0) && !a.eventsFired.contains(u"start")) {
        pingUrls(a.currentAd->impressions);
        pingAdEvent(QStringLiteral("start"));
        pingAdEvent(QStringLiteral("creativeView"));
        if (const VastCompanion *companion = adCompanion())
            pingUrls(companion->creativeViewTrackings);
        // An ad that starts while minimised gets no start time, so it is not reported as viewable
        // below; finishCurrentAd then resolves it as undetermined.
        if (fullView)
            a.viewStartedAtMs = m_clock->monotonicMs();
    }
    if (!adIsCurrent())
        return;
    // Needs at least 2000 ms on the monotonic clock since the start, and the player must be
    // playing at full size at this very moment.
    if (a.viewStartedAtMs && !a.viewResolved && m_p.opening().enginePlaying() && fullView &&
        m_clock->monotonicMs() - *a.viewStartedAtMs >= 2000)
        resolveViewable();
    fireIconViews(position);
    if (!duration || *duration <= ms(0))
        return;

    // The three checks are independent, so a jump from 10% to 80% reports all three events in
    // order within one call. pingAdEvent keeps later calls from repeating them.
    const double ratio = double(position.count()) / double(duration->count());
    if (ratio >= 0.25)
        pingAdEvent(QStringLiteral("firstQuartile"));
    if (ratio >= 0.5)
        pingAdEvent(QStringLiteral("midpoint"));
    if (ratio >= 0.75)
        pingAdEvent(QStringLiteral("thirdQuartile"));

    const QList<VastProgressCue> cues = a.currentAd->progressCues;
    for (int i = 0; i < cues.size(); ++i) {
        const VastProgressCue &cue = cues[i];
        std::optional<ms> moment;
        // A time offset wins over a percentage. A cue at 25 percent of a 30000 ms ad is due at
        // 7500 ms; a cue with neither is passed over.
        if (cue.offsetTime)
            moment = *cue.offsetTime;
        else if (cue.offsetPercent)
            moment = ms(std::llround(*cue.offsetPercent * double(duration->count()) / 100.0));
        // Cues have no name of their own, so their index in the list serves as the marker, such as
        // "_progress_0".
        const QString marker = QStringLiteral("_progress_") + QString::number(i);
        if (!moment || position < *moment || a.eventsFired.contains(marker))
            continue;
        a.eventsFired.append(marker);
        pingUrls(cue.urls);
    }

    // Whether the ad can be skipped follows from the position alone, so listeners need one
    // notification at the moment it becomes possible.
    if (a.currentAd->skipOffset && position >= *a.currentAd->skipOffset && !a.eventsFired.contains(kSkipReady)) {
        a.eventsFired.append(kSkipReady);
        notifyListeners();
    }
}

// ---- Pre-roll and pods.

bool PlaybackAds::shouldPlayAds(const MediaItem &item) const {
    // Live channels, catch-up and local files play without ads, as do items with an offline copy
    // and those whose headers indicate DRM.
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup || item.origin == MediaOrigin::localFile)
        return false;
    if (m_seams.offlinePlayPathFor(item) || headersIndicateDrm(item.httpHeaders) || !m_library)
        return false;
    const std::optional<QString> tag = m_library->sources().streamUrls().vastUrlFor(item);
    return tag && !tag->trimmed().isEmpty();
}

// True means an ad is playing and the content will be opened by endAdPod. False means no ad
// started, or a newer open took over before one could.
QCoro::Task<bool> PlaybackAds::maybeStartVast(int epoch, MediaItem item, std::optional<double> fraction,
                                              std::optional<ms> start) {
    if (!m_ads->client || !shouldPlayAds(item))
        co_return false;
    QPointer<PlaybackAds> self(this);
    const QString tag = m_library->sources().streamUrls().vastUrlFor(item).value_or(QString()).trimmed();
    VastSchedule schedule;
    try {
        auto fetching = m_ads->client->fetchSchedule(tag, vastMacrosForContent(item));
        schedule = co_await fetching;
    } catch (...) {
        // The object is checked first, because the epoch test itself reads its members.
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
        KivoLog::w(kVastTag, QStringLiteral("schedule fetch failed"), describeError(std::current_exception()));
        co_return false;
    }
    if (!self || m_p.opening().superseded(epoch))
        co_return false;
    PlaybackAdState &a = *m_ads;
    // Stored before the pre-roll check, so mid-rolls and post-rolls still work when there are no
    // pre-rolls or none of them opens.
    a.schedule = schedule;
    a.midrollsStarted.clear();
    a.postrollPlayed = false;
    // Starting at the resume position keeps earlier breaks from counting as crossed: resuming at
    // 900000 ms passes over a break at 600000.
    a.lastContentPosition = start.value_or(ms(0));
    if (schedule.preRolls.isEmpty())
        co_return false;
    // Must be in place before the pod begins, since endAdPod reads from it what to open. The
    // content position stays empty, which leaves the resume to the start position and fraction.
    a.pendingAfterAds = PendingAfterAds{item, start, fraction, epoch, std::nullopt, false};
    auto beginning = beginAdPod(schedule.preRolls);
    const bool started = co_await beginning;
    if (!self || m_p.opening().superseded(epoch))
        co_return started;
    if (started) {
        KivoLog::i(kVastTag, QStringLiteral("preroll start url=") + m_ads->currentAd->mediaUrl);
        co_return true;
    }
    m_ads->pendingAfterAds.reset();
    co_return false;
}

// Tries the ads in order and returns true at the first that opens; the rest wait in the queue. If
// all fail, the ad state is cleared but pendingAfterAds is kept, because endFailedAd and
// finishCurrentAd go on to endAdPod, which needs it.
QCoro::Task<bool> PlaybackAds::beginAdPod(QList<VastLinearAd> ads) {
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    for (int i = 0; i < ads.size(); ++i) {
        PlaybackAdState &a = *m_ads;
        // The queue begins with the current ad, so a size above 1 means another follows. For three
        // ads, the second leaves a queue of two.
        a.queue = ads.mid(i);
        a.currentAd = ads[i];
        a.eventsFired.clear();
        a.iconViewsFired.clear();
        a.viewStartedAtMs.reset();
        a.viewResolved = false;
        a.failing = false;
        // Gives each attempt its own number, by which a delayed failure from an earlier ad is
        // recognised and dropped.
        ++a.adSerial;
        m_s.sessionPosition = ms(0);
        m_s.sessionDuration = ms(0);
        notifyListeners();
        try {
            auto opening = openAdCreative(ads[i]);
            co_await opening;
            if (!self || m_p.opening().superseded(epoch))
                co_return false;
            co_return true;
        } catch (...) {
            if (!self || m_p.opening().superseded(epoch))
                co_return false;
            KivoLog::w(kVastTag, QStringLiteral("ad open failed"), describeError(std::current_exception()));
            pingUrls(ads[i].errorUrls, 405);
        }
    }
    clearAdCreative();
    notifyListeners();
    co_return false;
}

// A failed open leaves as an exception, which beginAdPod turns into a try of the next ad.
QCoro::Task<> PlaybackAds::openAdCreative(VastLinearAd ad) {
    QPointer<PlaybackAds> self(this);
    auto opening = m_p.opening().openMedia(EngineMedia{ad.mediaUrl, std::nullopt, {}, false});
    co_await opening;
    if (!self || !adIsCurrent())
        co_return;
    pingAdEvent(QStringLiteral("loaded"));
    auto captions = applyAdCaptions(std::move(ad));
    co_await captions;
}

// Tries the first caption that has an address and then stops, whether or not it loaded. A standard
// exception is swallowed, so a missing caption does not count as a failed ad.
QCoro::Task<> PlaybackAds::applyAdCaptions(VastLinearAd ad) {
    if (!m_p.tracks().mpvEngineInUse() || !m_engine)
        co_return;
    for (const VastCaption &caption : ad.captions) {
        if (caption.url.isEmpty())
            continue;
        try {
            auto adding =
                m_engine->addSubtitleTrack(caption.url, QStringLiteral("Ad"), caption.language.value_or(QString()), true);
            co_await adding;
        } catch (const std::exception &) {
        }
        co_return;
    }
}

// Expects a current ad. It reports the error at once but moves on only after a delay of one engine
// poll.
void PlaybackAds::onAdMediaError(const QString &message) {
    PlaybackAdState &a = *m_ads;
    // Only an ad that has not started yet failed to open; later messages of
    // the same file are the same failure.
    if (a.failing || a.eventsFired.contains(u"start")) {
        m_p.opening().noteNonsurfacedPlayerError(message);
        return;
    }
    a.failing = true;
    const int epoch = m_s.openEpoch;
    const int serial = a.adSerial;
    KivoLog::w(kVastTag, QStringLiteral("ad open failed"), message.trimmed());
    pingUrls(a.currentAd->errorUrls, 405);
    m_adFailureTimer.cancel();
    m_adFailureTimer = m_clock->callAfter(PlaybackProvider::kEnginePollMs, this, [this, epoch, serial] {
        // By then a newer open, the end of the ad or the next ad may have made this failure
        // obsolete; the serial tells two ads of the same pod apart.
        if (m_p.opening().superseded(epoch) || !adIsCurrent() || m_ads->adSerial != serial)
            return;
        detach(endFailedAd(), kVastTag);
    });
}

// Goes on with the ads behind the failed one. If none of them opens, the break ends and the
// content takes its turn.
QCoro::Task<> PlaybackAds::endFailedAd() {
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    if (m_ads->queue.size() > 1) {
        auto beginning = beginAdPod(m_ads->queue.mid(1));
        const bool started = co_await beginning;
        if (!self || m_p.opening().superseded(epoch) || started)
            co_return;
    }
    auto ending = endAdPod();
    co_await ending;
}

QCoro::Task<> PlaybackAds::finishCurrentAd(bool skipped) {
    if (!adIsCurrent())
        co_return;
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    // The final events go out before the next ad begins, because beginAdPod replaces the current
    // ad and clears its record of fired events.
    pingAdEvent(skipped ? QStringLiteral("skip") : QStringLiteral("complete"));
    if (!m_ads->viewResolved)
        resolveViewable(false, true);
    if (m_ads->queue.size() > 1) {
        auto beginning = beginAdPod(m_ads->queue.mid(1));
        const bool started = co_await beginning;
        if (!self || m_p.opening().superseded(epoch) || started)
            co_return;
    }
    auto ending = endAdPod();
    co_await ending;
}

QCoro::Task<> PlaybackAds::endAdPod() {
    // Taken out before clearAdBreak, which resets the stored value.
    std::optional<PendingAfterAds> pending = std::move(m_ads->pendingAfterAds);
    clearAdBreak();
    m_ads->midrollActive = false;
    notifyListeners();
    // A newer open has its own content, so a break that belongs to an older epoch reopens nothing.
    if (!pending || pending->openEpoch != m_s.openEpoch)
        co_return;
    if (pending->postroll) {
        // The completion runs again; its post-roll has played.
        m_s.completedItemId.reset();
        auto completing = m_p.progress().onVodCompleted(pending->item);
        co_await completing;
        co_return;
    }
    auto reopening = openPendingContent(std::move(*pending));
    co_await reopening;
}

// Opens the content after a pre-roll or mid-roll. Whenever a newer open has taken over, it returns
// without touching the loading state or the error text, which then belong to that open.
QCoro::Task<> PlaybackAds::openPendingContent(PendingAfterAds pending) {
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    m_s.opening = true;
    notifyListeners();
    try {
        // The item is prepared afresh here; nothing resolved before the ads is reused.
        auto preparing = m_p.opening().preparePlayable(pending.item);
        PreparedPlayable prepared = co_await preparing;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        m_s.current = prepared.item;
        // A mid-roll returns to the position where it interrupted; a pre-roll uses the start
        // position of the original request, or zero.
        const std::optional<ms> start = pending.contentPosition ? pending.contentPosition : pending.startPosition;
        m_ads->lastContentPosition = start.value_or(ms(0));
        m_s.sessionPosition = start.value_or(ms(0));
        m_s.sessionDuration = ms(0);
        m_p.live().beginAwaitingInitialPlayback();
        auto opening = m_p.opening().openMedia(
            EngineMedia{prepared.playUrl, start,
                        m_p.opening().headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders),
                        prepared.localMedia});
        co_await opening;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        // Set again after the wait, so a position noted while the media was opening does not
        // remain as the base for the next break.
        m_ads->lastContentPosition = start.value_or(ms(0));
        auto tracks = m_seams.applyCatalogTracks();
        co_await tracks;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        auto languages = m_seams.applyLanguagePreferences(true);
        co_await languages;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        // A pre-roll may carry a resume fraction, whereas a mid-roll carries a content position
        // and no fraction. With neither, the start position given to the engine is all there is.
        if (pending.resumeFraction) {
            auto resuming =
                m_p.progress().ensureResumedToProgress(pending.startPosition, *pending.resumeFraction, epoch);
            co_await resuming;
        } else if (pending.contentPosition) {
            auto seeking = m_p.progress().seekWhenReady(*pending.contentPosition, epoch);
            co_await seeking;
        }
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        detach(m_p.progress().refreshAdjacentEpisodes(), kPlayTag);
    } catch (...) {
        if (!self || m_p.opening().superseded(epoch))
            co_return;
        const std::exception_ptr error = std::current_exception();
        // A failure ends as error text, and the loading state is still cleared below.
        m_s.errorText = m_p.opening().failureText(error);
        KivoLog::w(kPlayTag, QStringLiteral("open after ad break failed"), describeError(error));
    }
    if (!self || m_p.opening().superseded(epoch))
        co_return;
    m_s.opening = false;
    notifyListeners();
}

// ---- Mid-rolls and post-rolls.

bool PlaybackAds::crossedBreak(const VastBreakOffset &offset, ms position, ms engineDur) const {
    std::optional<ms> moment = offset.time;
    if (!moment && offset.percent && engineDur > ms(0))
        moment = ms(std::llround(double(engineDur.count()) * *offset.percent / 100.0));
    return moment && m_ads->lastContentPosition < *moment && position >= *moment;
}

void PlaybackAds::maybeStartMidroll(ms position, ms engineDur) {
    PlaybackAdState &a = *m_ads;
    if (a.midrollActive || a.currentAd || !a.schedule || a.schedule->midRolls.isEmpty())
        return;
    const QList<VastTimedBreak> breaks = a.schedule->midRolls;
    for (int i = 0; i < breaks.size(); ++i) {
        if (a.midrollsStarted.contains(i) || !crossedBreak(breaks[i].offset, position, engineDur))
            continue;
        // Marked by index before the start, so a break whose ads fail is not tried again. One call
        // starts at most one break.
        a.midrollsStarted.insert(i);
        detach(startMidroll(breaks[i]), kVastTag);
        return;
    }
}

QCoro::Task<> PlaybackAds::startMidroll(VastTimedBreak adBreak) {
    if (!m_s.current || adBreak.ads.isEmpty())
        co_return;
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    m_ads->midrollActive = true;
    // Read before beginAdPod, which sets sessionPosition to zero for the ad; otherwise the content
    // would return to its beginning.
    const ms at = m_s.sessionPosition;
    m_ads->pendingAfterAds = PendingAfterAds{*m_s.current, at, std::nullopt, epoch, at, false};
    auto beginning = beginAdPod(adBreak.ads);
    const bool started = co_await beginning;
    if (!self || m_p.opening().superseded(epoch))
        co_return;
    if (started) {
        KivoLog::i(kVastTag, QStringLiteral("midroll start url=") + m_ads->currentAd->mediaUrl);
        co_return;
    }
    m_ads->midrollActive = false;
    m_ads->pendingAfterAds.reset();
}

QCoro::Task<bool> PlaybackAds::maybeStartPostroll(MediaItem item) {
    PlaybackAdState &a = *m_ads;
    if (!a.schedule || a.schedule->postRolls.isEmpty() || a.postrollPlayed || a.currentAd)
        co_return false;
    QPointer<PlaybackAds> self(this);
    const int epoch = m_s.openEpoch;
    // Set before the ads open, so a failed post-roll is not tried again when the completion
    // reruns.
    a.postrollPlayed = true;
    a.pendingAfterAds = PendingAfterAds{item, std::nullopt, std::nullopt, epoch, std::nullopt, true};
    auto beginning = beginAdPod(a.schedule->postRolls);
    const bool started = co_await beginning;
    // A post-roll overtaken by a newer open reports true, as if it had started, so a caller that
    // completes the item on false leaves the newer session alone.
    if (!self || m_p.opening().superseded(epoch))
        co_return true;
    if (!started)
        m_ads->pendingAfterAds.reset();
    co_return started;
}

// ---- Clearing.

void PlaybackAds::clearAdCreative() {
    PlaybackAdState &a = *m_ads;
    m_adFailureTimer.cancel();
    a.queue.clear();
    a.currentAd.reset();
    a.eventsFired.clear();
    a.iconViewsFired.clear();
    a.viewStartedAtMs.reset();
    a.viewResolved = false;
    a.failing = false;
}

// Also drops what was to follow the ads, so endAdPod must take that out first. The schedule and
// the played marks remain for later breaks.
void PlaybackAds::clearAdBreak() {
    clearAdCreative();
    m_ads->pendingAfterAds.reset();
}

// Forgets the whole schedule with its played marks, after which no mid-roll or post-roll can start
// until maybeStartVast stores a new one.
void PlaybackAds::clearVastSession() {
    clearAdBreak();
    PlaybackAdState &a = *m_ads;
    a.schedule.reset();
    a.midrollsStarted.clear();
    a.midrollActive = false;
    a.postrollPlayed = false;
    a.lastContentPosition = ms(0);
}

} // namespace kivo
