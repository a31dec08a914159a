// HLS masters: the plan made before an open, the quality choice (in place on
// the master's demuxer, else by reloading a variant) and the video output pin.
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"
#include "providers/playback/playback_dvr_state.h"

#include "compat/copy_of.h"
#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/bool_text.h"
#include "models/proxy_settings.h"
#include "providers/library/library_wait.h"
#include "providers/library/network/library_network.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/drm_kind.h"

#include <algorithm>

namespace kivo {
namespace {

const QString kPlayerTag = QStringLiteral("player");
// Marks the ids selectableVideoTracks builds from variant addresses. selectedVideoTrackId has to
// build them the same way, because the selected entry is found by comparing ids, and setVideoTrack
// cuts the prefix off again to get the address.
const QString kHlsPrefix = QStringLiteral("hls:");

// The wait for the demuxer's tracks: 10000 ms in steps of 150 ms, so at most about 66 fresh reads.
constexpr std::int64_t kDemuxerWaitMs = 10000;
constexpr std::int64_t kDemuxerPollMs = 150;
// The check after a switch: 12000 ms in steps of 200 ms, about 60 looks at the engine.
constexpr std::int64_t kVerifyDeadlineMs = 12000;
constexpr std::int64_t kVerifyPollMs = 200;
// A pin call waits for a running one for at most 40 turns of 16 ms, 640 ms in all, then gives up.
constexpr int kPinWaitTurns = 40;
constexpr std::int64_t kPinWaitMs = 16;

QString labelOrUrl(const HlsVariant &v) {
    const QString label = v.qualityLabel();
    return label.isEmpty() ? v.uriText() : label;
}

} // namespace

PlaybackHlsQuality::PlaybackHlsQuality(PlaybackProvider &session) : PlaybackPart(session) {}

PlaybackHlsQuality::~PlaybackHlsQuality() = default;

// ---- Plan.

QCoro::Task<PreparedPlayable> PlaybackHlsQuality::prepareHlsPlan(PreparedPlayable playable) {
    // The object can be deleted while a coroutine is suspended, so the coroutines here hold a
    // QPointer and test it after a co_await before they touch a member again.
    QPointer<PlaybackHlsQuality> self(this);
    // Set to false first, so that the early returns below don't leave the answer of the media
    // before.
    m_p.dvr().setHlsPlaylistEnded(false);
    if (!m_library || m_library->isDisposed() || playable.localMedia)
        co_return playable;
    std::shared_ptr<HttpClient> client = m_library->network().httpClientFor(ProxyTrafficScope::iptv);
    std::optional<HlsPlaybackPlan> plan;
    // Shared with the check below, which the resolver holds. Each playlist checked overwrites the
    // value, so the last one decides.
    auto ended = std::make_shared<bool>(false);
    if (client) {
        // A playlist that declares a DRM scheme is refused like a protected DASH manifest.
        HlsMaster::PlaylistCheck refuseDrm = [ended](const QString &text, const QString &url) {
            // A playlist with an end is finished media, not a live window.
            *ended = text.contains(QLatin1String("#EXT-X-ENDLIST"));
            if (detectDrmInManifest(text))
                throw UnsupportedDrmException(url);
        };
        auto resolving = HlsMaster::resolvePlaybackPlan(
            *client, playable.playUrl,
            m_p.opening().headersForPlayUrl(playable.playUrl, playable.item.httpHeaders),
            std::move(refuseDrm));
        plan = co_await resolving;
    }
    // When the session went away during the download the plan is dropped and the item goes back as
    // it came.
    if (!self || m_disposed)
        co_return playable;
    m_p.dvr().setHlsPlaylistEnded(*ended);
    // Not a master: the variants and the lock of the media before must go, or they would still be
    // offered as choices for this one.
    if (!plan) {
        clearHlsQualitySession();
        co_return playable;
    }
    // Must run before the lock is read below, because it decides whether an earlier lock survives
    // this plan.
    applyHlsPlaybackPlan(*plan);
    KivoLog::i(kPlayerTag, QStringLiteral("hls plan open=%1 master=%2 abr=%3 demuxed=%4 n=%5 [%6]")
                               .arg(plan->openUrl, plan->masterUrl, boolText(plan->abr), boolText(plan->demuxedAudio))
                               .arg(plan->variants.size())
                               .arg(HlsQualitySwitch::describeVariants(plan->variants)));
    playable.playUrl = plan->openUrl;
    // Without ABR a single variant is opened, so a surviving lock simply replaces the address.
    // With ABR the master stays the address, and reselectHlsQualityAfterOpen applies the lock once
    // the engine has opened it.
    if (!plan->abr && !m_hlsQualityAuto && m_hlsLockedVariantUrl)
        playable.playUrl = *m_hlsLockedVariantUrl;
    MediaItemChanges changes;
    // The plan's audio and subtitle tracks are merged with those the item already has, and the
    // item is replaced by a changed copy.
    changes.audioTracks = HlsMaster::mergeAudioTracks(playable.item.audioTracks, plan->audios);
    changes.subtitles = HlsMaster::mergeSubtitleTracks(playable.item.subtitles, plan->subtitles);
    playable.item = playable.item.copyWith(changes);
    co_return playable;
}

void PlaybackHlsQuality::applyHlsPlaybackPlan(const HlsPlaybackPlan &plan) {
    // Either address of the old plan may equal either address of the new one, so all four pairs
    // are compared. This has to happen before the fields are overwritten below.
    const bool sameMaster = HlsQualitySwitch::sameMasterUrl(m_hlsMasterUrl, plan.masterUrl) ||
                            HlsQualitySwitch::sameMasterUrl(m_hlsMasterUrl, plan.originalUrl) ||
                            HlsQualitySwitch::sameMasterUrl(m_hlsOriginalUrl, plan.masterUrl) ||
                            HlsQualitySwitch::sameMasterUrl(m_hlsOriginalUrl, plan.originalUrl);
    m_hlsVariants = plan.variants;
    m_hlsMasterUrl = plan.masterUrl;
    m_hlsOriginalUrl = plan.originalUrl;
    m_hlsAbr = plan.abr;
    // Started only after the variants are stored, since desiredVideoOutputPin takes the largest
    // size from them. Detached, so the plan doesn't wait for the pin.
    detach(maybePinVideoOutput(), kPlayerTag);
    if (sameMaster) {
        // The same master opened again keeps the user's lock, but only while its exact address is
        // still in the new list. A variant whose address text changed counts as gone, and the
        // choice falls back to auto.
        const bool kept = m_hlsLockedVariantUrl &&
                          std::any_of(m_hlsVariants.begin(), m_hlsVariants.end(), [this](const HlsVariant &v) {
                              return v.uriText() == *m_hlsLockedVariantUrl;
                          });
        // Keeps the two fields in step: auto is off exactly when a locked address is set.
        m_hlsQualityAuto = !kept;
        if (!kept)
            m_hlsLockedVariantUrl.reset();
        return;
    }
    // Another master: neither the choice nor the cached demuxer ids mean anything for it, so all
    // of them go.
    m_hlsQualityAuto = true;
    m_hlsLockedVariantUrl.reset();
    m_hlsDemuxerCache.clear();
}

// Puts the fields back to their starting values. The video output pin isn't part of this;
// resetVideoOutputPin releases it.
void PlaybackHlsQuality::clearHlsQualitySession() {
    m_hlsVariants.clear();
    m_hlsMasterUrl.reset();
    m_hlsOriginalUrl.reset();
    m_hlsAbr = false;
    m_hlsQualityAuto = true;
    m_hlsLockedVariantUrl.reset();
    m_hlsDemuxerCache.clear();
}

bool PlaybackHlsQuality::playingHlsMasterUrl() const {
    const std::optional<QString> &url = m_s.resolvedPlayUrl;
    if (HlsQualitySwitch::sameMasterUrl(url, m_hlsMasterUrl) || HlsQualitySwitch::sameMasterUrl(url, m_hlsOriginalUrl))
        return true;
    // A known address that matches neither form of the master is something else, for example a
    // single variant. Only when no address is resolved yet does the plan itself answer below.
    if (url && !url->isEmpty())
        return false;
    return m_hlsAbr && m_hlsMasterUrl.has_value();
}

void PlaybackHlsQuality::reselectHlsQualityAfterOpen() {
    // In-place selection needs the master open with two or more variants. In the other cases the
    // address that was opened already fixed the quality.
    if (!m_p.tracks().mpvEngineInUse() || !m_hlsAbr || m_hlsVariants.size() < 2 || !playingHlsMasterUrl())
        return;
    if (m_hlsQualityAuto) {
        detach(m_engine->selectVideoTrack(QStringLiteral("auto")), kPlayerTag);
        return;
    }
    if (m_hlsLockedVariantUrl) {
        // The lambda captures nothing and takes its values as parameters. Parameters are copied
        // into the coroutine's frame, while captures would die with the lambda object as soon as
        // this block ends.
        auto switching = [](QPointer<PlaybackHlsQuality> self, QString url) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto applying = self->applyHlsQualityInPlace(false, url);
            co_await applying;
        };
        detach(switching(this, *m_hlsLockedVariantUrl), kPlayerTag);
    }
}

