/*
 * Backs the playback settings page: it caches what the page shows, signals when that differs, and
 * writes choices back to the library or the player. The objects it works with are assigned through
 * setters, and signals from the library, its settings and the player lead to refresh(), which
 * compares fresh snapshots with m_page and m_switches. Changes run as detached tasks that save
 * through the library or the player; they do not write the caches, so a new value reaches the page
 * through refresh(). The pick tasks share pick(), which shows a choice sheet and returns a row
 * number.
 */
#include "screens/settings/settings_playback_tab_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/download/download_settings.h"
#include "services/playback/track_language.h"
#include "widgets/app_modal.h"
#include "widgets/assign_field.h"
#include "widgets/closable_modal.h"
#include "widgets/player/player_overlays.h"

#include <algorithm>
#include <array>

namespace kivo {

namespace {

const QString kPlaybackTabTag = QStringLiteral("settings");

// These keys name the entries of the switches map and are also what setSwitch() receives. A new
// switch needs its key in switchKeys(), a value in switchValues() and a branch in setSwitchTask().
const QString kAutoSkipIntro = QStringLiteral("autoSkipIntro");
const QString kAutoSkipRecap = QStringLiteral("autoSkipRecap");
const QString kAutoSkipCredits = QStringLiteral("autoSkipCredits");
const QString kRememberSubtitle = QStringLiteral("rememberLastSubtitlePick");
const QString kRememberAudio = QStringLiteral("rememberLastAudioPick");
const QString kSoftwareDecoder = QStringLiteral("softwareVideoDecoder");
const QString kCastFallback = QStringLiteral("castServerTranscodeFallback");
const QString kWifiOnly = QStringLiteral("wifiOnly");
const QString kDownloadAhead = QStringLiteral("downloadAheadWhileWatching");
const QString kRemoveAfterWatch = QStringLiteral("removeAfterWatch");
const QString kDownloadNew = QStringLiteral("downloadNewOnUpdate");

// The order is the order of the sheet's rows, and the picked row number is used as the index here:
// row 2 is medium.
constexpr std::array kPlaybackTabQualities{MediaServerStreamQuality::original, MediaServerStreamQuality::high,
                                MediaServerStreamQuality::medium, MediaServerStreamQuality::low,
                                MediaServerStreamQuality::dataSaver};
// The rows for these modes are written by hand in pickLiveQualityModeTask(), so both orders must
// be changed together.
constexpr std::array kPlaybackTabLiveModes{LiveQualityMode::automatic, LiveQualityMode::ask};
constexpr std::array kPlaybackTabDeinterlaceModes{VideoDeinterlaceMode::automatic, VideoDeinterlaceMode::always,
                                       VideoDeinterlaceMode::off};

// The switch has no default branch, so compilers that warn about unhandled enumerators point here
// when a mode is added. The empty text after it is only reached by a value outside the enum.
QString playbackTabDeinterlaceSubtitle(const AppLocalizations &t, VideoDeinterlaceMode mode) {
    switch (mode) {
    case VideoDeinterlaceMode::automatic:
        return t.deinterlaceAutoSubtitle();
    case VideoDeinterlaceMode::always:
        return t.deinterlaceAlwaysSubtitle();
    case VideoDeinterlaceMode::off:
        return t.deinterlaceOffSubtitle();
    }
    return {};
}

// A library can be disposed while its object still exists, so a null test alone is not enough. The
// tasks ask this at the start and again after a sheet has closed.
bool playbackTabLibraryGone(const QPointer<LibraryProvider> &library) {
    return !library || library->isDisposed();
}

} // namespace

// Index and value are converted through this list in both directions, by aheadCountIndexOf() and
// chooseAheadCount(). The ends, 1 and 10, are also the clamp limits in aheadCountIndexOf() and
// must match them.
const QList<int> &SettingsPlaybackTabModel::aheadCountChoices() {
    static const QList<int> choices{1, 2, 3, 5, 10};
    return choices;
}

const QStringList &SettingsPlaybackTabModel::switchKeys() {
    static const QStringList keys{kAutoSkipIntro, kAutoSkipRecap,    kAutoSkipCredits, kRememberSubtitle,
                                  kRememberAudio, kSoftwareDecoder,  kCastFallback,    kWifiOnly,
                                  kDownloadAhead, kRemoveAfterWatch, kDownloadNew};
    return keys;
}

// Nothing is assigned yet, so the caches start with the default settings. The first refresh() then
// signals only if the real values differ from those.
SettingsPlaybackTabModel::SettingsPlaybackTabModel(QObject *parent) : QObject(parent) {
    m_page = pageValues();
    m_switches = switchValues();
}

SettingsPlaybackTabModel::~SettingsPlaybackTabModel() = default;

QObject *SettingsPlaybackTabModel::libraryObject() const {
    return m_library.data();
}

void SettingsPlaybackTabModel::setLibraryObject(QObject *library) {
    // An object of another type casts to null and so counts as no library. Leaving early for the
    // same library also keeps its connections, which the disconnects below would cut.
    if (qobject_cast<LibraryProvider *>(library) == m_library)
        return;
    // The two settings objects send signals of their own, so they are disconnected here, before
    // rebindTo(), while m_library still points to the old library. Otherwise the old library's
    // settings would go on triggering refresh().
    if (m_library) {
        disconnect(&m_library->playbackSettings(), nullptr, this, nullptr);
        disconnect(&m_library->liveSettings(), nullptr, this, nullptr);
    }
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        // The download settings live in the library's downloads part.
        connect(m_library.data(), &LibraryProvider::changed, this, &SettingsPlaybackTabModel::refresh);
        const ProfilePlaybackSettings *playback = &m_library->playbackSettings();
        using P = ProfilePlaybackSettings;
        // auto has to deduce one type for the whole list, so it can only hold signals of the same
        // signature. The list covers the playback settings that pageValues() and switchValues()
        // read. A setting added there needs its signal here, or its change may stay unseen until
        // something else calls refresh().
        for (auto signal :
             {&P::subtitleLanguageChanged, &P::audioModeChanged, &P::audioLanguageChanged,
              &P::rememberLastSubtitlePickChanged, &P::rememberLastAudioPickChanged, &P::autoSkipIntroChanged,
              &P::autoSkipRecapChanged, &P::autoSkipCreditsChanged, &P::softwareVideoDecoderChanged,
              &P::castServerTranscodeFallbackChanged, &P::mediaServerStreamQualityChanged})
            connect(playback, signal, this, &SettingsPlaybackTabModel::refresh);
        connect(&m_library->liveSettings(), &ProfileLiveSettings::liveQualityModeChanged, this,
                &SettingsPlaybackTabModel::refresh);
    }
    emit wiringChanged();
    // Needed even when the library was set to null: the page then falls back to the default
    // values.
    refresh();
}

