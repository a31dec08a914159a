/*
 * Keeps one merged status per title out of the reports of several trackers. Each entry is reduced
 * to an identity key, and the store maps that key to a position in a vector. A further report with
 * the same key is either ignored as out of date or merged into the held entry. Lookups build keys
 * for a catalogue item with the same helpers, so both sides must keep the same prefixes and
 * normalization. The order of upserts matters: without dates to compare, the later report sets the
 * status.
 */
#include "models/tracker_status.h"

#include "core/stable_hash.h"
#include "models/json_fields.h"

#include <QHash>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Trimmed, lower-cased, inner white space runs collapsed to one blank.
QString normalizedTitle(const QString &title) { return title.simplified().toLower(); }

// Lets callers test and unwrap a text in one `if`.
std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The id keys in probe order; shared by the identity key and lookups.
std::vector<QString> idKeys(const std::optional<std::int64_t> &anilistId, const std::optional<std::int64_t> &tmdbId,
                            const std::optional<QString> &imdbId, const std::optional<std::int64_t> &tvdbId,
                            const std::optional<QString> &simklId) {
    // The first key becomes the identity, so this order settles which entries meet. AniList id 5
    // with TMDB id 9 gives al:5 and tmdb:9, and the entry is held under al:5 alone. Numeric ids of
    // zero or less count as absent.
    std::vector<QString> keys;
    if (anilistId && *anilistId > 0)
        keys.push_back(QStringLiteral("al:") + QString::number(*anilistId));
    if (tmdbId && *tmdbId > 0)
        keys.push_back(QStringLiteral("tmdb:") + QString::number(*tmdbId));
    if (imdbId) {
        // Lower-casing makes "TT0123 " and "tt0123" the same title. The SIMKL id below is only
        // trimmed, so its case counts.
        if (auto imdb = nonEmpty(imdbId->trimmed().toLower()))
            keys.push_back(QStringLiteral("imdb:") + *imdb);
    }
    if (tvdbId && *tvdbId > 0)
        keys.push_back(QStringLiteral("tvdb:") + QString::number(*tvdbId));
    if (simklId) {
        if (auto simkl = nonEmpty(simklId->trimmed()))
            keys.push_back(QStringLiteral("simkl:") + *simkl);
    }
    return keys;
}

// "dune" with 2021 gives title:dune|2021; without a positive year it gives title:dune. These are
// separate keys, so such entries are not merged with each other.
QString titleKey(const QString &normalized, const std::optional<std::int64_t> &year) {
    QString key = QStringLiteral("title:") + normalized;
    if (year && *year > 0)
        key += QLatin1Char('|') + QString::number(*year);
    return key;
}

// Absence ranks below any value, so 0 beats nothing.
template <typename T> std::optional<T> larger(const std::optional<T> &a, const std::optional<T> &b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

// Only absence falls through to `b`; a zero or an empty text in `a` is kept.
template <typename T> std::optional<T> firstPresent(const std::optional<T> &a, const std::optional<T> &b) {
    return a ? a : b;
}

// Starts from the incoming entry, so whatever is not reassigned below (source, status, title,
// year, date, rating, moviesOnly, key) comes from it alone, even when unset there.
TrackerStatusEntry merged(const TrackerStatusEntry &held, const TrackerStatusEntry &incoming) {
    TrackerStatusEntry out = incoming;
    // std::max gives an order-dependent result with NaN, so when both values are present and one
    // is NaN, the incoming value stands as it is.
    if (incoming.progress && held.progress && !std::isnan(*incoming.progress) && !std::isnan(*held.progress))
        out.progress = std::max(*incoming.progress, *held.progress);
    else if (!incoming.progress)
        out.progress = held.progress;

    // Decides whose season and episode to trust. One measure that is at least equal is enough, and
    // absent numbers count as 0. Incoming 0.2 with 5 watched against held 0.9 with 4 is ahead
    // through the episodes; with 3 watched it is not, and the held position is preferred.
    const bool ahead = incoming.progress.value_or(0) >= held.progress.value_or(0) ||
                       incoming.watchedEpisodes.value_or(0) >= held.watchedEpisodes.value_or(0);
    const TrackerStatusEntry &preferred = ahead ? incoming : held;
    const TrackerStatusEntry &other = ahead ? held : incoming;
    out.seasonNumber = firstPresent(preferred.seasonNumber, other.seasonNumber);
    out.episodeNumber = firstPresent(preferred.episodeNumber, other.episodeNumber);

    out.watchedEpisodes = larger(incoming.watchedEpisodes, held.watchedEpisodes);
    out.totalEpisodes = larger(incoming.totalEpisodes, held.totalEpisodes);

    out.tmdbId = firstPresent(incoming.tmdbId, held.tmdbId);
    out.imdbId = firstPresent(incoming.imdbId, held.imdbId);
    out.tvdbId = firstPresent(incoming.tvdbId, held.tvdbId);
    out.anilistId = firstPresent(incoming.anilistId, held.anilistId);
    out.simklId = firstPresent(incoming.simklId, held.simklId);
    return out;
}

// Time rules: an older incoming entry, or one at the same instant that would
// reopen a closed title, leaves the held entry alone.
bool keepsHeld(const TrackerStatusEntry &held, const TrackerStatusEntry &incoming) {
    // Without a date on both sides the time rules cannot apply, and the incoming entry is merged.
    if (!held.updatedAt || !incoming.updatedAt)
        return false;
    if (*incoming.updatedAt < *held.updatedAt)
        return true;
    // At the same instant, held `completed` against incoming `watching` stays `completed`; the
    // reverse pair is merged and closes the title.
    return *incoming.updatedAt == *held.updatedAt && isClosedTrackerStatus(held.status) &&
           !isClosedTrackerStatus(incoming.status);
}

} // namespace