// ---- Choices for the screens.

QList<EngineVideoTrack> PlaybackHlsQuality::demuxerVideoTracks() const {
    if (!m_p.tracks().mpvEngineInUse())
        return {};
    QList<EngineVideoTrack> out;
    for (const EngineVideoTrack &t : m_engine->tracks().video)
        if (t.id != u"auto" && t.id != u"no")
            out.append(t);
    // Sorts by height, then bitrate. Tracks of 1080 at 3M, 720 at 5M and 1080 at 6M come out as
    // 1080 at 6M, 1080 at 3M, 720 at 5M. Full ties keep the engine's order.
    std::stable_sort(out.begin(), out.end(), [](const EngineVideoTrack &a, const EngineVideoTrack &b) {
        if (a.height != b.height)
            return a.height > b.height;
        return a.bitrate > b.bitrate;
    });
    return out;
}

QList<EngineVideoTrack> PlaybackHlsQuality::selectableVideoTracks() const {
    if (m_hlsVariants.size() < 2)
        return demuxerVideoTracks();
    QList<EngineVideoTrack> out;
    // Keeps the order of the plan. A missing width, height or bandwidth is given as 0.
    for (const HlsVariant &v : m_hlsVariants)
        out.append({kHlsPrefix + v.uriText(), v.qualityLabel(), v.width.value_or(0), v.height.value_or(0),
                    v.bandwidth.value_or(0)});
    return out;
}

