// The local side of a sync run: reading, hashing and stamping the sections,
// and writing merged sections back to the profile's stores.
#include "compat/copy_of.h"
#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/clock.h"
#include "models/caption_style_settings.h"
#include "models/display_settings.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/library_collection.h"
#include "models/media_item.h"
#include "models/metadata_settings.h"
#include "models/playback_preferences.h"
#include "models/proxy_settings.h"
#include "models/skip_segment_settings.h"
#include "models/sports_records.h"
#include "models/track_language_settings.h"
#include "models/tracker_status.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_settings.h"
#include "services/sync/profile_sync_service.h"

#include <QSet>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

// History is the one section whose unequal hash alone does not lead to a write.
// sectionsNeedingDiskApply, applySnapshot and writeSection single it out by this name, and
// readSections must store it under the same text.
const QString kHistory = QStringLiteral("history");

std::shared_ptr<const Json> shared(Json value) { return sharedSectionValue(std::move(value)); }

// A missing name and a null pointer both give the same static JSON null, so an absent section
// hashes like one that holds null. The reference points into a tree owned by the map's shared
// pointer, so it is good only while some holder keeps that tree.
const Json &valueOf(const SectionValues &values, const QString &name) {
    static const Json null;
    const auto it = values.constFind(name);
    return it == values.constEnd() || !*it ? null : **it;
}

// Keeps the order of the records, and the section hash depends on it: the same records in another
// order count as changed content. The loop does not yield; the long item lists go through itemMaps
// instead.
template <typename C> Json recordArray(const C &records) {
    Json out = Json::array();
    for (const auto &r : records)
        out.push_back(r.toJson());
    return out;
}

Json stringArray(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// Assigning by key means that if a key occurs twice, the later value wins.
Json stringObject(const StringMap &map) {
    Json out = Json::object();
    for (const auto &entry : map)
        out[entry.first.toStdString()] = entry.second.toStdString();
    return out;
}

// Items as JSON objects, yielding to the UI every 32 items when the slice ran long.
QCoro::Task<Json> itemMaps(std::vector<MediaItem> items, bool syncForm) {
    // syncForm picks the encoding: true for history, whose items travel in the compact form, false
    // for the watchlist, which uses the full one. The items are taken by value so that the second
    // loop can consume them.
    Json out = Json::array();
    Stopwatch slice;
    const QString label = syncForm ? QStringLiteral("sync-tosyncjson-maps") : QStringLiteral("sync-tojson-maps");
    for (qsizetype k = 0; k < qsizetype(items.size()); ++k) {
        out.push_back(syncForm ? items[std::size_t(k)].toSyncJson() : items[std::size_t(k)].toJson());
        co_await yieldUiSlice(slice, k, 31, label);
    }
    // Freed as it goes: releasing thousands of items at once would hold the loop.
    for (qsizetype k = 0; !items.empty(); ++k) {
        // Removing from the back destroys one item without shifting the rest. k counts the
        // removals separately, because the size shrinks as the loop runs.
        items.pop_back();
        co_await yieldUiSlice(slice, k, 31, label);
    }
    co_return out;
}

// Text comes back without its JSON quotes and other kinds as their JSON text, so an id stored as
// 42 and one stored as "42" compare equal. A null would become the word null, which is why idText,
// watchedText and stringMap test for it first.
QString jsonTextForm(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The records of the array's objects that decode; the rest are skipped.
template <typename T, typename F> QCoro::Task<std::vector<T>> decodedAsync(std::shared_ptr<const Json> value, F decode) {
    // The shared pointer is a by-value parameter, so the coroutine itself holds the tree while it
    // is suspended; the loop keeps references into that tree across each yield. The pointer must
    // not be null. Anything but an array gives an empty list.
    std::vector<T> out;
    if (!value->is_array())
        co_return out;
    // Growing would move every record so far within one slice.
    out.reserve(value->size());
    Stopwatch slice;
    qsizetype k = 0;
    for (const Json &element : *value) {
        if (element.is_object()) {
            // The try block surrounds a single record, so one that throws while decoding is lost
            // alone and the loop goes on with the next.
            try {
                if (std::optional<T> record = decode(element))
                    out.push_back(std::move(*record));
            } catch (const std::exception &) {
            }
        }
        // k advances for skipped elements too, so a long array with few usable records still
        // yields.
        co_await yieldUiSlice(slice, k++, kUiSliceCheckMask, QStringLiteral("sync-decode-rows"));
    }
    co_return out;
}

// A value that is not an array gives an empty list, which writeSection then saves. Elements that
// are not text are converted: [7, "a"] gives "7" and "a".
QStringList strings(const Json &value) {
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &element : value)
        out.append(jsonTextForm(element));
    return out;
}

// Reads back what stringObject writes, but accepts more: null values are dropped and other kinds
// become text. {"a": null, "b": 720} gives the single entry b with "720".
StringMap stringMap(const Json &value) {
    StringMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!it.value().is_null())
            out.append({QString::fromStdString(it.key()), jsonTextForm(it.value())});
    return out;
}

