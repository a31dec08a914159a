/*
 * Turns settings objects, lists, maps, choices and switches into stored entries and back. A record
 * goes through toJson and saveRecord into the scoped preference view, and loadRecord brings it
 * back; maps, enum names and caption data use the text-entry helpers, switches the flag helpers,
 * and the proxy record the named secrets. Loaders differ in how they treat bad data: loadRecord
 * falls back to a default, loadCaptionStyle throws, and the font list comes back empty on a decode
 * error. Playback speeds are normalised on both save and load, so either side yields only standard
 * values.
 */
#include "core/errors.h"
#include "core/json_read.h"
#include "models/caption_style_settings.h"
#include "models/catalog_browse_prefs.h"
#include "models/display_settings.h"
#include "models/metadata_settings.h"
#include "models/my_list_ui_prefs.h"
#include "models/playback_preferences.h"
#include "models/proxy_settings.h"
#include "models/record_json.h"
#include "models/skip_segment_settings.h"
#include "models/track_language_settings.h"
#include "platform/path_provider.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/download_settings.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/secure_store.h"

#include <QDir>
#include <QStandardPaths>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

// The allowed speeds, in ascending order. normalizePlaybackSpeeds takes both its values and its
// result order from this list, and returns the whole list when nothing matches, so it must not be
// empty.
const QList<double> LibraryStore::kStandardPlaybackSpeeds = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};

namespace {

// The record under `key`, or its default when the entry is missing, empty or
// does not read as the record.
template <typename T>
QCoro::Task<T> loadRecord(LibraryStore self, QString key) {
    // `self` is a by-value parameter, so the coroutine frame owns the store object across this
    // suspension even if the caller's own object is gone by then.
    ScopedPrefs *view = co_await self.ensurePrefs();
    const std::optional<QString> text = view->getString(key);
    if (!text || text->isEmpty())
        co_return T{};
    const Json value = parseJsonOrDiscarded(*text);
    // Text that does not parse, and valid JSON of another kind such as an array or a number, both
    // end here with the default, before fromJson can see them.
    if (!value.is_object())
        co_return T{};
    try {
        // An exception from fromJson turns the whole record into its default; fields read before
        // the failure are not kept.
        co_return T::fromJson(value);
    } catch (const std::exception &) {
        co_return T{};
    }
}

template <typename T>
QCoro::Task<> saveRecord(LibraryStore self, QString key, T record) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    // A view that cannot be written is reported to the caller through the awaited task; nothing is
    // caught here, in contrast to loadRecord.
    co_await view->setString(key, compactJsonText(record.toJson()));
}

QCoro::Task<> saveStringMap(LibraryStore self, QString key, StringMap map) {
    // Starting from an explicit object makes an empty map save as {} and not as null, which
    // loadStringMap would have to tell apart. If a name occurs twice in the map, the later value
    // wins.
    Json object = Json::object();
    for (const auto &[name, value] : std::as_const(map))
        object[json::toStd(name)] = json::toStd(value);
    co_await saveTextEntry(self, key, compactJsonText(object));
}

QCoro::Task<StringMap> loadStringMap(LibraryStore self, QString key) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    StringMap map;
    if (!text)
        co_return map;
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object())
        co_return map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Null members are left out of the result. Other values are converted by textForm, so a
        // number or boolean does not make the whole map fail.
        if (!it->is_null())
            map.append({json::toQString(it.key()), json::textForm(*it)});
    }
    co_return map;
}

// The shortest decimal text of a speed, with at least one digit after the point.
QString speedText(double speed) {
    // 17 significant digits are enough to reproduce a double exactly, so this is the fallback text
    // if no shorter candidate is accepted.
    QString text = QString::number(speed, 'g', 17);
    // Tries growing precision until the text reads back as the same double. For 1.25, one and two
    // digits give a different number, and three give "1.25", which is taken.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(speed, 'g', precision);
        if (candidate.toDouble() == speed) {
            text = candidate;
            break;
        }
    }
    // A whole speed comes out of the loop without a point: 2.0 gives "2", which becomes "2.0"
    // here. Text with an exponent is left alone, since a suffix after it would not be a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// ---- records -------------------------------------------------------------------

