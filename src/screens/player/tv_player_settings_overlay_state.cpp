/*
 * Turns the playback session's state into the rows of a paged settings panel for remote control
 * use, and runs the choice the viewer picks. A builder for the current page fills a list of rows
 * and, outside the root page, a parallel list of actions joined by index. Session, library and
 * settings signals rebuild both lists, and observers hear about it when the visible part differs.
 * Picking a root row opens a page or fires a callback, while picking a row elsewhere runs its
 * coroutine and may close the panel. Page changes and a new scope item also start a focus claim
 * spread over two frames.
 */
#include "screens/player/tv_player_settings_overlay_state.h"

#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/playback_preferences.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/profile_live_settings.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "screens/tv/tv_focus.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/vod_grouping.h"
#include "services/platform/external_player.h"
#include "services/playback/track_language.h"
#include "widgets/player/player_overlays.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

const QString kOverlayTag = QStringLiteral("tv player settings");

// The order of these arrays is the order of the rows on their pages, because the builders walk
// them from front to back.
constexpr std::array<MediaServerStreamQuality, 5> kTvServerQualities{
    MediaServerStreamQuality::original, MediaServerStreamQuality::high, MediaServerStreamQuality::medium,
    MediaServerStreamQuality::low, MediaServerStreamQuality::dataSaver};
constexpr std::array<VideoAspectMode, 5> kTvAspects{VideoAspectMode::fit, VideoAspectMode::fill,
                                                    VideoAspectMode::zoom, VideoAspectMode::ratio16x9,
                                                    VideoAspectMode::ratio4x3};
constexpr std::array<VideoDeinterlaceMode, 3> kTvDeinterlaceModes{
    VideoDeinterlaceMode::automatic, VideoDeinterlaceMode::always, VideoDeinterlaceMode::off};
constexpr std::array<LiveScrubMode, 2> kTvScrubModes{LiveScrubMode::timeline, LiveScrubMode::program};

QString tvTrackLabel(const EngineMediaTrack &track, const AppLocalizations &t) {
    return TrackLanguage::pickerLabel(track.id, t, track.language, track.title);
}

QString tvVideoLabel(const EngineVideoTrack &track, const AppLocalizations &t) {
    return playerVideoTrackLabel(track.id, track.title, track.height, track.bitrate, t, true);
}

// Returns -1 when no row is selected. That value is meant for autofocusIndexFor, which treats a
// negative index as absent and uses its fallback. If several rows are selected, the first one
// wins.
int firstSelectedRow(const std::vector<TvPlayerSettingsOverlayState::Row> &rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].selected)
            return int(i);
    return -1;
}

// Whether the item can be focused: it and every ancestor allow it, and the
// traversal does not skip it.
bool tvFocusableStop(QQuickItem *item, QQuickItem *scope) {
    TvFocus *focus = TvFocus::of(item);
    if (!focus || !focus->stop() || !focus->isEnabled() || focus->skip() ||
        !SpatialNavigator::canTakeFocus(item))
        return false;
    // The walk stops before the scope itself, so a hidden or disabled scope is not noticed here.
    // An item outside the scope is checked up to the root of its tree.
    for (QQuickItem *up = item; up && up != scope; up = up->parentItem()) {
        if (!up->isVisible() || !up->isEnabled())
            return false;
        // The item's own skip flag was already read above, so this step looks at ancestors: one
        // skipped container rules out the stops inside it.
        if (up != item)
            if (TvFocus *f = TvFocus::of(up); f && f->skip())
                return false;
    }
    return true;
}

// Searches depth first and tests a child before its descendants, so a focusable container is
// returned ahead of the stops inside it. Returns null when nothing under the item qualifies.
QQuickItem *firstTvFocusable(QQuickItem *under, QQuickItem *scope) {
    QList<QQuickItem *> children = under->childItems();
    // Traversal order: top to bottom, then left to right.
    std::stable_sort(children.begin(), children.end(), [under](QQuickItem *a, QQuickItem *b) {
        // Positions are mapped into the parent's coordinates, so a transform on a child counts
        // towards the order. Children at (0, 40), (200, 0) and (0, 0) are visited as (0, 0), (200,
        // 0), (0, 40). The stable sort keeps child order for items at the same point.
        const QPointF pa = a->mapToItem(under, QPointF()), pb = b->mapToItem(under, QPointF());
        return pa.y() < pb.y() || (pa.y() == pb.y() && pa.x() < pb.x());
    });
    for (QQuickItem *child : children) {
        // Leaving out a hidden child here also spares the search of its whole subtree.
        if (!child->isVisible())
            continue;
        if (tvFocusableStop(child, scope))
            return child;
        if (QQuickItem *deeper = firstTvFocusable(child, scope))
            return deeper;
    }
    return nullptr;
}

} // namespace

