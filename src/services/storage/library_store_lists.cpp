/*
 * Keeps the library's lists and small maps, each under its own preferences key. Records become
 * JSON text, with long lists built between UI yields and encoded through encodeJson, while id
 * lists are stored as string lists. The loads differ in how they take bad data. Downloads,
 * playlists and collections let a failure reach the caller; other record lists leave out
 * unreadable elements, and the maps and sports follows fall back to empty. Public methods mostly
 * pick a key and a helper, and loadDownloads may also save what it has just read.
 */
#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models/epg_program.h"
#include "models/library_collection.h"
#include "models/media_item.h"
#include "models/sports_records.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Long lists are turned into JSON between UI yields and written out on a worker.
template <typename T> QCoro::Task<> saveRecords(LibraryStore self, QString key, std::vector<T> records) {
    const int count = static_cast<int>(records.size());
    // Below the threshold the whole list is encoded in one go without yielding. A list of exactly
    // kEncodeOffThreadCount records already takes the longer path.
    if (count < LibraryStore::kEncodeOffThreadCount) {
        co_await saveTextEntry(self, key, recordsJsonText(records));
        co_return;
    }
    Json list = Json::array();
    Stopwatch slice;
    for (qsizetype k = 0; k < static_cast<qsizetype>(records.size()); ++k) {
        // `records` is owned by this coroutine, so the loop can yield without the vector changing
        // or going away under it.
        list.push_back(records[static_cast<size_t>(k)].toJson());
        if (uiSliceCheckDue(k, 31))
            co_await yieldUiIfDue(slice, QStringLiteral("records-save-maps"));
    }
    const QString text = co_await LibraryStore::encodeJson(std::move(list), count);
    co_await saveTextEntry(self, key, text);
}

// Playlists, collections, downloads: objects read with `read`; a decoding
// failure or a rejected object reaches the caller.
template <typename T, typename F>
QCoro::Task<std::vector<T>> loadStrictList(LibraryStore self, QString key, F read) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    std::vector<T> out;
    // Only an absent entry gives an empty list here. Text that is present goes to decodeMapList
    // whatever it holds, and an exception from there or from `read` ends the load without a
    // partial result.
    if (!text)
        co_return out;
    const JsonMaps maps = co_await LibraryStore::decodeMapList(*text);
    out.reserve(maps.size());
    for (const Json &map : maps)
        out.push_back(read(map));
    co_return out;
}

QCoro::Task<> saveIds(LibraryStore self, QString key, QStringList ids) {
    // Stored as a string list rather than JSON text, so these keys have to be read with loadIds
    // and not with loadTextEntry.
    ScopedPrefs *view = co_await self.ensurePrefs();
    co_await view->setStringList(key, ids);
}

QCoro::Task<QStringList> loadIds(LibraryStore self, QString key) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    // An absent entry and a stored empty list look the same to the caller.
    co_return view->getStringList(key).value_or(QStringList());
}

// Adds the id to the list under `key`, or takes it out.
QCoro::Task<> markId(LibraryStore self, QString key, QString id, bool present) {
    ScopedPrefs *view = co_await self.ensurePrefs();
    // Read after the preferences are ready, with no suspension before the changed list is handed
    // over, so the change applies to the list as it stands at that moment.
    QStringList ids = view->getStringList(key).value_or(QStringList());
    // Nothing is written when the list already agrees: adding "a" to [a, b] or removing "c" from
    // it returns here. This also keeps the append below from making duplicates.
    if (ids.contains(id) == present)
        co_return;
    if (present)
        ids.append(id);
    else
        ids.removeAll(id);
    co_await view->setStringList(key, ids);
}

SportsPrefs emptyFollows() {
    return SportsPrefs{};
}

} // namespace

// ---- media item lists ----------------------------------------------------------