// Named one by one because the closed kinds are not adjacent in the enum: watchlist and
// planToWatch stand between completed and hold. A new kind counts as open until it is added here.
bool isClosedTrackerStatus(TrackerStatusKind kind) {
    return kind == TrackerStatusKind::completed || kind == TrackerStatusKind::hold ||
           kind == TrackerStatusKind::dropped;
}

TrackerStatusEntry TrackerStatusEntry::fromJson(const Json &json) {
        json::requireObject(json, "tracker status entry");
    TrackerStatusEntry e;
    // Trimmed because mergeTrackerStatuses compares sources exactly. An absent source keeps the
    // member's default.
    if (auto source = record_json::text(json, "source"))
        e.source = source->trimmed();
    if (auto status = record_json::text(json, "status"))
        e.status = kTrackerStatusKindNames.fromName(*status, TrackerStatusKind::watching);
    e.title = record_json::text(json, "title").value_or(QString());
    e.tmdbId = record_json::integer(json, "tmdbId");
    e.imdbId = record_json::text(json, "imdbId");
    e.tvdbId = record_json::integer(json, "tvdbId");
    e.anilistId = record_json::integer(json, "anilistId");
    e.simklId = record_json::text(json, "simklId");
    e.year = record_json::integer(json, "year");
    e.progress = record_json::real(json, "progress");
    e.seasonNumber = record_json::integer(json, "seasonNumber");
    e.episodeNumber = record_json::integer(json, "episodeNumber");
    e.watchedEpisodes = record_json::integer(json, "watchedEpisodes");
    e.totalEpisodes = record_json::integer(json, "totalEpisodes");
    e.updatedAt = fields::optDate(json, "updatedAt");
    e.rating = record_json::real(json, "rating");
    e.moviesOnly = record_json::flag(json, "moviesOnly").value_or(false);
    e.key = record_json::text(json, "key");
    return e;
}

Json TrackerStatusEntry::toJson() const {
    Json j = Json::object();
    j["source"] = source.toStdString();
    j["status"] = std::string(kTrackerStatusKindNames.stdName(status));
    j["title"] = title.toStdString();
    j["tmdbId"] = fields::write(tmdbId);
    j["imdbId"] = fields::write(imdbId);
    j["tvdbId"] = fields::write(tvdbId);
    j["anilistId"] = fields::write(anilistId);
    j["simklId"] = fields::write(simklId);
    j["year"] = fields::write(year);
    j["progress"] = fields::write(progress);
    j["seasonNumber"] = fields::write(seasonNumber);
    j["episodeNumber"] = fields::write(episodeNumber);
    j["watchedEpisodes"] = fields::write(watchedEpisodes);
    j["totalEpisodes"] = fields::write(totalEpisodes);
    j["updatedAt"] = fields::write(updatedAt);
    j["rating"] = fields::write(rating);
    j["moviesOnly"] = moviesOnly;
    j["key"] = fields::write(key);
    return j;
}

// Source, status, title, year, moviesOnly and key have no slot in Changes and carry over. A
// changed id may give the copy another identity key.
TrackerStatusEntry TrackerStatusEntry::copyWith(const Changes &c) const {
    TrackerStatusEntry e = *this;
    e.anilistId = firstPresent(c.anilistId, anilistId);
    e.episodeNumber = firstPresent(c.episodeNumber, episodeNumber);
    e.imdbId = firstPresent(c.imdbId, imdbId);
    e.progress = firstPresent(c.progress, progress);
    e.rating = firstPresent(c.rating, rating);
    e.seasonNumber = firstPresent(c.seasonNumber, seasonNumber);
    e.simklId = firstPresent(c.simklId, simklId);
    e.tmdbId = firstPresent(c.tmdbId, tmdbId);
    e.totalEpisodes = firstPresent(c.totalEpisodes, totalEpisodes);
    e.tvdbId = firstPresent(c.tvdbId, tvdbId);
    e.updatedAt = firstPresent(c.updatedAt, updatedAt);
    e.watchedEpisodes = firstPresent(c.watchedEpisodes, watchedEpisodes);
    return e;
}

