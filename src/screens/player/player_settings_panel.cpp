/*
 * Builds the contents of the in-player settings panel and carries out the taps on it. Signals from
 * playback, library and settings lead to rebuild(), which derives the rows of the root page or the
 * choices of a sub page from the current state and signals only when the visible data differ. Rows
 * are found again by their string key in tapRow(), choices by their index into m_choiceActions,
 * where each entry pairs its text with a coroutine. tapChoice() runs that coroutine through
 * applyChoice(), which holds m_busy while it waits and closes the panel on success. Once m_closed
 * is set, navigation, taps and rebuilds do nothing.
 */
#include "screens/player/player_settings_panel.h"

#include "compat/detach.h"
#include "providers/caption_style_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "l10n/text_lookup.h"
#include "l10n/text_value.h"
#include "l10n/texts.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/vod_family_layout.h"
#include "models/record_labels.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback/player_controls.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/library/settings/profile_live_settings.h"
#include "services/iptv/vod_grouping.h"
#include "services/platform/external_player.h"
#include "services/playback/track_language.h"
#include "widgets/player/player_overlays.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {
namespace {

const QString kPanelTag = QStringLiteral("player settings");

// The position in this array is the enum's value: name() indexes with it and fromName() casts the
// index back, so the order must follow PlayerSettingsPage. The names double as row keys, since
// tapRow() hands several keys straight to go().
constexpr std::array<const char16_t *, 13> kPageNames{u"root",     u"audio", u"subs",  u"video", u"quality",
                                                     u"msQuality", u"versions", u"speed", u"sleep", u"scrub",
                                                     u"boost",    u"aspect", u"deinterlace"};

// The key must be one that tapRow() knows, or a tap on the row does nothing. Rows that only start
// an action, such as lock, pass an empty value.
QVariantMap rowOf(const QString &key, const QString &icon, const QString &label, const QString &value) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}

QString labelOf(const EngineMediaTrack &track, const AppLocalizations &t) {
    return TrackLanguage::pickerLabel(track.id, t, track.language, track.title);
}

// The msQuality page offers the qualities in this order.
constexpr std::array<MediaServerStreamQuality, 5> kServerQualities{
    MediaServerStreamQuality::original, MediaServerStreamQuality::high, MediaServerStreamQuality::medium,
    MediaServerStreamQuality::low, MediaServerStreamQuality::dataSaver};

} // namespace

// Joins the edition's quality and its languages. A part that is blank after trimming is left out,
// so the separator never stands at an end, and an edition with neither known gives an empty
// string.
QString playerEditionLabel(const MediaItem &edition, const QStringList &preferredLangs) {
    QStringList parts;
    const QString quality = VodGrouping::qualityKey(edition).label().trimmed();
    if (!quality.isEmpty())
        parts.append(quality);
    const QString languages =
        VodGrouping::localeAvailabilityLabel(VodGrouping::inferredAudioLanguages(edition), preferredLangs,
                                             VodGrouping::inferredSubtitleLanguages(edition))
            .trimmed();
    if (!languages.isEmpty())
        parts.append(languages);
    return parts.join(QStringLiteral(" · "));
}

// Starts from the full English set and overwrites the labels the panel needs, so a field not set
// here still has text instead of being empty.
RecordLabels playerRecordLabels(const AppLocalizations &t) {
    RecordLabels labels = RecordLabels::english();
    labels.off = t.off();
    labels.autoLabel = t.auto_();
    labels.aspectFit = t.aspectFit();
    labels.aspectFill = t.aspectFill();
    labels.aspectZoom = t.aspectZoom();
    labels.aspect16x9 = t.aspect16x9();
    labels.aspect4x3 = t.aspect4x3();
    labels.deinterlaceAlways = t.deinterlaceAlways();
    labels.deinterlaceAutoSubtitle = t.deinterlaceAutoSubtitle();
    labels.deinterlaceAlwaysSubtitle = t.deinterlaceAlwaysSubtitle();
    labels.deinterlaceOffSubtitle = t.deinterlaceOffSubtitle();
    labels.scrubModeTimeline = t.scrubModeTimeline();
    labels.scrubModeProgramme = t.scrubModeProgramme();
    labels.rollingCatchupWindow = t.rollingCatchupWindow();
    labels.currentEpgProgrammeLength = t.currentEpgProgrammeLength();
    return labels;
}

namespace {

constexpr std::array<VideoAspectMode, 5> kAspects{VideoAspectMode::fit, VideoAspectMode::fill, VideoAspectMode::zoom,
                                                  VideoAspectMode::ratio16x9, VideoAspectMode::ratio4x3};
constexpr std::array<VideoDeinterlaceMode, 3> kDeinterlaceModes{
    VideoDeinterlaceMode::automatic, VideoDeinterlaceMode::always, VideoDeinterlaceMode::off};
constexpr std::array<LiveScrubMode, 2> kScrubModes{LiveScrubMode::timeline, LiveScrubMode::program};

} // namespace

