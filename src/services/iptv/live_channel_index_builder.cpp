/*
 * Groups live channels into families of variants, each listed once through its best member, while
 * channels without a family key are listed alone. Channels come in as media items, packed rows or
 * live channel rows; in each case title bases and keys are computed in parallel chunks first,
 * because the grouping reads them. The first two forms end in the same index of id strings, the
 * third in positions that refer back to the caller's rows. Guide display names feed both the keys
 * and the fingerprint, which is computed separately and only carried along by the index.
 */
#include "services/iptv/live_channel_index_builder.h"

#include "compat/kivo_compute.h"
#include "compat/parallel_chunks.h"
#include "core/stable_hash.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/channel_quality.h"

#include <QSet>
#include <algorithm>

namespace kivo {

namespace {

// The guide's display name for a channel's guide id, when it has one.
std::optional<QString> officialName(const std::optional<QString> &epgChannelId,
                                    const GuideDisplayNames &names) {
    if (!epgChannelId || names.isEmpty())
        return std::nullopt;
    // Only the id is trimmed, the table's keys are matched as they stand. A blank id and a blank
    // name both count as no name.
    const QString epg = epgChannelId->trimmed();
    if (epg.isEmpty())
        return std::nullopt;
    const auto it = names.constFind(epg);
    if (it == names.constEnd())
        return std::nullopt;
    const QString name = it->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> presentText(const PackedRow &row, QStringView key) {
    // Keeps a null column apart from an empty text, a difference the fingerprint also counts.
    if (row.isNull(key))
        return std::nullopt;
    return row.text(key);
}

void addOptional(Fnv1a64 &h, const std::optional<QString> &text) {
    // The leading byte tells a missing text from an empty one, which would otherwise add the same
    // bytes.
    h.addByte(text ? 1 : 0);
    if (text)
        h.add(QStringView(*text));
    h.addSeparator();
}

} // namespace

QString liveChannelsIndexFingerprint(const std::vector<MediaItem> &channels, const GuideDisplayNames &epgNames) {
    // Without bars, this can't equal the fingerprint of a filled list, whatever the guide names
    // hold.
    if (channels.empty())
        return QStringLiteral("0");
    Fnv1a64 h;
    // Channels are hashed in sequence, so the same channels in another order give another input to
    // the hash.
    for (const MediaItem &item : channels) {
        h.add(QStringView(item.id));
        h.addSeparator();
        h.add(QStringView(item.title));
        h.addSeparator();
        addOptional(h, item.group);
        addOptional(h, item.sourceId);
        addOptional(h, item.streamId);
        addOptional(h, item.epgChannelId);
        addOptional(h, item.channelName);
        h.addUInt64(std::uint64_t(std::int64_t(item.catchupDays)));
        // Hashes the name the guide gives this channel, not the whole table: renaming an entry no
        // channel uses leaves the hash alone, though adding one changes the count in the text
        // below.
        addOptional(h, officialName(item.epgChannelId, epgNames));
    }
    // Two channels and five guide names give `2|5|` followed by the hash as 16 hex digits, padded
    // with zeros.
    return QStringLiteral("%1|%2|%3")
        .arg(channels.size())
        .arg(epgNames.size())
        .arg(h.value, 16, 16, QLatin1Char('0'));
}

MediaItem liveItemFromIndexRow(const PackedRow &row) {
    MediaItem item;
    item.kind = MediaKind::live;
    item.id = row.text(u"id");
    // Only a null title falls back to the id; an empty one stays empty.
    item.title = row.isNull(u"title") ? item.id : row.text(u"title");
    item.group = presentText(row, u"group");
    item.sourceId = presentText(row, u"sourceId");
    item.streamId = presentText(row, u"streamId");
    item.epgChannelId = presentText(row, u"epgChannelId");
    item.channelName = presentText(row, u"channelName");
    item.catchupDays = row.integer(u"catchupDays", 0);
    return item;
}

namespace {

// The fields of a channel the index reads.
struct IndexChannel {
    QString id;
    QString title;
    // Empty until withKeys fills it.
    QString titleBase;
    std::optional<QString> group;
    std::optional<QString> sourceId;
    std::optional<QString> epgChannelId;
    std::optional<QString> channelName;
    // ChannelQuality::preferenceKey, set by withKeys.
    std::optional<QString> key;
};

// The title rules' tables, built once before the workers share them.
void warmTitleRules() {
    ChannelQuality::preferenceKeyOf(QStringLiteral("warm"), ChannelQuality::baseTitle(QStringLiteral("warm")),
                                    std::nullopt, std::nullopt, QStringLiteral("warm"));
}

// Sets every channel's title base and family key; the title rules are the
// costly part, so this runs on every core.
void withKeys(std::vector<IndexChannel> &items, const GuideDisplayNames &epgNames) {
    warmTitleRules();
    // The workers need no lock: each writes only the elements of its own range, the vector keeps
    // its size and the guide names are only read.
    forEachChunk(items.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            IndexChannel &item = items[i];
            // Must come before the key, which is made from this base.
            item.titleBase = ChannelQuality::baseTitle(item.title);
            item.key =
                ChannelQuality::preferenceKeyOf(item.sourceId, item.titleBase, item.channelName,
                                                item.epgChannelId, officialName(item.epgChannelId, epgNames));
        }
    });
}

// `items` with withKeys applied.
LiveChannelIndex buildIndex(const std::vector<IndexChannel> &items, const QString &fingerprint) {
    // Listing order: lone channels and families by first appearance.
    struct Slot {
        bool family;
        qsizetype at; // index into items (lone) or families
    };
    std::vector<Slot> order;
    std::vector<QString> familyKeys;
    std::vector<std::vector<qsizetype>> members;
    QHash<QString, qsizetype> familyAt;
    QSet<QString> loneIds;
    LiveChannelIndex index;
    // Taken as given and not checked against `items`.
    index.fingerprint = fingerprint;

    for (qsizetype i = 0; i < static_cast<qsizetype>(items.size()); ++i) {
        const IndexChannel &item = items[static_cast<size_t>(i)];
        const std::optional<QString> &key = item.key;
        if (!key) {
            // Only lone channels are checked for a repeated id. A family keeps repeats among its
            // members, and they count towards its size.
            if (loneIds.contains(item.id))
                continue;
            loneIds.insert(item.id);
            order.push_back({false, i});
            continue;
        }
        auto it = familyAt.constFind(*key);
        qsizetype f;
        if (it == familyAt.constEnd()) {
            f = static_cast<qsizetype>(familyKeys.size());
            familyAt.insert(*key, f);
            familyKeys.push_back(*key);
            members.emplace_back();
            // A family takes its place at its first member, and later members only join it. Keys
            // A, none, A, B give the slots family 0, lone channel 1, family 1.
            order.push_back({true, f});
        } else {
            f = *it;
        }
        members[static_cast<size_t>(f)].push_back(i);
        // An id found in two families ends up mapped to the later one, since insert replaces.
        index.familyByChannelId.insert(item.id, *key);
    }

    // Family order, best first (ChannelQuality::compareVariants); ties keep input order.
    struct Ranked {
        qsizetype at;
        int rank;
        QString lowerTitle;
    };
    std::vector<QStringList> sortedIds(familyKeys.size());
    std::vector<Ranked> ranked;
    for (size_t f = 0; f < familyKeys.size(); ++f) {
        const std::vector<qsizetype> &familyMembers = members[f];
        QStringList ids;
        ids.reserve(static_cast<qsizetype>(familyMembers.size()));
        if (familyMembers.size() == 1) {
            ids.append(items[static_cast<size_t>(familyMembers.front())].id);
        } else {
            ranked.clear();
            for (qsizetype m : familyMembers) {
                const QString &title = items[static_cast<size_t>(m)].title;
                // Rank and lower-case title are worked out once per member, so the comparisons
                // below don't run the title rules again.
                ranked.push_back({m, ChannelQuality::rankForTitle(title), title.toLower()});
            }
            // The higher rank comes first, then the lower-cased title. Ranks 3, 5, 5 with titles
            // a, c, b give the order b, c, a.
            std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
                if (a.rank != b.rank)
                    return a.rank > b.rank;
                return a.lowerTitle.compare(b.lowerTitle, Qt::CaseSensitive) < 0;
            });
            for (const Ranked &r : ranked)
                ids.append(items[static_cast<size_t>(r.at)].id);
        }
        index.variantIdsByFamily.insert(familyKeys[f], ids);
        sortedIds[f] = ids;
    }

    // QHash has no order of its own, so the groups' first appearance is recorded beside it for the
    // copy at the end.
    std::vector<QString> groupOrder;
    QHash<QString, QStringList> idsByGroup;
    auto list = [&](const IndexChannel &item, qint64 count) {
        // Only listed channels get here; a family's other variants are reached through
        // variantIdsByFamily.
        index.allIds.append(item.id);
        index.variantCountById.insert(item.id, count);
        if (item.group) {
            // ` News ` and `News` share one list. A channel with a blank group is in allIds but in
            // no group list.
            const QString group = item.group->trimmed();
            if (!group.isEmpty()) {
                auto it = idsByGroup.find(group);
                if (it == idsByGroup.end()) {
                    groupOrder.push_back(group);
                    it = idsByGroup.insert(group, {});
                }
                it->append(item.id);
            }
        }
    };
    for (const Slot &slot : order) {
        if (!slot.family) {
            list(items[static_cast<size_t>(slot.at)], 1);
            continue;
        }
        const QStringList &ids = sortedIds[static_cast<size_t>(slot.at)];
        if (ids.isEmpty())
            continue;
        const std::vector<qsizetype> &familyMembers = members[static_cast<size_t>(slot.at)];
        // The sorted list holds ids only, so the best id is traced back to an item. Where that id
        // repeats, the first member carrying it decides the group.
        qsizetype representative = familyMembers.front();
        for (qsizetype m : familyMembers) {
            if (items[static_cast<size_t>(m)].id == ids.front()) {
                representative = m;
                break;
            }
        }
        list(items[static_cast<size_t>(representative)], ids.size());
    }
    for (const QString &group : groupOrder)
        index.idsByGroup.insert(group, idsByGroup.value(group));
    return index;
}

} // namespace