// Used for the settings stored as an enum name. A value of another kind becomes "no value", and
// the enum's own lookup decides what that means.
std::optional<QString> textOrNone(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

// Keys are unique in a map, so once the sizes are equal, finding each key of a in b with the same
// time proves the two equal; no second pass from b to a is needed.
bool tombstonesDiffer(const QMap<QString, DateTime> &a, const QMap<QString, DateTime> &b) {
    if (a.size() != b.size())
        return true;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || *other != it.value())
            return true;
    }
    return false;
}

// Empty text stands for a missing or null id; the caller skips such items.
QString idText(const Json &item) {
    const auto it = item.find("id");
    if (it == item.end() || it->is_null())
        return QString();
    return jsonTextForm(*it);
}

// A missing or non-numeric progress counts as 0, so an item without the field equals one that
// stores 0.
double progressNumber(const Json &item) {
    const auto it = item.find("progress");
    return it != item.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The time is compared as text, not as an instant: two spellings of the same moment count as
// different. A missing or null time is empty text.
QString watchedText(const Json &item) {
    const auto it = item.find("lastWatchedAt");
    return it != item.end() && !it->is_null() ? jsonTextForm(*it) : QString();
}

// These wrappers give each record type the same shape, a function from JSON to an optional record,
// so that decodedAsync can take any of them as its decode argument.
std::optional<IptvSource> decodeSource(const Json &j) { return IptvSource::tryFromJson(j); }
std::optional<IptvCategory> decodeCategory(const Json &j) { return IptvCategory::fromJson(j); }
std::optional<MediaItem> decodeItem(const Json &j) { return MediaItem::fromJson(j); }
std::optional<LibraryCollection> decodeCollection(const Json &j) { return LibraryCollection::fromJson(j); }
std::optional<LibraryPlaylist> decodePlaylist(const Json &j) { return LibraryPlaylist::fromJson(j); }
std::optional<EpgReminder> decodeReminder(const Json &j) { return EpgReminder::fromJson(j); }
std::optional<TrackerStatusEntry> decodeStatus(const Json &j) { return TrackerStatusEntry::fromJson(j); }

} // namespace

// Decides whether a history that hashes differently is worth writing. Only tombstones, the number
// of items, their ids, progress and last watched time count; a changed title or another item order
// does not. Both sides go through the lenient parse first, so a bare array and an object with
// "items" can be compared. It works on its arguments alone, which lets the compute jobs call it.
bool ProfileSyncService::historyPlayheadsOrTombstonesDiffer(const Json &currentValue, const Json &incomingValue) {
    const HistorySyncData current = HistorySyncData::parse(currentValue);
    const HistorySyncData incoming = HistorySyncData::parse(incomingValue);
    if (tombstonesDiffer(current.deleted, incoming.deleted))
        return true;
    if (current.items.size() != incoming.items.size())
        return true;
    // Maps an id to its item's position in current. If an id occurs twice, the later position
    // replaces the earlier one.
    QHash<QString, std::size_t> byId;
    for (std::size_t k = 0; k < current.items.size(); ++k) {
        const auto it = current.items[k].find("id");
        if (it != current.items[k].end() && !it->is_null())
            byId.insert(jsonTextForm(*it), k);
    }
    QSet<QString> matched;
    for (const Json &item : incoming.items) {
        const QString id = idText(item);
        // Items without an id cannot be paired, so only the count check above takes them into
        // account.
        if (id.isEmpty())
            continue;
        const auto found = byId.constFind(id);
        // An id unknown locally is a difference, and so is one that occurs a second time in
        // incoming.
        if (found == byId.constEnd() || matched.contains(id))
            return true;
        matched.insert(id);
        const Json &mine = current.items[*found];
        if (progressNumber(mine) != progressNumber(item) || watchedText(mine) != watchedText(item))
            return true;
    }
    // Catches local ids that no incoming item matched. With local items a and b, and incoming a
    // plus an item without an id, the counts agree at 2, but one id is matched out of two, so the
    // result is true.
    return matched.size() != byId.size();
}

// ---- reading -----------------------------------------------------------------