// There is no range check: the page must be a real enum value with an entry in kPageNames.
QString PlayerSettingsPageX::name(PlayerSettingsPage page) {
    return QString::fromUtf16(kPageNames[size_t(page)]);
}

QString PlayerSettingsPageX::toString(PlayerSettingsPage page) {
    return QStringLiteral("PlayerSettingsPage.") + name(page);
}

// The match is exact and case-sensitive. An unknown name gives no page, which go() treats as a
// request to ignore.
std::optional<PlayerSettingsPage> PlayerSettingsPageX::fromName(const QString &name) {
    for (size_t i = 0; i < kPageNames.size(); ++i)
        if (name == QStringView(kPageNames[i]))
            return PlayerSettingsPage(i);
    return std::nullopt;
}

// The switch has no default, so a compiler that checks enum switches can point out a page added
// without a title. The empty string at the end is for a value outside the enum.
QString playerSettingsPageTitle(PlayerSettingsPage page, const AppLocalizations &t, bool tv) {
    switch (page) {
    case PlayerSettingsPage::root:
        return t.navSettings();
    case PlayerSettingsPage::audio:
        return tv ? t.audio() : t.audioTrack();
    case PlayerSettingsPage::subs:
        return t.subtitles();
    case PlayerSettingsPage::video:
        return t.adaptiveQuality();
    case PlayerSettingsPage::quality:
    case PlayerSettingsPage::msQuality:
        return t.streamQuality();
    case PlayerSettingsPage::versions:
        return t.version();
    case PlayerSettingsPage::speed:
        return t.playbackSpeed();
    case PlayerSettingsPage::sleep:
        return t.sleepTimer();
    case PlayerSettingsPage::scrub:
        return tv ? t.liveScrubber() : t.scrubber();
    case PlayerSettingsPage::boost:
        return t.volumeBoost();
    case PlayerSettingsPage::aspect:
        return t.videoAspect();
    case PlayerSettingsPage::deinterlace:
        return t.deinterlace();
    }
    return QString();
}

// The ids "auto" and "no" are named by meaning, whatever else is passed. Other tracks get height,
// title and bitrate, each only if known: height 1080, title "1080p" and bitrate 4500000 give
// "1080p · 4500 kbps", as the title merely repeats the height.
QString playerVideoTrackLabel(const QString &id, const QString &title, int height, qint64 bitrate,
                              const AppLocalizations &t, bool compact) {
    if (id == u"auto")
        return t.auto_();
    if (id == u"no")
        return t.off();
    QStringList parts;
    QString heightLabel;
    if (height >= 1) {
        // The compact form shows the exact height, so 2160 reads "2160p". The full form rounds
        // down to a known step: 1600 reads "1440p" and 800 reads "720p", while anything below 720,
        // such as 576, keeps its own number.
        if (compact)
            heightLabel = QString::number(height) + u'p';
        else
            heightLabel = height >= 2160   ? QStringLiteral("4K")
                          : height >= 1440 ? QStringLiteral("1440p")
                          : height >= 1080 ? QStringLiteral("1080p")
                          : height >= 720  ? QStringLiteral("720p")
                                           : QString::number(height) + u'p';
        parts.append(heightLabel);
    }
    // With no known height heightLabel is still empty, so a title that isn't blank is kept.
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty() && trimmed != heightLabel)
        parts.append(trimmed);
    // Divided by 1000 and rounded to the nearest whole number, so 2750600 reads "2751 kbps". Zero
    // and negative values count as unknown.
    if (bitrate >= 1)
        parts.append(QString::number(std::llround(double(bitrate) / 1000.0)) + QStringLiteral(" kbps"));
    // No choice made and nothing known of the track: the engine picks.
    if (parts.isEmpty() && id.trimmed().isEmpty())
        return t.auto_();
    // The track has an id but no details, so the id itself goes into the numbered label.
    if (parts.isEmpty())
        return t.trackNumber(TextValue(id));
    return parts.join(QStringLiteral(" · "));
}

double playerOverlayPanelWidth(double width) {
    // Takes 38 % of the width, held between 300 and 360, then caps it at 86 % of the width for
    // narrow windows: 900 gives 342, 1000 gives 360, and 320 gives 275.2 instead of 300. The inner
    // max keeps the upper bound from dropping below 0 for a negative width, which std::clamp does
    // not allow.
    return std::clamp(std::clamp(0.38 * width, 300.0, 360.0), 0.0, std::max(0.0, 0.86 * width));
}

