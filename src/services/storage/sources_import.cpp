/*
 * Merges an imported list of sources into the existing one and counts beforehand what the import
 * would change. For a merge, both public functions run the same planning step, so the preview's
 * numbers rest on the matching that builds the result. The plan is a set of lookup tables without
 * an order; the merge rebuilds the order from the existing list first and then from the places
 * where the incoming sources landed. Replace needs no plan: the incoming list is the result, and
 * its preview matches against the existing list alone.
 */
#include "services/storage/sources_import.h"

#include <QHash>
#include <QSet>

namespace kivo {

namespace {

// The incoming entry wins for every field except id and creation time. Counts and sync times fall
// back to the existing ones where the incoming entry has none: an incoming channelCount of 0 over
// an existing 120 gives 120, an incoming 80 gives 80.
IptvSource adopt(const IptvSource &incoming, const IptvSource &existing) {
    IptvSource out = incoming;
    out.id = existing.id;
    out.createdAt = existing.createdAt;
    if (out.channelCount <= 0)
        out.channelCount = existing.channelCount;
    if (out.vodCount <= 0)
        out.vodCount = existing.vodCount;
    if (!out.lastSyncedAt)
        out.lastSyncedAt = existing.lastSyncedAt;
    if (!out.lastVodSyncedAt)
        out.lastVodSyncedAt = existing.lastVodSyncedAt;
    return out;
}

// The merge's tables: the entry stored under each id, where each incoming
// source landed, and which existing ids an incoming source matched.
struct MergePlan {
    QHash<QString, IptvSource> byId;
    QStringList placeOfIncoming;
    QSet<QString> matchedExisting;
};

MergePlan planMerge(const QList<IptvSource> &existing, const QList<IptvSource> &incoming) {
    MergePlan plan;
    // Keys are added or pointed elsewhere but not removed, so a key that an entry had before an
    // update still leads to its id.
    QHash<QString, QString> idByKey;
    QSet<QString> existingIds;
    // When existing sources share an id, the last one's content is stored; when they share a key,
    // the key leads to the last one's id.
    for (const IptvSource &s : existing) {
        plan.byId.insert(s.id, s);
        existingIds.insert(s.id);
        const QString key = s.dedupeKey();
        if (!key.isEmpty())
            idByKey.insert(key, s.id);
    }
    for (const IptvSource &s : incoming) {
        QString place;
        // The id is tried before the key. The table also holds entries added earlier in this loop,
        // so a second incoming source with the same new id updates the first instead of adding
        // another.
        if (const auto it = plan.byId.constFind(s.id); it != plan.byId.constEnd()) {
            const IptvSource merged = adopt(s, *it);
            plan.byId.insert(s.id, merged);
            const QString key = merged.dedupeKey();
            if (!key.isEmpty())
                idByKey.insert(key, s.id);
            place = s.id;
        } else if (const QString key = s.dedupeKey(); !key.isEmpty() && idByKey.contains(key)) {
            // The entry stays under the id it already has: with "a" stored under key K, an
            // incoming "b" with key K lands in "a".
            place = idByKey.value(key);
            plan.byId.insert(place, adopt(s, plan.byId.value(place)));
        } else {
            plan.byId.insert(s.id, s);
            if (!key.isEmpty())
                idByKey.insert(key, s.id);
            place = s.id;
        }
        plan.placeOfIncoming.append(place);
        // A place can also be an entry appended during this loop, which must not count as a
        // matched existing one.
        if (existingIds.contains(place))
            plan.matchedExisting.insert(place);
    }
    return plan;
}

} // namespace

QList<IptvSource> mergeImportedSources(const QList<IptvSource> &existing, const QList<IptvSource> &incoming,
                                       SourcesImportMode mode) {
    if (mode == SourcesImportMode::replace)
        return incoming;
    const MergePlan plan = planMerge(existing, incoming);
    QList<IptvSource> out;
    QSet<QString> placed;
    for (const IptvSource &s : existing) {
        // Existing sources that repeat an id collapse into one entry at the first position.
        if (placed.contains(s.id))
            continue;
        placed.insert(s.id);
        out.append(plan.byId.value(s.id));
    }
    for (const QString &id : plan.placeOfIncoming) {
        if (placed.contains(id))
            continue;
        placed.insert(id);
        out.append(plan.byId.value(id));
    }
    return out;
}

SourcesImportPreview previewSourcesImport(const QList<IptvSource> &existing,
                                          const QList<IptvSource> &incoming, SourcesImportMode mode) {
    SourcesImportPreview preview;
    preview.mode = mode;
    QSet<QString> existingIds;
    for (const IptvSource &s : existing)
        existingIds.insert(s.id);
    if (mode == SourcesImportMode::merge) {
        const MergePlan plan = planMerge(existing, incoming);
        QSet<QString> appended;
        for (const QString &id : plan.placeOfIncoming) {
            // A set, because several incoming sources can land in one new entry. Existing a and b
            // with incoming a, c and c give added 1, updated 1, kept 1.
            if (!existingIds.contains(id))
                appended.insert(id);
        }
        preview.added = int(appended.size());
        preview.updated = int(plan.matchedExisting.size());
        preview.kept = int(existingIds.size() - plan.matchedExisting.size());
        return preview;
    }
    // Replace keeps the incoming list as it is; count what each incoming
    // source replaces among the existing ones.
    QHash<QString, QString> idByKey;
    for (const IptvSource &s : existing) {
        const QString key = s.dedupeKey();
        if (!key.isEmpty())
            idByKey.insert(key, s.id);
    }
    // Matches are a set of existing ids, while added counts single incoming sources, as replace
    // keeps duplicates. Existing a and b with incoming a, a and c give updated 1, removed 1, added
    // 1.
    QSet<QString> matched;
    for (const IptvSource &s : incoming) {
        if (existingIds.contains(s.id)) {
            matched.insert(s.id);
            continue;
        }
        const QString key = s.dedupeKey();
        if (!key.isEmpty() && idByKey.contains(key))
            matched.insert(idByKey.value(key));
        else
            ++preview.added;
    }
    preview.updated = int(matched.size());
    preview.removed = int(existingIds.size() - matched.size());
    return preview;
}

} // namespace kivo