LiveChannelIndex buildLiveChannelIndex(const std::vector<MediaItem> &items, const GuideDisplayNames &epgNames,
                                       const QString &fingerprint) {
    std::vector<IndexChannel> channels;
    channels.reserve(items.size());
    // An item with an empty id is kept here, while the packed rows below are skipped in that case.
    for (const MediaItem &item : items)
        channels.push_back({item.id,
                            item.title,
                            QString(),
                            item.group,
                            item.sourceId,
                            item.epgChannelId,
                            item.channelName,
                            {}});
    // Has to run before buildIndex: with the keys unset, every channel would be listed alone.
    withKeys(channels, epgNames);
    return buildIndex(channels, fingerprint);
}

LiveChannelIndex buildLiveChannelIndexFromIsolatePayload(const LiveIndexPayload &payload) {
    std::vector<IndexChannel> channels;
    channels.reserve(payload.channels.size());
    for (const PackedRow &row : payload.channels) {
        const QString id = row.text(u"id");
        if (id.isEmpty())
            continue;
        // Same fallback as liveItemFromIndexRow, so a row gets the same title by either path.
        const QString title = row.isNull(u"title") ? id : row.text(u"title");
        channels.push_back({id,
                            title,
                            QString(),
                            presentText(row, u"group"),
                            presentText(row, u"sourceId"),
                            presentText(row, u"epgChannelId"),
                            presentText(row, u"channelName"),
                            {}});
    }
    withKeys(channels, payload.epgNames);
    return buildIndex(channels, payload.fingerprint);
}