QCoro::Task<> LibraryStore::saveDisplaySettings(DisplaySettings settings) {
    // The work is done by the coroutine helper, which receives a copy of this object and the moved
    // record; this method only hands its task on.
    return saveRecord(*this, kDisplaySettingsKey, std::move(settings));
}
QCoro::Task<> LibraryStore::saveStartupDisplaySettings(DisplaySettings settings) {
    ScopedPrefs *view = co_await ensurePrefs();
    // Writes through the store behind the view and not through the view itself, so this entry
    // bypasses whatever scoping the view applies. saveDisplaySettings takes the scoped path with
    // the same record type.
    co_await view->store()->setString(kStartupDisplaySettingsKey, compactJsonText(settings.toJson()));
}
// Cannot tell the caller whether the settings were stored or defaulted; loadRecord gives the same
// default for a missing, an empty and an unreadable entry.
QCoro::Task<DisplaySettings> LibraryStore::loadDisplaySettings() {
    return loadRecord<DisplaySettings>(*this, kDisplaySettingsKey);
}
QCoro::Task<> LibraryStore::saveMetadataSettings(MetadataSettings settings) {
    return saveRecord(*this, kMetadataSettingsKey, std::move(settings));
}
QCoro::Task<MetadataSettings> LibraryStore::loadMetadataSettings() {
    return loadRecord<MetadataSettings>(*this, kMetadataSettingsKey);
}
QCoro::Task<> LibraryStore::saveDownloadSettings(DownloadSettings settings) {
    return saveRecord(*this, kDownloadSettingsKey, std::move(settings));
}
QCoro::Task<DownloadSettings> LibraryStore::loadDownloadSettings() {
    return loadRecord<DownloadSettings>(*this, kDownloadSettingsKey);
}
QCoro::Task<> LibraryStore::saveTrackLanguageSettings(TrackLanguageSettings settings) {
    return saveRecord(*this, kTrackLanguageSettingsKey, std::move(settings));
}
QCoro::Task<TrackLanguageSettings> LibraryStore::loadTrackLanguageSettings() {
    return loadRecord<TrackLanguageSettings>(*this, kTrackLanguageSettingsKey);
}
QCoro::Task<> LibraryStore::saveSkipSettings(SkipSegmentSettings settings) {
    return saveRecord(*this, kSkipSegmentSettingsKey, std::move(settings));
}
QCoro::Task<SkipSegmentSettings> LibraryStore::loadSkipSettings() {
    return loadRecord<SkipSegmentSettings>(*this, kSkipSegmentSettingsKey);
}
QCoro::Task<> LibraryStore::saveCatalogBrowsePrefs(CatalogBrowsePrefs prefs) {
    return saveRecord(*this, kCatalogBrowsePrefsKey, std::move(prefs));
}
QCoro::Task<CatalogBrowsePrefs> LibraryStore::loadCatalogBrowsePrefs() {
    return loadRecord<CatalogBrowsePrefs>(*this, kCatalogBrowsePrefsKey);
}
QCoro::Task<> LibraryStore::saveMyListUiPrefs(MyListUiPrefs prefs) {
    return saveRecord(*this, kMyListUiPrefsKey, std::move(prefs));
}
QCoro::Task<MyListUiPrefs> LibraryStore::loadMyListUiPrefs() {
    return loadRecord<MyListUiPrefs>(*this, kMyListUiPrefsKey);
}
QCoro::Task<> LibraryStore::saveCaptionStyle(CaptionStyleSettings style) {
    return saveRecord(*this, kCaptionStyleKey, std::move(style));
}

// Stricter than loadRecord: only a missing entry gives the default style. Text that is present but
// is not a JSON object throws DecodeError, and an exception from fromJson also reaches the caller.
QCoro::Task<CaptionStyleSettings> LibraryStore::loadCaptionStyle() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kCaptionStyleKey);
    if (!text)
        co_return CaptionStyleSettings{};
    const Json value = parseJsonOrDiscarded(*text);
    // Checked ahead of the object test only to give the two failures different messages; a
    // discarded value is not an object either.
    if (value.is_discarded())
        throw DecodeError(QStringLiteral("The caption style is not JSON"));
    if (!value.is_object())
        throw DecodeError(QStringLiteral("The caption style is not a JSON object"));
    co_return CaptionStyleSettings::fromJson(value);
}

// ---- caption fonts -------------------------------------------------------------

QCoro::Task<> LibraryStore::saveCustomCaptionFonts(QList<CustomCaptionFont> fonts) {
    // An explicit array keeps an empty font list as [], which loads back as an empty list.
    Json list = Json::array();
    for (const CustomCaptionFont &font : std::as_const(fonts))
        list.push_back(font.toJson());
    co_await saveTextEntry(*this, kCustomCaptionFontsKey, compactJsonText(list));
}