// Every connection has the panel as its context object, so Qt drops them when the panel is
// destroyed and the lambdas never run on a dead panel. Caption style is optional and is followed
// only when it was given.
PlayerSettingsPanel::PlayerSettingsPanel(PlaybackProvider &playback, PlayerSettingsPanelOptions options,
                                         QObject *parent)
    : QObject(parent), m_playback(&playback), m_options(std::move(options)) {
    // The session notifies often; the rows are rebuilt and signalled only when they differ.
    connect(&playback, &PlaybackProvider::changed, this, [this] { rebuild(); });
    // The film families live in the library, the default media-server quality
    // and the scrub mode in its settings.
    connect(&playback.library(), &LibraryProvider::changed, this, [this] { rebuild(); });
    connect(&playback.library().playbackSettings(), &ProfilePlaybackSettings::mediaServerStreamQualityChanged,
            this, [this] { rebuild(); });
    connect(&playback.library().liveSettings(), &ProfileLiveSettings::liveScrubModeChanged, this,
            [this] { rebuild(); });
    if (m_options.captionStyle)
        connect(m_options.captionStyle.data(), &CaptionStyleProvider::changed, this, [this] { rebuild(); });
    // The first build fills the lists for the starting page, so they can be read before any
    // provider has signalled.
    rebuild();
}

// Read anew on each call instead of being kept, so each rebuild uses the table as it is at that
// moment. Without a Texts object the panel speaks English.
AppLocalizations PlayerSettingsPanel::texts() const {
    return m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
}

QString PlayerSettingsPanel::title() const {
    return playerSettingsPageTitle(m_page, texts());
}

QString PlayerSettingsPanel::hint() const {
    if (m_page == PlayerSettingsPage::video)
        return texts().adaptiveQualityHelp();
    if (m_page == PlayerSettingsPage::quality)
        return texts().preferredQualityHint();
    return QString();
}

void PlayerSettingsPanel::setRememberQuality(bool on) {
    if (m_rememberQuality == on)
        return;
    // Must be set before rebuild(), because addLiveQualityChoices() copies the flag into each
    // closure as it builds it.
    m_rememberQuality = on;
    rebuild(); // the choices' taps read the switch
    // rebuild() compares only the visible rows and choices, which this switch does not alter, so
    // the new state needs its own signal.
    emit changed();
}

QString PlayerSettingsPanel::rememberLabel() const {
    return texts().rememberForThisChannel();
}

// A boost of 100 is the neutral level and reads as off. Values outside 100 to 300 are clamped
// first, so 350 is labelled as 300.
QString PlayerSettingsPanel::boostLabel(double boost, const AppLocalizations &t) {
    const double clamped = std::clamp(boost, 100.0, 300.0);
    return clamped > 100 ? t.volumeBoostPercent(int(std::lround(clamped))) : t.off();
}

// Rounds up to whole minutes: 61 s gives (61 + 59) / 60 = 2, and 60 s gives 1. Fractions of a
// second are dropped before that, and the result stays within 1 to 999, so a timer in its last
// moments still shows 1 and not 0.
int PlayerSettingsPanel::sleepMinutesLeft(std::chrono::milliseconds remaining) {
    const std::int64_t seconds = std::max<std::int64_t>(0, remaining.count() / 1000);
    return int(std::clamp<std::int64_t>((seconds + 59) / 60, 1, 999));
}

QString PlayerSettingsPanel::rateLabel(double rate) {
    return formatPlaybackRateLabel(rate);
}

// Without a playback session this is the neutral 100, so boostText() still has a valid value to
// label.
double PlayerSettingsPanel::boostValue() const {
    return m_playback ? std::clamp(m_playback->controls().volumeBoost(), 100.0, 300.0) : 100.0;
}

QString PlayerSettingsPanel::boostText() const {
    return boostLabel(boostValue(), texts());
}

QString PlayerSettingsPanel::boostHint() const {
    return texts().volumeBoostHint();
}

QString PlayerSettingsPanel::boostOffText() const {
    return texts().off();
}

QString PlayerSettingsPanel::boostMaxText() const {
    return texts().volumeBoostPercent(300);
}

// Works only while the boost page is open. The change does not go through applyChoice(), so the
// panel neither turns busy nor closes and the level can be adjusted again and again.
void PlayerSettingsPanel::setBoost(double percent) {
    if (m_closed || !m_playback || m_page != PlayerSettingsPage::boost)
        return;
    detach(m_playback->controls().setVolumeBoost(std::clamp(percent, 100.0, 300.0)), kPanelTag);
}

std::optional<MediaItem> playerLiveQualityChannel(PlaybackProvider *playback) {
    if (!playback)
        return std::nullopt;
    // The tuned live channel comes first; the session's current item is used only when there is
    // none.
    std::optional<MediaItem> subject = playback->live().liveChannel();
    if (!subject)
        subject = playback->session().current;
    // The current item may be a film or an episode, which has no channel qualities, so only live
    // and catch-up items go on to the library to be resolved.
    if (!subject || (subject->kind != MediaKind::live && subject->kind != MediaKind::catchup))
        return std::nullopt;
    return playback->library().live().resolveLiveChannel(*subject);
}

