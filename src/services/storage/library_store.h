#pragma once

#include "compat/json_file_workers.h"
#include "core/json.h"
#include "core/json_read.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Clock;
class DateTime;
class PreferenceStore;
class SecureStore;
struct HomeShelfSnapshot;
struct LiveChannelIndex;
struct MediaDetails;
struct MediaSegmentBundle;
struct BetaseriesCredentials;
struct PendingSerializdScrobble;
struct PendingSimklScrobble;
struct SerializdCredentials;
struct SimklActivities;
struct SimklCredentials;
struct TmdbCredentials;
struct TrackerStatusEntry;
struct TraktCredentials;
struct TraktLastActivities;
struct CaptionStyleSettings;
struct CatalogBrowsePrefs;
struct CustomCaptionFont;
struct DisplaySettings;
struct DownloadSettings;
struct EpgReminder;
struct IptvCategory;
struct IptvSource;
struct LibraryCollection;
struct LibraryPlaylist;
struct MediaItem;
struct MetadataSettings;
struct MyListUiPrefs;
struct ProxySettings;
struct SkipSegmentSettings;
struct SportsPrefs;
struct TrackLanguageSettings;
enum class LiveQualityMode;
enum class LiveScrubMode;
enum class MediaServerStreamQuality;

// The preference store seen through a profile's key prefix. Reads answer from
// memory; writes complete once the file holds the change.
class ScopedPrefs {
public:
    ScopedPrefs(PreferenceStore *store, QString prefix) : m_store(store), m_prefix(std::move(prefix)) {}

    // The stored key: the prefix followed by `key`.
    QString key(const QString &key) const { return m_prefix.isEmpty() ? key : m_prefix + key; }
    const QString &prefix() const { return m_prefix; }
    PreferenceStore *store() const { return m_store; }

    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    bool containsKey(const QString &key) const;
    QCoro::Task<> setString(const QString &key, const QString &value) const;
    QCoro::Task<> setStringList(const QString &key, const QStringList &value) const;
    QCoro::Task<> setBool(const QString &key, bool value) const;
    QCoro::Task<> remove(const QString &key) const;
private:
    PreferenceStore *m_store;
    QString m_prefix;
};

// The persistence facade of one profile: scoped preference entries, secure
// entries and the profile folder. Holds no open resources and touches no
// storage until the first operation; instances for the same id see the same
// data. Copies share their state, and a running operation keeps it alive, so
// the store may be dropped while its operations finish. A profile id that
// isValidProfileId refuses makes every operation fail with UserFacingError.
//
// Secrets of sources (passwords, Plex account tokens, addresses that carry
// credentials, a Stalker MAC) live only in the secure store, in entries named
// after the source id; the "iptv_sources" entry holds addresses with their
// credentials masked and no MAC.
class LibraryStore {
public:
    static inline const QString kSourcesKey = QStringLiteral("iptv_sources");
    static inline const QString kSourcesUpdatedAtKey = QStringLiteral("iptv_sources_updated_at");
    static inline const QString kCategoriesKey = QStringLiteral("iptv_categories");
    static inline const QString kPlexActiveUrlPrefix = QStringLiteral("plex_active_url.");
    static inline const QString kSourcePasswordPrefix = QStringLiteral("iptv_source_password.");
    static inline const QString kSourcePlexAccountPrefix = QStringLiteral("iptv_source_plex_account.");
    // A JSON object of the clear texts of the masked fields, by record key.
    static inline const QString kSourceFieldsPrefix = QStringLiteral("iptv_source_fields.");
    // Credential entries erased with a profile, in erase order.
    static const QStringList kProfileSecureNames;
    static constexpr int kEncodeOffThreadCount = 64;

    // An empty id stands for "default" (the id is not trimmed). Null stores
    // and clock mean the process-wide ones.
    explicit LibraryStore(QString profileId, PreferenceStore *prefs = nullptr, SecureStore *secure = nullptr,
                          Clock *clock = nullptr);