QCoro::Task<SectionValues> ProfileSyncService::readSections() {
    // Results are taken into locals before use: no temporaries inside co_await expressions (GCC 12).
    LibraryStore store = m_options.store;
    // The loads below are awaited one after another, so the result is not a picture of a single
    // instant; a store may change between two of them.
    SectionValues v;
    // The names given here must be spelled as in ProfileSnapshot::sectionNames(). hashSections and
    // buildSnapshot look values up by catalogue name, and a misspelled one would be treated as a
    // section holding null.
    auto put = [&v](const char *name, Json value) { v.insert(QString::fromLatin1(name), shared(std::move(value))); };
    const QList<IptvSource> sources = co_await store.loadSources();
    put("sources", recordArray(sources));
    // The local side contributes no categories, whatever is stored. A merged section that does
    // contain categories therefore hashes differently and is listed for writing.
    put("categories", Json::array());
    {
        // The items are encoded here in slices with yields between them. The finished JSON then
        // moves into a compute job, which joins it with the tombstones and builds the wire form.
        std::vector<MediaItem> items = co_await store.loadHistory();
        Json maps = co_await itemMaps(std::move(items), true);
        QMap<QString, DateTime> deleted = co_await store.loadHistoryDeleted();
        // The lambda is mutable because it moves the captured items and tombstones out instead of
        // copying them; the job can therefore run only once with useful input.
        auto job = [maps = std::move(maps), deleted = std::move(deleted)]() mutable {
            HistorySyncData history;
            history.items.reserve(maps.size());
            for (Json &m : maps)
                history.items.push_back(std::move(m));
            history.deleted = std::move(deleted);
            return history.toWire();
        };
        QCoro::Task<Json> task = kivoCompute(std::move(job), QStringLiteral("sync-history-parse"));
        Json wire = co_await task;
        put("history", std::move(wire));
    }
    {
        std::vector<MediaItem> items = co_await store.loadWatchlist();
        Json maps = co_await itemMaps(std::move(items), false);
        put("watchlist", std::move(maps));
    }
    const QStringList favoriteChannels = co_await store.loadFavoriteChannelIds();
    put("favoriteChannels", stringArray(favoriteChannels));
    const QStringList favoriteCategories = co_await store.loadFavoriteCategoryIds();
    put("favoriteCategories", stringArray(favoriteCategories));
    const QStringList recent = co_await store.loadRecentChannelIds();
    put("recentChannels", stringArray(recent));
    const StringMap liveQualities = co_await store.loadPreferredLiveQualities();
    put("preferredLiveQualities", stringObject(liveQualities));
    const StringMap vodVariants = co_await store.loadPreferredVodVariants();
    put("preferredVodVariants", stringObject(vodVariants));
    const std::vector<LibraryCollection> collections = co_await store.loadCollections();
    put("collections", recordArray(collections));
    const std::vector<LibraryPlaylist> playlists = co_await store.loadPlaylists();
    put("playlists", recordArray(playlists));
    const CaptionStyleSettings caption = co_await store.loadCaptionStyle();
    put("captionStyle", caption.toJson());
    const SkipSegmentSettings skip = co_await store.loadSkipSettings();
    put("skipSettings", skip.toJson());
    const TrackLanguageSettings tracks = co_await store.loadTrackLanguageSettings();
    put("trackLanguages", tracks.toJson());
    const DownloadSettings downloads = co_await store.loadDownloadSettings();
    put("downloadSettings", downloads.toJson());
    const MetadataSettings metadata = co_await store.loadMetadataSettings();
    put("metadataSettings", metadata.toJson());
    const DisplaySettings display = co_await store.loadDisplaySettings();
    put("displaySettings", display.toJson());
    const ProxySettings proxy = co_await store.loadProxySettings();
    put("proxySettings", proxy.toJson());
    // The three modes that follow travel as their names, not as numbers; writeSection turns the
    // text back into the enum.
    const LiveScrubMode scrub = co_await store.loadLiveScrubMode();
    put("liveScrubMode", LiveScrubModeX::name(scrub).toStdString());
    const LiveQualityMode quality = co_await store.loadLiveQualityMode();
    put("liveQualityMode", LiveQualityModeX::name(quality).toStdString());
    const MediaServerStreamQuality serverQuality = co_await store.loadMediaServerStreamQuality();
    put("mediaServerQuality", MediaServerStreamQualityX::name(serverQuality).toStdString());
    const QList<double> rates = co_await store.loadCyclePlaybackSpeeds();
    Json speeds = Json::array();
    for (double rate : rates)
        speeds.push_back(rate);
    put("cyclePlaybackSpeeds", std::move(speeds));
    const SportsPrefs sports = co_await store.loadSportsFollows();
    put("sportsFollows", sports.toFollowsJson());
    const std::vector<EpgReminder> reminders = co_await store.loadEpgReminders();
    put("epgReminders", recordArray(reminders));
    const std::vector<TrackerStatusEntry> entries = co_await store.loadTrackerStatuses();
    Json statuses = Json::array();
    // Completed entries stay out of the snapshot. writeSection relies on this: it carries the
    // stored completed entries over by itself when it saves a merged list.
    for (const TrackerStatusEntry &e : entries)
        if (e.status == TrackerStatusKind::dropped || e.status == TrackerStatusKind::hold ||
            e.status == TrackerStatusKind::watching)
            statuses.push_back(e.toJson());
    put("trackerStatuses", std::move(statuses));
    co_return v;
}

