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
#include "services/iptv/vod_family_layout.h"
#include "services/iptv/vod_grouping.h"
#include "services/playback/track_language.h"
#include "widgets/player/player_overlays.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {
namespace {

const QString kPanelTag = QStringLiteral("player settings");

constexpr std::array<const char16_t *, 13> kPageNames{u"root",     u"audio", u"subs",  u"video", u"quality",
                                                     u"msQuality", u"versions", u"speed", u"sleep", u"scrub",
                                                     u"boost",    u"aspect", u"deinterlace"};

QVariantMap rowOf(const QString &key, const QString &icon, const QString &label, const QString &value) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value}};
}

QString labelOf(const EngineMediaTrack &track, const AppLocalizations &t) {
    return TrackLanguage::pickerLabel(track.id, t, track.language, track.title);
}

constexpr std::array<MediaServerStreamQuality, 5> kServerQualities{
    MediaServerStreamQuality::original, MediaServerStreamQuality::high, MediaServerStreamQuality::medium,
    MediaServerStreamQuality::low, MediaServerStreamQuality::dataSaver};

// A film edition's label: its quality and the languages it carries.
QString editionLabel(const MediaItem &edition, const QStringList &preferredLangs) {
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

} // namespace

QString PlayerSettingsPageX::name(PlayerSettingsPage page) {
    return QString::fromUtf16(kPageNames[size_t(page)]);
}

QString PlayerSettingsPageX::toString(PlayerSettingsPage page) {
    return QStringLiteral("PlayerSettingsPage.") + name(page);
}

std::optional<PlayerSettingsPage> PlayerSettingsPageX::fromName(const QString &name) {
    for (size_t i = 0; i < kPageNames.size(); ++i)
        if (name == QStringView(kPageNames[i]))
            return PlayerSettingsPage(i);
    return std::nullopt;
}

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

QString playerVideoTrackLabel(const QString &id, const QString &title, int height, qint64 bitrate,
                              const AppLocalizations &t, bool compact) {
    if (id == u"auto")
        return t.auto_();
    if (id == u"no")
        return t.off();
    QStringList parts;
    QString heightLabel;
    if (height >= 1) {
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
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty() && trimmed != heightLabel)
        parts.append(trimmed);
    if (bitrate >= 1)
        parts.append(QString::number(std::llround(double(bitrate) / 1000.0)) + QStringLiteral(" kbps"));
    // No choice made and nothing known of the track: the engine picks.
    if (parts.isEmpty() && id.trimmed().isEmpty())
        return t.auto_();
    if (parts.isEmpty())
        return t.trackNumber(TextValue(id));
    return parts.join(QStringLiteral(" · "));
}

double playerOverlayPanelWidth(double width) {
    return std::clamp(std::clamp(0.38 * width, 300.0, 360.0), 0.0, std::max(0.0, 0.86 * width));
}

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
    rebuild();
}

AppLocalizations PlayerSettingsPanel::texts() const {
    return m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
}

QString PlayerSettingsPanel::title() const {
    return playerSettingsPageTitle(m_page, texts());
}

QString PlayerSettingsPanel::hint() const {
    return m_page == PlayerSettingsPage::video ? texts().adaptiveQualityHelp() : QString();
}

QStringList PlayerSettingsPanel::preferredLanguages() const {
    if (m_playback && m_playback->library().locale().readPreferredContentLocales)
        if (const std::optional<QStringList> chosen =
                m_playback->library().locale().readPreferredContentLocales();
            chosen && !chosen->isEmpty())
            return *chosen;
    const QString ui = m_options.texts ? m_options.texts->languageCode().trimmed() : QString();
    return QStringList{ui.isEmpty() ? QStringLiteral("en") : ui};
}

QString PlayerSettingsPanel::backTip() const {
    return texts().back();
}

QString PlayerSettingsPanel::closeTip() const {
    return texts().close();
}