    const QString &profileId() const;
    // Empty for exactly "default", otherwise "profile.<id>.".
    const QString &keyPrefix() const;
    QString secureKey(const QString &name) const { return keyPrefix() + name; }
    QString sourcePasswordKey(const QString &sourceId) const {
        return secureKey(kSourcePasswordPrefix + sourceId);
    }
    QString sourcePlexAccountKey(const QString &sourceId) const {
        return secureKey(kSourcePlexAccountPrefix + sourceId);
    }
    QString sourceFieldsKey(const QString &sourceId) const {
        return secureKey(kSourceFieldsPrefix + sourceId);
    }

    // The scoped view, acquired once; concurrent first calls share one
    // acquisition, and a failure is kept and given to every later call. The
    // view lives as long as the store or one of its copies.
    QCoro::Task<ScopedPrefs *> ensurePrefs();
    QCoro::Task<SecureStore *> secureStore();

    // The entries of kProfileSecureNames. The profile's preference entry
    // kStoredSecureNamesKey lists the names ever written, so that a name never
    // written is answered without the secure store. A profile from before that
    // list gets it once from the secure store; one with no preference entry
    // at all gets an empty one.
    static inline const QString kStoredSecureNamesKey = QStringLiteral("secure_entries_stored");
    QCoro::Task<std::optional<QString>> readNamedSecret(QString name);
    QCoro::Task<> writeNamedSecret(QString name, QString text);

    // JSON text of a list or map; from 64 top-level entries (`count`) it is
    // encoded on a worker thread. Both give the same text.
    static QCoro::Task<QString> encodeJson(Json value, int count);
    // The JSON objects of an array text, in order (other elements dropped;
    // valid JSON that is no array gives none; empty text gives none). Text
    // that is not JSON throws DecodeError; long text decodes off the UI thread.
    static QCoro::Task<JsonMaps> decodeMapList(QString text);
    // Items read with pauses for the UI; an object that is no item throws.
    static QCoro::Task<std::vector<MediaItem>> hydrateInSlices(JsonMaps maps);
    // Items read on a worker from this many maps on, else at once; objects
    // that are no item are left out and counted in `skipped`.
    static constexpr qsizetype kHydrateOffThreadCount = 256;
    static QCoro::Task<std::vector<MediaItem>> hydrateSkippingBad(JsonMaps maps, int *skipped = nullptr);
    // The items stored as JSON under a string entry; empty when the entry is
    // absent, empty or not JSON. An element that is no item is left out (and
    // journalled), so one bad element never empties the list.
    QCoro::Task<std::vector<MediaItem>> loadMediaItemList(QString key);

    // The profile folder, created.
    QCoro::Task<QString> profileDirectory();
    // Erases every "profile.<id>." preference entry, the profile's credential
    // entries, the secure entries of the sources in its list and its folder.
    // Does nothing for "default". A failing preference removal ends it with
    // that failure; failures of the secure deletions and of the folder are
    // journalled and passed over.
    QCoro::Task<> deleteProfileData();

    // Sources and categories. Loads give defaults for missing or unreadable
    // entries and throw only when the secure store fails; saves throw what
    // the stores throw (a failing secure write ends a save before the list).
    // A source list that is not JSON, or holds an object that cannot be read,
    // is first copied to the secure store (it may hold older plaintext
    // secrets); the load then gives what could be read.
    QCoro::Task<> saveSources(QList<IptvSource> sources);
    QCoro::Task<QList<IptvSource>> loadSources();
    // Deletes the source's password and token entries and its last Plex address.
    QCoro::Task<> deleteSourcePassword(QString sourceId);
    QCoro::Task<> saveCategories(QList<IptvCategory> categories);
    QCoro::Task<QList<IptvCategory>> loadCategories();
    // The save time of the source list in UTC; nothing when absent or unreadable.
    static std::optional<DateTime> readSourcesUpdatedAt(const ScopedPrefs &view);
    // A newer list of this profile from the sibling counterpart, if there is one.
    QCoro::Task<std::optional<QList<IptvSource>>>
    adoptSiblingSourcesIfNeeded(QList<IptvSource> sources, std::optional<DateTime> updatedAt);