QCoro::Task<> LibraryStore::saveHistory(std::vector<MediaItem> items) {
    // Unlike saveRecords, this has no short path: a history of any length is built with yield
    // checks and goes through encodeJson.
    LibraryStore self = *this;
    Json list = Json::array();
    Stopwatch slice;
    for (qsizetype k = 0; k < static_cast<qsizetype>(items.size()); ++k) {
        list.push_back(items[k].toJson());
        if (uiSliceCheckDue(k, 31))
            co_await yieldUiIfDue(slice, QStringLiteral("history-save-maps"));
    }
    ScopedPrefs *view = co_await self.ensurePrefs();
    // Taken before the call because the order in which arguments are evaluated is not fixed;
    // std::move in the same call could empty the list first.
    const int count = static_cast<int>(list.size());
    const QString text = co_await encodeJson(std::move(list), count);
    co_await view->setString(kHistoryKey, text);
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadHistory() {
    return loadMediaItemList(kHistoryKey);
}

QCoro::Task<> LibraryStore::saveWatchlist(std::vector<MediaItem> items) {
    // Not a coroutine itself. The helper gets its own copies of the store and the key and takes
    // over the vector, so the returned task does not refer back to this object.
    return saveRecords(*this, kWatchlistKey, std::move(items));
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadWatchlist() {
    return loadMediaItemList(kWatchlistKey);
}

QCoro::Task<> LibraryStore::saveLocalMedia(std::vector<MediaItem> items) {
    LibraryStore self = *this;
    // Built without yield checks, so the calling thread converts the whole list in one stretch.
    Json list = Json::array();
    for (const MediaItem &item : items)
        list.push_back(item.toJson());
    ScopedPrefs *view = co_await self.ensurePrefs();
    const int count = static_cast<int>(list.size());
    const QString text = co_await encodeJson(std::move(list), count);
    co_await view->setString(kLocalMediaKey, text);
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadLocalMedia() {
    return loadMediaItemList(kLocalMediaKey);
}

QCoro::Task<> LibraryStore::savePendingRemoveAfterWatch(std::vector<MediaItem> items) {
    // An empty list removes the entry instead of storing "[]". Loading gives an empty list either
    // way.
    if (items.empty())
        return removeEntry(*this, kPendingRemoveAfterWatchKey);
    return saveRecords(*this, kPendingRemoveAfterWatchKey, std::move(items));
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadPendingRemoveAfterWatch() {
    // Tolerant loading: of 5 stored items with 1 unreadable, 4 are returned and the loss is
    // logged.
    return loadRecordsSkippingBad<MediaItem>(*this, kPendingRemoveAfterWatchKey,
                                             [](const Json &map) { return MediaItem::fromJson(map); });
}

// ---- downloads -----------------------------------------------------------------

QCoro::Task<> LibraryStore::saveDownloads(std::vector<MediaItem> items) {
    return saveRecords(*this, kDownloadsKey, std::move(items));
}

QCoro::Task<std::vector<MediaItem>> LibraryStore::loadDownloads() {
    LibraryStore self = *this;
    auto read = [](const Json &map) { return MediaItem::fromJson(map); };
    // Strict loading: if one download cannot be read, the exception leaves before the relocation
    // below starts, and nothing is saved back.
    std::vector<MediaItem> items = co_await loadStrictList<MediaItem>(self, kDownloadsKey, read);
    bool changed = false;
    for (MediaItem &item : items) {
        // Only items whose origin is download go through the relocation; others keep their play
        // URL as stored.
        if (item.origin != MediaOrigin::download)
            continue;
        // The items are handled one after another. The loop's reference stays valid across the
        // wait because `items` belongs to this coroutine and is not resized.
        const QString path = co_await AppDocuments::relocateIfMoved(item.playUrl);
        if (path != item.playUrl) {
            // Only playUrl is set in the changes, and the item is replaced by the copy made from
            // them.
            MediaItemChanges changes;
            changes.playUrl = path;
            item = item.copyWith(changes);
            changed = true;
        }
    }
    // One save covers all moved files: 3 changed paths out of 40 lead to a single write of the 40
    // items, and no change leads to none. The list is copied into the call because it is still
    // returned below.
    if (changed)
        co_await self.saveDownloads(items);
    co_return items;
}

// ---- playlists and collections -------------------------------------------------

QCoro::Task<> LibraryStore::savePlaylists(std::vector<LibraryPlaylist> playlists) {
    return saveRecords(*this, kPlaylistsKey, std::move(playlists));
}

QCoro::Task<std::vector<LibraryPlaylist>> LibraryStore::loadPlaylists() {
    // Strict loading: one playlist that fromJson rejects fails the whole call, so the caller can
    // tell damaged data from an empty list.
    return loadStrictList<LibraryPlaylist>(*this, kPlaylistsKey,
                                           [](const Json &map) { return LibraryPlaylist::fromJson(map); });
}

QCoro::Task<> LibraryStore::saveCollections(std::vector<LibraryCollection> collections) {
    return saveRecords(*this, kCollectionsKey, std::move(collections));
}

QCoro::Task<std::vector<LibraryCollection>> LibraryStore::loadCollections() {
    // As with playlists, a rejected collection reaches the caller as an exception instead of being
    // left out.
    return loadStrictList<LibraryCollection>(
        *this, kCollectionsKey, [](const Json &map) { return LibraryCollection::fromJson(map); });
}

// ---- reminders -----------------------------------------------------------------

QCoro::Task<> LibraryStore::saveEpgReminders(std::vector<EpgReminder> reminders) {
    return saveRecords(*this, kEpgRemindersKey, std::move(reminders));
}

QCoro::Task<std::vector<EpgReminder>> LibraryStore::loadEpgReminders() {
    // A reminder that cannot be read is left out and counted in the log, and the others are still
    // returned.
    return loadRecordsSkippingBad<EpgReminder>(*this, kEpgRemindersKey,
                                               [](const Json &map) { return EpgReminder::fromJson(map); });
}

// ---- history deletion marks ----------------------------------------------------

QCoro::Task<> LibraryStore::saveHistoryDeleted(QMap<QString, DateTime> marks) {
    // With no marks left the entry is removed, which loadHistoryDeleted reads back as an empty
    // map.
    if (marks.isEmpty())
        return removeEntry(*this, kHistoryDeletedKey);
    // One property per id, with the time converted to UTC before it is written as ISO text, so the
    // stored text does not depend on the local time zone.
    Json object = Json::object();
    for (auto it = marks.cbegin(); it != marks.cend(); ++it)
        object[json::toStd(it.key())] = json::toStd(it.value().toUtc().toIso());
    return saveTextEntry(*this, kHistoryDeletedKey, compactJsonText(object));
}

QCoro::Task<QMap<QString, DateTime>> LibraryStore::loadHistoryDeleted() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kHistoryDeletedKey);
    QMap<QString, DateTime> marks;
    // Absent, empty, undecodable and non-object text all give an empty map, so the caller cannot
    // tell damage from having no marks.
    if (!text || text->isEmpty())
        co_return marks;
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object())
        co_return marks;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Ids are trimmed on reading: " a1 " becomes "a1", and a key of spaces alone is skipped.
        // If two keys trim to the same id, the one visited last wins.
        const QString id = json::toQString(it.key()).trimmed();
        if (id.isEmpty())
            continue;
        // A time that does not parse drops that one mark and leaves the rest.
        const std::optional<DateTime> at = DateTime::parseIso(json::textForm(*it));
        if (at)
            marks.insert(id, at->toUtc());
    }
    co_return marks;
}