// Prefers the content languages chosen in the library, then the language of the interface, then
// "en". The reader callback may be unset, and an empty chosen list counts as no choice, so the
// result always holds at least one entry.
QStringList playerPreferredLanguages(PlaybackProvider *playback, Texts *texts) {
    if (playback && playback->library().locale().readPreferredContentLocales)
        if (const std::optional<QStringList> chosen =
                playback->library().locale().readPreferredContentLocales();
            chosen && !chosen->isEmpty())
            return *chosen;
    const QString ui = texts ? texts->languageCode().trimmed() : QString();
    return QStringList{ui.isEmpty() ? QStringLiteral("en") : ui};
}

std::optional<MediaItem> PlayerSettingsPanel::liveQualityChannel() const {
    return playerLiveQualityChannel(m_playback);
}

QStringList PlayerSettingsPanel::preferredLanguages() const {
    return playerPreferredLanguages(m_playback, m_options.texts);
}

QString PlayerSettingsPanel::backTip() const {
    return texts().back();
}

QString PlayerSettingsPanel::closeTip() const {
    return texts().close();
}

// Rows appear in the order they are appended here. A row is added only when its setting can be
// used right now, so the list can change from one rebuild to the next. Without playback it is
// empty.
QVariantList PlayerSettingsPanel::buildRows() const {
    QVariantList out;
    if (!m_playback)
        return out;
    const AppLocalizations t = texts();
    const EngineTrackSelection current = m_playback->tracks().track();
    // Finds the label of the selected track by its id. If the id is not among the selectable
    // tracks, the label is made from the id alone, with no language or title.
    auto currentLabel = [&](bool audio) {
        const QString &id = audio ? current.audio : current.subtitle;
        for (const EngineMediaTrack &track : audio ? m_playback->tracks().selectableAudioTracks()
                                                   : m_playback->tracks().selectableSubtitleTracks())
            if (track.id == id)
                return labelOf(track, t);
        return TrackLanguage::pickerLabel(id, t, u"", u"");
    };
    const RecordLabels labels = playerRecordLabels(t);
    LibraryProvider &library = m_playback->library();
    // At most one of these two rows appears, as both are titled stream quality; the media-server
    // choice wins. The channel row needs more than one variant, since a single one leaves nothing
    // to pick.
    if (m_playback->live().canPickMediaServerQuality()) {
        out.append(rowOf(QStringLiteral("msQuality"), QStringLiteral("high_quality"), t.streamQuality(),
                         mediaServerStreamQualityLabel(m_playback->live().mediaServerStreamQuality(), t)));
    } else if (const std::optional<MediaItem> channel = liveQualityChannel();
               channel && library.live().qualityVariantsFor(*channel).size() > 1) {
        out.append(rowOf(QStringLiteral("quality"), QStringLiteral("high_quality"), t.streamQuality(),
                         ChannelQuality::labelFor(*channel).value_or(t.defaultQuality()) + QStringLiteral(" · ") +
                             library.sources().streamUrls().sourceLabelFor(*channel)));
    }
    if (m_playback->hasSelectableVideo()) {
        // The selected choice: "auto", else the choice with that id, else the engine's track.
        const QString selected = m_playback->hls().selectedVideoTrackId();
        // Starts with nothing but the id, so if neither lookup below finds a track, the label is
        // still built from the id.
        EngineVideoTrack shown{selected};
        if (selected != u"auto") {
            bool found = false;
            for (const EngineVideoTrack &track : m_playback->hls().selectableVideoTracks())
                if (track.id == selected) {
                    shown = track;
                    found = true;
                }
            // The selected id matched none of the listed choices, so the details come from the
            // track the engine reports as selected, compared by current.video and not by the id
            // searched for above.
            if (!found && m_playback->engine())
                for (const EngineVideoTrack &track : m_playback->engine()->tracks().video)
                    if (track.id == current.video)
                        shown = track;
        }
        out.append(rowOf(QStringLiteral("video"), QStringLiteral("high_quality"), t.adaptiveQuality(),
                         playerVideoTrackLabel(shown.id, shown.title, shown.height, shown.bitrate, t)));
    }
    if (m_playback->hasSelectableAudio())
        out.append(rowOf(QStringLiteral("audio"), QStringLiteral("music_note"), t.audioTrack(), currentLabel(true)));
    out.append(rowOf(QStringLiteral("boost"), QStringLiteral("volume_up"), t.volumeBoost(),
                     boostLabel(m_playback->controls().volumeBoost(), t)));
    out.append(rowOf(QStringLiteral("aspect"), QStringLiteral("aspect_ratio"), t.videoAspect(),
                     VideoAspectModeX::localizedLabel(m_playback->controls().videoAspectMode(), labels)));
    if (m_options.deinterlace)
        out.append(rowOf(QStringLiteral("deinterlace"), QStringLiteral("movie"), t.deinterlace(),
                         VideoDeinterlaceModeX::localizedLabel(m_playback->opening().deinterlaceMode(), labels)));
    // The only row whose tap changes its value in place: tapRow() toggles the statistics and stays
    // on the root page.
    out.append(rowOf(QStringLiteral("streamStats"), QStringLiteral("analytics"), t.streamStats(),
                     m_playback->controls().showStreamStats() ? t.streamStatsOn() : t.off()));
    if (m_playback->hasSelectableSubtitles())
        out.append(
            rowOf(QStringLiteral("subs"), QStringLiteral("closed_caption"), t.subtitles(), currentLabel(false)));
    const std::optional<MediaItem> &film = m_playback->session().current;
    // Episodes get no version row, and a single edition leaves nothing to switch to. The versions
    // page makes the same episode check when it builds its choices.
    if (film && !film->isEpisode() && m_playback->live().editionQualitySiblings().size() > 1) {
        const QString quality = VodGrouping::qualityKey(*film).label().trimmed();
        out.append(rowOf(QStringLiteral("versions"), QStringLiteral("high_quality"), t.quality(),
                         quality.isEmpty() ? t.version() : quality));
    }
    // No value means no timer is running. Showing whole minutes keeps the row text equal between
    // most rebuilds, so a running timer makes rebuild() signal when the minute changes and not at
    // every update.
    const std::optional<std::chrono::milliseconds> sleepLeft = m_playback->controls().sleepRemaining();
    out.append(rowOf(QStringLiteral("sleep"), QStringLiteral("schedule"), t.sleepTimer(),
                     sleepLeft ? t.minutesLeft(sleepMinutesLeft(*sleepLeft)) : t.sleepTimerOff()));
    // tapRow() repeats this test, because the playing address can change between building the row
    // and the tap.
    if (m_options.onExternalPlayer && ExternalPlayer::canOpenUrl(playingUrl()))
        out.append(rowOf(QStringLiteral("externalPlayer"), QStringLiteral("open_in_new"), t.externalPlayer(),
                         QString()));
    // The scrub mode matters only where the live stream can be rewound and the current programme
    // is known.
    if (m_playback->dvr().canLiveDvr() && m_playback->dvr().currentProgram())
        out.append(rowOf(QStringLiteral("scrub"), QStringLiteral("tune"), t.scrubber(),
                         LiveScrubModeX::localizedLabel(library.liveSettings().liveScrubMode(), labels)));
    if (m_options.onLockControls)
        out.append(rowOf(QStringLiteral("lock"), QStringLiteral("lock"), t.lockControls(), QString()));
    // Without a caption style provider the preset of a default-constructed CaptionStyleSettings is
    // shown. The row also needs a handler, since the panel has no caption page of its own.
    if (m_playback->hasSelectableSubtitles() && m_options.onCaptionStyle) {
        const CaptionPreset preset = m_options.captionStyle ? m_options.captionStyle->settings().preset
                                                            : CaptionStyleSettings().preset;
        // Indexed by the preset's value, so the order must follow CaptionPreset and a new preset
        // needs an entry here, or the lookup reads past the end. The name for outline is taken
        // from the text table instead.
        static const char *const kLabels[] = {"Standard", "Outline", "Shadow", "Boxed", "Custom"};
        out.append(rowOf(QStringLiteral("captionStyle"), QStringLiteral("subtitles"), t.captionStyle(),
                         preset == CaptionPreset::outline ? t.outline() : QString::fromLatin1(kLabels[int(preset)])));
    }
    if (m_options.desktop && m_options.onShowShortcuts)
        out.append(rowOf(QStringLiteral("shortcuts"), QStringLiteral("keyboard"), t.keyboardShortcuts(),
                         QStringLiteral("? / F1")));
    return out;
}