    // Settings records. Loads give the record's default for a missing or
    // unreadable entry, except the caption style: only a missing entry gives
    // its default, an empty or unreadable one throws DecodeError. Saves throw
    // what the stores throw.
    static inline const QString kDisplaySettingsKey = QStringLiteral("display_settings");
    static inline const QString kMetadataSettingsKey = QStringLiteral("metadata_settings");
    static inline const QString kDownloadSettingsKey = QStringLiteral("download_settings");
    static inline const QString kTrackLanguageSettingsKey = QStringLiteral("track_language_settings");
    static inline const QString kSkipSegmentSettingsKey = QStringLiteral("skip_segment_settings");
    static inline const QString kCaptionStyleKey = QStringLiteral("caption_style");
    static inline const QString kCustomCaptionFontsKey = QStringLiteral("caption_custom_fonts");
    static inline const QString kCatalogBrowsePrefsKey = QStringLiteral("catalog_browse_prefs");
    static inline const QString kMyListUiPrefsKey = QStringLiteral("my_list_ui_prefs");
    static inline const QString kProxySettingsName = QStringLiteral("network_proxy");
    static inline const QString kCyclePlaybackSpeedsKey = QStringLiteral("cycle_playback_speeds");
    static inline const QString kLiveQualityModeKey = QStringLiteral("live_quality_mode");
    static inline const QString kLiveScrubModeKey = QStringLiteral("live_scrub_mode");
    static inline const QString kMediaServerStreamQualityKey = QStringLiteral("media_server_stream_quality");
    static inline const QString kCastServerTranscodeFallbackKey = QStringLiteral("cast_server_transcode_fallback");
    static inline const QString kSoftwareVideoDecoderKey = QStringLiteral("software_video_decoder");
    static inline const QString kBrowsePanelCollapsedKey = QStringLiteral("browse_panel_collapsed");
    static inline const QString kTorrentVpnTipSeenKey = QStringLiteral("torrent_vpn_tip_seen");
    static inline const QString kOnboardingCompletedKey = QStringLiteral("onboarding_completed");
    static inline const QString kPreferredLiveQualitiesKey = QStringLiteral("preferred_live_qualities");
    static inline const QString kPreferredVodVariantsKey = QStringLiteral("preferred_vod_variants");
    static inline const QString kCaptionFontsFolder = QStringLiteral("caption_fonts");
    // 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0.
    static const QList<double> kStandardPlaybackSpeeds;