QCoro::Task<QList<CustomCaptionFont>> LibraryStore::loadCustomCaptionFonts() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kCustomCaptionFontsKey);
    QList<CustomCaptionFont> fonts;
    if (!text || text->isEmpty())
        co_return fonts;
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_array())
        co_return fonts;
    try {
        for (const Json &element : value) {
            // An element that is not an object is skipped alone, while a DecodeError from reading
            // a field inside an object empties the whole list below.
            if (!element.is_object())
                continue;
            CustomCaptionFont font;
            // A missing family becomes an empty string and is trimmed like any other, so missing
            // and blank names are both dropped by the check further down.
            font.family = json::readOptText(record_json::at(element, "family"), "family").value_or(QString()).trimmed();
            // The file name is optional: a font without one is still kept as long as its family is
            // not empty.
            if (const auto name = json::readOptText(record_json::at(element, "fileName"), "fileName"))
                font.fileName = name->trimmed();
            if (!font.family.isEmpty())
                fonts.append(font);
        }
    } catch (const DecodeError &) {
        // Fonts read before the failing element are discarded too, so the caller gets either a
        // fully decoded list or none.
        fonts.clear();
    }
    co_return fonts;
}

// Builds the fonts folder path, creates it on disk and returns it cleaned. Throws UserFacingError
// when the support folder is empty, the id is not valid or the folder cannot be made.
QString LibraryStore::captionFontsDirectoryIn(const QString &supportFolder, const QString &profileId) {
    if (supportFolder.isEmpty())
        throw UserFacingError(QStringLiteral("The application-support folder could not be found"));
    // An empty id stands for the default profile, so both spellings lead to the same folder.
    const QString id = profileId.isEmpty() ? kDefaultProfileId : profileId;
    // The id becomes a path segment below, so it has to pass this check before any path is built
    // or any folder made.
    if (!isValidProfileId(id))
        throw UserFacingError(QStringLiteral("Invalid profile id"));
    QString path = QDir(supportFolder).filePath(kCaptionFontsFolder);
    // The default profile uses the fonts folder itself; another profile gets a subfolder named
    // after its id, inside that same folder. Code that lists or deletes the default folder
    // therefore also meets the other profiles' subfolders.
    if (id != kDefaultProfileId)
        path = QDir(path).filePath(id);
    path = QDir::cleanPath(path);
    // mkpath creates missing parents and also succeeds when the folder already exists, so repeated
    // calls are fine.
    if (!QDir().mkpath(path))
        throw UserFacingError(QStringLiteral("The caption fonts folder could not be created: ") + path);
    return path;
}

QCoro::Task<QString> LibraryStore::captionFontsDirectory() {
    // Being a coroutine, this method delivers the errors of captionFontsDirectoryIn when its task
    // is awaited, not at the call.
    co_return captionFontsDirectoryIn(PathProvider::current().applicationSupportPath(),
                                      profileId());
}

// ---- proxy ---------------------------------------------------------------------

QCoro::Task<> LibraryStore::saveProxySettings(ProxySettings settings) {
    LibraryStore self = *this;
    // The record includes a password, so it is kept as a named secret and not in the preference
    // view like the other settings records.
    co_await self.writeNamedSecret(kProxySettingsName, compactJsonText(settings.toJson()));
}

QCoro::Task<ProxySettings> LibraryStore::loadProxySettings() {
    LibraryStore self = *this;
    const std::optional<QString> text = co_await self.readNamedSecret(kProxySettingsName);
    if (!text || text->isEmpty())
        co_return ProxySettings{};
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object())
        co_return ProxySettings{};
    ProxySettings settings;
    try {
        settings = ProxySettings::fromJson(value);
    } catch (const std::exception &) {
        co_return ProxySettings{};
    }
    // Registered before the settings are returned, so the redactor already knows the password when
    // a caller first gets to use it.
    LogRedactor::instance().registerSecret(settings.password);
    co_return settings;
}

// ---- speeds and choices --------------------------------------------------------

QList<double> LibraryStore::normalizePlaybackSpeeds(const QList<double> &speeds) {
    // Walks the standard speeds outside and the input inside, so the result has the standard
    // order, no duplicates and exact standard values. The input {2.0, 1.0004, 1.0, 1.1} gives
    // {1.0, 2.0}: 1.0004 lies within 0.001 of 1.0, and 1.1 matches nothing.
    QList<double> kept;
    for (const double standard : kStandardPlaybackSpeeds) {
        for (const double speed : speeds) {
            if (std::abs(speed - standard) < 0.001) {
                kept.append(standard);
                break;
            }
        }
    }
    return kept.isEmpty() ? kStandardPlaybackSpeeds : kept;
}

QCoro::Task<> LibraryStore::saveCyclePlaybackSpeeds(QList<double> speeds) {
    QStringList texts;
    // An empty or entirely non-standard list is saved as the full standard list, because
    // normalising never returns an empty one.
    for (const double speed : normalizePlaybackSpeeds(speeds))
        texts.append(speedText(speed));
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_await view->setStringList(kCyclePlaybackSpeedsKey, texts);
}

QCoro::Task<QList<double>> LibraryStore::loadCyclePlaybackSpeeds() {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    const std::optional<QStringList> texts = view->getStringList(kCyclePlaybackSpeedsKey);
    QList<double> speeds;
    for (const QString &text : texts.value_or(QStringList())) {
        bool ok = false;
        const double speed = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(speed))
            speeds.append(speed);
    }
    // With no stored list, or none of its entries usable, this gives all the standard speeds.
    co_return normalizePlaybackSpeeds(speeds);
}