// The result has an entry for each catalogue name, with absent sections hashed as null. Two
// results thus have the same keys, which lets applyWithoutClobbering compare them with a plain !=.
// Passing the values copies only shared pointers, not the trees.
QCoro::Task<QHash<QString, QString>> ProfileSyncService::hashSections(SectionValues values) {
    auto job = [values = std::move(values)] {
        QHash<QString, QString> hashes;
        for (const QString &name : ProfileSnapshot::sectionNames())
            hashes.insert(name, sectionHash(valueOf(values, name)));
        return hashes;
    };
    QCoro::Task<QHash<QString, QString>> task = kivoCompute(std::move(job), QStringLiteral("sync-hash"));
    QHash<QString, QString> hashes = co_await task;
    co_await pumpUi(QStringLiteral("sync-hash"));
    co_return hashes;
}

// Gives the hash and change time last recorded for each section. The first call reads the stored
// state and keeps it in m_stamps; while that is set, later calls return a copy of it. A section
// without a stamp is not an error: buildSnapshot then treats it as changed now.
QCoro::Task<ProfileSyncService::Stamps> ProfileSyncService::loadStamps() {
    if (m_stamps)
        co_return copyOf(*m_stamps);
    Stamps stamps;
    const std::optional<QString> text = co_await m_options.store.loadSyncState();
    if (text && !text->isEmpty()) {
        // With exceptions turned off, unreadable text gives a discarded value instead of throwing,
        // and is handled as broken below.
        const Json root = Json::parse(text->toStdString(), nullptr, false);
        bool broken = root.is_discarded();
        if (root.is_object()) {
            for (auto it = root.begin(); it != root.end() && !broken; ++it) {
                if (!it.value().is_object())
                    continue;
                const auto hash = it.value().find("hash");
                const auto at = it.value().find("updatedAt");
                // A field of the wrong type discards the whole state, while a missing field or an
                // unreadable time costs only that one section its stamp. {"history": {"hash": 5}}
                // clears all stamps; {"history": {"hash": "a1"}} just leaves history without one.
                if ((hash != it.value().end() && !hash->is_string()) || (at != it.value().end() && !at->is_string())) {
                    broken = true;
                    break;
                }
                if (hash == it.value().end() || at == it.value().end())
                    continue;
                const std::optional<DateTime> time = DateTime::parseIso(QString::fromStdString(at->get<std::string>()));
                if (!time)
                    continue;
                stamps.insert(QString::fromStdString(it.key()),
                              Stamp{QString::fromStdString(hash->get<std::string>()), time->toUtc()});
            }
        }
        if (broken)
            stamps.clear();
    }
    // An empty result is kept as well, so absent or broken state is not read and parsed again on
    // the next call.
    m_stamps = stamps;
    co_return stamps;
}

// Writes m_stamps to the store, and does nothing if no stamps have been loaded or set.
// buildSnapshot changes m_stamps in memory only; applySnapshot and adoptStampsKeepingDiskHashes
// call this once their stamps are complete.
QCoro::Task<> ProfileSyncService::commitStamps() {
    if (!m_stamps)
        co_return;
    Json root = Json::object();
    // Catalogue order comes first, so the stored text does not depend on the order of the stamp
    // container.
    for (const QString &name : ProfileSnapshot::sectionNames()) {
        const auto it = m_stamps->constFind(name);
        if (it == m_stamps->constEnd())
            continue;
        Json stamp = Json::object();
        stamp["hash"] = it->hash.toStdString();
        stamp["updatedAt"] = it->updatedAt.toUtc().toIso().toStdString();
        root[name.toStdString()] = std::move(stamp);
    }
    // Stamps under names outside the catalogue follow, so those still held in m_stamps are written
    // back instead of being lost.
    for (auto it = m_stamps->constBegin(); it != m_stamps->constEnd(); ++it) {
        if (ProfileSnapshot::sectionNames().contains(it.key()))
            continue;
        Json stamp = Json::object();
        stamp["hash"] = it->hash.toStdString();
        stamp["updatedAt"] = it->updatedAt.toUtc().toIso().toStdString();
        root[it.key().toStdString()] = std::move(stamp);
    }
    co_await m_options.store.saveSyncState(compactJson(root));
}