// Builds the choices of the current page, each with the coroutine that applies it. The root and
// boost pages have none: they fall through to addOptionChoices(), which adds nothing for them.
std::vector<PlayerSettingsPanel::Choice> PlayerSettingsPanel::buildChoices() const {
    std::vector<Choice> out;
    if (!m_playback)
        return out;
    const AppLocalizations t = texts();
    const EngineTrackSelection current = m_playback->tracks().track();
    // The closures capture this guarded pointer and their own copy of the track or edition, never
    // the panel. They can therefore be run after the lists were rebuilt, and they check the
    // pointer before they use it.
    QPointer<PlaybackProvider> playback = m_playback;
    if (m_page == PlayerSettingsPage::audio) {
        for (const EngineMediaTrack &track : m_playback->tracks().selectableAudioTracks())
            out.push_back({labelOf(track, t), QString(), track.id == current.audio,
                           [playback, track]() -> QCoro::Task<> {
                               if (!playback)
                                   co_return;
                               auto selecting = playback->tracks().setAudioTrack(track);
                               co_await selecting;
                           }});
    } else if (m_page == PlayerSettingsPage::video) {
        // An entry with the id "auto" goes ahead of the real tracks and is passed to
        // setVideoTrack() like any other. playerVideoTrackLabel() names it from its id.
        QList<EngineVideoTrack> tracks{EngineVideoTrack{QStringLiteral("auto")}};
        tracks += m_playback->hls().selectableVideoTracks();
        for (const EngineVideoTrack &track : tracks)
            out.push_back({playerVideoTrackLabel(track.id, track.title, track.height, track.bitrate, t),
                           QString(), m_playback->hls().isVideoTrackSelected(track),
                           [playback, track]() -> QCoro::Task<> {
                               if (!playback)
                                   co_return;
                               auto selecting = playback->hls().setVideoTrack(track);
                               co_await selecting;
                           }});
    } else if (m_page == PlayerSettingsPage::subs) {
        // The entry with the id "no" turns subtitles off. It is marked as selected when the
        // current subtitle id is "no", and needs no branch of its own when tapped.
        QList<EngineMediaTrack> tracks{EngineMediaTrack{QStringLiteral("no")}};
        tracks += m_playback->tracks().selectableSubtitleTracks();
        for (const EngineMediaTrack &track : tracks)
            out.push_back({labelOf(track, t), QString(), track.id == current.subtitle,
                           [playback, track]() -> QCoro::Task<> {
                               if (!playback)
                                   co_return;
                               auto selecting = playback->tracks().setSubtitleTrack(track);
                               co_await selecting;
                           }});
    } else if (m_page == PlayerSettingsPage::msQuality) {
        // The mark follows the quality reported by playback, so after a failed reopening the list
        // shows whatever playback then reports, not what was tapped.
        const MediaServerStreamQuality shown = m_playback->live().mediaServerStreamQuality();
        for (const MediaServerStreamQuality quality : kServerQualities)
            out.push_back({mediaServerStreamQualityLabel(quality, t), mediaServerStreamQualitySubtitle(quality, t),
                           quality == shown, [playback, quality]() -> QCoro::Task<> {
                               if (!playback)
                                   co_return;
                               auto reopening = playback->live().reopenWithMediaServerQuality(quality);
                               co_await reopening;
                           }});
    } else if (m_page == PlayerSettingsPage::versions) {
        // Within this branch current is the playing item and hides the track selection of the same
        // name above.
        const std::optional<MediaItem> &current = m_playback->session().current;
        // The page can stay open while the session moves on. If an episode or nothing is playing
        // by then, the next rebuild empties the list.
        if (!current || current->isEpisode())
            return out;
        const QStringList languages = preferredLanguages();
        for (const MediaItem &edition : m_playback->live().editionQualitySiblings())
            out.push_back({playerEditionLabel(edition, languages), QString(), edition.id == current->id,
                           [playback, edition]() -> QCoro::Task<> {
                               if (!playback || playback->isDisposed())
                                   co_return;
                               // The preference is stored before the switch. If storing throws,
                               // the edition is not opened and applyChoice() reports the failure.
                               auto remembering = playback->library().vod().index().setPreferredVodVariant(edition);
                               co_await remembering;
                               // Playback can be destroyed or disposed during the wait, so the
                               // check made before it no longer counts and has to be repeated.
                               if (!playback || playback->isDisposed())
                                   co_return;
                               auto switching = playback->tracks().openEditionKeepingPosition(edition);
                               co_await switching;
                           }});
    } else if (m_page == PlayerSettingsPage::quality) {
        addLiveQualityChoices(out);
    } else {
        addOptionChoices(out);
    }
    return out;
}

