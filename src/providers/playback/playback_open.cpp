// The session's open, stop and retry.
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_casting.h"
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "providers/playback/playback_dvr_state.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"
#include "services/playback/hls_native_dvr.h"
#include "services/playback/player_error_classification.h"
#include "services/torrent/torrent_stream_service.h"

#include <QUrl>

namespace kivo {
namespace {

// Takes an item from a request to a loaded engine, and takes the session down again. open runs the
// gates that can refuse a request, raises openEpoch and clears what played before; openAfterGates
// then settles which item plays, publishes it in the session and loads it as a timeshift clip, an
// offline catch-up copy or ordinary media. A newer open or a stop raises the epoch, so the
// coroutines compare it after waiting and leave the shared session state alone once it has moved.
// chromeEpoch guards the window state in a similar way. retry reloads the current item under the
// epoch it finds.
const QString kPlaybackOpenTag = QStringLiteral("play");

QString kindName(const MediaItem &item) {
    return kMediaKindNames.name(item.kind);
}
QString originName(const MediaItem &item) {
    return kMediaOriginNames.name(item.origin);
}

bool isLiveItem(const MediaItem &item) {
    return item.kind == MediaKind::live;
}
bool isCatchupItem(const MediaItem &item) {
    return item.kind == MediaKind::catchup;
}

// A missing text equals an empty one, so two items that both lack a source id match.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    return a.value_or(QString()) == b.value_or(QString());
}

} // namespace

PlaybackOpening::PlaybackOpening(PlaybackOpeningContext context, OpeningNeighbours neighbours)
    : m_s(context.session), m_seams(context.seams), m_options(context.options), m_clock(context.clock),
      m_library(context.library), m_engine(context.engines.slot()), m_engines(context.engines),
      m_disposed(context.disposed), m_chrome(neighbours.chrome), m_progress(neighbours.progress),
      m_live(neighbours.live), m_stream(neighbours.stream), m_ads(neighbours.ads),
      m_tracks(neighbours.tracks) {}

PlaybackOpening::~PlaybackOpening() = default;

// Tries the id, then the address, then stream id plus source. An empty address or stream id proves
// nothing, so two items that merely lack them stay different sessions.
bool PlaybackProvider::samePlaybackSession(const std::optional<MediaItem> &a, const MediaItem &b) {
    if (!a)
        return false;
    if (a->id == b.id)
        return true;
    // A catch-up window is a session of its own: its id carries the channel and the start.
    if (a->kind == MediaKind::catchup || b.kind == MediaKind::catchup)
        return false;
    if (!a->playUrl.isEmpty() && a->playUrl == b.playUrl)
        return true;
    const QString stream = a->streamId.value_or(QString());
    return !stream.isEmpty() && stream == b.streamId.value_or(QString()) && sameText(a->sourceId, b.sourceId);
}

// Also looks at the session channel, so a live channel still matches while a timeshift clip of it
// is the current item.
bool PlaybackOpening::sessionMatches(const MediaItem &item) const {
    return PlaybackProvider::samePlaybackSession(m_s.current, item) ||
           PlaybackProvider::samePlaybackSession(m_s.sessionChannel, item);
}