// Turns local content into a snapshot with a change time for each section. The stores keep no such
// times, so they are derived from the stamps: equal hash, old time; new hash or no stamp, now. A
// caller that has already read the sections passes them as preloaded to avoid a second read.
QCoro::Task<ProfileSnapshot> ProfileSyncService::buildSnapshot(DateTime now, std::optional<SectionValues> preloaded) {
    now = now.toUtc();
    SectionValues values;
    if (preloaded)
        values = std::move(*preloaded);
    else
        values = co_await readSections();
    const Stamps stamps = co_await loadStamps();
    const QHash<QString, QString> hashes = co_await hashSections(values);
    ProfileSnapshot snapshot;
    Stamps fresh;
    DateTime latest;
    for (const QString &name : ProfileSnapshot::sectionNames()) {
        const QString hash = hashes.value(name);
        const auto stamp = stamps.constFind(name);
        // Example: the stamp holds hash a1 with 10:00 and now is 12:00. Content that still hashes
        // to a1 keeps 10:00; content that hashes to b2 gets 12:00, so the merge sees it as changed
        // at 12:00.
        const DateTime at = stamp != stamps.constEnd() && stamp->hash == hash ? stamp->updatedAt : now;
        const auto value = values.constFind(name);
        // The snapshot shares the tree that was read, without copying it. A section that was not
        // read gets JSON null, so the snapshot has an entry for each catalogue name.
        snapshot.sections.emplace_back(
            name, SnapshotSection{at, value != values.constEnd() && *value ? *value : shared(Json())});
        fresh.insert(name, Stamp{hash, at});
        latest = std::max(latest, at);
    }
    // Replaces the stamps in memory, so another build in the same run gives unchanged sections the
    // same times. They reach the store only through commitStamps.
    m_stamps = fresh;
    snapshot.updatedAt = latest;
    const Profile profile = current();
    // Without a change time both picture fields stay unset, which says nothing about the picture,
    // unlike the empty text used for a removed one.
    if (profile.avatarUpdatedAt) {
        const DateTime t = profile.avatarUpdatedAt->toUtc();
        if (profile.hasAvatar()) {
            const std::optional<QByteArray> bytes = co_await m_options.avatars.load(profile.id);
            // If the profile has a picture but its bytes are missing or empty, both fields stay
            // unset, so a failed load is not passed on as a removal.
            if (bytes && !bytes->isEmpty()) {
                snapshot.avatarPhoto = QString::fromLatin1(bytes->toBase64());
                snapshot.avatarUpdatedAt = t;
            }
        } else {
            snapshot.avatarPhoto = QString();
            snapshot.avatarUpdatedAt = t;
        }
    }
    snapshot.schema = 1;
    snapshot.profileId = m_options.profile.id;
    snapshot.profileName = m_options.profile.name;
    snapshot.deviceId = m_options.deviceId;
    co_return snapshot;
}

// ---- applying ----------------------------------------------------------------

QCoro::Task<std::optional<QStringList>>
ProfileSyncService::applyOrSkip(ProfileSnapshot merged, bool allowApply, ProfileSnapshot local,
                                QHash<QString, QString> buildHashes, MergeMode mode, Phase onPhase,
                                ProfileSnapshot theirs) {
    // The two paths return different things. With allowApply the list names the sections written,
    // or there is no list if local changes made the merge result outdated. Without it the list
    // names the sections that would need writing, and neither stores nor stamps are touched.
    if (allowApply)
        co_return co_await applyWithoutClobbering(std::move(merged), std::move(local), std::move(buildHashes), mode,
                                                  std::move(onPhase), std::move(theirs));
    const QStringList needed = co_await sectionsNeedingDiskApply(local, merged, buildHashes);
    KivoLog::i(kLogTag, QStringLiteral("apply skip reason=playback sections=") +
                            (needed.isEmpty() ? QStringLiteral("-") : needed.join(QLatin1Char(','))));
    co_return needed;
}

QCoro::Task<std::optional<QStringList>>
ProfileSyncService::applyWithoutClobbering(ProfileSnapshot merged, ProfileSnapshot local,
                                           QHash<QString, QString> buildHashes, MergeMode mode, Phase onPhase,
                                           ProfileSnapshot theirs) {
    // The order matters here: first see whether anything needs writing, then read the stores
    // again, and write only if the merge result still fits what they hold now.
    co_await announce(onPhase, SyncPhase::applyingLibrary);
    const QStringList needed = co_await sectionsNeedingDiskApply(local, merged, buildHashes);
    // The merged content needs no write, but its times may differ from the local ones, so the
    // stamps are still updated.
    if (needed.isEmpty()) {
        KivoLog::i(kLogTag, QStringLiteral("apply fast-path reason=no-op"));
        co_await adoptStampsKeepingDiskHashes(merged, buildHashes);
        co_return QStringList();
    }
    // The merge started from an earlier read, and the user may have changed something since.
    // Writing without this second read would overwrite that change.
    SectionValues fresh = co_await readSections();
    // A sleep of zero still goes through the event loop, so waiting events get a turn before
    // hashing starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const QHash<QString, QString> freshHashes = co_await hashSections(fresh);
    bool drift = false;
    for (const QString &name : ProfileSnapshot::sectionNames())
        drift = drift || freshHashes.value(name) != buildHashes.value(name);
    if (!drift) {
        KivoLog::i(kLogTag, QStringLiteral("apply fast-path reason=no-local-drift sections=") +
                                needed.join(QLatin1Char(',')));
        // fresh goes along as the current state, so applySnapshot compares against this read and
        // need not load the stores again.
        co_return co_await applySnapshot(std::move(merged), std::move(onPhase), std::move(fresh));
    }
    // Local data changed while the run was busy: merge again from the new state.
    co_await announce(onPhase, SyncPhase::merging);
    // fresh is copied, not moved, because applySnapshot needs it below. Sections that drifted get
    // the present time here; the others keep theirs, since m_stamps still matches their hashes.
    const ProfileSnapshot rebuilt = co_await buildSnapshot(DateTime::nowUtc(clock()), fresh);
    const ProfileSnapshot remerged = co_await mergeAsync(mode, rebuilt, theirs);
    SectionValues first, second;
    for (const auto &[name, s] : merged.sections)
        first.insert(name, s.data);
    for (const auto &[name, s] : remerged.sections)
        second.insert(name, s.data);
    const QHash<QString, QString> a = co_await hashSections(first);
    const QHash<QString, QString> b = co_await hashSections(second);
    // Only content is compared, not times. If the new merge gives other content, the earlier
    // result is outdated and the function ends with no value before writing any section.
    if (a != b)
        co_return std::nullopt;
    co_await announce(onPhase, SyncPhase::applyingLibrary);
    // The content equals the first merge, but the times come from the second, so the stamps match
    // the state just read.
    co_return co_await applySnapshot(remerged, std::move(onPhase), std::move(fresh));
}