QString PlaybackHlsQuality::selectedVideoTrackId() const {
    // Follows the same limit of two variants as selectableVideoTracks, so the id returned belongs
    // to the same kind of list.
    if (m_hlsVariants.size() < 2)
        return m_engine ? m_engine->trackSelection().video : QString();
    if (!m_hlsQualityAuto && m_hlsLockedVariantUrl)
        return kHlsPrefix + *m_hlsLockedVariantUrl;
    return QStringLiteral("auto");
}

QCoro::Task<> PlaybackHlsQuality::setVideoTrack(EngineVideoTrack track) {
    QPointer<PlaybackHlsQuality> self(this);
    // With variants only "auto" and prefixed ids do anything; another id, such as a plain engine
    // track, is ignored. "hls:" is 4 characters, so mid(4) leaves the bare address.
    if (m_hlsVariants.size() >= 2) {
        if (track.id == u"auto") {
            auto choosing = setHlsQualityAuto();
            co_await choosing;
        } else if (track.id.startsWith(kHlsPrefix)) {
            auto choosing = setHlsQualityLocked(track.id.mid(kHlsPrefix.size()));
            co_await choosing;
        }
        co_return;
    }
    if (!m_p.tracks().mpvEngineInUse())
        co_return;
    auto selecting = m_engine->selectVideoTrack(track.id);
    co_await selecting;
    if (self)
        notifyListeners();
}

// ---- The demuxer's view.

QList<HlsDemuxerVideo> PlaybackHlsQuality::rememberHlsDemuxer(QList<HlsDemuxerVideo> list) {
    // A short list never replaces a useful cache: with 5 tracks remembered and 1 read now, the 5
    // come back. Without such a cache the short list is returned but not stored. A list of two or
    // more always replaces the cache, even a longer one.
    if (list.size() < 2)
        return m_hlsDemuxerCache.size() >= 2 ? m_hlsDemuxerCache : list;
    m_hlsDemuxerCache = list;
    return list;
}