// Every source of change leads to the same rebuild, so a signal needs no knowledge of the page
// being shown. The connections use this object as context and end with it. The last call fills the
// root rows before the owner first reads them.
TvPlayerSettingsOverlayState::TvPlayerSettingsOverlayState(PlaybackProvider &playback,
                                                           TvPlayerSettingsOverlayOptions options,
                                                           QObject *parent)
    : QObject(parent), m_playback(&playback), m_options(std::move(options)) {
    // The session notifies often; rows are signalled only when they differ.
    connect(&playback, &PlaybackProvider::changed, this, [this] { rebuild(); });
    connect(&playback.library(), &LibraryProvider::changed, this, [this] { rebuild(); });
    connect(&playback.library().playbackSettings(), &ProfilePlaybackSettings::mediaServerStreamQualityChanged,
            this, [this] { rebuild(); });
    connect(&playback.library().liveSettings(), &ProfileLiveSettings::liveScrubModeChanged, this,
            [this] { rebuild(); });
    rebuild();
}

TvPlayerSettingsOverlayState::~TvPlayerSettingsOverlayState() = default;

// Without a text lookup the panel falls back to the English table, so labels can be built in
// either case. The builders fetch the table anew on each run, which lets a rebuild pick up a
// language change.
AppLocalizations TvPlayerSettingsOverlayState::texts() const {
    return m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
}

QString TvPlayerSettingsOverlayState::title() const {
    return playerSettingsPageTitle(m_page, texts(), true);
}

QString TvPlayerSettingsOverlayState::hint() const {
    return m_page == PlayerSettingsPage::boost ? texts().volumeBoostHint() : QString();
}

// Flags the row whose index equals m_autofocus. An index of -1 or one past the end flags no row,
// which is how a page can ask for no automatic focus.
QVariantList TvPlayerSettingsOverlayState::rows() const {
    QVariantList out;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        out.append(QVariantMap{{QStringLiteral("key"), r.key},
                               {QStringLiteral("icon"), r.icon},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("subtitle"), r.subtitle},
                               {QStringLiteral("selected"), r.selected},
                               {QStringLiteral("autofocus"), int(i) == m_autofocus}});
    }
    return out;
}

// Prefers the current index when it lies inside the list, else the fallback forced into range.
// With count 5, current -1 and fallback 2 the result is 2; with count 2 it is 1. The early return
// for an empty list matters because clamp needs its upper bound to be no lower than its lower
// bound.
int TvPlayerSettingsOverlayState::autofocusIndexFor(int count, int current, int fallback) {
    if (count <= 0)
        return 0;
    if (current >= 0 && current < count)
        return current;
    return std::clamp(fallback, 0, count - 1);
}

// Whole rates lose their decimals and others get two, so 2.0 gives "2x", 1.25 gives "1.25x" and
// 1.5 gives "1.50x". The small tolerance keeps a rate with floating point noise, such as
// 1.9999999999, in the whole form.
QString TvPlayerSettingsOverlayState::speedLabel(double rate) {
    const bool whole = std::abs(rate - std::round(rate)) < 1e-9;
    return QString::number(rate, 'f', whole ? 0 : 2) + u'x';
}