// Called from buildChoices() after its check that playback exists. With no live channel to resolve
// it adds nothing, and the page is empty.
void PlayerSettingsPanel::addLiveQualityChoices(std::vector<Choice> &out) const {
    const std::optional<MediaItem> channel = liveQualityChannel();
    if (!channel)
        return;
    LibraryProvider &library = m_playback->library();
    QPointer<PlaybackProvider> playback = m_playback;
    // A copy taken at build time, which the closures carry with them. Turning the switch later
    // reaches them only because setRememberQuality() rebuilds the choices.
    const bool remember = m_rememberQuality;
    for (const MediaItem &variant : library.live().qualityVariantsFor(*channel))
        out.push_back({variant.title,
                       ChannelQuality::detailLine(variant, library.sources().streamUrls().sourceLabelFor(variant)),
                       variant.id == channel->id, [playback, remember, variant]() -> QCoro::Task<> {
                           if (!playback)
                               co_return;
                           // Remembering comes first and is awaited, so a failed save leaves the
                           // channel's quality as it was. Without the switch the change applies to
                           // this viewing and nothing is stored.
                           if (remember) {
                               auto saving = playback->library().live().setPreferredLiveQuality(variant);
                               co_await saving;
                               if (!playback)
                                   co_return;
                           }
                           auto switching = playback->live().switchLiveQuality(variant);
                           co_await switching;
                       }});
}