// Lists, in catalogue order, the sections whose merged content differs from the content hashed at
// build time. History must also differ in playheads or tombstones.
QCoro::Task<QStringList> ProfileSyncService::sectionsNeedingDiskApply(ProfileSnapshot local, ProfileSnapshot merged,
                                                                     QHash<QString, QString> buildHashes) {
    SectionValues values;
    for (const auto &[name, s] : merged.sections)
        values.insert(name, s.data);
    const SnapshotSection *mine = local.section(kHistory);
    // The job holds its own shared pointer to the local history, so the tree outlives the snapshot
    // parameter if need be. A snapshot without history counts as null, which parses to no items
    // and no tombstones.
    auto job = [values = std::move(values), buildHashes = std::move(buildHashes),
                localHistory = mine ? mine->data : shared(Json())] {
        QStringList needed;
        for (const QString &name : ProfileSnapshot::sectionNames()) {
            const Json &value = valueOf(values, name);
            if (sectionHash(value) == buildHashes.value(name))
                continue;
            // A merged history that differs only in, say, a title is not worth decoding and saving
            // the whole list again.
            if (name == kHistory && !historyPlayheadsOrTombstonesDiffer(*localHistory, value))
                continue;
            needed.append(name);
        }
        return needed;
    };
    QCoro::Task<QStringList> task = kivoCompute(std::move(job), QStringLiteral("sync-hash"));
    QStringList needed = co_await task;
    co_await pumpUi(QStringLiteral("sync-hash"));
    co_return needed;
}

// Records the merged times together with the hashes of what the stores hold. Because history can
// be skipped although its content differs, the merged hash would be wrong here: the next
// buildSnapshot would find a mismatch and report an unchanged section as changed now. With disk
// hash a1 and merged hash b2 at 09:00 the stamp is a1 with 09:00, and the next build keeps 09:00.
QCoro::Task<> ProfileSyncService::adoptStampsKeepingDiskHashes(ProfileSnapshot merged,
                                                              QHash<QString, QString> buildHashes) {
    Stamps stamps;
    for (const QString &name : ProfileSnapshot::sectionNames()) {
        const SnapshotSection *s = merged.section(name);
        if (!s)
            continue;
        const QString hash = buildHashes.contains(name) ? buildHashes.value(name) : sectionHash(s->value());
        stamps.insert(name, Stamp{hash, s->updatedAt});
    }
    m_stamps = stamps;
    co_await commitStamps();
}

