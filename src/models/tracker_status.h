#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// What a tracker says about a title. The declaration order is a ranking.
enum class TrackerStatusKind { watching, completed, watchlist, planToWatch, hold, dropped };

// Stored by name; an absent or unknown name reads as `watching`.
inline constexpr EnumNames<TrackerStatusKind, 6> kTrackerStatusKindNames{
    "TrackerStatusKind", {"watching", "completed", "watchlist", "planToWatch", "hold", "dropped"}};
// `completed`, `hold` and `dropped`.
bool isClosedTrackerStatus(TrackerStatusKind kind);

struct TrackerStatusEntry {
    struct Changes;

    QString source = QStringLiteral("simkl");
    TrackerStatusKind status = TrackerStatusKind::watching;
    QString title;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> simklId;
    std::optional<std::int64_t> year;
    std::optional<double> progress;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<std::int64_t> watchedEpisodes;
    std::optional<std::int64_t> totalEpisodes;
    std::optional<DateTime> updatedAt;
    std::optional<double> rating;
    bool moviesOnly = false;
    std::optional<QString> key;

    static TrackerStatusEntry fromJson(const Json &json);
    Json toJson() const;
    TrackerStatusEntry copyWith(const Changes &changes) const;

    // The key under which two entries count as the same title.
    QString identityKey() const;
};

// Fields `copyWith` may replace; unset ones keep the current value.
struct TrackerStatusEntry::Changes {
    std::optional<std::int64_t> anilistId;
    std::optional<std::int64_t> episodeNumber;
    std::optional<QString> imdbId;
    std::optional<double> progress;
    std::optional<double> rating;
    std::optional<std::int64_t> seasonNumber;
    std::optional<QString> simklId;
    std::optional<std::int64_t> tmdbId;
    std::optional<std::int64_t> totalEpisodes;
    std::optional<std::int64_t> tvdbId;
    std::optional<DateTime> updatedAt;
    std::optional<std::int64_t> watchedEpisodes;
};

// The ids of a catalogue item looked up in a store.
struct TrackerStatusQuery {
    QString title;
    std::optional<std::int64_t> anilistId;
    std::optional<QString> imdbId;
    std::optional<QString> simklId;
    std::optional<std::int64_t> tmdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> year;
};

// Entries by identity key, in the order each key was first inserted.
class TrackerStatusStore {
public:
    TrackerStatusStore() = default;
    explicit TrackerStatusStore(const std::vector<TrackerStatusEntry> &entries);

    void upsert(const TrackerStatusEntry &entry);
    void upsertAll(const std::vector<TrackerStatusEntry> &entries);

    // The entry held under an identity key.
    const TrackerStatusEntry *operator[](const QString &identityKey) const;
    std::size_t size() const { return m_entries.size(); }

    std::vector<TrackerStatusEntry> toList() const { return m_entries; }
    Json toJson() const;

    // The entry for a catalogue item, probing id keys before title keys.
    const TrackerStatusEntry *lookup(const TrackerStatusQuery &query) const;
    // True when the item's entry is closed (completed, on hold, dropped).
    bool excludesContinueWatching(const TrackerStatusQuery &query) const;

private:
    const TrackerStatusEntry *find(const QString &identityKey) const;

    std::vector<TrackerStatusEntry> m_entries;
    QHash<QString, std::size_t> m_index;
};

// Merges `incoming` into `held`. With `replaceSource`, entries of that source
// in `held` are dropped first.
std::vector<TrackerStatusEntry> mergeTrackerStatuses(const std::vector<TrackerStatusEntry> &held,
                                                     const std::vector<TrackerStatusEntry> &incoming,
                                                     const std::optional<QString> &replaceSource = std::nullopt);

} // namespace kivo