// The speed, sleep, scrubber, aspect and deinterlace pages; these close at
// once, but for the scrubber, which waits for the library.
void PlayerSettingsPanel::addOptionChoices(std::vector<Choice> &out) const {
    const AppLocalizations t = texts();
    const RecordLabels labels = playerRecordLabels(t);
    QPointer<PlaybackProvider> playback = m_playback;
    PlayerControls &controls = m_playback->controls();
    switch (m_page) {
    case PlayerSettingsPage::speed:
        // Rates are doubles, so they are compared with a tolerance: a rate of 1.004 still marks
        // the 1.0 choice, while 1.02 does not.
        for (const double rate : kSpeeds)
            out.push_back({rateLabel(rate), QString(), std::abs(controls.playbackRate() - rate) < 0.01,
                           [playback, rate]() -> QCoro::Task<> {
                               // Started but not awaited, so the choice is finished at once and
                               // the panel closes without waiting for the rate to be set.
                               if (playback)
                                   detach(playback->controls().setPlaybackRate(rate), kPanelTag);
                               co_return;
                           }});
        break;
    case PlayerSettingsPage::sleep: {
        // This is the length the timer was set to, not the time left, so a 30 minute timer keeps
        // its choice marked while it runs down. No value marks the off choice, and a length not in
        // kSleepMinutes marks none.
        const std::optional<std::chrono::milliseconds> running = controls.sleepDuration();
        out.push_back({t.sleepTimerOff(), QString(), !running, [playback]() -> QCoro::Task<> {
                           if (playback)
                               playback->controls().clearSleepTimer();
                           co_return;
                       }});
        for (const int minutes : kSleepMinutes) {
            const std::chrono::milliseconds duration = std::chrono::minutes(minutes);
            out.push_back({t.sleepTimerMinutes(minutes), QString(), running == duration,
                           [playback, duration]() -> QCoro::Task<> {
                               if (playback)
                                   playback->controls().setSleepTimer(duration);
                               co_return;
                           }});
        }
        break;
    }
    case PlayerSettingsPage::scrub: {
        const LiveScrubMode shown = m_playback->library().liveSettings().liveScrubMode();
        for (const LiveScrubMode mode : kScrubModes)
            out.push_back({LiveScrubModeX::localizedLabel(mode, labels), LiveScrubModeX::localizedSubtitle(mode, labels),
                           mode == shown, [playback, mode]() -> QCoro::Task<> {
                               if (!playback)
                                   co_return;
                               // Awaited, unlike the other choices in this method, so the panel
                               // closes only after the mode is saved and stays open if saving
                               // throws.
                               auto saving = playback->library().live().setLiveScrubMode(mode);
                               co_await saving;
                           }});
        break;
    }
    case PlayerSettingsPage::aspect:
        for (const VideoAspectMode mode : kAspects)
            out.push_back({VideoAspectModeX::localizedLabel(mode, labels), QString(),
                           mode == controls.videoAspectMode(), [playback, mode]() -> QCoro::Task<> {
                               if (playback)
                                   playback->controls().setVideoAspectMode(mode);
                               co_return;
                           }});
        break;
    case PlayerSettingsPage::deinterlace: {
        const VideoDeinterlaceMode shown = m_playback->opening().deinterlaceMode();
        for (const VideoDeinterlaceMode mode : kDeinterlaceModes)
            out.push_back({VideoDeinterlaceModeX::localizedLabel(mode, labels),
                           VideoDeinterlaceModeX::localizedSubtitle(mode, labels), mode == shown,
                           [playback, mode]() -> QCoro::Task<> {
                               // Not awaited, as with the speed: the panel closes while the change
                               // may still be under way.
                               if (playback)
                                   detach(playback->opening().setDeinterlaceMode(mode), kPanelTag);
                               co_return;
                           }});
        break;
    }
    // Reached for the root page and for boost, which is set by value through setBoost() and has no
    // list.
    default:
        break;
    }
}

// Recomputes both lists from the current state and keeps the old ones if nothing visible changed.
// After closing it does nothing, so the last contents stay in place while the panel goes away.
void PlayerSettingsPanel::rebuild() {
    if (m_closed)
        return;
    QVariantList rows = m_page == PlayerSettingsPage::root ? buildRows() : QVariantList();
    std::vector<Choice> actions = buildChoices();
    QVariantList choices;
    // Only the text and the mark are shown. The closures stay in the parallel m_choiceActions, and
    // a choice's position is what links the two, so both must be built from the same list.
    for (const Choice &c : actions)
        choices.append(QVariantMap{{QStringLiteral("label"), c.label},
                                   {QStringLiteral("subtitle"), c.subtitle},
                                   {QStringLiteral("selected"), c.selected}});
    // Replaced even when the visible lists turn out equal, because the closures may hold newer
    // tracks or a new remember flag. Moving this below the early return would leave taps running
    // outdated actions.
    m_choiceActions = std::move(actions);
    if (rows == m_rows && choices == m_choices)
        return;
    m_rows = std::move(rows);
    m_choices = std::move(choices);
    emit changed();
}

void PlayerSettingsPanel::go(const QString &page) {
    const std::optional<PlayerSettingsPage> next = PlayerSettingsPageX::fromName(page);
    // Unknown names, the page already shown and a closed panel are ignored without a signal.
    if (!next || m_closed || *next == m_page)
        return;
    m_page = *next;
    // Emptied first, so rebuild() compares the new page with empty lists and not with those of the
    // page just left.
    m_rows.clear();
    m_choices.clear();
    rebuild();
    // The page and title have changed even if rebuild() found no difference, as on the boost page,
    // where both lists are empty. On other pages listeners may get the signal twice, which does no
    // more than make them read the same state again.
    emit changed();
}