// Starts with index 0 and the distance to 100, so an entry must be strictly closer to the boost
// than 100 is to replace it. On a tie the earlier index stays. A boost of exactly 100 starts at
// distance 0 and returns 0 whatever the table holds.
int TvPlayerSettingsOverlayState::nearestBoostIndex(double boost) {
    int best = 0;
    double bestDistance = std::abs(boost - 100.0);
    for (size_t i = 0; i < kBoosts.size(); ++i) {
        const double distance = std::abs(boost - double(kBoosts[i]));
        if (distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<MediaItem> TvPlayerSettingsOverlayState::liveQualityChannel() const {
    return playerLiveQualityChannel(m_playback);
}

QStringList TvPlayerSettingsOverlayState::preferredLanguages() const {
    return playerPreferredLanguages(m_playback, m_options.texts);
}

// Builds rows without actions: select() handles the root page by row key. A key must therefore be
// a page name that PlayerSettingsPageX::fromName accepts or one of the three that select() tests
// by hand, otherwise picking the row does nothing.
TvPlayerSettingsOverlayState::Built TvPlayerSettingsOverlayState::buildRoot() const {
    Built out;
    const AppLocalizations t = texts();
    const RecordLabels labels = playerRecordLabels(t);
    PlaybackProvider &p = *m_playback;
    LibraryProvider &library = p.library();
    const std::optional<MediaItem> &current = p.session().current;
    const bool canLiveDvr = p.dvr().canLiveDvr();
    auto add = [&](const QString &key, const QString &icon, const QString &label, const QString &value) {
        out.rows.push_back({key, icon, label, value, false});
    };
    // Live playback offers speed only when the DVR is usable. With nothing playing the row still
    // appears, provided the options allow speed.
    if (m_options.allowSpeed && (!current || current->kind != MediaKind::live || canLiveDvr))
        add(QStringLiteral("speed"), QStringLiteral("speed"), t.playbackSpeed(),
            speedLabel(p.controls().playbackRate()));
    add(QStringLiteral("boost"), QStringLiteral("volume_up"), t.volumeBoost(),
        PlayerSettingsPanel::boostLabel(p.controls().volumeBoost(), t));
    add(QStringLiteral("aspect"), QStringLiteral("aspect_ratio"), t.videoAspect(),
        VideoAspectModeX::localizedLabel(p.controls().videoAspectMode(), labels));
    if (m_options.deinterlace)
        add(QStringLiteral("deinterlace"), QStringLiteral("movie"), t.deinterlace(),
            VideoDeinterlaceModeX::localizedLabel(p.opening().deinterlaceMode(), labels));
    add(QStringLiteral("streamStats"), QStringLiteral("analytics"), t.streamStats(),
        p.controls().showStreamStats() ? t.streamStatsOn() : t.off());
    if (canLiveDvr)
        add(QStringLiteral("scrub"), QStringLiteral("tune"), t.liveScrubber(),
            LiveScrubModeX::localizedLabel(library.liveSettings().liveScrubMode(), labels));
    const std::optional<std::chrono::milliseconds> sleepLeft = p.controls().sleepRemaining();
    add(QStringLiteral("sleep"), QStringLiteral("schedule"), t.sleepTimer(),
        sleepLeft ? t.minutesLeft(PlayerSettingsPanel::sleepMinutesLeft(*sleepLeft)) : t.sleepTimerOff());
    if (m_options.onExternalPlayer) {
        // The URL reported by the session comes first and the item's own URL is the substitute.
        // With neither, canOpenUrl receives an empty optional and decides whether the row is
        // shown.
        std::optional<QString> url = p.currentPlayUrl();
        if (!url && current)
            url = current->playUrl;
        if (ExternalPlayer::canOpenUrl(url))
            add(QStringLiteral("externalPlayer"), QStringLiteral("open_in_new"), t.externalPlayer(),
                QString());
    }
    const EngineTrackSelection selection = p.tracks().track();
    auto currentLabel = [&](bool audio) {
        const QString &id = audio ? selection.audio : selection.subtitle;
        for (const EngineMediaTrack &track :
             audio ? p.tracks().selectableAudioTracks() : p.tracks().selectableSubtitleTracks())
            if (track.id == id)
                return tvTrackLabel(track, t);
        // Reached when the selected id is not among the selectable tracks, for instance "no" for
        // subtitles turned off. The label then comes from the id alone, with no language or title.
        return TrackLanguage::pickerLabel(id, t, u"", u"");
    };
    if (p.hasSelectableAudio())
        add(QStringLiteral("audio"), QStringLiteral("music_note"), t.audioTrack(), currentLabel(true));
    if (p.hasSelectableSubtitles())
        add(QStringLiteral("subs"), QStringLiteral("closed_caption"), t.subtitles(), currentLabel(false));
    // The server quality row and the channel quality row exclude each other, and the server one
    // wins. The channel row also needs at least two variants, since a single one leaves nothing to
    // choose.
    if (p.live().canPickMediaServerQuality()) {
        add(QStringLiteral("msQuality"), QStringLiteral("high_quality"), t.streamQuality(),
            mediaServerStreamQualityLabel(p.live().mediaServerStreamQuality(), t));
    } else if (const std::optional<MediaItem> channel = liveQualityChannel();
               channel && library.live().qualityVariantsFor(*channel).size() > 1) {
        add(QStringLiteral("quality"), QStringLiteral("high_quality"), t.streamQuality(),
            ChannelQuality::labelFor(*channel).value_or(t.defaultQuality()) + QStringLiteral(" · ") +
                library.sources().streamUrls().sourceLabelFor(*channel));
    }
    if (p.hasSelectableVideo()) {
        const QString selected = p.hls().selectedVideoTrackId();
        // Starts as the automatic entry and is replaced only when the selected id is found. A
        // selection that has dropped out of the track list is therefore shown as automatic.
        EngineVideoTrack shown{QStringLiteral("auto")};
        if (selected != u"auto")
            for (const EngineVideoTrack &track : p.hls().selectableVideoTracks())
                if (track.id == selected) {
                    shown = track;
                    break;
                }
        add(QStringLiteral("video"), QStringLiteral("high_quality"), t.adaptiveQuality(),
            tvVideoLabel(shown, t));
    }
    if (current && current->isEpisode()) {
        const QList<EpisodePlayVariant> variants =
            library.vod().episodes().playVariantsForEpisodeItem(*current);
        if (variants.size() > 1) {
            // The count of variants is a placeholder for the case where none matches what is
            // playing; the first match replaces it with its label. A variant matches by URL or by
            // id, and the emptiness test stops two missing URLs from counting as equal.
            QString value = t.nAvailable(int(variants.size()));
            for (const EpisodePlayVariant &v : variants)
                if ((!v.playUrl.isEmpty() && v.playUrl == current->playUrl) || v.id == current->id) {
                    value = v.displayLabel();
                    break;
                }
            add(QStringLiteral("versions"), QStringLiteral("video_library"), t.version(), value);
        }
    } else if (current && p.live().editionQualitySiblings().size() > 1) {
        // Films share the "versions" key with episodes. addVersionChoices() tests isEpisode()
        // again to tell the two apart, so both places have to agree on that split.
        const QString quality = VodGrouping::qualityKey(*current).label().trimmed();
        add(QStringLiteral("versions"), QStringLiteral("video_library"), t.quality(),
            quality.isEmpty() ? t.version() : quality);
    }
    if (m_options.onCaptionStyle)
        add(QStringLiteral("captionStyle"), QStringLiteral("subtitles"), t.captionStyle(), t.open());
    return out;
}

// Serves the audio and the subtitle page. The loop pushes one row and one action per track, which
// keeps the two lists aligned for select().
void TvPlayerSettingsOverlayState::addTrackChoices(Built &out) const {
    const AppLocalizations t = texts();
    const EngineTrackSelection current = m_playback->tracks().track();
    // Actions can outlive a rebuild and even the session, so they hold a guarded pointer and test
    // it when they run instead of relying on this object's state.
    QPointer<PlaybackProvider> playback = m_playback;
    const bool audio = m_page == PlayerSettingsPage::audio;
    QList<EngineMediaTrack> tracks;
    // Subtitles get a leading entry with the id "no", labelled as off. It is marked as selected
    // when the current subtitle id is also "no". The audio page has no such entry.
    if (!audio)
        tracks.append(EngineMediaTrack{QStringLiteral("no")});
    tracks += audio ? m_playback->tracks().selectableAudioTracks()
                    : m_playback->tracks().selectableSubtitleTracks();
    for (const EngineMediaTrack &track : tracks) {
        const QString label = track.id == u"no" ? t.off() : tvTrackLabel(track, t);
        out.rows.push_back(
            {track.id, QString(), label, QString(), track.id == (audio ? current.audio : current.subtitle)});
        out.actions.push_back({[playback, track, audio]() -> QCoro::Task<bool> {
                                   if (!playback)
                                       co_return false;
                                   auto selecting = audio ? playback->tracks().setAudioTrack(track)
                                                          : playback->tracks().setSubtitleTrack(track);
                                   co_await selecting;
                                   co_return true;
                               },
                               Action::Close::afterAwait});
    }
    out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
}

// The automatic entry goes first, followed by the selectable tracks. Whether a row is selected is
// left to isVideoTrackSelected(), not to a comparison of ids as on the track pages.
void TvPlayerSettingsOverlayState::addVideoChoices(Built &out) const {
    const AppLocalizations t = texts();
    QPointer<PlaybackProvider> playback = m_playback;
    QList<EngineVideoTrack> tracks{EngineVideoTrack{QStringLiteral("auto")}};
    tracks += m_playback->hls().selectableVideoTracks();
    for (const EngineVideoTrack &track : tracks) {
        out.rows.push_back({track.id, QString(), tvVideoLabel(track, t), QString(),
                            m_playback->hls().isVideoTrackSelected(track)});
        out.actions.push_back({[playback, track]() -> QCoro::Task<bool> {
                                   if (!playback)
                                       co_return false;
                                   auto selecting = playback->hls().setVideoTrack(track);
                                   co_await selecting;
                                   co_return true;
                               },
                               Action::Close::afterAwait});
    }
    out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
}

// Fills either of the two quality pages. If the live channel is gone by the time of a rebuild, no
// row is added and autofocusIndexFor returns 0 for the empty list.
void TvPlayerSettingsOverlayState::addQualityChoices(Built &out) const {
    const AppLocalizations t = texts();
    QPointer<PlaybackProvider> playback = m_playback;
    if (m_page == PlayerSettingsPage::msQuality) {
        const MediaServerStreamQuality shown = m_playback->live().mediaServerStreamQuality();
        for (const MediaServerStreamQuality quality : kTvServerQualities) {
            // The key stays empty here because rows outside the root page are picked by index. It
            // takes part only in the comparison that rebuild() makes.
            out.rows.push_back({QString(), QString(), mediaServerStreamQualityLabel(quality, t),
                                mediaServerStreamQualitySubtitle(quality, t), quality == shown});
            out.actions.push_back({[playback, quality]() -> QCoro::Task<bool> {
                                       if (!playback)
                                           co_return false;
                                       auto reopening =
                                           playback->live().reopenWithMediaServerQuality(quality);
                                       co_await reopening;
                                       co_return true;
                                   },
                                   Action::Close::afterAwait});
        }
    } else if (const std::optional<MediaItem> channel = liveQualityChannel()) {
        LibraryProvider &library = m_playback->library();
        // The loop variable is copied into the action, so the choice still names the same variant
        // after the library has changed.
        for (const MediaItem &variant : library.live().qualityVariantsFor(*channel)) {
            out.rows.push_back(
                {variant.id, QString(), variant.title,
                 ChannelQuality::detailLine(variant, library.sources().streamUrls().sourceLabelFor(variant)),
                 variant.id == channel->id});
            out.actions.push_back({[playback, variant]() -> QCoro::Task<bool> {
                                       if (!playback)
                                           co_return false;
                                       auto switching = playback->live().switchLiveQuality(variant);
                                       co_await switching;
                                       co_return true;
                                   },
                                   Action::Close::afterAwait});
        }
    }
    out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
}

// Without a current item the page stays empty. Episodes and other items take separate branches,
// because an episode variant must first be resolved into a playable item while an edition already
// is one.
void TvPlayerSettingsOverlayState::addVersionChoices(Built &out) const {
    const std::optional<MediaItem> &current = m_playback->session().current;
    if (!current)
        return;
    QPointer<PlaybackProvider> playback = m_playback;
    if (current->isEpisode()) {
        // A copy, because the actions need the episode that was playing when the row was built,
        // and the session's current item may be another by the time one runs.
        const MediaItem playing = *current;
        bool marked = false;
        for (const EpisodePlayVariant &variant :
             m_playback->library().vod().episodes().playVariantsForEpisodeItem(playing)) {
            const bool matches = (!variant.playUrl.isEmpty() && variant.playUrl == playing.playUrl) ||
                                 variant.id == playing.id;
            out.rows.push_back({variant.id, QString(), variant.displayLabel(), QString(), matches});
            // Several variants can match, one by URL and another by id, and each is drawn as
            // selected. Focus goes to the first of them. If none matches, autofocus keeps the
            // value it had in Built.
            if (matches && !marked) {
                out.autofocus = int(out.rows.size()) - 1;
                marked = true;
            }
            // The session is tested before the lookup and again after it, because it can be
            // disposed or destroyed while the coroutine is suspended. A non-null guarded pointer
            // is not enough, since a disposed session may still exist. Returning false leaves the
            // panel open, as it does when no item comes back.
            out.actions.push_back({[playback, playing, variant]() -> QCoro::Task<bool> {
                                       if (!playback || playback->isDisposed())
                                           co_return false;
                                       auto switching =
                                           playback->library().vod().seriesEpisodes().switchEpisodeVariant(
                                               playing, variant);
                                       const std::optional<MediaItem> next = co_await switching;
                                       if (!next || !playback || playback->isDisposed())
                                           co_return false;
                                       auto opening = playback->open(*next, true);
                                       co_await opening;
                                       co_return true;
                                   },
                                   Action::Close::afterAwait});
        }
        return;
    }
    const QStringList languages = preferredLanguages();
    for (const MediaItem &edition : m_playback->live().editionQualitySiblings()) {
        // An edition whose label comes out empty falls back to its full title, so the row still
        // has text.
        QString label = playerEditionLabel(edition, languages);
        if (label.isEmpty())
            label = edition.title;
        out.rows.push_back({edition.id, QString(), label, QString(), edition.id == current->id});
        out.actions.push_back({[playback, edition]() -> QCoro::Task<bool> {
                                   if (!playback || playback->isDisposed())
                                       co_return false;
                                   // The preference is stored before the edition is opened, and
                                   // the session is tested again in between because the wait may
                                   // outlast it. If storing throws, the edition is not opened and
                                   // runChoice() keeps the panel on this page.
                                   auto remembering =
                                       playback->library().vod().index().setPreferredVodVariant(edition);
                                   co_await remembering;
                                   if (!playback || playback->isDisposed())
                                       co_return false;
                                   auto switching = playback->tracks().openEditionKeepingPosition(edition);
                                   co_await switching;
                                   co_return true;
                               },
                               Action::Close::afterAwait});
    }
    out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
}

// Speed and sleep: the current choice is matched within a tolerance or exactly.
void TvPlayerSettingsOverlayState::addTimerChoices(Built &out) const {
    const AppLocalizations t = texts();
    QPointer<PlaybackProvider> playback = m_playback;
    PlayerControls &controls = m_playback->controls();
    if (m_page == PlayerSettingsPage::speed) {
        const double rate = controls.playbackRate();
        for (const double choice : PlayerSettingsPanel::kSpeeds) {
            // Rates within 0.01 count as equal, so a reported 1.255 would still mark a choice of
            // 1.25.
            out.rows.push_back(
                {QString(), QString(), speedLabel(choice), QString(), std::abs(rate - choice) <= 0.01});
            out.actions.push_back({[playback, choice]() -> QCoro::Task<bool> {
                                       if (!playback)
                                           co_return false;
                                       auto setting = playback->controls().setPlaybackRate(choice);
                                       co_await setting;
                                       co_return true;
                                   },
                                   Action::Close::afterAwait});
        }
        // When no choice is close to the current rate, focus goes to index 2, the third row, or to
        // the last row if the list is shorter.
        out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows), 2);
        return;
    }
    // This is the duration of the timer, not the remaining time that the root row shows, so the
    // marked row does not move as time runs down. An empty optional means no timer and marks the
    // off row.
    const std::optional<std::chrono::milliseconds> running = controls.sleepDuration();
    out.rows.push_back({QString(), QString(), t.sleepTimerOff(), QString(), !running});
    out.actions.push_back({[playback]() -> QCoro::Task<bool> {
                               if (playback)
                                   playback->controls().clearSleepTimer();
                               co_return true;
                           },
                           Action::Close::atOnce});
    for (const int minutes : PlayerSettingsPanel::kSleepMinutes) {
        const std::chrono::milliseconds duration = std::chrono::minutes(minutes);
        // An empty optional never equals a duration, so the off row and a minutes row cannot both
        // be marked. The match is exact in milliseconds: 30 minutes compares as 1,800,000. A
        // running timer of any other length marks no row, and focus goes to the fallback.
        out.rows.push_back(
            {QString(), QString(), t.sleepTimerMinutes(minutes), QString(), running == duration});
        out.actions.push_back({[playback, duration]() -> QCoro::Task<bool> {
                                   if (playback)
                                       playback->controls().setSleepTimer(duration);
                                   co_return true;
                               },
                               Action::Close::atOnce});
    }
    out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
}

// Scrub mode, boost, aspect and deinterlace.
void TvPlayerSettingsOverlayState::addOptionChoices(Built &out) const {
    const AppLocalizations t = texts();
    const RecordLabels labels = playerRecordLabels(t);
    QPointer<PlaybackProvider> playback = m_playback;
    PlayerControls &controls = m_playback->controls();
    switch (m_page) {
    case PlayerSettingsPage::scrub: {
        const LiveScrubMode shown = m_playback->library().liveSettings().liveScrubMode();
        // Set to -1 so that no row asks for focus when the stored mode is not in the list. The
        // loop takes the index before it pushes the row, so the size at that moment is the row's
        // own position.
        out.autofocus = -1;
        for (const LiveScrubMode mode : kTvScrubModes) {
            if (mode == shown)
                out.autofocus = int(out.rows.size());
            out.rows.push_back(
                {QString(), QString(),
                 mode == LiveScrubMode::timeline ? t.scrubModeTimeline() : t.scrubModeProgramme(), QString(),
                 mode == shown});
            out.actions.push_back({[playback, mode]() -> QCoro::Task<bool> {
                                       if (!playback)
                                           co_return false;
                                       auto saving = playback->library().live().setLiveScrubMode(mode);
                                       co_await saving;
                                       co_return true;
                                   },
                                   Action::Close::afterAwait});
        }
        break;
    }
    case PlayerSettingsPage::boost: {
        const double boost = controls.volumeBoost();
        for (const int value : kBoosts) {
            // A row is marked within half a point, so 149.6 would mark a value of 150 while 148
            // would not. Focus uses the nearest value instead, so it can rest on a row that is not
            // marked.
            out.rows.push_back({QString(), QString(), value == 100 ? t.off() : t.volumeBoostPercent(value),
                                QString(), std::abs(boost - value) <= 0.5});
            // The change is started without being awaited and the panel stays open, so the viewer
            // can try several levels in a row. The session's change signal then refreshes the
            // marked row.
            out.actions.push_back({[playback, value]() -> QCoro::Task<bool> {
                                       if (playback)
                                           detach(playback->controls().setVolumeBoost(value), kOverlayTag);
                                       co_return false;
                                   },
                                   Action::Close::stay});
        }
        out.autofocus = nearestBoostIndex(boost);
        break;
    }
    case PlayerSettingsPage::aspect:
        for (const VideoAspectMode mode : kTvAspects) {
            out.rows.push_back({QString(), QString(), VideoAspectModeX::localizedLabel(mode, labels),
                                QString(), mode == controls.videoAspectMode()});
            out.actions.push_back({[playback, mode]() -> QCoro::Task<bool> {
                                       if (playback)
                                           playback->controls().setVideoAspectMode(mode);
                                       co_return true;
                                   },
                                   Action::Close::atOnce});
        }
        out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
        break;
    case PlayerSettingsPage::deinterlace: {
        const VideoDeinterlaceMode shown = m_playback->opening().deinterlaceMode();
        for (const VideoDeinterlaceMode mode : kTvDeinterlaceModes) {
            out.rows.push_back({QString(), QString(), VideoDeinterlaceModeX::localizedLabel(mode, labels),
                                VideoDeinterlaceModeX::localizedSubtitle(mode, labels), mode == shown});
            // Applying the mode is detached, so the action finishes without waiting for it and the
            // panel closes right away. A failure goes to the detach handler under the overlay's
            // tag, not to runChoice().
            out.actions.push_back({[playback, mode]() -> QCoro::Task<bool> {
                                       if (playback)
                                           detach(playback->opening().setDeinterlaceMode(mode), kOverlayTag);
                                       co_return true;
                                   },
                                   Action::Close::atOnce});
        }
        out.autofocus = autofocusIndexFor(int(out.rows.size()), firstSelectedRow(out.rows));
        break;
    }
    default:
        break;
    }
}

// Maps the page to its builder. Pages without a case of their own fall to addOptionChoices(),
// where an unknown page leaves the result empty instead of failing.
TvPlayerSettingsOverlayState::Built TvPlayerSettingsOverlayState::buildPage() const {
    Built out;
    switch (m_page) {
    case PlayerSettingsPage::root:
        return buildRoot();
    case PlayerSettingsPage::audio:
    case PlayerSettingsPage::subs:
        addTrackChoices(out);
        break;
    case PlayerSettingsPage::video:
        addVideoChoices(out);
        break;
    case PlayerSettingsPage::quality:
    case PlayerSettingsPage::msQuality:
        addQualityChoices(out);
        break;
    case PlayerSettingsPage::versions:
        addVersionChoices(out);
        break;
    case PlayerSettingsPage::speed:
    case PlayerSettingsPage::sleep:
        addTimerChoices(out);
        break;
    default:
        addOptionChoices(out);
        break;
    }
    return out;
}

// Does nothing once the panel is closed or the session is disposed or gone, so late signals leave
// the last rows in place.
void TvPlayerSettingsOverlayState::rebuild() {
    if (m_closed || !m_playback || m_playback->isDisposed())
        return;
    Built built = buildPage();
    const auto same = [](const Row &a, const Row &b) {
        return a.key == b.key && a.icon == b.icon && a.title == b.title && a.subtitle == b.subtitle &&
               a.selected == b.selected;
    };
    // The four-iterator form of equal also returns false for lists of different length, so neither
    // list is read past its end.
    const bool unchanged = built.autofocus == m_autofocus && std::equal(built.rows.begin(), built.rows.end(),
                                                                        m_rows.begin(), m_rows.end(), same);
    // The actions are replaced even when the rows look the same, because they carry copies of
    // tracks and items that may have changed in ways no row shows, such as a URL.
    m_actions = std::move(built.actions);
    if (unchanged)
        return;
    m_rows = std::move(built.rows);
    m_autofocus = built.autofocus;
    emit changed();
}

// Returns true only when the press was used to go from a page to the root. False leaves the press
// to the caller, and back() answers it by closing the panel.
bool TvPlayerSettingsOverlayState::handleBack() {
    if (m_closed || m_page == PlayerSettingsPage::root)
        return false;
    openPage(PlayerSettingsPage::root);
    return true;
}

void TvPlayerSettingsOverlayState::back() {
    if (!handleBack())
        close();
}

void TvPlayerSettingsOverlayState::openPage(const QString &page) {
    if (const std::optional<PlayerSettingsPage> next = PlayerSettingsPageX::fromName(page))
        openPage(*next);
}

void TvPlayerSettingsOverlayState::openPage(PlayerSettingsPage page) {
    if (m_closed)
        return;
    m_page = page;
    // The old rows and actions are dropped before the rebuild, so a rebuild that returns early
    // cannot leave the previous page's choices under the new title.
    m_rows.clear();
    m_actions.clear();
    m_autofocus = 0;
    rebuild();
    // rebuild() stays silent when the new page is empty, yet the title and hint depend on the page
    // too. This signal announces them in that case; otherwise observers are told twice.
    emit changed();
    claimFocus();
}

void TvPlayerSettingsOverlayState::close() {
    if (m_closed)
        return;
    m_closed = true;
    // Makes focus steps that are still waiting for a frame out of date, so they do not pull focus
    // back to a panel that is going away.
    ++m_claim;
    emit changed();
    emit closed();
}

// The index comes from outside and may belong to an older set of rows, so it is checked against
// the current list before use.
void TvPlayerSettingsOverlayState::select(int index) {
    if (m_closed || !m_playback || index < 0 || size_t(index) >= m_rows.size())
        return;
    if (m_page == PlayerSettingsPage::root) {
        // A copy, because opening a page or toggling the statistics can rebuild m_rows while the
        // key is still in use.
        const QString key = m_rows[size_t(index)].key;
        if (key == u"streamStats") {
            m_playback->controls().toggleStreamStats();
        } else if (key == u"externalPlayer" || key == u"captionStyle") {
            // The callback is copied before close(), so calling it afterwards reads no member of
            // this object. The panel is thus already closed when the external player or the
            // caption style screen is asked for.
            const std::function<void()> then =
                key == u"externalPlayer" ? m_options.onExternalPlayer : m_options.onCaptionStyle;
            close();
            if (then)
                then();
        } else if (const std::optional<PlayerSettingsPage> page = PlayerSettingsPageX::fromName(key)) {
            openPage(*page);
        }
        return;
    }
    // While a choice that closes the panel is still pending, further picks outside the root page
    // are ignored. This keeps two track or version changes from running side by side.
    if (m_busy || size_t(index) >= m_actions.size())
        return;
    detach(runChoice(m_actions[size_t(index)]), kOverlayTag);
}

// The action is taken by value on purpose. Its lambda is a coroutine that reads its captures from
// the closure, and rebuild() may replace m_actions during a wait. The copy in this coroutine's
// frame keeps the closure alive until the run ends.
QCoro::Task<> TvPlayerSettingsOverlayState::runChoice(Action action) {
    QPointer<TvPlayerSettingsOverlayState> self(this);
    // QCoro tasks start running when called, so the action does its work up to its first
    // suspension before the panel closes. After close() nothing here touches this object, which
    // matters if a listener destroys it.
    if (action.close == Action::Close::atOnce) {
        auto running = action.run();
        close();
        co_await running;
        co_return;
    }
    // Choices that keep the panel open do not set the busy flag, so the next boost level can be
    // picked at once.
    m_busy = action.close != Action::Close::stay;
    bool closeAfter = false;
    try {
        auto running = action.run();
        closeAfter = co_await running;
    } catch (const std::exception &e) {
        // The session keeps what it played; the panel stays on this page.
        KivoLog::w(kOverlayTag, QStringLiteral("choice failed"), QString::fromUtf8(e.what()));
    }
    // The panel may have been destroyed during the wait, and its members must not be touched in
    // that case.
    if (!self)
        co_return;
    m_busy = false;
    // An action returns false when the session is gone or no item was found, and an exception
    // leaves the flag false. In these cases the panel stays open and can be used again.
    if (closeAfter && action.close == Action::Close::afterAwait)
        close();
}

// Passing null forgets the scope without claiming focus. Pending focus steps then stop, because
// they require a scope. Setting the same item again does nothing, so focus is not claimed twice.
void TvPlayerSettingsOverlayState::setFocusScope(QQuickItem *scope) {
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit focusScopeChanged();
    if (scope)
        claimFocus();
}

// Runs the step once after the next frame, using the first means available: the given scheduler,
// the shared one, the scope's window, or a zero timer when there is no window. The steps passed in
// must check for themselves that the panel still exists, since not each path ties them to this
// object.
void TvPlayerSettingsOverlayState::afterFrame(std::function<void()> step) {
    FrameScheduler *frames = m_options.frames ? m_options.frames : FrameScheduler::instance();
    if (frames) {
        frames->addPostFrameCallback(std::move(step));
        // A frame is requested explicitly, because with nothing to redraw none might come and the
        // step would wait. The window path calls update() for the same reason.
        frames->scheduleFrame();
        return;
    }
    QQuickWindow *window = m_scope ? m_scope->window() : nullptr;
    if (!window) {
        QTimer::singleShot(0, this, std::move(step));
        return;
    }
    // The handler has to disconnect itself to run a single time, but its connection does not exist
    // until connect() returns. The shared pointer is captured first and filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window, &QQuickWindow::afterFrameEnd, this,
        [connection, step = std::move(step)] {
            QObject::disconnect(*connection);
            // Focus changes belong on the UI thread, after the frame.
            QTimer::singleShot(0, step);
        },
        Qt::QueuedConnection);
    window->update();
}