LiveChannelFamilies liveChannelFamiliesOfRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames) {
    using T = LiveChannelRow;
    // Channels are numbered over the rows that have an id: ids x, empty, y give rowOf 0, 2, so
    // channel 1 is row 2. Members and listed channels use these numbers, not row numbers.
    LiveChannelFamilies out;
    out.rowOf.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].utf8(T::id).isEmpty())
            out.rowOf.push_back(static_cast<qsizetype>(i));
    const size_t n = out.rowOf.size();
    // Ids and titles are read from the rows when needed; only each
    // channel's key and title base are held, so a large playlist's channels
    // are not copied whole while the keys are made.
    const auto rowOfChannel = [&](size_t k) -> const LiveChannelRow & {
        return rows[static_cast<size_t>(out.rowOf[k])];
    };
    const auto idOf = [&](size_t k) { return rowOfChannel(k).utf8(T::id); };
    const auto titleOf = [&](size_t k) {
        const LiveChannelRow &row = rowOfChannel(k);
        return row.text(row.isNull(T::title) ? T::id : T::title);
    };
    // Indexed by row, unlike the per-channel vectors; a row without an id keeps an empty base.
    out.titleBases.assign(rows.size(), QString());
    std::vector<std::optional<QString>> keys(n);
    warmTitleRules();
    // The title rules are the costly part: every core takes a share.
    forEachChunk(n, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const LiveChannelRow &row = rowOfChannel(k);
            // rowOf has no repeats, so no two channels write the same base and the shares need no
            // lock.
            QString &base = out.titleBases[static_cast<size_t>(out.rowOf[k])];
            base = ChannelQuality::baseTitle(titleOf(k));
            const std::optional<QString> epgChannelId = row.optionalText(T::epgChannelId);
            keys[k] = ChannelQuality::preferenceKeyOf(row.optionalText(T::sourceId), base,
                                                      row.optionalText(T::channelName), epgChannelId,
                                                      officialName(epgChannelId, epgNames));
        }
    });

    // The last channel of each id.
    out.lastOfId.resize(n);
    {
        // The keys are views that don't own their bytes, so the row data must stay put while this
        // table is in use.
        QHash<QByteArrayView, qsizetype> lastAt;
        lastAt.reserve(static_cast<qsizetype>(n));
        for (size_t k = 0; k < n; ++k)
            lastAt.insert(idOf(k), static_cast<qsizetype>(k));
        // As many ids as channels means no id repeats and each channel is its own last one.
        // Otherwise ids a, b, a give 2, 1, 2.
        if (static_cast<size_t>(lastAt.size()) == n) {
            for (size_t k = 0; k < n; ++k)
                out.lastOfId[k] = static_cast<qsizetype>(k);
        } else {
            for (size_t k = 0; k < n; ++k)
                out.lastOfId[k] = lastAt.value(idOf(k));
        }
    }

    // Families and lone channels by first appearance, as buildIndex.
    struct Slot {
        bool family;
        qsizetype at; // channel (lone) or family
    };
    std::vector<Slot> order;
    order.reserve(n);
    std::vector<char> loneSeen(n, 0);
    // Family and count of an id are stored at its last channel only. Earlier repeats keep -1 and
    // 0, so a reader has to go through lastOfId first.
    out.familyOfId.assign(n, -1);
    out.countOfId.assign(n, 0);
    QHash<QString, qsizetype> familyAt;
    familyAt.reserve(static_cast<qsizetype>(n));
    for (size_t k = 0; k < n; ++k) {
        const std::optional<QString> &key = keys[k];
        const size_t last = static_cast<size_t>(out.lastOfId[k]);
        if (!key) {
            // The flag sits at the id's last channel, yet its first lone channel is the one
            // listed: for a, a the slot holds channel 0 while flag 1 is set.
            if (loneSeen[last])
                continue;
            loneSeen[last] = 1;
            order.push_back({false, static_cast<qsizetype>(k)});
            continue;
        }
        auto it = familyAt.constFind(*key);
        qsizetype f;
        if (it == familyAt.constEnd()) {
            f = static_cast<qsizetype>(out.familyKeys.size());
            familyAt.insert(*key, f);
            out.familyKeys.push_back(*key);
            out.members.emplace_back();
            order.push_back({true, f});
        } else {
            f = *it;
        }
        out.members[static_cast<size_t>(f)].push_back(static_cast<qsizetype>(k));
        // As in buildIndex, the later family wins when an id occurs in two.
        out.familyOfId[last] = f;
    }
    // The families hold one key each.
    QHash<QString, qsizetype>().swap(familyAt);
    // Swapping with an empty vector gives the memory back before the ranking starts, where clear()
    // would keep the capacity.
    std::vector<std::optional<QString>>().swap(keys);

    // Members best first (ChannelQuality::compareVariants); ties keep
    // channel order. The title rules are costly: every core takes a share.
    std::vector<std::vector<qsizetype>> inOrder(out.members.size());
    forEachChunk(out.members.size(), [&](size_t begin, size_t end) {
        struct Ranked {
            qsizetype at;
            int rank;
            QString lowerTitle;
        };
        // One buffer per share, reused from family to family, so the workers don't touch each
        // other's.
        std::vector<Ranked> ranked;
        for (size_t f = begin; f < end; ++f) {
            std::vector<qsizetype> &familyMembers = out.members[f];
            if (familyMembers.size() < 2)
                continue;
            // Saves channel order before the ranked order overwrites the members; the listing
            // below needs both.
            inOrder[f] = familyMembers;
            ranked.clear();
            for (qsizetype m : familyMembers) {
                const QString title = titleOf(static_cast<size_t>(m));
                ranked.push_back({m, ChannelQuality::rankForTitle(title), title.toLower()});
            }
            std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
                if (a.rank != b.rank)
                    return a.rank > b.rank;
                return a.lowerTitle.compare(b.lowerTitle, Qt::CaseSensitive) < 0;
            });
            for (size_t r = 0; r < ranked.size(); ++r)
                familyMembers[r] = ranked[r].at;
        }
    }, 2048);

    out.listed.reserve(order.size());
    const auto list = [&](qsizetype k, qint64 count) {
        out.listed.push_back(k);
        // When an id is listed twice, say alone and through a family, the later count stays.
        out.countOfId[static_cast<size_t>(out.lastOfId[static_cast<size_t>(k)])] = count;
    };
    for (const Slot &slot : order) {
        if (!slot.family) {
            list(slot.at, 1);
            continue;
        }
        const size_t f = static_cast<size_t>(slot.at);
        const std::vector<qsizetype> &best = out.members[f];
        // Must be handled before inOrder is read, which is left empty for a family of one.
        if (best.size() < 2) {
            list(best.front(), 1);
            continue;
        }
        // The first member, in channel order, with the id of the best.
        const QByteArrayView bestId = idOf(static_cast<size_t>(best.front()));
        // With channels 4, 7, 9 of ids x, y, y ranked 9, 7, 4, the best id is y and channel 7 is
        // listed, not 9. This matches the choice buildIndex makes.
        qsizetype representative = inOrder[f].front();
        for (qsizetype m : inOrder[f]) {
            if (idOf(static_cast<size_t>(m)) == bestId) {
                representative = m;
                break;
            }
        }
        list(representative, static_cast<qint64>(best.size()));
    }
    return out;
}

QCoro::Task<LiveChannelIndex> buildLiveChannelIndexInIsolate(GuideDisplayNames epgNames, QString fingerprint,
                                                             PackedRows rows) {
    // Answered without starting a worker, but still with the given fingerprint, so the result can
    // be told apart like a full one.
    if (rows.empty()) {
        LiveChannelIndex empty;
        empty.fingerprint = fingerprint;
        co_return empty;
    }
    // The job owns all it reads, so the worker doesn't depend on the caller's data while this
    // coroutine is suspended.
    LiveIndexPayload payload{std::move(fingerprint), std::move(epgNames), std::move(rows)};
    // The rows move to the worker; only the index comes back.
    auto job = [payload = std::move(payload)]() { return buildLiveChannelIndexFromIsolatePayload(payload); };
    QCoro::Task<LiveChannelIndex> computing = kivoCompute(std::move(job), QStringLiteral("live-index"));
    co_return co_await computing;
}

} // namespace kivo