bool PlaybackProvider::isChannelListUrl(const QString &playUrl) {
    const QUrl url(playUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return url.path().toLower().endsWith(u".m3u");
}

bool PlaybackOpening::isTorrentItem(const MediaItem &item) {
    return item.origin == MediaOrigin::torrent || isMagnetUri(item.playUrl) || isTorrentPath(item.playUrl);
}

// Both bounds are exclusive: 0.02 and 0.95 give no resume, 0.5 does. Live items give none whatever
// their progress says.
std::optional<double> PlaybackProvider::resumeFractionFor(const MediaItem &item) {
    if (isLiveItem(item) || !(item.progress > 0.02 && item.progress < 0.95))
        return std::nullopt;
    return item.progress;
}

// Reads members, so a coroutine has to test its QPointer before calling this after a wait.
bool PlaybackOpening::superseded(int epoch) const {
    return m_disposed || m_s.openEpoch != epoch;
}

// A wish to expand is dropped while casting, and when the same session is reloaded in its mini
// state, so that a reload does not blow the player up.
bool PlaybackOpening::resolveOpenExpand(const MediaItem &item, bool expandWish) const {
    if (!expandWish || m_chrome.isCasting())
        return false;
    if (m_s.minimized && PlaybackProvider::samePlaybackSession(m_s.current, item))
        return false;
    return true;
}

// A moved chromeEpoch means that the window state changed while the open was waiting. The open's
// older wish is then dropped for the mini state: started at 4 and finding 5, it minimizes even if
// expandNow is true.
void PlaybackOpening::applyOpenChrome(int chromeEpochAtStart, bool expandNow) {
    if (m_s.chromeEpoch == chromeEpochAtStart) {
        m_s.minimized = !expandNow;
        m_s.expanded = expandNow;
    } else {
        m_s.minimized = true;
        m_s.expanded = false;
    }
}

QString PlaybackOpening::failureText(std::exception_ptr error) const {
    return m_seams.playerFacingError(error);
}

EngineHeaders PlaybackOpening::headersForPlayUrl(const QString &url, const StringMap &itemHeaders) const {
    return m_seams.headersForPlayUrl(url, itemHeaders);
}

// Counts nested retunes and tells listeners only when the first begins and the last ends. The
// action is taken by value, which keeps the captures of a coroutine lambda alive in this frame
// until its task is done.
QCoro::Task<> PlaybackOpening::runQualityRetune(std::function<QCoro::Task<>()> action) {
    QPointer<PlaybackOpening> self(this);
    if (m_s.retuneDepth++ == 0)
        notifyListeners();
    // Held back so that the depth is lowered before the error goes on to the caller.
    std::exception_ptr failure;
    try {
        auto running = action();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // cancelInFlightOpen may have set the depth to 0 meanwhile; without the test for a positive
    // depth the count would drop to -1 and the next retune would not be announced.
    if (self && m_s.retuneDepth > 0 && --m_s.retuneDepth == 0)
        notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

// The last field is false, so openAfterGates resolves a live channel through the library before
// playing it.
QCoro::Task<> PlaybackOpening::open(MediaItem item, bool expand, bool quiet) {
    return open(OpenRequest{std::move(item), expand, quiet, false});
}

QCoro::Task<> PlaybackOpening::open(OpenRequest request) {
    MediaItem item = std::move(request.item);
    const bool expand = request.expand;
    const bool quiet = request.quiet;
    if (m_disposed || !m_library)
        co_return;
    QPointer<PlaybackOpening> self(this);
    LibraryProvider &library = *m_library;

    // Parental gate: closed while the lock is loading or engaged.
    if (ParentalLockProvider *lock = library.parentalLock.data()) {
        // This gate and the next come before the epoch is raised. A refusal therefore leaves a
        // running open or playback undisturbed, and the quality fallback sees from the unchanged
        // epoch that nothing started.
        if (lock->state() != ParentalLockProvider::State::open && lock->isItemHidden(item)) {
            KivoLog::i(kPlaybackOpenTag, QStringLiteral("open blocked by parental lock id=%1 sourceId=%2")
                                             .arg(item.id, item.sourceId.value_or(QString())));
            co_return;
        }
    }
    // A live channel of a source that is no longer configured.
    const QString sourceId = item.sourceId.value_or(QString());
    // Items without a source id and those of the "__local__" source have no configured source to
    // look up, so they pass.
    if (isLiveItem(item) && !sourceId.isEmpty() && sourceId != u"__local__" &&
        !library.sources().sourceById(sourceId)) {
        KivoLog::w(kPlaybackOpenTag, QStringLiteral("open skipped dropped source id=%1 sourceId=%2 origin=%3")
                                         .arg(item.id, sourceId, originName(item)));
        co_return;
    }

    // The resolution counts too: the same id and address in another quality is a switch and gets a
    // full load.
    const bool switching =
        !(m_s.current && m_s.current->id == item.id && m_s.current->playUrl == item.playUrl &&
          sameText(m_s.current->resolution, item.resolution));
    // From here on, opens that are still waiting find themselves superseded and give up at their
    // next check.
    const int epoch = ++m_s.openEpoch;
    const int chromeEpoch = m_s.chromeEpoch;
    const bool expandNow = resolveOpenExpand(item, expand);
    if (expand && !expandNow)
        KivoLog::i(kPlaybackOpenTag, QStringLiteral("open keep mini (same-session reload) id=%1 switching=%2")
                                         .arg(item.id, boolText(switching)));

    // Back to live from a timeshift clip of the same channel.
    if (switching && m_s.current && m_s.timeshiftStartUs && isLiveItem(item)) {
        const QString stream = m_s.current->streamId.value_or(QString());
        if (!stream.isEmpty() && stream == item.streamId.value_or(QString()) &&
            sameText(m_s.current->sourceId, item.sourceId)) {
            applyOpenChrome(chromeEpoch, expandNow);
            m_chrome.syncSystemChromeIfChanged(m_s.expanded, m_s.minimized);
            notifyListeners();
            // The DVR does the way back to live, so the engine is not cleared and loaded by this
            // open.
            auto jumping = m_seams.jumpToLive();
            co_await jumping;
            co_return;
        }
    }
    // Another catch-up item of the channel whose clip plays: the DVR moves there.
    if (switching && m_s.timeshiftStartUs && m_s.sessionChannel && isCatchupItem(item) &&
        !m_seams.offlinePlayPathFor(item)) {
        const QString stream = m_s.sessionChannel->streamId.value_or(QString());
        if (!stream.isEmpty() && stream == item.streamId.value_or(QString()) &&
            sameText(m_s.sessionChannel->sourceId, item.sourceId)) {
            // When no start time can be read from the item, the request goes on as an ordinary
            // open.
            if (const std::optional<std::int64_t> at = m_stream.resumeWallClockForCatchup(item)) {
                applyOpenChrome(chromeEpoch, expandNow);
                m_chrome.syncSystemChromeIfChanged(m_s.expanded, m_s.minimized);
                notifyListeners();
                auto seeking = m_seams.seekLiveDvrTo(*at);
                co_await seeking;
                co_return;
            }
        }
    }

    // The item that already plays: only the chrome changes.
    if (!switching && m_s.current) {
        applyOpenChrome(chromeEpoch, expandNow);
        m_s.errorText.reset();
        m_chrome.syncSystemChromeIfChanged(m_s.expanded, m_s.minimized);
        notifyListeners();
        // An engine that is neither playing nor away from position zero has nothing to return to,
        // so the request falls through and loads the item again with switching still false. A
        // paused item with a position stops here.
        if (enginePlaying() || enginePosition() != ms(0)) {
            detach(m_progress.refreshAdjacentEpisodes(), kPlaybackOpenTag);
            co_return;
        }
    }

    // Torrents.
    if (!m_seams.offlinePlayPathFor(item) && isTorrentItem(item)) {
        if (m_options.host == KivoHostKind::tizen || m_options.host == KivoHostKind::webos) {
            m_s.errorText = QStringLiteral("Torrents are not supported on this device.");
            m_s.current = item;
            notifyListeners();
            co_return;
        }
        auto prompting = library.settings().maybePromptTorrentVpnTip();
        const bool goOn = co_await prompting;
        // A declined prompt ends the open before the progress of the playing item is flushed or
        // its engine is cleared.
        if (!self || !goOn || superseded(epoch))
            co_return;
    }

    // A channel list is no stream.
    if (PlaybackProvider::isChannelListUrl(item.playUrl)) {
        m_s.errorText =
            QStringLiteral("This URL is an M3U channel list, not a stream. Add it under Sources → M3U "
                           "playlist (or use Add stream URL — playlists are imported automatically).");
        m_s.current = item;
        notifyListeners();
        co_return;
    }

    m_s.errorText.reset();
    // A quiet open leaves the loading state to its caller, here and at the end. The quality
    // fallback relies on that, as the flag belongs to the open that failed first.
    if (!quiet) {
        m_s.opening = true;
        notifyListeners();
    }

    bool phaseRan = false;
    std::exception_ptr escaped;
    try {
        // Progress of the item that played before.
        if (switching && m_s.current) {
            // The flush of a timeshift is waited for, so it is done before openAfterGates replaces
            // timeshiftStartUs. For other items it runs alongside the new open.
            if (m_s.timeshiftStartUs) {
                auto flushing = m_progress.flushProgress(m_s.current);
                co_await flushing;
                if (!self || superseded(epoch))
                    co_return;
            } else {
                detach(m_progress.flushProgress(m_s.current), kPlaybackOpenTag);
            }
        }
        // Compared by id alone, so going to another quality or address of the same item does not
        // count as having finished it.
        if (switching && m_s.current && m_s.current->id != item.id)
            scheduleRemoveAfterWatch(*m_s.current);
        m_seams.cancelScheduledRemoveDownload(item);
        if (switching && m_s.current) {
            m_ads.clearVastSession();
            auto clearing = clearEngineBeforeLoad(!quiet);
            co_await clearing;
            if (!self || superseded(epoch))
                co_return;
        }

        auto running = openAfterGates(std::move(item), expandNow, epoch, chromeEpoch, switching,
                                      request.liveChannelResolved);
        phaseRan = co_await running;
    } catch (...) {
        // Caught so that the loading state can be ended and listeners told before the error goes
        // on.
        escaped = std::current_exception();
    }
    // The loading flag now belongs to the newer open or was cleared by a stop, so it stays
    // untouched and only the error is passed on.
    if (!self || superseded(epoch)) {
        if (escaped)
            std::rethrow_exception(escaped);
        co_return;
    }
    if (!quiet)
        m_s.opening = false;
    notifyListeners();
    if (escaped)
        std::rethrow_exception(escaped);
    if (phaseRan)
        detach(m_progress.refreshAdjacentEpisodes(), kPlaybackOpenTag);
}

// Returns true when this open came to its own end, be it playing or with an error text. False
// means that it was superseded, gave way to ads or a quality variant, was not opened as a
// timeshift, or left its failure to a running fallback.
QCoro::Task<bool> PlaybackOpening::openAfterGates(MediaItem item, bool expandNow, int epoch, int chromeEpoch,
                                                  bool switching, bool liveChannelResolved) {
    QPointer<PlaybackOpening> self(this);
    LibraryProvider &library = *m_library;
    const Stopwatch phase(*m_clock);
    std::int64_t prepareMs = 0;
    std::int64_t engineMs = 0;
    // The item is replaced several times below; this copy serves the error path when the session
    // holds no item yet.
    const MediaItem requested = item;
    QString liveFailure;
    try {
        // Which item plays.
        if (isLiveItem(item)) {
            const std::optional<QString> family = library.live().liveFamilyKey(item);
            // Tried variants are kept while opens stay within one family, so the fallback's own
            // opens do not forget what failed. A channel of another family starts with an empty
            // set.
            if (family != m_s.triedFamilyKey) {
                m_s.triedLiveVariants.clear();
                m_s.triedFamilyKey = family;
            }
            if (!liveChannelResolved) {
                auto resolving = library.live().resolveLiveChannelAsync(item);
                item = co_await resolving;
            }
        } else if (!isCatchupItem(item) && item.serverItemId && item.sourceId) {
            auto merging = m_seams.mergeRemoteProgress(item);
            item = co_await merging;
        }
        if (!self || superseded(epoch))
            co_return false;
        if (item.isEpisode()) {
            auto normalizing = m_seams.normalizeEpisodeForPlayback(item);
            item = co_await normalizing;
            if (!self || superseded(epoch))
                co_return false;
        }
        if (!isLiveItem(item) && !isCatchupItem(item)) {
            auto resuming = m_progress.withLocalResume(item);
            item = co_await resuming;
            if (!self || superseded(epoch))
                co_return false;
        }
        // Where a live entry that turns out to have a length of its own was left.
        std::optional<double> liveResume;
        if (isLiveItem(item)) {
            auto resuming = m_progress.withLocalResume(item);
            // Only the progress is taken from the snapshot. The item itself stays as it is,
            // because resumeFractionFor gives live items no resume position.
            const MediaItem snapshot = co_await resuming;
            if (!self || superseded(epoch))
                co_return false;
            if (snapshot.progress > 0.02 && snapshot.progress < 0.95)
                liveResume = snapshot.progress;
        }

        // The session now holds the item.
        const std::optional<QString> offlinePath = m_seams.offlinePlayPathFor(item);
        m_stream.resetDvrForOpen(false);
        m_s.current = item;
        library.lifecycle().setPlaybackActive(true);
        m_chrome.adoptVolumeBoostScope(item);
        if (isLiveItem(item)) {
            m_s.sessionChannel = item;
            m_s.timeshiftStartUs.reset();
            m_s.nativeHlsDvr = looksLikeHlsPlaylistUrl(item.playUrl);
        } else if (isCatchupItem(item)) {
            m_s.nativeHlsDvr = false;
            if (offlinePath) {
                m_s.sessionChannel.reset();
                m_s.timeshiftStartUs.reset();
            } else {
                // Milliseconds become microseconds: a 30-minute clip is 1,800,000 ms or
                // 1,800,000,000 us, so its start is set that far before now. Without a duration
                // the start is now.
                const std::int64_t lengthUs = item.duration ? item.duration->count() * 1000 : 0;
                m_s.timeshiftStartUs = m_clock->nowUs() - lengthUs;
                // A session channel with the same stream and source is kept. Otherwise the
                // library's channels are searched, and if none fits, the channel is rebuilt from
                // the catch-up item.
                const bool channelKnown = m_s.sessionChannel && isLiveItem(*m_s.sessionChannel) &&
                                          sameText(m_s.sessionChannel->streamId, item.streamId) &&
                                          sameText(m_s.sessionChannel->sourceId, item.sourceId);
                if (!channelKnown) {
                    std::optional<MediaItem> found;
                    const SharedList<MediaItem> channels = library.live().liveChannels();
                    for (const MediaItem &c : *channels)
                        if (sameText(c.streamId, item.streamId) && sameText(c.sourceId, item.sourceId)) {
                            found = c;
                            break;
                        }
                    m_s.sessionChannel = found ? *found : m_live.asLiveChannel(item);
                }
            }
        } else {
            m_s.nativeHlsDvr = false;
            m_s.sessionChannel.reset();
            m_s.timeshiftStartUs.reset();
        }
        applyOpenChrome(chromeEpoch, expandNow);
        m_s.errorText.reset();
        m_s.lastProgressSecond = -1;
        // A switch starts the end-of-item bookkeeping afresh. A reload of the same item keeps it,
        // and the longest runtime only grows: 95 minutes replaces 90, but 60 does not.
        if (switching) {
            m_s.nextEpisode.reset();
            m_s.previousEpisode.reset();
            m_s.completedItemId.reset();
            m_s.lastFalseEndAtMs.reset();
            m_s.falseEndCount = 0;
            m_s.longestRuntime = item.duration;
        } else if (item.duration && (!m_s.longestRuntime || *m_s.longestRuntime < *item.duration)) {
            m_s.longestRuntime = item.duration;
        }
        m_tracks.rememberCurrentTracksForReload();
        m_tracks.resetLanguagePreferenceSession(item);
        // The choice is made again for the tracks of what opens now; picks
        // by hand of the same session stay.
        m_tracks.markLanguagePrefsDirtyForReload();
        m_live.beginAwaitingInitialPlayback();
        notifyListeners();
        detach(m_seams.recordWatch(item, item.progress), kPlaybackOpenTag);
        if (m_s.sessionChannel && !m_s.cinemaMode && !m_chrome.browsePanelCollapsed()) {
            m_seams.fetchChannelGuide(*m_s.sessionChannel);
            detach(library.live().qualityVariantsForAsync(*m_s.sessionChannel), kPlaybackOpenTag);
        }
        m_chrome.syncSystemChromeIfChanged(m_s.expanded, m_s.minimized);
        // There was no wait since the last check, but the listeners and chrome calls above run
        // other code, which may have opened or stopped something.
        if (superseded(epoch))
            co_return false;

        // Where to resume.
        const std::optional<double> fraction = PlaybackProvider::resumeFractionFor(item);
        // A two-hour item at 0.25 starts at 7,200,000 ms * 0.25 = 1,800,000 ms. Without a duration
        // this stays empty, and the fraction alone goes to ensureResumedToProgress after loading.
        std::optional<ms> resumeStart;
        if (fraction && item.duration && item.duration->count() > 0)
            resumeStart = ms(std::llround(double(item.duration->count()) * *fraction));

        // The engine.
        if (isCatchupItem(item) && !offlinePath) {
            bool opened = false;
            // When the seam is set, it does the whole open of the clip and reports whether that
            // worked; otherwise the clip is prepared and loaded like ordinary media.
            if (m_seams.openTimeshift) {
                auto shifting = m_seams.openTimeshift(item);
                opened = co_await shifting;
            } else {
                const Stopwatch engineTimer(*m_clock);
                auto preparing = preparePlayable(item);
                PreparedPlayable prepared = co_await preparing;
                if (!self || superseded(epoch))
                    co_return false;
                m_s.current = prepared.item;
                auto opening = openMedia(EngineMedia{
                    prepared.playUrl, std::nullopt,
                    headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders), prepared.localMedia});
                co_await opening;
                engineMs = engineTimer.elapsedMs();
                opened = true;
                if (self && !superseded(epoch))
                    m_live.startPlexLiveKeepalive(prepared.item, prepared.playUrl);
            }
            if (!self || superseded(epoch) || !opened)
                co_return false;
        } else if (isCatchupItem(item)) {
            auto stopping = library.torrentStreams().stopActive();
            co_await stopping;
            if (!self || superseded(epoch))
                co_return false;
            const Stopwatch engineTimer(*m_clock);
            // The offline copy goes straight to the engine, without preparePlayable and without
            // request headers, and is marked as local media.
            auto opening = openMedia(EngineMedia{*offlinePath, resumeStart, {}, true});
            co_await opening;
            engineMs = engineTimer.elapsedMs();
            if (!self || superseded(epoch))
                co_return false;
            auto tracks = m_seams.applyCatalogTracks();
            co_await tracks;
            auto languages = m_seams.applyLanguagePreferences(true);
            co_await languages;
        } else {
            auto preroll = m_seams.startPreroll(epoch, item, fraction, resumeStart);
            const bool adsStarted = co_await preroll;
            // When ads start, this open ends here, so that the item is not loaded on top of them.
            if (!self || superseded(epoch) || adsStarted)
                co_return false;
            const Stopwatch prepareTimer(*m_clock);
            auto preparing = preparePlayable(item);
            PreparedPlayable prepared = co_await preparing;
            prepareMs = prepareTimer.elapsedMs();
            if (!self || superseded(epoch))
                co_return false;
            // The prepared item replaces both the session's and the local one, so headers,
            // keepalive, fallback and log below all speak of what is really loaded.
            m_s.current = prepared.item;
            item = prepared.item;
            const Stopwatch engineTimer(*m_clock);
            EngineMedia media{prepared.playUrl, resumeStart,
                              headersForPlayUrl(prepared.playUrl, item.httpHeaders), prepared.localMedia};
            // Judged by the prepared address, which may differ from the item's. A playlist known
            // to have an end has no live window to start from.
            media.fromLiveWindowStart =
                isLiveItem(item) && looksLikeHlsPlaylistUrl(prepared.playUrl) && !m_stream.hlsPlaylistEnded();
            auto opening = openMedia(std::move(media));
            co_await opening;
            engineMs = engineTimer.elapsedMs();
            if (!self || superseded(epoch))
                co_return false;
            m_live.startPlexLiveKeepalive(item, prepared.playUrl);
            if (isLiveItem(item)) {
                // For a live channel a finished openMedia is not taken as a start; the engine has
                // to show activity before the deadline.
                auto waiting = m_live.awaitOpenOutcome(true, epoch);
                const bool started = co_await waiting;
                if (!self || superseded(epoch))
                    co_return false;
                if (!started) {
                    // This open was itself made by the fallback. Returning hands control back to
                    // its loop, which reads the error text and tries the next variant.
                    if (m_s.liveFallbackActive)
                        co_return false;
                    auto falling = m_live.tryNextLiveQualitySibling(expandNow, item);
                    const bool fellBack = co_await falling;
                    // A variant that started has completed an open of its own. When there is no
                    // variant to try, the epoch is unchanged and this open runs on with the error
                    // text that awaitOpenOutcome left.
                    if (!self || fellBack || superseded(epoch))
                        co_return false;
                }
            }
            auto tracks = m_seams.applyCatalogTracks();
            co_await tracks;
            auto languages = m_seams.applyLanguagePreferences(true);
            co_await languages;
        }
        if (!self || superseded(epoch))
            co_return false;
        // Live items have no fraction, so liveResume stands in for them; resumeStart is then empty
        // and only the fraction guides the resume.
        if (fraction || liveResume) {
            auto resuming = m_progress.ensureResumedToProgress(
                resumeStart, fraction.value_or(liveResume.value_or(0)), epoch);
            co_await resuming;
            if (!self || superseded(epoch))
                co_return false;
        }
        const std::int64_t total = phase.elapsedMs();
        const QString line = QStringLiteral("open in %1ms kind=%2 origin=%3 prepare=%4 engine=%5")
                                 .arg(total)
                                 .arg(kindName(item), originName(item))
                                 .arg(prepareMs)
                                 .arg(engineMs);
        if (total < 3000)
            KivoLog::i(kPlaybackOpenTag, line);
        else
            KivoLog::w(kPlaybackOpenTag, line);
        m_chrome.maybeRecastAfterOpen();
        co_return true;
    } catch (...) {
        // A failure of an overtaken open is dropped, since the error text now belongs to the newer
        // one.
        if (!self || superseded(epoch))
            co_return false;
        const std::exception_ptr error = std::current_exception();
        noteRefusedUrl(error);
        const MediaItem failed = m_s.current.value_or(requested);
        if (isLiveItem(failed)) {
            if (m_s.liveFallbackActive) {
                // The text is the signal to the fallback loop that this candidate failed.
                m_s.errorText = failureText(error);
                co_return false;
            }
            // Falls through to the error below when no variant starts.
            liveFailure = failureText(error);
        } else {
            m_s.errorText = failureText(error);
            m_live.maybeSuggestLowerQualityOnFailure(failed);
            KivoLog::w(kPlaybackOpenTag,
                       QStringLiteral("open failed after %1ms kind=%2 origin=%3 prepare=%4 engine=%5")
                           .arg(phase.elapsedMs())
                           .arg(kindName(failed), originName(failed))
                           .arg(prepareMs)
                           .arg(engineMs),
                       failureText(error));
            // The failure is already recorded in the session, so the open counts as having run its
            // course and nothing is thrown to the caller.
            co_return true;
        }
    }
    // A live channel whose engine phase failed tries its other variants first.
    const MediaItem failed = *m_s.current;
    // Done after the try block because C++ does not allow co_await inside a catch handler;
    // liveFailure carries the text across.
    auto falling = m_live.tryNextLiveQualitySibling(expandNow, failed);
    const bool fellBack = co_await falling;
    if (!self || fellBack || superseded(epoch))
        co_return false;
    // Set only now, because the fallback clears errorText before each of its attempts.
    m_s.errorText = liveFailure;
    m_live.maybeSuggestLowerQualityOnFailure(failed);
    KivoLog::w(kPlaybackOpenTag,
               QStringLiteral("open failed after %1ms kind=%2 origin=%3 prepare=%4 engine=%5")
                   .arg(phase.elapsedMs())
                   .arg(kindName(failed), originName(failed))
                   .arg(prepareMs)
                   .arg(engineMs),
               liveFailure);
    co_return true;
}

// Raising the epoch makes waiting opens return at their next check. They then skip their own
// clean-up, so the flags they would have ended are cleared here.
void PlaybackOpening::cancelInFlightOpen() {
    ++m_s.openEpoch;
    m_s.opening = false;
    m_s.retuneDepth = 0;
    m_s.resolving = false;
    m_s.awaitingInitialPlayback = false;
}

// The removal gets a copy with the progress reached in this session in place of the one stored in
// the item. Below the threshold nothing is scheduled.
void PlaybackOpening::scheduleRemoveAfterWatch(const MediaItem &item) {
    const double progress = m_progress.sessionProgress(item);
    if (progress < kWatchedForRemoval)
        return;
    MediaItem watched = item;
    watched.progress = progress;
    m_seams.scheduleRemoveDownloadAfterWatch(watched);
}

// Clears the session and tells listeners before the first wait, so the player disappears at once
// while the progress flush, the torrent stop and the engine finish behind it.
QCoro::Task<> PlaybackOpening::stop() {
    if (m_disposed)
        co_return;
    QPointer<PlaybackOpening> self(this);
    const bool inMiniWindow = m_chrome.inDesktopPip();
    // The ad has to be reported as closed while it is still current, thus before clearVastSession.
    if (m_ads.adIsCurrent()) {
        m_ads.pingAdEvent(QStringLiteral("closeLinear"));
        m_ads.resolveViewable(true, true);
    }
    m_ads.clearVastSession();
    cancelInFlightOpen();
    m_live.clearSlowLoadHint();
    m_live.endMediaServerLiveSession(true);
    ++m_s.chromeEpoch;
    m_progress.endSeekBusy();
    m_chrome.cancelSleepTimer();
    if (m_library)
        m_library->lifecycle().setPlaybackActive(false);

    // The removal check and the flush below need the current item, so both come before it is
    // reset.
    if (m_s.current)
        scheduleRemoveAfterWatch(*m_s.current);
    // Tasks start when they are created: the flush and the torrent stop get going here and are
    // only waited for after the listeners have been told.
    auto flushing = m_progress.flushProgress(m_s.current);
    // Stays empty without a library, and the wait further down is then skipped.
    std::optional<QCoro::Task<>> torrentStop;
    if (m_library)
        torrentStop.emplace(m_library->torrentStreams().stopActive());
    if (m_engine)
        detach(enginePause(), kPlaybackOpenTag);

    m_s.current.reset();
    m_s.sessionChannel.reset();
    m_s.timeshiftStartUs.reset();
    m_s.nativeHlsDvr = false;
    m_stream.resetDvrForOpen(true);
    m_s.resolvedPlayUrl.reset();
    m_stream.clearHlsQualitySession();
    m_chrome.resetVolumeBoost();
    m_s.minimized = false;
    m_s.expanded = false;
    m_s.cinemaMode = false;
    m_s.surfaceClaimed = false;
    m_s.errorText.reset();
    m_s.playingOverride.reset();
    m_s.sessionPosition = ms(0);
    m_s.sessionDuration = ms(0);
    notifyListeners();
    // The window the mini window replaced comes back.
    if (inMiniWindow) {
        auto leaving = m_chrome.leaveDesktopPip();
        co_await leaving;
        if (!self || m_disposed)
            co_return;
    }

    try {
        // A flush that fails is only logged, so the torrent stop and the parking of the engine
        // still follow.
        co_await flushing;
    } catch (const std::exception &e) {
        KivoLog::w(kPlaybackOpenTag, QStringLiteral("stop progress flush failed"),
                   QString::fromUtf8(e.what()));
    }
    if (torrentStop) {
        try {
            co_await *torrentStop;
        } catch (const std::exception &e) {
            KivoLog::w(kPlaybackOpenTag, QStringLiteral("stop torrent failed"), QString::fromUtf8(e.what()));
        }
    }
    if (!self || m_disposed)
        co_return;
    // A newer open may have created its engine meanwhile; that one stays.
    // The engine is kept started for the next open.
    if (!m_s.current) {
        // Runs only while no item is current; an open made during the waits above has set its own
        // item and keeps its engine.
        m_stream.resetVideoOutputPin();
        auto parking = m_engines.park();
        co_await parking;
        if (!self || m_disposed)
            co_return;
    }
    m_chrome.syncSystemChrome();
}

// Prepares the current item again, which gives it a newly resolved address, and loads it without
// the gates of open. The epoch is read and not raised, so the retry does not overtake anything
// itself.
QCoro::Task<> PlaybackOpening::retry() {
    if (m_disposed || !m_s.current)
        co_return;
    QPointer<PlaybackOpening> self(this);
    // A newer open or a stop made while this waits wins.
    const int epoch = m_s.openEpoch;
    m_s.errorText.reset();
    m_s.opening = true;
    m_live.beginAwaitingInitialPlayback();
    notifyListeners();
    try {
        auto preparing = preparePlayable(*m_s.current);
        PreparedPlayable prepared = co_await preparing;
        if (!self || superseded(epoch))
            co_return;
        m_s.current = prepared.item;
        // No start position is passed, so the engine is not asked to resume anywhere.
        auto opening = openMedia(EngineMedia{prepared.playUrl, std::nullopt,
                                             headersForPlayUrl(prepared.playUrl, prepared.item.httpHeaders),
                                             prepared.localMedia});
        co_await opening;
        if (!self || superseded(epoch))
            co_return;
        auto tracks = m_seams.applyCatalogTracks();
        co_await tracks;
        if (!self || superseded(epoch))
            co_return;
        auto languages = m_seams.applyLanguagePreferences(true);
        co_await languages;
    } catch (...) {
        // If a newer open or a stop came in between, its state must not be overwritten with this
        // failure.
        if (!self || superseded(epoch))
            co_return;
        noteRefusedUrl(std::current_exception());
        m_s.errorText = failureText(std::current_exception());
        if (m_s.current)
            m_live.maybeSuggestLowerQualityOnFailure(*m_s.current);
    }
    // Reached after success and after a recorded failure alike, so the loading state ends in both
    // cases.
    if (!self || superseded(epoch))
        co_return;
    m_s.opening = false;
    notifyListeners();
}

} // namespace kivo