    QCoro::Task<> saveDisplaySettings(DisplaySettings settings);
    // The process-wide copy the start-up reads before a profile's own.
    static inline const QString kStartupDisplaySettingsKey = QStringLiteral("kivo_display_settings");
    QCoro::Task<> saveStartupDisplaySettings(DisplaySettings settings);
    QCoro::Task<DisplaySettings> loadDisplaySettings();
    QCoro::Task<> saveMetadataSettings(MetadataSettings settings);
    QCoro::Task<MetadataSettings> loadMetadataSettings();
    QCoro::Task<> saveDownloadSettings(DownloadSettings settings);
    QCoro::Task<DownloadSettings> loadDownloadSettings();
    QCoro::Task<> saveTrackLanguageSettings(TrackLanguageSettings settings);
    QCoro::Task<TrackLanguageSettings> loadTrackLanguageSettings();
    QCoro::Task<> saveSkipSettings(SkipSegmentSettings settings);
    QCoro::Task<SkipSegmentSettings> loadSkipSettings();
    QCoro::Task<> saveCaptionStyle(CaptionStyleSettings style);
    QCoro::Task<CaptionStyleSettings> loadCaptionStyle();
    QCoro::Task<> saveCustomCaptionFonts(QList<CustomCaptionFont> fonts);
    // Fonts with a non-blank family, trimmed; an element whose family or file
    // name is not text empties the whole list.
    QCoro::Task<QList<CustomCaptionFont>> loadCustomCaptionFonts();
    QCoro::Task<> saveCatalogBrowsePrefs(CatalogBrowsePrefs prefs);
    QCoro::Task<CatalogBrowsePrefs> loadCatalogBrowsePrefs();
    QCoro::Task<> saveMyListUiPrefs(MyListUiPrefs prefs);
    QCoro::Task<MyListUiPrefs> loadMyListUiPrefs();
    // In the secure store; a loaded password is registered with the redactor.
    QCoro::Task<> saveProxySettings(ProxySettings settings);
    QCoro::Task<ProxySettings> loadProxySettings();
    // Kept as a non-empty ascending subset of the standard speeds.
    QCoro::Task<> saveCyclePlaybackSpeeds(QList<double> speeds);
    QCoro::Task<QList<double>> loadCyclePlaybackSpeeds();
    static QList<double> normalizePlaybackSpeeds(const QList<double> &speeds);
    QCoro::Task<> saveLiveQualityMode(LiveQualityMode mode);
    QCoro::Task<LiveQualityMode> loadLiveQualityMode();
    QCoro::Task<> saveLiveScrubMode(LiveScrubMode mode);
    QCoro::Task<LiveScrubMode> loadLiveScrubMode(std::optional<LiveScrubMode> fallback = std::nullopt);
    QCoro::Task<> saveMediaServerStreamQuality(MediaServerStreamQuality quality);
    QCoro::Task<MediaServerStreamQuality> loadMediaServerStreamQuality();
    QCoro::Task<> saveCastServerTranscodeFallback(bool on);
    QCoro::Task<bool> loadCastServerTranscodeFallback();
    QCoro::Task<> saveSoftwareVideoDecoder(bool on);
    QCoro::Task<bool> loadSoftwareVideoDecoder();
    QCoro::Task<> saveBrowsePanelCollapsed(bool collapsed);
    QCoro::Task<bool> loadBrowsePanelCollapsed();
    QCoro::Task<> saveTorrentVpnTipSeen();
    QCoro::Task<bool> loadTorrentVpnTipSeen();
    QCoro::Task<> saveOnboardingCompleted();
    QCoro::Task<bool> loadOnboardingCompleted();
    // Text-to-text maps; null members are skipped, other values kept as text.
    QCoro::Task<> savePreferredLiveQualities(StringMap map);
    QCoro::Task<StringMap> loadPreferredLiveQualities();
    QCoro::Task<> savePreferredVodVariants(StringMap map);
    QCoro::Task<StringMap> loadPreferredVodVariants();
    // "caption_fonts" in the application-support folder, with a folder named
    // after the profile id for profiles other than "default"; created on
    // every call. Throws UserFacingError when it cannot be made.
    QCoro::Task<QString> captionFontsDirectory();
    static QString captionFontsDirectoryIn(const QString &supportFolder, const QString &profileId);