QVariantList PlayerSettingsPanel::buildRows() const {
    QVariantList out;
    if (!m_playback)
        return out;
    const AppLocalizations t = texts();
    const EngineTrackSelection current = m_playback->tracks().track();
    auto currentLabel = [&](bool audio) {
        const QString &id = audio ? current.audio : current.subtitle;
        for (const EngineMediaTrack &track : audio ? m_playback->tracks().selectableAudioTracks()
                                                   : m_playback->tracks().selectableSubtitleTracks())
            if (track.id == id)
                return labelOf(track, t);
        return TrackLanguage::pickerLabel(id, t, u"", u"");
    };
    if (m_playback->live().canPickMediaServerQuality())
        out.append(rowOf(QStringLiteral("msQuality"), QStringLiteral("high_quality"), t.streamQuality(),
                         mediaServerStreamQualityLabel(m_playback->live().mediaServerStreamQuality(), t)));
    if (m_playback->hasSelectableVideo()) {
        // The selected choice: "auto", else the choice with that id, else the engine's track.
        const QString selected = m_playback->hls().selectedVideoTrackId();
        EngineVideoTrack shown{selected};
        if (selected != u"auto") {
            bool found = false;
            for (const EngineVideoTrack &track : m_playback->hls().selectableVideoTracks())
                if (track.id == selected) {
                    shown = track;
                    found = true;
                }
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
    out.append(rowOf(QStringLiteral("streamStats"), QStringLiteral("analytics"), t.streamStats(),
                     m_playback->controls().showStreamStats() ? t.streamStatsOn() : t.off()));
    if (m_playback->hasSelectableSubtitles())
        out.append(
            rowOf(QStringLiteral("subs"), QStringLiteral("closed_caption"), t.subtitles(), currentLabel(false)));
    const std::optional<MediaItem> &film = m_playback->session().current;
    if (film && !film->isEpisode() && m_playback->live().editionQualitySiblings().size() > 1) {
        const QString quality = VodGrouping::qualityKey(*film).label().trimmed();
        out.append(rowOf(QStringLiteral("versions"), QStringLiteral("high_quality"), t.quality(),
                         quality.isEmpty() ? t.version() : quality));
    }
    if (m_options.onLockControls)
        out.append(rowOf(QStringLiteral("lock"), QStringLiteral("lock"), t.lockControls(), QString()));
    if (m_playback->hasSelectableSubtitles() && m_options.onCaptionStyle) {
        const CaptionPreset preset = m_options.captionStyle ? m_options.captionStyle->settings().preset
                                                            : CaptionStyleSettings().preset;
        static const char *const kLabels[] = {"Standard", "Outline", "Shadow", "Boxed", "Custom"};
        out.append(rowOf(QStringLiteral("captionStyle"), QStringLiteral("subtitles"), t.captionStyle(),
                         preset == CaptionPreset::outline ? t.outline() : QString::fromLatin1(kLabels[int(preset)])));
    }
    return out;
}

std::vector<PlayerSettingsPanel::Choice> PlayerSettingsPanel::buildChoices() const {
    std::vector<Choice> out;
    if (!m_playback)
        return out;
    const AppLocalizations t = texts();
    const EngineTrackSelection current = m_playback->tracks().track();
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
        const std::optional<MediaItem> &current = m_playback->session().current;
        if (!current || current->isEpisode())
            return out;
        const QStringList languages = preferredLanguages();
        for (const MediaItem &edition : m_playback->live().editionQualitySiblings())
            out.push_back({editionLabel(edition, languages), QString(), edition.id == current->id,
                           [playback, edition]() -> QCoro::Task<> {
                               if (!playback || playback->isDisposed())
                                   co_return;
                               auto remembering = playback->library().vod().index().setPreferredVodVariant(edition);
                               co_await remembering;
                               if (!playback || playback->isDisposed())
                                   co_return;
                               auto switching = playback->tracks().openEditionKeepingPosition(edition);
                               co_await switching;
                           }});
    }
    return out;
}

void PlayerSettingsPanel::rebuild() {
    if (m_closed)
        return;
    QVariantList rows = m_page == PlayerSettingsPage::root ? buildRows() : QVariantList();
    std::vector<Choice> actions = buildChoices();
    QVariantList choices;
    for (const Choice &c : actions)
        choices.append(QVariantMap{{QStringLiteral("label"), c.label},
                                   {QStringLiteral("subtitle"), c.subtitle},
                                   {QStringLiteral("selected"), c.selected}});
    m_choiceActions = std::move(actions);
    if (rows == m_rows && choices == m_choices)
        return;
    m_rows = std::move(rows);
    m_choices = std::move(choices);
    emit changed();
}

void PlayerSettingsPanel::go(const QString &page) {
    const std::optional<PlayerSettingsPage> next = PlayerSettingsPageX::fromName(page);
    if (!next || m_closed || *next == m_page)
        return;
    m_page = *next;
    m_rows.clear();
    m_choices.clear();
    rebuild();
    emit changed();
}

void PlayerSettingsPanel::goRoot() {
    go(PlayerSettingsPageX::name(PlayerSettingsPage::root));
}

void PlayerSettingsPanel::popRequested() {
    if (m_page == PlayerSettingsPage::root)
        close();
    else
        goRoot();
}

void PlayerSettingsPanel::close() {
    if (m_closed)
        return;
    m_closed = true;
    emit changed();
    emit closed();
}

void PlayerSettingsPanel::afterClose(const std::function<void()> &action) {
    close();
    if (action)
        action();
}

void PlayerSettingsPanel::tapRow(const QString &key) {
    if (m_closed || !m_playback || m_page != PlayerSettingsPage::root)
        return;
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
    else if (key == u"streamStats")
        m_playback->controls().toggleStreamStats();
    else if (key == u"lock")
        afterClose(m_options.onLockControls);
    else if (key == u"captionStyle")
        afterClose(m_options.onCaptionStyle);
}

void PlayerSettingsPanel::tapChoice(int index) {
    if (m_closed || m_busy || index < 0 || size_t(index) >= m_choiceActions.size())
        return;
    detach(applyChoice(m_choiceActions[size_t(index)].apply), kPanelTag);
}

QCoro::Task<> PlayerSettingsPanel::applyChoice(std::function<QCoro::Task<>()> apply) {
    QPointer<PlayerSettingsPanel> self(this);
    m_busy = true;
    emit changed();
    try {
        auto applying = apply();
        co_await applying;
    } catch (const std::exception &e) {
        // The session keeps what it played; the panel stays open.
        KivoLog::w(kPanelTag, QStringLiteral("choice failed"), QString::fromUtf8(e.what()));
        if (self) {
            m_busy = false;
            emit changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    close();
}

} // namespace kivo