// Writes the sections that differ from current, then records the new stamps. current must be what
// the stores hold at this moment, since a section that hashes equal to it is left unwritten.
// Returns the names written.
QCoro::Task<QStringList> ProfileSyncService::applySnapshot(ProfileSnapshot snapshot, Phase onPhase,
                                                          SectionValues current) {
    // Starting from the existing stamps lets a section that the snapshot lacks keep the stamp it
    // had.
    Stamps stamps = co_await loadStamps();
    SectionValues incoming;
    for (const QString &name : ProfileSnapshot::sectionNames())
        if (const SnapshotSection *s = snapshot.section(name))
            incoming.insert(name, s->data);
    // One job does all the hashing, so its results share one table: the prefixes "cur:" and "in:"
    // tell the two sides apart. For the history mark only the presence of its key counts, not its
    // value.
    auto job = [current, incoming] {
        QHash<QString, QString> hashes;
        for (const QString &name : ProfileSnapshot::sectionNames()) {
            hashes.insert(QStringLiteral("cur:") + name, sectionHash(valueOf(current, name)));
            if (incoming.contains(name))
                hashes.insert(QStringLiteral("in:") + name, sectionHash(valueOf(incoming, name)));
        }
        if (incoming.contains(kHistory) &&
            historyPlayheadsOrTombstonesDiffer(valueOf(current, kHistory), valueOf(incoming, kHistory)))
            hashes.insert(QStringLiteral("differ:history"), QStringLiteral("1"));
        return hashes;
    };
    QCoro::Task<QHash<QString, QString>> task = kivoCompute(std::move(job), QStringLiteral("sync-hash"));
    const QHash<QString, QString> hashes = co_await task;
    co_await pumpUi(QStringLiteral("sync-hash"));

    QStringList written;
    bool libraryAnnounced = false, prefsAnnounced = false;
    for (const QString &name : ProfileSnapshot::sectionNames()) {
        const SnapshotSection *s = snapshot.section(name);
        if (!s)
            continue;
        const QString in = hashes.value(QStringLiteral("in:") + name);
        const QString cur = hashes.value(QStringLiteral("cur:") + name);
        bool write = in != cur;
        if (write && name == kHistory)
            write = hashes.contains(QStringLiteral("differ:history"));
        if (write) {
            const bool library = ProfileSnapshot::isLibrarySection(name);
            // Each of the two phases is announced at most once, just before the first write of its
            // group; a group with nothing to write is not announced.
            if (library && !libraryAnnounced) {
                libraryAnnounced = true;
                co_await announce(onPhase, SyncPhase::applyingLibrary);
            } else if (!library && !prefsAnnounced) {
                prefsAnnounced = true;
                co_await announce(onPhase, SyncPhase::applyingPrefs);
            }
            co_await writeSection(name, s->data);
            written.append(name);
            co_await pumpUi(QStringLiteral("sync-apply"));
        }
        // The hash describes what the store now holds: the incoming content if it was written,
        // otherwise the current one. The time comes from the snapshot either way, so a history
        // left unwritten still takes over the merged time.
        stamps.insert(name, Stamp{write ? in : cur, s->updatedAt});
    }
    // Stamps are saved after all the writes. If a write throws, the stored stamps stay as they
    // were and do not claim content that was not saved.
    m_stamps = stamps;
    co_await commitStamps();
    co_return written;
}