QCoro::Task<> LibraryStore::saveLiveQualityMode(LiveQualityMode mode) {
    return saveTextEntry(*this, kLiveQualityModeKey, LiveQualityModeX::name(mode));
}
QCoro::Task<LiveQualityMode> LibraryStore::loadLiveQualityMode() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kLiveQualityModeKey);
    // The optional is passed on as it is, so fromStorage decides the mode for a missing entry as
    // well as for an unknown name.
    co_return LiveQualityModeX::fromStorage(text);
}
QCoro::Task<> LibraryStore::saveLiveScrubMode(LiveScrubMode mode) {
    return saveTextEntry(*this, kLiveScrubModeKey, LiveScrubModeX::name(mode));
}
QCoro::Task<LiveScrubMode> LibraryStore::loadLiveScrubMode(std::optional<LiveScrubMode> fallback) {
    const std::optional<QString> text = co_await loadTextEntry(*this, kLiveScrubModeKey);
    // The caller's fallback goes along with the stored text; without one, timeline is used.
    co_return LiveScrubModeX::fromStorage(text, fallback.value_or(LiveScrubMode::timeline));
}
QCoro::Task<> LibraryStore::saveMediaServerStreamQuality(MediaServerStreamQuality quality) {
    return saveTextEntry(*this, kMediaServerStreamQualityKey, MediaServerStreamQualityX::name(quality));
}
QCoro::Task<MediaServerStreamQuality> LibraryStore::loadMediaServerStreamQuality() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kMediaServerStreamQualityKey);
    co_return MediaServerStreamQualityX::fromName(text);
}

// ---- switches ------------------------------------------------------------------

QCoro::Task<> LibraryStore::saveCastServerTranscodeFallback(bool on) {
    return saveFlagEntry(*this, kCastServerTranscodeFallbackKey, on);
}
QCoro::Task<bool> LibraryStore::loadCastServerTranscodeFallback() {
    // Takes no default from the caller, so what a missing switch means is decided in loadFlagEntry
    // for all the switches read this way.
    return loadFlagEntry(*this, kCastServerTranscodeFallbackKey);
}
QCoro::Task<> LibraryStore::saveSoftwareVideoDecoder(bool on) {
    return saveFlagEntry(*this, kSoftwareVideoDecoderKey, on);
}
QCoro::Task<bool> LibraryStore::loadSoftwareVideoDecoder() {
    return loadFlagEntry(*this, kSoftwareVideoDecoderKey);
}
QCoro::Task<> LibraryStore::saveBrowsePanelCollapsed(bool collapsed) {
    return saveFlagEntry(*this, kBrowsePanelCollapsedKey, collapsed);
}
QCoro::Task<bool> LibraryStore::loadBrowsePanelCollapsed() {
    return loadFlagEntry(*this, kBrowsePanelCollapsedKey);
}
QCoro::Task<> LibraryStore::saveTorrentVpnTipSeen() {
    // One-way switch: the method takes no argument and can only set the flag, not clear it.
    return saveFlagEntry(*this, kTorrentVpnTipSeenKey, true);
}
QCoro::Task<bool> LibraryStore::loadTorrentVpnTipSeen() {
    return loadFlagEntry(*this, kTorrentVpnTipSeenKey);
}
QCoro::Task<> LibraryStore::saveOnboardingCompleted() {
    // loadSoftTrackerSetupDismissed reads this same key directly to work out its own default, so a
    // change to the key or its type affects that method too.
    return saveFlagEntry(*this, kOnboardingCompletedKey, true);
}
QCoro::Task<bool> LibraryStore::loadOnboardingCompleted() {
    return loadFlagEntry(*this, kOnboardingCompletedKey);
}

// ---- preference maps -----------------------------------------------------------

QCoro::Task<> LibraryStore::savePreferredLiveQualities(StringMap map) {
    // The map is written as a whole. To change one preference, a caller has to load the map, alter
    // it and save all of it, or the other names are lost.
    return saveStringMap(*this, kPreferredLiveQualitiesKey, std::move(map));
}
QCoro::Task<StringMap> LibraryStore::loadPreferredLiveQualities() {
    return loadStringMap(*this, kPreferredLiveQualitiesKey);
}
QCoro::Task<> LibraryStore::savePreferredVodVariants(StringMap map) {
    return saveStringMap(*this, kPreferredVodVariantsKey, std::move(map));
}
QCoro::Task<StringMap> LibraryStore::loadPreferredVodVariants() {
    return loadStringMap(*this, kPreferredVodVariantsKey);
}

} // namespace kivo