// ---- id lists ------------------------------------------------------------------

QCoro::Task<> LibraryStore::saveFavoriteChannelIds(QStringList ids) {
    return saveIds(*this, kFavoriteChannelIdsKey, std::move(ids));
}
QCoro::Task<QStringList> LibraryStore::loadFavoriteChannelIds() {
    return loadIds(*this, kFavoriteChannelIdsKey);
}
QCoro::Task<> LibraryStore::saveFavoriteCategoryIds(QStringList ids) {
    return saveIds(*this, kFavoriteCategoryIdsKey, std::move(ids));
}
QCoro::Task<QStringList> LibraryStore::loadFavoriteCategoryIds() {
    return loadIds(*this, kFavoriteCategoryIdsKey);
}
QCoro::Task<> LibraryStore::saveRecentChannelIds(QStringList ids) {
    return saveIds(*this, kRecentChannelIdsKey, std::move(ids));
}
QCoro::Task<QStringList> LibraryStore::loadRecentChannelIds() {
    return loadIds(*this, kRecentChannelIdsKey);
}
QCoro::Task<> LibraryStore::saveDeepSyncedSourceIds(QStringList ids) {
    return saveIds(*this, kDeepSyncedSourcesKey, std::move(ids));
}
QCoro::Task<QStringList> LibraryStore::loadDeepSyncedSourceIds() {
    return loadIds(*this, kDeepSyncedSourcesKey);
}
QCoro::Task<> LibraryStore::markSyncUnfinished(QString sourceId, bool unfinished) {
    // True adds the source to the list and false takes it out, so loadUnfinishedSyncIds returns
    // the sources that were marked and not yet cleared. Repeating a call with the same flag writes
    // nothing.
    return markId(*this, kUnfinishedSyncsKey, std::move(sourceId), unfinished);
}
QCoro::Task<QStringList> LibraryStore::loadUnfinishedSyncIds() {
    return loadIds(*this, kUnfinishedSyncsKey);
}