// Each claim takes a new number, and a step goes on only while its number is the latest. Opening
// two pages quickly therefore leaves the first claim without effect. Two frames are used: the
// first step focuses the scope, the second looks at where focus ended up.
void TvPlayerSettingsOverlayState::claimFocus() {
    const quint64 claim = ++m_claim;
    QPointer<TvPlayerSettingsOverlayState> self(this);
    auto stillShown = [self, claim] {
        return self && !self->m_closed && self->m_claim == claim && self->m_scope &&
               self->m_scope->isVisible();
    };
    afterFrame([self, stillShown] {
        if (!stillShown())
            return;
        QQuickItem *scope = self->m_scope;
        if (scope->isEnabled())
            scope->forceActiveFocus(Qt::OtherFocusReason);
        self->afterFrame([self, stillShown] {
            if (!stillShown())
                return;
            QQuickItem *scope = self->m_scope;
            QQuickItem *child = scope->scopedFocusItem();
            // Follows nested focus scopes down to the innermost item, because the outer scope
            // names just its direct focus item and that may be another scope.
            while (child && child->isFocusScope() && child->scopedFocusItem())
                child = child->scopedFocusItem();
            // Focus is left alone when an item inside the scope already holds it and belongs to a
            // TV stop, so a row that took focus itself is not overridden. Otherwise the first stop
            // in reading order gets it, and if there is none, focus stays where it is.
            if (child && child != scope && child->hasActiveFocus() &&
                TvFocus::of(SpatialNavigator::stopOf(child)))
                return;
            if (QQuickItem *first = firstTvFocusable(scope, scope))
                first->forceActiveFocus(Qt::OtherFocusReason);
        });
    });
}

} // namespace kivo