    // Lists of the profile, each in one entry, stored in the order given.
    // Loads give an empty list for a missing or unreadable entry and leave
    // out single elements that cannot be read; playlists, collections and
    // offline downloads instead throw DecodeError for an entry that is not
    // JSON or holds an object that cannot be read (an empty text is an empty
    // list). Saves throw what the stores throw.
    static inline const QString kHistoryKey = QStringLiteral("watch_history");
    static inline const QString kHistoryDeletedKey = QStringLiteral("watch_history_deleted");
    static inline const QString kWatchlistKey = QStringLiteral("watchlist");
    static inline const QString kPlaylistsKey = QStringLiteral("library_playlists");
    static inline const QString kCollectionsKey = QStringLiteral("library_collections");
    static inline const QString kLocalMediaKey = QStringLiteral("local_media");
    static inline const QString kDownloadsKey = QStringLiteral("offline_downloads");
    static inline const QString kEpgRemindersKey = QStringLiteral("epg_reminders");
    static inline const QString kFavoriteChannelIdsKey = QStringLiteral("favorite_channel_ids");
    static inline const QString kFavoriteCategoryIdsKey = QStringLiteral("favorite_category_ids");
    static inline const QString kRecentChannelIdsKey = QStringLiteral("recent_channel_ids");
    static inline const QString kSportsFollowsKey = QStringLiteral("sports_follows");
    // Process-wide entry of older versions; read for the profile "default".
    static inline const QString kLegacySportsPrefsKey = QStringLiteral("sports_prefs_v1");
    static inline const QString kKnownEpisodeIdsKey = QStringLiteral("known_series_episode_ids");
    static inline const QString kPendingRemoveAfterWatchKey = QStringLiteral("pending_remove_after_watch");
    static inline const QString kDeepSyncedSourcesKey = QStringLiteral("deep_synced_sources");
    static inline const QString kSyncSectionStampsKey = QStringLiteral("sync_section_stamps");
    static inline const QString kUnfinishedSyncsKey = QStringLiteral("unfinished_playlist_syncs");