// ---- sports follows ------------------------------------------------------------

QCoro::Task<> LibraryStore::saveSportsFollows(SportsPrefs prefs) {
    // The API key is blanked on a copy before encoding, so the follows entry is made from a record
    // without it.
    SportsPrefs::Changes blank;
    blank.apiKey = QString();
    const SportsPrefs follows = prefs.copyWith(blank);
    return saveTextEntry(*this, kSportsFollowsKey, compactJsonText(follows.toFollowsJson()));
}

QCoro::Task<SportsPrefs> LibraryStore::loadSportsFollows() {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    std::optional<QString> text;
    // The follows entry wins as soon as it exists, even when its text is empty or does not decode.
    // The legacy key is tried only when that entry is absent and the profile is the default one,
    // and it is read from the underlying store instead of the profile's view.
    if (view->containsKey(kSportsFollowsKey))
        text = view->getString(kSportsFollowsKey);
    else if (self.profileId() == kDefaultProfileId)
        text = view->store()->getString(kLegacySportsPrefsKey);
    if (!text || text->isEmpty())
        co_return emptyFollows();
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object())
        co_return emptyFollows();
    // A record that fromJson rejects counts as having no follows, so bad text here does not fail
    // the caller.
    try {
        SportsPrefs prefs = SportsPrefs::fromJson(value);
        // Clears any key the decoded text brought along, whichever of the two entries it came
        // from.
        prefs.apiKey.clear();
        co_return prefs;
    } catch (const std::exception &) {
        co_return emptyFollows();
    }
}

// ---- known episodes ------------------------------------------------------------

QCoro::Task<> LibraryStore::saveKnownEpisodeIds(QMap<QString, QStringList> ids) {
    // Becomes an object of string lists: a map from "s1" to e1 and e2 is stored as
    // {"s1":["e1","e2"]}.
    Json object = Json::object();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        object[json::toStd(it.key())] = json::textList(it.value());
    return saveTextEntry(*this, kKnownEpisodeIdsKey, compactJsonText(object));
}

QCoro::Task<QMap<QString, QStringList>> LibraryStore::loadKnownEpisodeIds() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kKnownEpisodeIdsKey);
    if (!text || text->isEmpty())
        co_return QMap<QString, QStringList>();
    // The text is copied into the closure, so the decoding does not touch this coroutine's
    // variables while it runs elsewhere.
    auto decode = [text = *text] {
        QMap<QString, QStringList> ids;
        const Json value = parseJsonOrDiscarded(text);
        if (!value.is_object())
            return ids;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A value that is not an array costs only its own key. Keys are taken as they stand,
            // without the trimming done for deletion marks.
            if (!it->is_array())
                continue;
            QStringList episodes;
            for (const Json &element : *it)
                episodes.append(json::textForm(element));
            ids.insert(json::toQString(it.key()), episodes);
        }
        return ids;
    };
    // Parsing and building the map both happen inside the task, so a large map does not hold up
    // the calling thread.
    QCoro::Task<QMap<QString, QStringList>> task = kivoCompute(std::move(decode));
    try {
        // Awaited inside the try block, so an exception from the decoding surfaces here and
        // becomes an empty map.
        co_return co_await task;
    } catch (const std::exception &) {
        co_return QMap<QString, QStringList>();
    }
}

// ---- sync state ----------------------------------------------------------------

QCoro::Task<> LibraryStore::saveSyncState(QString text) {
    // The text is stored as given, without parsing or checking, so its format is up to the caller.
    return saveTextEntry(*this, kSyncSectionStampsKey, std::move(text));
}

QCoro::Task<std::optional<QString>> LibraryStore::loadSyncState() {
    // Hands back the optional itself, so a caller can tell an entry that was not saved from one
    // saved as empty text.
    return loadTextEntry(*this, kSyncSectionStampsKey);
}

} // namespace kivo