// Decodes one section and saves it to its store; a name not listed here does nothing. For lists, a
// value of the wrong kind is saved as an empty list, apart from categories and tracker statuses,
// which ignore an empty result. The settings objects are left as they are when the value is not an
// object.
QCoro::Task<> ProfileSyncService::writeSection(QString name, std::shared_ptr<const Json> data) {
    LibraryStore store = m_options.store;
    // This reference stays good across the awaits below because the coroutine owns data, its
    // by-value parameter.
    const Json &value = *data;
    if (name == QLatin1String("sources")) {
        const std::vector<IptvSource> list = co_await decodedAsync<IptvSource>(data, decodeSource);
        co_await store.saveSources(QList<IptvSource>(list.begin(), list.end()));
    } else if (name == QLatin1String("categories")) {
        const std::vector<IptvCategory> list = co_await decodedAsync<IptvCategory>(data, decodeCategory);
        // An empty list is not saved. The local side reports [] whatever is stored, so an empty
        // merged section does not mean that the stored categories should go.
        if (!list.empty())
            co_await store.saveCategories(QList<IptvCategory>(list.begin(), list.end()));
    } else if (name == kHistory) {
        // The job returns the items as a shared JSON array because decodedAsync takes its input in
        // that form. The tombstones travel beside it and are saved separately, after the items.
        auto job = [data] {
            HistorySyncData history = HistorySyncData::parse(*data);
            Json array = Json::array();
            for (Json &item : history.items)
                array.push_back(std::move(item));
            return std::make_pair(shared(std::move(array)), history.deleted);
        };
        using Parsed = std::pair<std::shared_ptr<const Json>, QMap<QString, DateTime>>;
        QCoro::Task<Parsed> task = kivoCompute(std::move(job), QStringLiteral("sync-history-parse"));
        const Parsed history = co_await task;
        std::vector<MediaItem> items = co_await decodedAsync<MediaItem>(history.first, decodeItem);
        co_await store.saveHistory(std::move(items));
        co_await store.saveHistoryDeleted(history.second);
    } else if (name == QLatin1String("watchlist")) {
        std::vector<MediaItem> items = co_await decodedAsync<MediaItem>(data, decodeItem);
        co_await store.saveWatchlist(std::move(items));
    } else if (name == QLatin1String("favoriteChannels")) {
        co_await store.saveFavoriteChannelIds(strings(value));
    } else if (name == QLatin1String("favoriteCategories")) {
        co_await store.saveFavoriteCategoryIds(strings(value));
    } else if (name == QLatin1String("recentChannels")) {
        co_await store.saveRecentChannelIds(strings(value));
    } else if (name == QLatin1String("preferredLiveQualities")) {
        co_await store.savePreferredLiveQualities(stringMap(value));
    } else if (name == QLatin1String("preferredVodVariants")) {
        co_await store.savePreferredVodVariants(stringMap(value));
    } else if (name == QLatin1String("collections")) {
        std::vector<LibraryCollection> list = co_await decodedAsync<LibraryCollection>(data, decodeCollection);
        co_await store.saveCollections(std::move(list));
    } else if (name == QLatin1String("playlists")) {
        std::vector<LibraryPlaylist> list = co_await decodedAsync<LibraryPlaylist>(data, decodePlaylist);
        co_await store.savePlaylists(std::move(list));
    } else if (name == QLatin1String("captionStyle")) {
        if (value.is_object())
            co_await store.saveCaptionStyle(CaptionStyleSettings::fromJson(value));
    } else if (name == QLatin1String("skipSettings")) {
        if (value.is_object())
            co_await store.saveSkipSettings(SkipSegmentSettings::fromJson(value));
    } else if (name == QLatin1String("trackLanguages")) {
        if (value.is_object())
            co_await store.saveTrackLanguageSettings(TrackLanguageSettings::fromJson(value));
    } else if (name == QLatin1String("downloadSettings")) {
        if (value.is_object())
            co_await store.saveDownloadSettings(DownloadSettings::fromJson(value));
    } else if (name == QLatin1String("metadataSettings")) {
        if (value.is_object())
            co_await store.saveMetadataSettings(MetadataSettings::fromJson(value));
    } else if (name == QLatin1String("displaySettings")) {
        if (value.is_object())
            co_await store.saveDisplaySettings(DisplaySettings::fromJson(value));
    } else if (name == QLatin1String("proxySettings")) {
        if (value.is_object())
            co_await store.saveProxySettings(ProxySettings::fromJson(value));
    } else if (name == QLatin1String("liveScrubMode")) {
        // This mode and the two after it are saved even if the value is not text; the lookup then
        // receives no value and chooses the result.
        co_await store.saveLiveScrubMode(LiveScrubModeX::fromStorage(textOrNone(value)));
    } else if (name == QLatin1String("liveQualityMode")) {
        co_await store.saveLiveQualityMode(LiveQualityModeX::fromStorage(textOrNone(value)));
    } else if (name == QLatin1String("mediaServerQuality")) {
        co_await store.saveMediaServerStreamQuality(MediaServerStreamQualityX::fromName(textOrNone(value)));
    } else if (name == QLatin1String("cyclePlaybackSpeeds")) {
        // Accepts numbers and text that reads as a number and skips the rest: [1, "1.5", "x",
        // true] gives 1 and 1.5. The list is then normalized before it is saved.
        QList<double> rates;
        if (value.is_array()) {
            for (const Json &element : value) {
                if (element.is_number()) {
                    rates.append(element.get<double>());
                } else if (element.is_string()) {
                    bool ok = false;
                    const double rate = QString::fromStdString(element.get<std::string>()).toDouble(&ok);
                    if (ok)
                        rates.append(rate);
                }
            }
        }
        co_await store.saveCyclePlaybackSpeeds(LibraryStore::normalizePlaybackSpeeds(rates));
    } else if (name == QLatin1String("sportsFollows")) {
        // Unlike the settings objects above, a value of another kind does not leave the store
        // alone: it replaces the follows with default ones.
        co_await store.saveSportsFollows(value.is_object() ? SportsPrefs::fromJson(value) : SportsPrefs());
    } else if (name == QLatin1String("epgReminders")) {
        std::vector<EpgReminder> list = co_await decodedAsync<EpgReminder>(data, decodeReminder);
        co_await store.saveEpgReminders(std::move(list));
    } else if (name == QLatin1String("trackerStatuses")) {
        const std::vector<TrackerStatusEntry> incoming = co_await decodedAsync<TrackerStatusEntry>(data, decodeStatus);
        // With no usable incoming entry the stored statuses stay untouched.
        if (incoming.empty())
            co_return;
        std::vector<TrackerStatusEntry> kept;
        std::vector<TrackerStatusEntry> stored = co_await store.loadTrackerStatuses();
        // The snapshot carries no completed entries from readSections, so the stored ones are kept
        // here; without this step a sync would delete them. Stored entries of other kinds are not
        // passed on, so those missing from incoming disappear.
        for (TrackerStatusEntry &e : stored)
            if (e.status == TrackerStatusKind::completed)
                kept.push_back(std::move(e));
        co_await store.saveTrackerStatuses(mergeTrackerStatuses(kept, incoming));
    }
}

} // namespace kivo