    QCoro::Task<> saveHistory(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadHistory();
    // An empty map removes the entry; times are stored in UTC.
    QCoro::Task<> saveHistoryDeleted(QMap<QString, DateTime> marks);
    // Marks under trimmed, non-empty ids with a readable time, in UTC.
    QCoro::Task<QMap<QString, DateTime>> loadHistoryDeleted();
    QCoro::Task<> saveWatchlist(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadWatchlist();
    QCoro::Task<> savePlaylists(std::vector<LibraryPlaylist> playlists);
    QCoro::Task<std::vector<LibraryPlaylist>> loadPlaylists();
    QCoro::Task<> saveCollections(std::vector<LibraryCollection> collections);
    QCoro::Task<std::vector<LibraryCollection>> loadCollections();
    QCoro::Task<> saveLocalMedia(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadLocalMedia();
    QCoro::Task<> saveDownloads(std::vector<MediaItem> items);
    // Downloaded files that moved with the data folder get their new path,
    // and the list is stored again with it.
    QCoro::Task<std::vector<MediaItem>> loadDownloads();
    // An empty list is stored as an empty array.
    QCoro::Task<> saveEpgReminders(std::vector<EpgReminder> reminders);
    QCoro::Task<std::vector<EpgReminder>> loadEpgReminders();
    QCoro::Task<> saveFavoriteChannelIds(QStringList ids);
    QCoro::Task<QStringList> loadFavoriteChannelIds();
    QCoro::Task<> saveFavoriteCategoryIds(QStringList ids);
    QCoro::Task<QStringList> loadFavoriteCategoryIds();
    QCoro::Task<> saveRecentChannelIds(QStringList ids);
    QCoro::Task<QStringList> loadRecentChannelIds();
    QCoro::Task<> saveDeepSyncedSourceIds(QStringList ids);
    QCoro::Task<QStringList> loadDeepSyncedSourceIds();
    // Sources whose playlist sync began its writes and did not finish them;
    // completes once the file holds the change.
    QCoro::Task<> markSyncUnfinished(QString sourceId, bool unfinished);
    QCoro::Task<QStringList> loadUnfinishedSyncIds();
    // The follows only: the API key is never stored here and loads empty.
    QCoro::Task<> saveSportsFollows(SportsPrefs prefs);
    QCoro::Task<SportsPrefs> loadSportsFollows();
    QCoro::Task<> saveKnownEpisodeIds(QMap<QString, QStringList> ids);
    // Decoded on a worker; members that are not arrays are dropped.
    QCoro::Task<QMap<QString, QStringList>> loadKnownEpisodeIds();
    // An empty list removes the entry.
    QCoro::Task<> savePendingRemoveAfterWatch(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadPendingRemoveAfterWatch();
    // Stored and given back unchanged; nothing when never saved.
    QCoro::Task<> saveSyncState(QString text);
    QCoro::Task<std::optional<QString>> loadSyncState();

    // Tracker and service state. Credentials live in secure entries only;
    // their secrets are registered with the redactor on every load and save.
    // Loads give the defaults for missing or unreadable entries, except
    // loadSimkl, which throws DecodeError for a present entry (empty too)
    // that does not read as SIMKL credentials. Statuses and scrobble queues
    // leave out single unreadable elements. Saves throw what the stores throw.
    static inline const QString kTraktCredentialsName = QStringLiteral("trakt_credentials");
    static inline const QString kSimklCredentialsName = QStringLiteral("simkl_credentials");
    static inline const QString kSerializdCredentialsName = QStringLiteral("serializd_credentials");
    static inline const QString kBetaseriesCredentialsName = QStringLiteral("betaseries_credentials");
    static inline const QString kTmdbCredentialsName = QStringLiteral("tmdb_credentials");
    static inline const QString kTraktLastSyncAtKey = QStringLiteral("trakt_last_sync_at");
    static inline const QString kSimklLastSyncAtKey = QStringLiteral("simkl_last_sync_at");
    static inline const QString kSerializdLastSyncAtKey = QStringLiteral("serializd_last_sync_at");
    static inline const QString kBetaseriesLastSyncAtKey = QStringLiteral("betaseries_last_sync_at");
    static inline const QString kLetterboxdLastImportAtKey = QStringLiteral("letterboxd_last_import_at");
    static inline const QString kTraktLastActivitiesKey = QStringLiteral("trakt_last_activities");
    static inline const QString kSimklActivitiesKey = QStringLiteral("simkl_activities");
    static inline const QString kSimklSyncDateFromKey = QStringLiteral("simkl_sync_date_from");
    static inline const QString kTraktWatchlistKey = QStringLiteral("trakt_watchlist_items");
    static inline const QString kSimklWatchingKey = QStringLiteral("simkl_watching_items");
    static inline const QString kSimklPlanToWatchKey = QStringLiteral("simkl_plan_to_watch_items");
    static inline const QString kSerializdWatchlistKey = QStringLiteral("serializd_watchlist_items");
    static inline const QString kSerializdWatchingKey = QStringLiteral("serializd_watching_items");
    static inline const QString kBetaseriesWatchingKey = QStringLiteral("betaseries_watching_items");
    static inline const QString kBetaseriesPlanKey = QStringLiteral("betaseries_plan_items");
    static inline const QString kLetterboxdWatchlistKey = QStringLiteral("letterboxd_watchlist_items");
    static inline const QString kPlexWatchlistKey = QStringLiteral("plex_watchlist_items");
    static inline const QString kPendingSerializdScrobblesKey = QStringLiteral("pending_serializd_scrobbles");
    static inline const QString kPendingSimklScrobblesKey = QStringLiteral("pending_simkl_scrobbles");
    static inline const QString kTrackerStatusesKey = QStringLiteral("tracker_status_entries");
    static inline const QString kSoftTrackerSetupDismissedKey = QStringLiteral("soft_tracker_setup_dismissed");
    static inline const QString kTrackerLinkPromptDismissedKey = QStringLiteral("tracker_link_prompt_dismissed");
    static inline const QString kPlexClientIdKey = QStringLiteral("plex_client_identifier");
    static inline const QString kMediaServerDeviceIdKey = QStringLiteral("media_server_device_id");

    QCoro::Task<> saveTrakt(TraktCredentials credentials);
    QCoro::Task<TraktCredentials> loadTrakt();
    QCoro::Task<> saveSimkl(SimklCredentials credentials);
    QCoro::Task<SimklCredentials> loadSimkl();
    QCoro::Task<> saveSerializd(SerializdCredentials credentials);
    QCoro::Task<SerializdCredentials> loadSerializd();
    QCoro::Task<> saveBetaseries(BetaseriesCredentials credentials);
    QCoro::Task<BetaseriesCredentials> loadBetaseries();
    QCoro::Task<> saveTmdb(TmdbCredentials credentials);
    QCoro::Task<TmdbCredentials> loadTmdb();

    // Stamps are written as given (the library passes local time, so they
    // carry no zone); a stored text that does not parse gives nothing.
    QCoro::Task<> saveTraktLastSyncAt(DateTime at);
    QCoro::Task<std::optional<DateTime>> loadTraktLastSyncAt();
    QCoro::Task<> saveSimklLastSyncAt(DateTime at);
    QCoro::Task<std::optional<DateTime>> loadSimklLastSyncAt();
    QCoro::Task<> saveSerializdLastSyncAt(DateTime at);
    QCoro::Task<std::optional<DateTime>> loadSerializdLastSyncAt();
    QCoro::Task<> saveBetaseriesLastSyncAt(DateTime at);
    QCoro::Task<std::optional<DateTime>> loadBetaseriesLastSyncAt();
    QCoro::Task<> saveLetterboxdLastImportAt(DateTime at);
    QCoro::Task<std::optional<DateTime>> loadLetterboxdLastImportAt();
    QCoro::Task<> clearLetterboxdLastImportAt();
    QCoro::Task<> saveTraktLastActivities(TraktLastActivities activities);
    QCoro::Task<std::optional<TraktLastActivities>> loadTraktLastActivities();
    QCoro::Task<> saveSimklActivities(SimklActivities activities);
    QCoro::Task<std::optional<SimklActivities>> loadSimklActivities();
    // Nothing or an empty text removes the entry.
    QCoro::Task<> saveSimklSyncDateFrom(std::optional<QString> cursor);
    QCoro::Task<std::optional<QString>> loadSimklSyncDateFrom();

    // Mirrored remote lists.
    QCoro::Task<> saveTraktWatchlist(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadTraktWatchlist();
    QCoro::Task<> saveSimklWatching(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadSimklWatching();
    QCoro::Task<> saveSimklPlanToWatch(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadSimklPlanToWatch();
    QCoro::Task<> saveSerializdWatchlist(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadSerializdWatchlist();
    QCoro::Task<> saveSerializdWatching(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadSerializdWatching();
    QCoro::Task<> saveBetaseriesWatching(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadBetaseriesWatching();
    QCoro::Task<> saveBetaseriesPlan(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadBetaseriesPlan();
    QCoro::Task<> saveLetterboxdWatchlist(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadLetterboxdWatchlist();
    QCoro::Task<> savePlexWatchlist(std::vector<MediaItem> items);
    QCoro::Task<std::vector<MediaItem>> loadPlexWatchlist();

    // An empty Serializd queue is stored as an empty array; an empty SIMKL
    // queue removes its entry.
    QCoro::Task<> savePendingSerializdScrobbles(std::vector<PendingSerializdScrobble> queue);
    QCoro::Task<std::vector<PendingSerializdScrobble>> loadPendingSerializdScrobbles();
    QCoro::Task<> savePendingSimklScrobbles(std::vector<PendingSimklScrobble> queue);
    QCoro::Task<std::vector<PendingSimklScrobble>> loadPendingSimklScrobbles();
    QCoro::Task<> saveTrackerStatuses(std::vector<TrackerStatusEntry> entries);
    QCoro::Task<std::vector<TrackerStatusEntry>> loadTrackerStatuses();

    QCoro::Task<> saveSoftTrackerSetupDismissed();
    // Without an entry, a profile that completed onboarding counts as having
    // dismissed the prompt, and the entry is written.
    QCoro::Task<bool> loadSoftTrackerSetupDismissed();
    QCoro::Task<> saveTrackerLinkPromptDismissed(bool dismissed);
    QCoro::Task<bool> loadTrackerLinkPromptDismissed();
    // Trimmed; nothing when missing or blank.
    QCoro::Task<> savePlexClientId(QString id);
    QCoro::Task<std::optional<QString>> loadPlexClientId();
    // The profile's Jellyfin and Emby device id: a random one is made and kept
    // when the entry is missing or blank.
    QCoro::Task<QString> mediaServerDeviceId();
    // Trimmed without one trailing "/"; a blank address removes the entry.
    QCoro::Task<> savePlexActiveUrl(QString sourceId, QString url);
    QCoro::Task<std::optional<QString>> loadPlexActiveUrl(QString sourceId);

    // Caches of the profile: files of its folder and two preference entries.
    // Loads give an empty or absent result for a missing or unusable copy;
    // the file savers drop their failures (the caches are rebuilt from the
    // sources), the entry savers throw what the store throws.
    static inline const QString kVodCacheFile = QStringLiteral("vod_stream_cache.json");
    static inline const QString kLiveIndexFile = QStringLiteral("live_channel_index.json");
    static inline const QString kHomeShelfSnapshotFile = QStringLiteral("home_shelf_snapshot.json");
    static inline const QString kSegmentCacheKey = QStringLiteral("media_segments_cache");
    static inline const QString kDetailsCacheKey = QStringLiteral("media_details_cache");
    // The source id of items of the local library.
    static inline const QString kLocalSourceId = QStringLiteral("__local__");
    using SegmentCache = QList<QPair<QString, MediaSegmentBundle>>;
    using DetailsCache = QList<QPair<QString, MediaDetails>>;

    // The path of `fileName` in the profile folder (created).
    QCoro::Task<QString> profileFilePath(QString fileName);
    // Films and series only; written off the UI thread.
    QCoro::Task<> saveVodCache(std::vector<MediaItem> items);
    // Read, parsed and filtered off the UI thread: items of the local library,
    // items without a source and items of `knownSourceIds`; unreadable
    // objects are left out.
    QCoro::Task<std::vector<MediaItem>> loadVodCache(QStringList knownSourceIds);
    QCoro::Task<> saveLiveChannelIndex(LiveChannelIndex index);
    QCoro::Task<std::optional<LiveChannelIndex>> loadLiveChannelIndex();
    QCoro::Task<> saveHomeShelfSnapshot(HomeShelfSnapshot snapshot);
    QCoro::Task<std::optional<HomeShelfSnapshot>> loadHomeShelfSnapshot();
    QCoro::Task<> clearHomeShelfSnapshot();
    // Keys in the order given; one unreadable value empties the whole load.
    QCoro::Task<> saveSegmentCache(SegmentCache segments);
    QCoro::Task<SegmentCache> loadSegmentCache();
    QCoro::Task<> saveDetailsCache(DetailsCache details);
    QCoro::Task<DetailsCache> loadDetailsCache();

    // The catalogue: the library's items that live in neither catalogue
    // database, in "media_catalog.json" of the profile folder, encoded,
    // decoded and written off the UI thread. The preference entry
    // "media_catalog" stands in while the file cannot be written. A file that
    // does not decode is journalled and left alone: loads then read the
    // entry, and saves go to the entry until there are items to store, when
    // the unreadable file is first set aside as "media_catalog.json.unreadable".
    static inline const QString kCatalogFile = QStringLiteral("media_catalog.json");
    static inline const QString kCatalogUnreadableSuffix = QStringLiteral(".unreadable");
    static inline const QString kLegacyCatalogKey = QStringLiteral("media_catalog");
    using LiveItemsHandler = std::function<QCoro::Task<>(std::vector<MediaItem> liveItems)>;

    // Not live, and not an Xtream film or series.
    static bool belongsInCatalog(const MediaItem &item);
    // Throws only when neither the file nor the entry could be written.
    QCoro::Task<> saveCatalog(std::vector<MediaItem> items);
    // Live channels found in the stored catalogue go to `onLiveItems` (unless
    // `skipLive`); once they are handed over, the file is rewritten without
    // them and without Xtream films and series. A failing handler keeps the
    // file as it is. Objects that are no item are left out. Throws when the
    // file is unusable and the entry does not decode.
    QCoro::Task<std::vector<MediaItem>> loadCatalog(LiveItemsHandler onLiveItems, bool skipLive);


private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kivo