QObject *SettingsPlaybackTabModel::playbackObject() const {
    return m_playback.data();
}

void SettingsPlaybackTabModel::setPlaybackObject(QObject *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    // The deinterlace mode is the one page value that comes from the player, so the player's
    // signal has to lead to refresh() as well.
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &SettingsPlaybackTabModel::refresh);
    emit wiringChanged();
    refresh();
}

QObject *SettingsPlaybackTabModel::textsObject() const {
    return m_texts.data();
}

void SettingsPlaybackTabModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // The caches hold values and no translated text, so refresh() would find no difference after a
    // language change. Both signals are therefore emitted directly, and the labels are built again
    // from table().
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            emit pageChanged();
            emit switchesChanged();
        });
    emit wiringChanged();
    emit pageChanged();
    emit switchesChanged();
}

QObject *SettingsPlaybackTabModel::routerObject() const {
    return m_router.data();
}

void SettingsPlaybackTabModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *SettingsPlaybackTabModel::modalsObject() const {
    return m_modals.data();
}

void SettingsPlaybackTabModel::setModalsObject(QObject *modals) {
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

// Replaces the detected host in showDeinterlace(). Until this is called m_host is empty and
// KivoHost::current() decides; setDesktopUi() works the same way for showWifiOnly().
void SettingsPlaybackTabModel::setHostKind(KivoHostKind host) {
    m_host = host;
    emit wiringChanged();
}

void SettingsPlaybackTabModel::setDesktopUi(bool desktop) {
    m_desktopUi = desktop;
    emit wiringChanged();
}

// Falls back to the English table, so labels can be built before the texts object is assigned.
AppLocalizations SettingsPlaybackTabModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Builds the snapshot behind the labels and numbers of the page. Library and player are
// independent: without a player the deinterlace mode keeps the initial value of PageValues, even
// if a library is there.
SettingsPlaybackTabModel::PageValues SettingsPlaybackTabModel::pageValues() const {
    PageValues v;
    if (m_library) {
        const LibraryProvider &l = *m_library;
        v.quality = l.playbackSettings().mediaServerStreamQuality();
        v.liveMode = l.liveSettings().liveQualityMode();
        v.subtitleLanguage = l.playbackSettings().trackLanguages().subtitleLanguage;
        v.audioMode = l.playbackSettings().trackLanguages().audioMode;
        v.audioLanguage = l.playbackSettings().trackLanguages().audioLanguage;
        const DownloadSettings &d = l.downloads().settings();
        v.downloadAhead = d.downloadAheadWhileWatching;
        v.aheadCount = d.downloadAheadCount;
        // The padding is kept as shown, not as stored. If the stored value moves from -5 to -3
        // minutes, both become 0 and the page sees no change.
        v.padBefore = shownPadMinutes(d.dvrPadBefore);
        v.padAfter = shownPadMinutes(d.dvrPadAfter);
        v.castFallback = l.playbackSettings().castServerTranscodeFallback();
    } else {
        // Default-constructed settings supply the values shown without a library, so these
        // defaults are not repeated here. Fields not set in this branch keep the initial values of
        // PageValues.
        const DownloadSettings d;
        const TrackLanguageSettings tracks;
        v.subtitleLanguage = tracks.subtitleLanguage;
        v.audioLanguage = tracks.audioLanguage;
        v.aheadCount = d.downloadAheadCount;
        v.padBefore = shownPadMinutes(d.dvrPadBefore);
        v.padAfter = shownPadMinutes(d.dvrPadAfter);
    }
    if (m_playback)
        v.deinterlace = m_playback->opening().deinterlaceMode();
    return v;
}

// Each group of settings falls back to its defaults without a library, and the two single flags
// fall back to false. The download-ahead and cast values are also kept in the page snapshot,
// because they are held there for the page as well as for their switch.
QVariantMap SettingsPlaybackTabModel::switchValues() const {
    const SkipSegmentSettings skip =
        m_library ? m_library->playbackSettings().skipSegments() : SkipSegmentSettings{};
    const TrackLanguageSettings tracks =
        m_library ? m_library->playbackSettings().trackLanguages() : TrackLanguageSettings{};
    const DownloadSettings d = m_library ? m_library->downloads().settings() : DownloadSettings{};
    return {{kAutoSkipIntro, skip.autoSkipIntro},
            {kAutoSkipRecap, skip.autoSkipRecap},
            {kAutoSkipCredits, skip.autoSkipCredits},
            {kRememberSubtitle, tracks.rememberLastSubtitlePick},
            {kRememberAudio, tracks.rememberLastAudioPick},
            {kSoftwareDecoder, m_library && m_library->playbackSettings().softwareVideoDecoder()},
            {kCastFallback, m_library && m_library->playbackSettings().castServerTranscodeFallback()},
            {kWifiOnly, d.wifiOnly},
            {kDownloadAhead, d.downloadAheadWhileWatching},
            {kRemoveAfterWatch, d.removeAfterWatch},
            {kDownloadNew, d.downloadNewOnUpdate}};
}

void SettingsPlaybackTabModel::refresh() {
    // The last values stay on the page when the library has been disposed, and its settings are
    // not read any more.
    if (m_library && m_library->isDisposed())
        return;
    const PageValues page = pageValues();
    // The signals connected here can also fire for changes the page does not show. Comparing first
    // keeps QML from evaluating its bindings again for nothing: a new wifiOnly value emits
    // switchesChanged but not pageChanged.
    if (!(page == m_page)) {
        // Stored before the signal, because the getters that QML calls in response read m_page.
        // The same order holds for the switches below.
        m_page = page;
        emit pageChanged();
    }
    QVariantMap switches = switchValues();
    if (switches != m_switches) {
        m_switches = std::move(switches);
        emit switchesChanged();
    }
}

// ---- What the page shows

QString SettingsPlaybackTabModel::subtitleSummaryOf(const AppLocalizations &t, const QString &subtitleLanguage) {
    // "off" and "auto" are stored in the same field as language codes, so they are handled before
    // the label lookup. For "auto" the device's code is put into the text in capitals, so "de"
    // appears as DE.
    if (subtitleLanguage == u"off")
        return t.off();
    if (subtitleLanguage == u"auto")
        return t.deviceLanguageIfAudioDiffers(TrackLanguage::deviceLanguageCode().toUpper());
    return TrackLanguage::labelForL10n(t, subtitleLanguage);
}

QString SettingsPlaybackTabModel::audioSummaryOf(const AppLocalizations &t, const TrackLanguageSettings &settings) {
    // In original mode the stored language plays no part, though it may still be set; it matters
    // only in preferred mode.
    if (settings.audioMode == AudioTrackMode::original)
        return t.originalStreamDefault();
    return t.preferLanguageNamed(TrackLanguage::labelForL10n(t, settings.audioLanguage));
}

QString SettingsPlaybackTabModel::liveQualityLabelOf(const AppLocalizations &t, LiveQualityMode mode) {
    return mode == LiveQualityMode::ask ? t.liveQualityAsk() : t.liveQualityAuto();
}

QString SettingsPlaybackTabModel::deinterlaceLabelOf(const AppLocalizations &t, VideoDeinterlaceMode mode) {
    switch (mode) {
    case VideoDeinterlaceMode::automatic:
        return t.auto_();
    case VideoDeinterlaceMode::always:
        return t.deinterlaceAlways();
    case VideoDeinterlaceMode::off:
        return t.off();
    }
    return {};
}

int SettingsPlaybackTabModel::shownPadMinutes(std::chrono::minutes padding) {
    // Clamped as a 64-bit number before the conversion to int, so a very large stored value ends
    // at kMaxPadMinutes instead of wrapping. A stored -5 is shown as 0.
    return int(std::clamp<qint64>(padding.count(), 0, kMaxPadMinutes));
}

int SettingsPlaybackTabModel::aheadCountIndexOf(int storedCount) {
    // A stored 0 becomes 1 and gives index 0; 25 becomes 10 and gives index 4. A count inside the
    // range but not on offer, such as 4, gives -1, which means that no choice is marked.
    return int(aheadCountChoices().indexOf(std::clamp(storedCount, 1, 10)));
}

QString SettingsPlaybackTabModel::mediaServerQualityLabel() const {
    return mediaServerStreamQualityLabel(m_page.quality, table());
}

QString SettingsPlaybackTabModel::liveQualityLabel() const {
    return liveQualityLabelOf(table(), m_page.liveMode);
}

QString SettingsPlaybackTabModel::subtitleSummary() const {
    return subtitleSummaryOf(table(), m_page.subtitleLanguage);
}

QString SettingsPlaybackTabModel::audioSummary() const {
    // Only the two fields that audioSummaryOf() reads are filled in; the rest of s stays at its
    // defaults.
    TrackLanguageSettings s;
    s.audioMode = m_page.audioMode;
    s.audioLanguage = m_page.audioLanguage;
    return audioSummaryOf(table(), s);
}

QString SettingsPlaybackTabModel::deinterlaceLabel() const {
    return deinterlaceLabelOf(table(), m_page.deinterlace);
}

bool SettingsPlaybackTabModel::showDeinterlace() const {
    // The row is shown on Android only, where the host set through setHostKind() wins over the
    // detected one.
    return m_host.value_or(KivoHost::current()) == KivoHostKind::android;
}

bool SettingsPlaybackTabModel::showWifiOnly() const {
    return !m_desktopUi.value_or(DesktopUi::enabled());
}

bool SettingsPlaybackTabModel::tvShell() {
    return TvPlatform::isTvShell();
}

bool SettingsPlaybackTabModel::downloadAhead() const {
    return m_page.downloadAhead;
}

QStringList SettingsPlaybackTabModel::aheadCountLabels() {
    QStringList out;
    // Built from the same list as the index, so label n, aheadCountIndex() and chooseAheadCount(n)
    // refer to the same count.
    for (int n : aheadCountChoices())
        out.append(QString::number(n));
    return out;
}

int SettingsPlaybackTabModel::aheadCountIndex() const {
    return aheadCountIndexOf(m_page.aheadCount);
}

int SettingsPlaybackTabModel::padBeforeMinutes() const {
    return int(m_page.padBefore);
}

int SettingsPlaybackTabModel::padAfterMinutes() const {
    return int(m_page.padAfter);
}

QString SettingsPlaybackTabModel::padBeforeText() const {
    return table().minutesShort(m_page.padBefore);
}

QString SettingsPlaybackTabModel::padAfterText() const {
    return table().minutesShort(m_page.padAfter);
}

QVariantMap SettingsPlaybackTabModel::switches() const {
    return m_switches;
}

QString SettingsPlaybackTabModel::decoderSubtitle() const {
    const AppLocalizations t = table();
    // Reads the cached switch, so the subtitle agrees with the position the switch itself is
    // given. Without a library the value is false and the text for off is used.
    return m_switches.value(kSoftwareDecoder).toBool() ? t.softwareDecoderOn() : t.softwareDecoderOff();
}

// ---- Changes

void SettingsPlaybackTabModel::setSwitch(const QString &key, bool value) {
    detach(setSwitchTask(key, value), kPlaybackTabTag);
}

// key is taken by value, because the task can still be waiting after setSwitch() has returned and
// its reference is no longer valid. A key that matches no branch saves nothing.
QCoro::Task<> SettingsPlaybackTabModel::setSwitchTask(QString key, bool value) {
    QPointer<LibraryProvider> library = m_library;
    if (playbackTabLibraryGone(library))
        co_return;
    // l is used only up to the first await of a branch. After a wait the library may be gone, so l
    // must not be used there without a new test.
    LibraryProvider &l = *library;
    if (key == kAutoSkipIntro || key == kAutoSkipRecap || key == kAutoSkipCredits) {
        // Only the field of the given key is set in c, and copyWith() takes the rest from the
        // current settings. For autoSkipRecap the intro and credits values are therefore saved as
        // they were. The last arm of the conditional has no test of its own, so a key added to the
        // if above needs its own arm too.
        SkipSegmentSettings::Changes c;
        (key == kAutoSkipIntro ? c.autoSkipIntro : key == kAutoSkipRecap ? c.autoSkipRecap : c.autoSkipCredits) =
            value;
        co_await l.settings().saveSkipSettings(l.playbackSettings().skipSegments().copyWith(c));
    } else if (key == kRememberSubtitle || key == kRememberAudio) {
        TrackLanguageSettings::Changes c;
        (key == kRememberSubtitle ? c.rememberLastSubtitlePick : c.rememberLastAudioPick) = value;
        co_await l.settings().saveTrackLanguageSettings(l.playbackSettings().trackLanguages().copyWith(c));
    } else if (key == kSoftwareDecoder) {
        // The page can be closed while the value is being saved. self must be tested before
        // m_playback, which is a member of the model.
        QPointer<SettingsPlaybackTabModel> self(this);
        co_await l.settings().saveSoftwareVideoDecoder(value);
        // The saved value stands; what plays reopens only while the page is shown.
        if (!self || !m_playback)
            co_return;
        QPointer<PlaybackProvider> playback = m_playback;
        co_await playback->opening().reloadForDecoderChange();
    } else if (key == kCastFallback) {
        co_await l.settings().saveCastServerTranscodeFallback(value);
    } else if (key == kWifiOnly || key == kDownloadAhead || key == kRemoveAfterWatch || key == kDownloadNew) {
        // The four download keys work like the skip keys: the conditional picks the field to set,
        // and its last arm relies on the if above having admitted no other key.
        DownloadSettingsChanges c;
        (key == kWifiOnly        ? c.wifiOnly
         : key == kDownloadAhead ? c.downloadAheadWhileWatching
         : key == kRemoveAfterWatch ? c.removeAfterWatch
                                    : c.downloadNewOnUpdate) = value;
        co_await l.downloads().saveDownloadSettings(l.downloads().settings().copyWith(c));
    }
}

void SettingsPlaybackTabModel::chooseAheadCount(int index) {
    // Index 3 saves a count of 5; -1 or 5 is outside the five choices and does nothing. There is
    // no await here, so m_library can be used directly after the test.
    if (index < 0 || index >= aheadCountChoices().size() || playbackTabLibraryGone(m_library))
        return;
    DownloadSettingsChanges c;
    c.downloadAheadCount = aheadCountChoices().at(index);
    detach(m_library->downloads().saveDownloadSettings(m_library->downloads().settings().copyWith(c)), kPlaybackTabTag);
}

void SettingsPlaybackTabModel::stepPadding(bool before, int delta) {
    detach(stepPaddingTask(before, delta), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::stepPaddingTask(bool before, int delta) {
    QPointer<LibraryProvider> library = m_library;
    if (playbackTabLibraryGone(library))
        co_return;
    const DownloadSettings current = library->downloads().settings();
    // The step starts from the minutes on display, not from the stored ones. With -5 stored, the
    // page shows 0 and a step of 1 gives 1, not -4.
    const int shown = shownPadMinutes(before ? current.dvrPadBefore : current.dvrPadAfter);
    const int next = std::clamp(shown + delta, 0, kMaxPadMinutes);
    // At either end a step outwards changes nothing, so nothing is saved: 0 with a delta of -1 is
    // clamped back to 0.
    if (next == shown)
        co_return;
    DownloadSettingsChanges c;
    (before ? c.dvrPadBefore : c.dvrPadAfter) = std::chrono::minutes(next);
    co_await library->downloads().saveDownloadSettings(current.copyWith(c));
}

// Shows a sheet and returns the chosen row, or nullopt if there is no modal host, the sheet closes
// without a result, the model is destroyed, or the result is not a valid row. A returned number
// can therefore index the caller's list directly. Title and rows are taken by value, so they last
// as long as the task.
QCoro::Task<std::optional<int>> SettingsPlaybackTabModel::pick(QString title, std::vector<SettingsChoiceSheet::Row> rows) {
    if (!m_modals)
        co_return std::nullopt;
    // Read before the rows are moved into the sheet, since a moved-from vector need not keep its
    // size.
    const int count = int(rows.size());
    auto sheet = makeModalModel<SettingsChoiceSheet>(std::move(title), std::move(rows));
    QPointer<SettingsPlaybackTabModel> self(this);
    const std::optional<QVariant> result = co_await showClosable(*m_modals, SettingsChoiceSheet::contentUrl(), sheet.get());
    if (!self || !result)
        co_return std::nullopt;
    bool ok = false;
    // toInt() also returns 0 when it fails, so without ok a result that is not a number would pass
    // as row 0.
    const int row = result->toInt(&ok);
    if (!ok || row < 0 || row >= count)
        co_return std::nullopt;
    co_return row;
}

void SettingsPlaybackTabModel::pickMediaServerQuality() {
    detach(pickMediaServerQualityTask(), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::pickMediaServerQualityTask() {
    if (playbackTabLibraryGone(m_library))
        co_return;
    const AppLocalizations t = table();
    std::vector<SettingsChoiceSheet::Row> rows;
    // The mark comes from the library and not from the cached page, so it shows the value held at
    // the moment the sheet opens.
    for (MediaServerStreamQuality q : kPlaybackTabQualities)
        rows.push_back({mediaServerStreamQualityLabel(q, t), mediaServerStreamQualitySubtitle(q, t),
                        q == m_library->playbackSettings().mediaServerStreamQuality()});
    // Taken before the await, so the choice goes to the library the sheet was opened for, even if
    // another one is assigned while it is open. If that library has gone, the choice is dropped.
    // The other library pickers do the same.
    QPointer<LibraryProvider> library = m_library;
    const std::optional<int> row = co_await pick(t.streamQuality(), std::move(rows));
    if (!row || playbackTabLibraryGone(library))
        co_return;
    // The library writes nothing when the quality is the one it holds.
    co_await library->sources().mediaServers().saveMediaServerStreamQuality(kPlaybackTabQualities[std::size_t(*row)]);
}

void SettingsPlaybackTabModel::pickLiveQualityMode() {
    detach(pickLiveQualityModeTask(), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::pickLiveQualityModeTask() {
    if (playbackTabLibraryGone(m_library))
        co_return;
    const AppLocalizations t = table();
    const LiveQualityMode current = m_library->liveSettings().liveQualityMode();
    // Must stay in the order of kPlaybackTabLiveModes, as the row number is used as its index
    // below: row 1 saves ask.
    std::vector<SettingsChoiceSheet::Row> rows{
        {t.liveQualityAuto(), t.liveQualityAutoSubtitle(), current == LiveQualityMode::automatic},
        {t.liveQualityAsk(), t.liveQualityAskSubtitle(), current == LiveQualityMode::ask}};
    QPointer<LibraryProvider> library = m_library;
    const std::optional<int> row = co_await pick(t.liveQualityMode(), std::move(rows));
    if (!row || playbackTabLibraryGone(library))
        co_return;
    co_await library->live().setLiveQualityMode(kPlaybackTabLiveModes[std::size_t(*row)]);
}

void SettingsPlaybackTabModel::pickSubtitleLanguage() {
    detach(pickSubtitleLanguageTask(), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::pickSubtitleLanguageTask() {
    if (playbackTabLibraryGone(m_library))
        co_return;
    const AppLocalizations t = table();
    const QString current = m_library->playbackSettings().trackLanguages().subtitleLanguage;
    // codes runs parallel to rows. Entry 0 is "off", so row n stands for language choice n - 1.
    // Each row pushed below needs its code pushed with it, or a wrong language would be saved.
    QStringList codes{QStringLiteral("off")};
    std::vector<SettingsChoiceSheet::Row> rows{{t.off(), {}, current == u"off"}};
    for (const LanguageChoice &choice : TrackLanguage::languageChoices()) {
        codes.append(choice.code);
        rows.push_back({TrackLanguage::labelForL10n(t, choice.code), {}, choice.code == current});
    }
    QPointer<LibraryProvider> library = m_library;
    const std::optional<int> row = co_await pick(t.preferredSubtitles(), std::move(rows));
    if (!row || playbackTabLibraryGone(library))
        co_return;
    TrackLanguageSettings::Changes c;
    c.subtitleLanguage = codes.at(*row);
    // The settings are read again after the sheet has closed, so a change made to another track
    // setting in the meantime is kept; only the subtitle language is replaced.
    co_await library->settings().saveTrackLanguageSettings(
        library->playbackSettings().trackLanguages().copyWith(c));
}

void SettingsPlaybackTabModel::pickAudioMode() {
    detach(pickAudioModeTask(), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::pickAudioModeTask() {
    if (playbackTabLibraryGone(m_library))
        co_return;
    const AppLocalizations t = table();
    const TrackLanguageSettings current = m_library->playbackSettings().trackLanguages();
    // A language row is marked only in preferred mode. In original mode row 0 carries the mark,
    // even if a language is still stored.
    const bool preferred = current.audioMode == AudioTrackMode::preferred;
    // Row 0 keeps the stream's audio; row 1 is the heading; then one row per language.
    QStringList codes{QString(), QString()};
    std::vector<SettingsChoiceSheet::Row> rows{{t.originalStreamDefault(), t.doNotAutoSwitchAudio(), !preferred},
                                               {t.preferLanguage(), {}, false, true}};
    for (const LanguageChoice &choice : TrackLanguage::languageChoices()) {
        codes.append(choice.code);
        rows.push_back(
            {TrackLanguage::labelForL10n(t, choice.code), {}, preferred && choice.code == current.audioLanguage});
    }
    QPointer<LibraryProvider> library = m_library;
    const std::optional<int> row = co_await pick(t.audio(), std::move(rows));
    // Row 1 only separates the languages from the first choice, so a result of 1 is treated like a
    // closed sheet. Past this test the row is 0 or a language with a real code.
    if (!row || *row == 1 || playbackTabLibraryGone(library))
        co_return;
    TrackLanguageSettings::Changes c;
    // Only the mode is changed for row 0, so the stored language stays as it is. A language row
    // sets both, because the language has no effect while the mode is original.
    if (*row == 0) {
        c.audioMode = AudioTrackMode::original;
    } else {
        c.audioMode = AudioTrackMode::preferred;
        c.audioLanguage = codes.at(*row);
    }
    co_await library->settings().saveTrackLanguageSettings(
        library->playbackSettings().trackLanguages().copyWith(c));
}

void SettingsPlaybackTabModel::pickDeinterlaceMode() {
    detach(pickDeinterlaceModeTask(), kPlaybackTabTag);
}

QCoro::Task<> SettingsPlaybackTabModel::pickDeinterlaceModeTask() {
    // The mode belongs to the player, so this picker needs no library and does nothing without a
    // player.
    if (!m_playback)
        co_return;
    const AppLocalizations t = table();
    const VideoDeinterlaceMode current = m_playback->opening().deinterlaceMode();
    std::vector<SettingsChoiceSheet::Row> rows;
    for (VideoDeinterlaceMode mode : kPlaybackTabDeinterlaceModes)
        rows.push_back({deinterlaceLabelOf(t, mode), playbackTabDeinterlaceSubtitle(t, mode), mode == current});
    // Held weakly across the sheet: if the player is destroyed while the sheet is open, the choice
    // is dropped. The row number indexes kPlaybackTabDeinterlaceModes, from which the rows were
    // built.
    QPointer<PlaybackProvider> playback = m_playback;
    const std::optional<int> row = co_await pick(t.deinterlace(), std::move(rows));
    if (!row || !playback)
        co_return;
    // The player keeps the mode it has when it is chosen again.
    co_await playback->opening().setDeinterlaceMode(kPlaybackTabDeinterlaceModes[std::size_t(*row)]);
}

void SettingsPlaybackTabModel::openCaptionStyle() {
    // Without a router the call does nothing; the same goes for openDownloads().
    if (m_router)
        m_router->pushLocation(QStringLiteral("/captions"));
}

void SettingsPlaybackTabModel::openDownloads() {
    if (m_router)
        m_router->pushLocation(QStringLiteral("/downloads"));
}

} // namespace kivo