void PlayerSettingsPanel::goRoot() {
    go(PlayerSettingsPageX::name(PlayerSettingsPage::root));
}

// Going back takes one step at a time: from a sub page to the root, and from the root out of the
// panel.
void PlayerSettingsPanel::popRequested() {
    if (m_page == PlayerSettingsPage::root)
        close();
    else
        goRoot();
}

// Can be called repeatedly, but closed() is emitted only once.
void PlayerSettingsPanel::close() {
    if (m_closed)
        return;
    // Set before the signals, so a listener that calls back into the panel finds it closed and
    // cannot start a second round.
    m_closed = true;
    emit changed();
    emit closed();
}

// The panel is marked closed and has signalled it before the handler runs, so what the handler
// opens does not compete with an open panel. An empty handler just closes the panel.
void PlayerSettingsPanel::afterClose(const std::function<void()> &action) {
    close();
    if (action)
        action();
}

void PlayerSettingsPanel::tapRow(const QString &key) {
    // Rows exist only on the root page, so a tap that arrives after the page has changed is
    // dropped.
    if (m_closed || !m_playback || m_page != PlayerSettingsPage::root)
        return;
    // The keys are those set in buildRows(). Those that name a page lead to go(), the statistics
    // row toggles in place, and the rest close the panel and then call a handler. An unknown key
    // does nothing.
    if (key == u"video")
        go(PlayerSettingsPageX::name(PlayerSettingsPage::video));
    else if (key == u"audio")
        go(PlayerSettingsPageX::name(PlayerSettingsPage::audio));
    else if (key == u"subs")
        go(PlayerSettingsPageX::name(PlayerSettingsPage::subs));
    else if (key == u"msQuality")
        go(PlayerSettingsPageX::name(PlayerSettingsPage::msQuality));
    else if (key == u"versions")
        go(PlayerSettingsPageX::name(PlayerSettingsPage::versions));
    else if (key == u"quality" || key == u"boost" || key == u"aspect" || key == u"deinterlace" ||
             key == u"sleep" || key == u"scrub")
        go(key);
    else if (key == u"streamStats")
        m_playback->controls().toggleStreamStats();
    else if (key == u"lock")
        afterClose(m_options.onLockControls);
    else if (key == u"captionStyle")
        afterClose(m_options.onCaptionStyle);
    else if (key == u"shortcuts" && m_options.desktop && m_options.onShowShortcuts)
        afterClose(m_options.onShowShortcuts);
    else if (key == u"externalPlayer" && m_options.onExternalPlayer && ExternalPlayer::canOpenUrl(playingUrl()))
        afterClose(m_options.onExternalPlayer);
}

// Looks for the address from the most to the least current source: what playback reports, then the
// session's item, then the item the panel was opened with.
QString PlayerSettingsPanel::playingUrl() const {
    if (!m_playback)
        return m_options.item.playUrl;
    // A blank address counts as none, so the search goes on to the session's item.
    if (const std::optional<QString> url = m_playback->currentPlayUrl(); url && !url->trimmed().isEmpty())
        return *url;
    if (const std::optional<MediaItem> &current = m_playback->session().current)
        return current->playUrl;
    return m_options.item.playUrl;
}

void PlayerSettingsPanel::tapChoice(int index) {
    // While one choice is being applied, further taps are dropped, so two switches never overlap.
    // The index is checked because the list may have become shorter since it was shown.
    if (m_closed || m_busy || index < 0 || size_t(index) >= m_choiceActions.size())
        return;
    detach(applyChoice(m_choiceActions[size_t(index)].apply), kPanelTag);
}

// The function is taken by value on purpose: it then lives in this coroutine's frame, and the
// captures of the lambda coroutine stay alive while it waits. A reference into m_choiceActions
// would dangle as soon as rebuild() replaced that list.
QCoro::Task<> PlayerSettingsPanel::applyChoice(std::function<QCoro::Task<>()> apply) {
    // The panel may be destroyed during the wait, so after it no member is touched before this
    // pointer has been checked.
    QPointer<PlayerSettingsPanel> self(this);
    // Set before the action starts, so taps are blocked from the first moment, and the signal lets
    // listeners show it.
    m_busy = true;
    emit changed();
    try {
        auto applying = apply();
        co_await applying;
    } catch (const std::exception &e) {
        // The session keeps what it played; the panel stays open.
        KivoLog::w(kPanelTag, QStringLiteral("choice failed"), QString::fromUtf8(e.what()));
        // The failure can arrive after the panel is gone; if it is still there, it takes taps
        // again and another choice can be tried.
        if (self) {
            m_busy = false;
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before close(), whose signal then announces the closed and the no longer busy state
    // together.
    m_busy = false;
    close();
}

} // namespace kivo