QCoro::Task<QList<HlsDemuxerVideo>> PlaybackHlsQuality::hlsDemuxerVideos(bool forceRefresh) {
    QPointer<PlaybackHlsQuality> self(this);
    // The cache is enough only when it covers the variants. With 6 variants and 4 cached tracks
    // the demuxer is read again, since more tracks may have turned up since.
    if (!forceRefresh && m_hlsDemuxerCache.size() >= 2 &&
        (m_hlsVariants.size() < 2 || m_hlsDemuxerCache.size() >= m_hlsVariants.size()))
        co_return copyOf(m_hlsDemuxerCache);
    // The engine's own track list is the fallback for the demuxer's list read below. Heights and
    // bitrates of 0 become nullopt, so that an unknown value isn't taken for a real one.
    QList<HlsDemuxerVideo> fromEngine;
    for (const EngineVideoTrack &t : demuxerVideoTracks())
        fromEngine.append({t.id, t.height > 0 ? std::optional<int>(t.height) : std::nullopt,
                           t.bitrate > 0 ? std::optional<qint64>(t.bitrate) : std::nullopt});
    const int count = m_engine ? m_engine->demuxedTrackCount() : 0;
    // No engine, or nothing demuxed so far: the engine's list is all there is.
    if (count < 1)
        co_return rememberHlsDemuxer(fromEngine);
    QList<HlsDemuxerVideo> listed;
    Stopwatch slice(*m_clock);
    for (int i = 0; i < count; ++i) {
        bool added = false;
        if (const std::optional<EngineDemuxedVideo> video = m_engine->demuxedVideoTrack(i)) {
            listed.append({video->id, video->height > 0 ? std::optional<int>(video->height) : std::nullopt,
                           video->bitrate > 0 ? std::optional<qint64>(video->bitrate) : std::nullopt});
            added = true;
        }
        // Every fourth track (i = 3, 7, 11) the loop may hand control back to the UI. The engine
        // can be gone afterwards, so both it and this object are tested before the next read.
        if ((i & 3) == 3) {
            auto yielding = yieldUiIfDue(slice, added ? QStringLiteral("playback-hls-track-add")
                                                      : QStringLiteral("playback-hls-track-skip"));
            co_await yielding;
            if (!self)
                co_return QList<HlsDemuxerVideo>();
            if (!m_engine)
                co_return rememberHlsDemuxer(fromEngine);
        }
    }
    // The longer list wins and a tie goes to the demuxer: 3 listed against 5 from the engine gives
    // the engine's 5.
    co_return rememberHlsDemuxer(listed.size() < fromEngine.size() ? fromEngine : listed);
}

QCoro::Task<QList<HlsDemuxerVideo>> PlaybackHlsQuality::waitHlsDemuxerVideos() {
    QPointer<PlaybackHlsQuality> self(this);
    auto reading = hlsDemuxerVideos();
    QList<HlsDemuxerVideo> list = co_await reading;
    // Returns at once unless the plan promises several variants and the demuxer shows fewer than
    // two.
    if (!self || !shouldWaitForDemuxerTracks(m_hlsVariants.size(), list.size()))
        co_return list;
    const std::int64_t deadline = m_clock->monotonicMs() + kDemuxerWaitMs;
    // Each turn reads afresh, past the cache. It ends early when two tracks are there or when the
    // variants were cleared meanwhile. A master that never shows a second track costs the full
    // wait, and the caller then gets the short list.
    while (m_clock->monotonicMs() < deadline) {
        auto pausing = sleepOnClock(*m_clock, this, kDemuxerPollMs);
        co_await pausing;
        if (!self)
            co_return list;
        auto again = hlsDemuxerVideos(true);
        list = co_await again;
        if (!self || m_hlsVariants.size() < 2 || list.size() >= 2)
            co_return list;
    }
    co_return list;
}

PlaybackHlsQuality::HlsCurrentVideo PlaybackHlsQuality::hlsCurrentVideo() const {
    HlsCurrentVideo out;
    if (m_engine) {
        out.height = m_engine->videoHeight();
        out.width = m_engine->videoWidth();
        out.vid = m_engine->trackSelection().video;
    }
    // The engine's plain values are the base, and the video parameters replace them one by one
    // where they hold something. A width of 0 therefore doesn't wipe out a known width.
    const std::optional<EngineVideoParams> params = m_engine ? m_engine->videoParams() : std::nullopt;
    if (!params)
        return out;
    if (!params->videoTrack.isEmpty())
        out.vid = params->videoTrack;
    if (params->width >= 1)
        out.width = params->width;
    if (params->height >= 1)
        out.height = params->height;
    out.autoChoice = params->autoChoice;
    return out;
}

// ---- Switching.