QString TrackerStatusEntry::identityKey() const {
    const auto ids = idKeys(anilistId, tmdbId, imdbId, tvdbId, simklId);
    if (!ids.empty())
        return ids.front();
    // Lookups do not probe "key:" keys, since a query has no such field; an entry held under one
    // is reached through operator[].
    if (key) {
        if (auto own = nonEmpty(key->trimmed()))
            return QStringLiteral("key:") + *own;
    }
    const QString title = normalizedTitle(this->title);
    if (!title.isEmpty())
        return titleKey(title, year);
    // Nothing names the title: only an identical report is the same entry.
    Fnv1a64 hash;
    // The hash covers each field that toJson writes, so a report differing only in progress
    // becomes a separate entry.
    hash.add(QByteArray::fromStdString(toJson().dump()));
    return QStringLiteral("entry:") + QString::number(hash.value, 16);
}

TrackerStatusStore::TrackerStatusStore(const std::vector<TrackerStatusEntry> &entries) { upsertAll(entries); }

// The pointer leads into m_entries and may dangle after the next upsert that inserts, because the
// vector can reallocate.
const TrackerStatusEntry *TrackerStatusStore::find(const QString &identityKey) const {
    auto it = m_index.constFind(identityKey);
    return it == m_index.constEnd() ? nullptr : &m_entries[*it];
}

const TrackerStatusEntry *TrackerStatusStore::operator[](const QString &identityKey) const {
    return find(identityKey);
}

void TrackerStatusStore::upsert(const TrackerStatusEntry &entry) {
    const QString key = entry.identityKey();
    auto it = m_index.constFind(key);
    if (it == m_index.constEnd()) {
        // The size before the push is the new entry's position. Entries are not removed or
        // reordered, so stored positions stay valid.
        m_index.insert(key, m_entries.size());
        m_entries.push_back(entry);
        return;
    }
    TrackerStatusEntry &held = m_entries[*it];
    if (keepsHeld(held, entry))
        return;
    // Both sides gave the same key, so neither has a usable id that ranks above it. The merge can
    // only add lower-ranked ids, and the index entry stays right.
    held = merged(held, entry);
}

void TrackerStatusStore::upsertAll(const std::vector<TrackerStatusEntry> &entries) {
    for (const auto &entry : entries)
        upsert(entry);
}

Json TrackerStatusStore::toJson() const {
    Json list = Json::array();
    for (const auto &entry : m_entries)
        list.push_back(entry.toJson());
    Json j = Json::object();
    j["entries"] = std::move(list);
    return j;
}

// Each entry is held under one key, so several ids in the query mean several chances. A query with
// AniList 5 and TMDB 9 tries al:5 first and still finds an entry known only as tmdb:9. Title keys
// reach just the entries that have neither a usable id nor an own key.
const TrackerStatusEntry *TrackerStatusStore::lookup(const TrackerStatusQuery &q) const {
    for (const QString &key : idKeys(q.anilistId, q.tmdbId, q.imdbId, q.tvdbId, q.simklId)) {
        if (const auto *hit = find(key))
            return hit;
    }
    const QString title = normalizedTitle(q.title);
    if (title.isEmpty())
        return nullptr;
    // The dated key goes first as the closer match. A query for "dune" of 2021 can fall back to
    // title:dune, but not to title:dune|1984.
    if (q.year && *q.year > 0) {
        if (const auto *hit = find(titleKey(title, q.year)))
            return hit;
    }
    return find(titleKey(title, std::nullopt));
}

bool TrackerStatusStore::excludesContinueWatching(const TrackerStatusQuery &query) const {
    const auto *hit = lookup(query);
    // An item without an entry is not excluded.
    return hit && isClosedTrackerStatus(hit->status);
}

std::vector<TrackerStatusEntry> mergeTrackerStatuses(const std::vector<TrackerStatusEntry> &held,
                                                     const std::vector<TrackerStatusEntry> &incoming,
                                                     const std::optional<QString> &replaceSource) {
    TrackerStatusStore store;
    for (const auto &entry : held) {
        // Dropping the source's held entries lets titles that are gone from its new report
        // disappear instead of lingering.
        if (!replaceSource || entry.source != *replaceSource)
            store.upsert(entry);
    }
    // Incoming entries go in last, so they act as updates to the held ones and the time rules see
    // the two sides in the right roles.
    store.upsertAll(incoming);
    return store.toList();
}

} // namespace kivo