QCoro::Task<bool> PlaybackHlsQuality::applyHlsQualityInPlace(bool autoQuality, QString variantUrl) {
    // True means only that the selection was handed to the engine; whether it took effect is
    // checked later, in the detached verify. False means nothing was switched, and the callers
    // then try their fallback.
    QPointer<PlaybackHlsQuality> self(this);
    if (!m_p.tracks().mpvEngineInUse())
        co_return false;
    // The output size is settled before the track changes. The engine may be replaced during this
    // wait, hence the second test of it below.
    auto pinning = maybePinVideoOutput();
    co_await pinning;
    if (!self || !m_p.tracks().mpvEngineInUse())
        co_return false;
    if (!m_hlsAbr) {
        KivoLog::i(kPlayerTag, QStringLiteral("hls in-place skip reason=demuxed-master"));
        co_return false;
    }
    std::optional<HlsVariant> variant;
    if (!autoQuality) {
        // An unknown address stops here, so further down the variant is always set when the choice
        // isn't auto.
        for (const HlsVariant &v : m_hlsVariants)
            if (v.uriText() == variantUrl)
                variant = v;
        if (!variant) {
            KivoLog::w(kPlayerTag, QStringLiteral("hls in-place skip reason=unknown-variant"));
            co_return false;
        }
    }
    // Read before the wait and used only for the log line, which therefore shows the picture
    // before the switch.
    const HlsCurrentVideo now = hlsCurrentVideo();
    auto waiting = waitHlsDemuxerVideos();
    const QList<HlsDemuxerVideo> list = co_await waiting;
    if (!self || !m_p.tracks().mpvEngineInUse())
        co_return false;
    KivoLog::i(kPlayerTag, QStringLiteral("hls demuxer n=%1/%2 [%3] now=vid=%4 %5x%6")
                               .arg(list.size())
                               .arg(m_hlsVariants.size())
                               .arg(HlsQualitySwitch::describeDemuxer(list), now.vid)
                               .arg(now.width)
                               .arg(now.height));
    // Tested again because the plan may have changed during the wait. Off the master the switch
    // still goes ahead if the demuxer holds at least two videos to choose from.
    const bool onMaster = playingHlsMasterUrl();
    if (!m_hlsAbr || (!onMaster && list.size() < 2)) {
        KivoLog::w(kPlayerTag, QStringLiteral("hls in-place skip reason=not-on-master onMaster=%1 vids=%2")
                                   .arg(boolText(onMaster))
                                   .arg(list.size()));
        co_return false;
    }
    std::optional<HlsDemuxerVideo> match;
    if (!autoQuality) {
        // The variant has to be mapped to a demuxer id, since the engine selects by id and not by
        // address. The whole variant list goes along for the matching.
        match = HlsQualitySwitch::matchDemuxerTrack(*variant, list, m_hlsVariants);
        if (!match) {
            KivoLog::w(kPlayerTag, QStringLiteral("hls in-place skip reason=no-vid-match want=%1 h=%2")
                                       .arg(variant->qualityLabel())
                                       .arg(variant->height.value_or(0)));
            co_return false;
        }
    } else if (list.size() < 2) {
        // With fewer than two videos auto would have nothing to choose between, so the caller is
        // sent to its fallback.
        KivoLog::w(kPlayerTag, QStringLiteral("hls in-place skip reason=single-vid auto"));
        co_return false;
    }
    const QString label = variant ? labelOrUrl(*variant) : QString();
    try {
        const QString id = autoQuality ? QStringLiteral("auto") : match->id;
        auto selecting = m_engine->selectVideoTrack(id);
        co_await selecting;
        if (!self)
            co_return false;
        // Runs detached, so the caller gets its answer without waiting up to 12 seconds for the
        // picture to change. Its result is only logged. The values are parameters so that they
        // live in the coroutine's frame.
        auto verify = [](QPointer<PlaybackHlsQuality> self, bool autoQuality, int height, QString id,
                         QString label) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto verifying = self->verifyHlsQualityApplied(autoQuality, height, id);
            const bool landed = co_await verifying;
            if (autoQuality)
                KivoLog::i(kPlayerTag, QStringLiteral("hls quality=auto in-place landed=%1").arg(boolText(landed)));
            else
                KivoLog::i(kPlayerTag, QStringLiteral("hls quality=%1 in-place vid=%2 landed=%3")
                                           .arg(label, id, boolText(landed)));
        };
        // An unknown height is passed as 0, which turns off the comparison by height in
        // verifyHlsQualityApplied.
        detach(verify(this, autoQuality, variant ? variant->height.value_or(0) : 0, autoQuality ? QString() : id,
                      label),
               kPlayerTag);
        if (autoQuality)
            KivoLog::i(kPlayerTag, QStringLiteral("hls quality=auto in-place issued"));
        else
            KivoLog::i(kPlayerTag, QStringLiteral("hls quality=%1 in-place vid=%2 issued").arg(label, id));
    } catch (const std::exception &e) {
        // An engine that throws counts as not switched, so the caller goes on to its fallback
        // instead of failing.
        KivoLog::w(kPlayerTag, QStringLiteral("hls in-place failed"), QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PlaybackHlsQuality::verifyHlsQualityApplied(bool autoQuality, int wantedHeight,
                                                              QString wantedVid) {
    QPointer<PlaybackHlsQuality> self(this);
    const std::int64_t deadline = m_clock->monotonicMs() + kVerifyDeadlineMs;
    // Looks before it checks the deadline, so there is at least one reading, and tests the object
    // again after each pause.
    while (self) {
        const HlsCurrentVideo now = hlsCurrentVideo();
        const QString size = QStringLiteral("%1x%2").arg(now.width).arg(now.height);
        if (autoQuality) {
            // Auto has landed when the engine names no fixed track, or when it names one but
            // reports that it was chosen automatically.
            const QString vid = now.vid.trimmed().toLower();
            // This libmpv reads back the track it chose for "auto"; the option keeps "auto".
            if (vid.isEmpty() || vid == u"auto" || vid == u"no" || now.autoChoice) {
                KivoLog::i(kPlayerTag, QStringLiteral("hls verify auto vid=%1 %2").arg(now.vid, size));
                co_return true;
            }
        } else {
            if (!wantedVid.isEmpty() && wantedVid == now.vid) {
                KivoLog::i(kPlayerTag,
                           QStringLiteral("hls verify lock vid=%1 %2 wantH=%3").arg(now.vid, size).arg(wantedHeight));
                co_return true;
            }
            // A second sign for a lock, for when the id read back differs. The limit of 48 is
            // inclusive: for a wanted 1080, readings of 1088 and 1032 pass, 1031 and 720 don't.
            // Unknown heights never match.
            if (now.height >= 1 && wantedHeight >= 1 && std::abs(now.height - wantedHeight) <= 48) {
                KivoLog::i(kPlayerTag,
                           QStringLiteral("hls verify lock by-height vid=%1 %2 wantVid=%3").arg(now.vid, size, wantedVid));
                co_return true;
            }
        }
        // Giving up changes nothing: the choice and the selected track stay as they are.
        if (m_clock->monotonicMs() >= deadline) {
            if (autoQuality)
                KivoLog::w(kPlayerTag, QStringLiteral("hls verify auto failed vid=%1 %2").arg(now.vid, size));
            else
                KivoLog::w(kPlayerTag, QStringLiteral("hls verify lock failed vid=%1 %2 wantVid=%3 wantH=%4")
                                           .arg(now.vid, size, wantedVid)
                                           .arg(wantedHeight));
            co_return false;
        }
        auto pausing = sleepOnClock(*m_clock, this, kVerifyPollMs);
        co_await pausing;
    }
    co_return false;
}

void PlaybackHlsQuality::setMpvHlsBitrate() {
    // Asked for before the master is opened again by the fallbacks below. Detached, so they don't
    // wait for it.
    if (m_p.tracks().mpvEngineInUse())
        detach(m_engine->keepAllHlsVariants(), kPlayerTag);
}

QCoro::Task<> PlaybackHlsQuality::setHlsQualityLocked(QString url) {
    QPointer<PlaybackHlsQuality> self(this);
    if (url.isEmpty())
        co_return;
    // Only an address from the current plan can be locked; another one leaves the present choice
    // alone.
    std::optional<HlsVariant> variant;
    for (const HlsVariant &v : m_hlsVariants)
        if (v.uriText() == url)
            variant = v;
    if (!variant)
        co_return;
    // The choice is stored and announced before the engine is asked. The screens show it at once,
    // and it stays stored even if no switch succeeds.
    m_hlsQualityAuto = false;
    m_hlsLockedVariantUrl = url;
    notifyListeners();
    KivoLog::i(kPlayerTag, QStringLiteral("hls pick=%1 h=%2 br=%3 onMaster=%4 abr=%5")
                               .arg(labelOrUrl(*variant))
                               .arg(variant->height.value_or(0))
                               .arg(variant->bandwidth.value_or(0))
                               .arg(boolText(playingHlsMasterUrl()), boolText(m_hlsAbr)));
    auto trying = applyHlsQualityInPlace(false, url);
    const bool issued = co_await trying;
    if (!self || issued)
        co_return;
    if (m_hlsAbr) {
        bool again = false;
        // The master has the variants but another address is playing: open the master again, then
        // try the in-place switch once more. When the master is already playing, reopening it is
        // skipped.
        if (m_hlsMasterUrl && !playingHlsMasterUrl()) {
            KivoLog::w(kPlayerTag, QStringLiteral("hls lock fallback=rejoin-master-then-vid"));
            setMpvHlsBitrate();
            // The address is copied into the lambda, because a new plan could reset
            // m_hlsMasterUrl. The lambda isn't a coroutine itself; reloadAtCurrentPosition takes
            // the address by value, so the reload doesn't depend on the capture.
            auto reloading = m_p.opening().runQualityRetune(
                [this, master = *m_hlsMasterUrl]() { return reloadAtCurrentPosition(master); });
            co_await reloading;
            if (!self)
                co_return;
            auto retry = applyHlsQualityInPlace(false, url);
            again = co_await retry;
            if (!self)
                co_return;
        }
        if (!again)
            KivoLog::w(kPlayerTag, QStringLiteral("hls lock skip media-playlist reload ") + labelOrUrl(*variant));
    } else {
        KivoLog::w(kPlayerTag, QStringLiteral("hls lock fallback=reload-variant (demuxed)"));
        // Without ABR there is no in-place switch, so the variant's own address is opened at the
        // current position.
        auto reloading =
            m_p.opening().runQualityRetune([this, url]() { return reloadAtCurrentPosition(url); });
        co_await reloading;
        if (!self)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<> PlaybackHlsQuality::setHlsQualityAuto() {
    QPointer<PlaybackHlsQuality> self(this);
    if (m_hlsVariants.isEmpty())
        co_return;
    // Stored and announced first, as for a lock, so that an open during the fallback already sees
    // auto.
    m_hlsQualityAuto = true;
    m_hlsLockedVariantUrl.reset();
    notifyListeners();
    KivoLog::i(kPlayerTag, QStringLiteral("hls pick=auto onMaster=%1 abr=%2")
                               .arg(boolText(playingHlsMasterUrl()), boolText(m_hlsAbr)));
    auto trying = applyHlsQualityInPlace(true);
    const bool issued = co_await trying;
    if (!self || issued)
        co_return;
    // Unlike the lock, this opens the master again even when it is already playing. The result of
    // the second try isn't looked at, since no further fallback follows.
    if (m_hlsAbr && m_hlsMasterUrl) {
        KivoLog::w(kPlayerTag, QStringLiteral("hls auto fallback=reload-master"));
        setMpvHlsBitrate();
        auto reloading = m_p.opening().runQualityRetune(
            [this, master = *m_hlsMasterUrl]() { return reloadAtCurrentPosition(master); });
        co_await reloading;
        if (!self)
            co_return;
        auto retry = applyHlsQualityInPlace(true);
        co_await retry;
        if (!self)
            co_return;
    } else if (!m_hlsAbr) {
        KivoLog::w(kPlayerTag, QStringLiteral("hls auto fallback=reload-best (demuxed)"));
        // Without ABR no automatic choice is possible in the engine, so auto means the first
        // variant of the plan.
        auto reloading = m_p.opening().runQualityRetune(
            [this, best = m_hlsVariants.first().uriText()]() { return reloadAtCurrentPosition(best); });
        co_await reloading;
        if (!self)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<> PlaybackHlsQuality::reloadAtCurrentPosition(QString playUrl) {
    QPointer<PlaybackHlsQuality> self(this);
    if (!m_s.current)
        co_return;
    // The tracks, the position and the item are taken before the open, which can change the
    // session's state. The item is copied for the same reason.
    m_p.tracks().rememberCurrentTracksForReload();
    m_p.tracks().markLanguagePrefsDirtyForReload();
    const ms position = m_s.sessionPosition;
    // Live without a timeshift start means playing at the live edge. There the old position is
    // dropped and the engine starts where it wants to.
    const bool liveEdge = m_s.current->kind == MediaKind::live && !m_s.timeshiftStartUs;
    const MediaItem item = *m_s.current;
    try {
        // A position under 1 ms is passed as no start at all, not as a start at 0.
        const std::optional<ms> start =
            liveEdge || position < ms(1) ? std::nullopt : std::optional<ms>(position);
        auto opening = m_p.opening().openMedia(EngineMedia{
            playUrl, start, m_p.opening().headersForPlayUrl(playUrl, item.httpHeaders), m_s.localOrigin});
        co_await opening;
        if (!self)
            co_return;
        // The position is also sought after the open, in case the start wasn't honoured. A failing
        // seek is swallowed, so that the tracks are still put back.
        if (!liveEdge && position > ms(0)) {
            try {
                auto seeking = m_p.progress().seekTo(position);
                co_await seeking;
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
        }
        // Catalog tracks come first, so that the language preferences can choose among them.
        auto tracks = m_seams.applyCatalogTracks();
        co_await tracks;
        if (!self)
            co_return;
        auto languages = m_seams.applyLanguagePreferences(true);
        co_await languages;
    } catch (const std::exception &e) {
        // A failure ends up as the session's error text and isn't thrown on, so to the callers a
        // failed reload looks like a normal return.
        if (self)
            m_s.errorText = QString::fromUtf8(e.what());
    }
    if (self)
        notifyListeners();
}

// ---- Video output pin.

std::optional<VideoSize> PlaybackHlsQuality::videoOutputPin() const {
    if (!m_videoOutputPinWidth || !m_videoOutputPinHeight)
        return std::nullopt;
    return VideoSize{*m_videoOutputPinWidth, *m_videoOutputPinHeight};
}

std::optional<VideoSize> PlaybackHlsQuality::desiredVideoOutputPin() const {
    QList<VideoSize> sizes;
    for (const HlsVariant &v : m_hlsVariants)
        sizes.append({v.width.value_or(0), v.height.value_or(0)});
    const std::optional<VideoSize> largest = HlsQualitySwitch::largestVideoSize(sizes);
    const int engineWidth = m_engine ? m_engine->videoWidth() : 0;
    const int engineHeight = m_engine ? m_engine->videoHeight() : 0;
    VideoSize wanted{engineWidth, engineHeight};
    // Compares areas, widened to 64 bits before multiplying. Variants up to 1920x1080 (2073600)
    // beat an engine picture of 1280x720 (921600), and a tie also goes to the variant. An engine
    // picture larger than all variants is used itself.
    if (largest && qint64(largest->width) * largest->height >= qint64(engineWidth) * engineHeight)
        wanted = *largest;
    // Mind the order: height comes before width in both pairs. A missing pin is passed as 0.
    return HlsQualitySwitch::pinVideoOutputSize(false, wanted.height, wanted.width, m_videoOutputPinHeight.value_or(0),
                                                m_videoOutputPinWidth.value_or(0));
}

QCoro::Task<> PlaybackHlsQuality::maybePinVideoOutput() {
    QPointer<PlaybackHlsQuality> self(this);
    if (!m_p.tracks().mpvEngineInUse())
        co_return;
    // Kept only to compare, never to call: after the pauses below this engine may already be gone.
    IPlaybackEngine *engine = m_engine.get();
    for (int i = 0; i < kPinWaitTurns && m_videoOutputPinning; ++i) {
        auto pausing = sleepOnClock(*m_clock, this, kPinWaitMs);
        co_await pausing;
        if (!self)
            co_return;
    }
    // Gives up when the engine was replaced during the wait or the other pin call still isn't
    // done. An unchanged pin, tested next, isn't sent to the engine again.
    if (m_engine.get() != engine || m_videoOutputPinning)
        co_return;
    const std::optional<VideoSize> pin = desiredVideoOutputPin();
    if (!pin || pin == videoOutputPin())
        co_return;
    m_videoOutputPinWidth = pin->width;
    m_videoOutputPinHeight = pin->height;
    m_videoOutputPinning = true;
    // Clears the flag on every way out, also when the engine throws; left set, it would block
    // later pins. Nothing suspends while it lives, so the member it refers to is still there when
    // it runs.
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_videoOutputPinning};
    applyVideoOutputPin(pin->width, pin->height);
    KivoLog::i(kPlayerTag, QStringLiteral("vo pin %1x%2").arg(pin->width).arg(pin->height));
}

void PlaybackHlsQuality::applyVideoOutputPin(int width, int height) {
    if (m_engine)
        m_engine->setOutputSurfaceSize(width, height);
}

void PlaybackHlsQuality::resetVideoOutputPin() {
    // Forgetting the size matters as much as telling the engine: otherwise the next
    // maybePinVideoOutput would find its pin unchanged and skip it.
    m_videoOutputPinWidth.reset();
    m_videoOutputPinHeight.reset();
    if (m_engine)
        m_engine->setOutputSurfaceSize(0, 0);
}

} // namespace kivo
