/*
 * Turns the live channel rows of a source into an ingest plan: listing rows, variant rows and the
 * fingerprints that tell whether anything changed. Packed rows are first compacted, the guide
 * names are narrowed to those needed, and liveChannelFamiliesOfRows groups the channels.
 * compactRowsFromFamilies then derives listings and variants that refer to channels by row index,
 * so the row vector must stay as it is until they are expanded to packed rows. The IfChanged
 * functions compare the content fingerprint first and skip planning on a match.
 */
#include "services/iptv/live_ingest_plan.h"

#include "compat/kivo_compute.h"
#include "compat/parallel_chunks.h"
#include "compat/ui_yield.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_channel_rows.h"

#include <QCryptographicHash>

namespace kivo {

// Each pair is a family key and the stream id wanted for it: compactRowsFromFamilies looks up by
// the key and compares the value with the members' stream ids.
PreferredStreams preferredStreamsFrom(const QList<QPair<QString, QString>> &choices) {
    PreferredStreams out;
    for (const auto &entry : choices)
        out.insert(entry.first, entry.second);
    return out;
}

// Listing and variant rows share these names; family_key appears in both and ties a variant to its
// listing.
const QString LiveListingColumns::id = QStringLiteral("id");
const QString LiveListingColumns::sourceId = QStringLiteral("source_id");
const QString LiveListingColumns::groupName = QStringLiteral("group_name");
const QString LiveListingColumns::familyKey = QStringLiteral("family_key");
const QString LiveListingColumns::variantCount = QStringLiteral("variant_count");
const QString LiveListingColumns::sortTitle = QStringLiteral("sort_title");
const QString LiveListingColumns::searchTitle = QStringLiteral("search_title");
const QString LiveListingColumns::catchupDays = QStringLiteral("catchup_days");
const QString LiveListingColumns::position = QStringLiteral("position");
const QString LiveListingColumns::channelId = QStringLiteral("channel_id");
const QString LiveListingColumns::rank = QStringLiteral("rank");

namespace {

using C = LiveColumns;
using L = LiveListingColumns;

using T = LiveChannelRow;

// A null text has an empty byte range, so this one test covers null and empty alike.
std::optional<QString> nonEmptyText(const LiveChannelRow &row, LiveChannelRow::Text t) {
    if (row.utf8(t).isEmpty())
        return std::nullopt;
    return row.text(t);
}

QVariant optionalValue(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}

// Has to give the same bytes as addFingerprintLine for the same channel, since a plan's content
// fingerprint may come from either. A line break opens each row and tabs separate the columns,
// which keeps neighbouring values apart.
QByteArray fingerprintLine(const PackedRow &row) {
    QString line;
    line.reserve(256);
    line += QLatin1Char('\n');
    const QStringList &columns = C::all();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            line += QLatin1Char('\t');
        const QString &column = columns[i];
        // The two integers go through integer(), so an absent value counts as 0, and an is_adult
        // of 5 gives the same "1" as the compact row's bool does.
        if (column == C::catchupDays)
            line += QString::number(row.integer(column, 0));
        else if (column == C::isAdult)
            line += row.integer(column, 0) != 0 ? QLatin1Char('1') : QLatin1Char('0');
        else
            line += row.text(column);
    }
    return line.toUtf8();
}

// fingerprintLine of the row's packed form, from its UTF-8 texts.
void addFingerprintLine(QCryptographicHash &hash, const LiveChannelRow &row, QByteArray &line) {
    line.clear();
    line += '\n';
    // Stops at serverItemId because the table puts catchup_days before http_headers_json, while in
    // Text the headers come right after serverItemId. Looping over all thirteen texts would put
    // the number in the wrong place and break the match with fingerprintLine.
    for (int t = 0; t <= T::serverItemId; ++t) {
        if (t)
            line += '\t';
        line += row.utf8(T::Text(t));
    }
    line += '\t';
    line += QByteArray::number(row.catchupDays());
    line += '\t';
    line += row.utf8(T::httpHeadersJson);
    line += '\t';
    line += row.isAdult() ? '1' : '0';
    hash.addData(line);
}

// The listing and variant rows of the families, in compact form.
LiveCompactPlanRows compactRowsFromFamilies(const LiveChannelRows &rows, const LiveChannelFamilies &families,
                                            const PreferredStreams &preferred) {
    // The row a lookup by the id of channel `k` finds.
    const auto rowOfId = [&](qsizetype k) -> const LiveChannelRow & {
        // When channels 3 and 8 share an id, lastOfId gives 8 for both, so either one reads the
        // row of channel 8.
        const qsizetype last = families.lastOfId[static_cast<size_t>(k)];
        return rows[static_cast<size_t>(families.rowOf[static_cast<size_t>(last)])];
    };
    LiveCompactPlanRows plan;
    plan.listings.resize(families.listed.size());
    // The listings are sized beforehand and each step writes its own slot k, so the listing order
    // does not depend on the order in which chunks run.
    forEachChunk(plan.listings.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const qsizetype channel = families.listed[k];
            // familyOfId and countOfId are kept per last channel of an id, so they are read with
            // `last`; `channel` itself may be an earlier duplicate.
            const size_t last = static_cast<size_t>(families.lastOfId[static_cast<size_t>(channel)]);
            const LiveChannelRow &row = rowOfId(channel);
            const qsizetype f = families.familyOfId[last];
            std::optional<QString> familyKey;
            // The channel whose title, group and ids describe the listing: the listed channel
            // itself when it has no family, else the best member, unless a preferred stream picks
            // another.
            const LiveChannelRow *representing = &row;
            qint64 catchupDays = 0;
            if (f >= 0) {
                familyKey = families.familyKeys[static_cast<size_t>(f)];
                const std::vector<qsizetype> &members = families.members[static_cast<size_t>(f)];
                representing = &rowOfId(members.front());
                // Without preferences the lookup is skipped, and constEnd() then reads as no wish
                // for this family.
                const auto wanted = preferred.isEmpty() ? preferred.constEnd() : preferred.constFind(*familyKey);
                if (wanted != preferred.constEnd()) {
                    // Converted once so that members are compared as UTF-8 bytes, without decoding
                    // each stream id. The first match in best-first order wins; if no member has
                    // the stream, the best member stays.
                    const QByteArray wantedUtf8 = wanted->toUtf8();
                    for (qsizetype m : members) {
                        const LiveChannelRow &member = rowOfId(m);
                        if (member.utf8(T::streamId) == wantedUtf8) {
                            representing = &member;
                            break;
                        }
                    }
                }
                // A family offers the longest catch-up of its members: with 0, 7 and 3 days the
                // listing says 7, even when the representing channel has 0.
                catchupDays = representing->catchupDays();
                for (qsizetype m : members)
                    catchupDays = std::max(catchupDays, rowOfId(m).catchupDays());
            } else {
                catchupDays = row.catchupDays();
            }
            // `representing` points into the storage of `rows`, so the pointer difference is its
            // row number, e.g. 8 for &rows[8]. This holds only while it refers to an element of
            // that vector and never to a copy.
            const size_t at = static_cast<size_t>(representing - rows.data());
            // titleBases is indexed by row, not by channel. It is read only for rows that have a
            // title; a null title takes the base of the empty text.
            const QString base = representing->isNull(T::title)
                                     ? ChannelQuality::baseTitle(representing->text(T::title))
                                     : families.titleBases[at];
            const QString title = representing->text(T::title);
            IptvSearchQuery::HayParts parts;
            parts.group = nonEmptyText(*representing, T::groupName);
            parts.streamId = nonEmptyText(*representing, T::streamId);
            parts.channelId = nonEmptyText(*representing, T::channelId);
            parts.epgChannelId = nonEmptyText(*representing, T::epgChannelId);
            // Falls back to the full title when nothing is left of the base, so the listing can
            // still be found by what the title says.
            const QString search = IptvSearchQuery::hay(nonEmptyText(*representing, T::channelName),
                                                        base.isEmpty() ? title : base, parts);
            // Stores the representing channel's row, so a preferred stream also decides the
            // listing's id and group, while slot k keeps the place of the listed channel. The
            // family key is moved only here, after its last use in the lookup above.
            plan.listings[k] = LiveListingRow(at, std::move(familyKey), title.toLower(), search,
                                              families.countOfId[last], catchupDays);
        }
    });
    size_t variants = 0;
    for (const std::vector<qsizetype> &members : families.members)
        variants += members.size();
    plan.variants.resize(variants);
    // `at` runs on across families while the rank restarts: families of two and three members fill
    // slots 0 to 4 with ranks 0, 1, 0, 1, 2. Rank 0 is the best member because members come best
    // first. rowOf is enough without lastOfId, since a variant's packed form reads only the id
    // from the row, and duplicates share it.
    for (size_t f = 0, at = 0; f < families.members.size(); ++f) {
        const std::vector<qsizetype> &members = families.members[f];
        for (size_t i = 0; i < members.size(); ++i)
            plan.variants[at++] = LiveVariantRow{families.familyKeys[f],
                                                 static_cast<size_t>(families.rowOf[static_cast<size_t>(members[i])]),
                                                 qint64(i)};
    }
    return plan;
}

// Expands the compact plan while `rows` is still at hand, as its entries hold row numbers in place
// of the channels' ids and groups. The index fingerprint is left to the caller, which knows the
// guide names used.
LivePlanRows planRowsFromFamilies(const LiveChannelRows &rows, const LiveChannelFamilies &families,
                                  const PreferredStreams &preferred, const QString &sourceId) {
    const LiveCompactPlanRows compact = compactRowsFromFamilies(rows, families, preferred);
    LivePlanRows plan;
    plan.listingRows.resize(compact.listings.size());
    forEachChunk(plan.listingRows.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
            plan.listingRows[k] = compact.listings[k].toPacked(rows, sourceId);
    });
    plan.variantRows.resize(compact.variants.size());
    forEachChunk(plan.variantRows.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
            plan.variantRows[k] = compact.variants[k].toPacked(rows);
    });
    return plan;
}

// The guide names of the rows' guide ids; small name tables are kept whole.
template <class Rows, class Column>
GuideDisplayNames scopedNames(const Rows &rows, const GuideDisplayNames &names, const Column &epgChannelId) {
    if (names.isEmpty() || rows.empty())
        return {};
    // Up to 512 names the table is returned whole, including names no row asks for, which saves
    // the pass over the rows.
    if (names.size() <= 512)
        return names;
    GuideDisplayNames scoped;
    for (const auto &row : rows) {
        // Guide ids are trimmed before the lookup, so " ch1 " finds the name of "ch1". An empty
        // id, or one already taken over, needs no lookup.
        const QString epg = row.text(epgChannelId).trimmed();
        if (epg.isEmpty() || scoped.contains(epg))
            continue;
        const auto it = names.constFind(epg);
        if (it != names.constEnd())
            scoped.insert(epg, *it);
    }
    return scoped;
}

// Made of the row count, the first id, the last id and the name count: rows a, b, c with two names
// give "3|a|c|2". Rows in between count only through their number; their fields are covered by the
// content fingerprint.
template <class Rows, class Column>
QString indexFingerprint(const Rows &rows, const GuideDisplayNames &names, const Column &id) {
    if (rows.empty())
        return QStringLiteral("0");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(rows.size())
        .arg(rows.front().text(id), rows.back().text(id))
        .arg(names.size());
}

} // namespace

GuideDisplayNames scopedEpgDisplayNamesForPacked(const PackedRows &rows, const GuideDisplayNames &names) {
    return scopedNames(rows, names, C::epgChannelId);
}

QString liveIndexFingerprint(const PackedRows &rows, const GuideDisplayNames &names) {
    return indexFingerprint(rows, names, C::id);
}

// The row count goes into the digest before the rows. "0" for no rows cannot equal the digest of a
// real set, as SHA-1 in hex has 40 digits.
QString liveContentFingerprint(const PackedRows &rows) {
    if (rows.empty())
        return QStringLiteral("0");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(static_cast<qint64>(rows.size())));
    for (const PackedRow &row : rows)
        hash.addData(fingerprintLine(row));
    return QString::fromLatin1(hash.result().toHex());
}

GuideDisplayNames scopedEpgDisplayNamesForRows(const LiveChannelRows &rows, const GuideDisplayNames &names) {
    return scopedNames(rows, names, T::epgChannelId);
}

QString liveIndexFingerprintOfRows(const LiveChannelRows &rows, const GuideDisplayNames &names) {
    return indexFingerprint(rows, names, T::id);
}

// Follows the steps of liveContentFingerprint over compact rows: the same count first, then one
// line per row. A change to either has to be made in both, or unchanged channels would look
// changed.
QString liveRowsContentFingerprint(const LiveChannelRows &rows) {
    if (rows.empty())
        return QStringLiteral("0");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(static_cast<qint64>(rows.size())));
    QByteArray line;
    line.reserve(512);
    for (const LiveChannelRow &row : rows)
        addFingerprintLine(hash, row, line);
    return QString::fromLatin1(hash.result().toHex());
}

// `rows` is held by reference across suspensions, so the caller must keep the vector alive and
// unchanged until the task is done.
QCoro::Task<QString> liveContentFingerprintAsync(const PackedRows &rows) {
    if (static_cast<qsizetype>(rows.size()) < kLivePlanWorkerRows)
        co_return liveContentFingerprint(rows);
    // The digest lives in the coroutine frame, so pausing between rows does not affect it and the
    // result equals that of the synchronous function.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(static_cast<qint64>(rows.size())));
    Stopwatch slice;
    const QString label = QStringLiteral("live-fingerprint");
    for (qsizetype i = 0; i < static_cast<qsizetype>(rows.size()); ++i) {
        hash.addData(fingerprintLine(rows[static_cast<size_t>(i)]));
        if (uiSliceCheckDue(i, 127))
            co_await yieldUiIfDue(slice, label);
    }
    co_return QString::fromLatin1(hash.result().toHex());
}

// Renames eight table columns to the keys the index builder reads, e.g. group_name to "group" and
// epg_channel_id to "epgChannelId". The values are passed on without converting them.
PackedRow indexRowFromPacked(const PackedRow &row) {
    static const QString kId = QStringLiteral("id"), kTitle = QStringLiteral("title"),
                         kGroup = QStringLiteral("group"), kSource = QStringLiteral("sourceId"),
                         kStream = QStringLiteral("streamId"), kEpg = QStringLiteral("epgChannelId"),
                         kName = QStringLiteral("channelName"), kCatchup = QStringLiteral("catchupDays");
    PackedRow out;
    out.reserve(8);
    out.insertNew(kId, row.value(C::id));
    out.insertNew(kTitle, row.value(C::title));
    out.insertNew(kGroup, row.value(C::groupName));
    out.insertNew(kSource, row.value(C::sourceId));
    out.insertNew(kStream, row.value(C::streamId));
    out.insertNew(kEpg, row.value(C::epgChannelId));
    out.insertNew(kName, row.value(C::channelName));
    out.insertNew(kCatchup, row.value(C::catchupDays));
    return out;
}

LivePlanRows buildLivePlanRowsFromRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames,
                                       const PreferredStreams &preferred, const QString &sourceId) {
    // One narrowed table serves both the grouping and the fingerprint, so the fingerprint counts
    // its names: of 2000 guide names with 300 in use, the last part is 300.
    const GuideDisplayNames scoped = scopedEpgDisplayNamesForRows(rows, epgNames);
    LivePlanRows plan =
        planRowsFromFamilies(rows, liveChannelFamiliesOfRows(rows, scoped), preferred, sourceId);
    plan.indexFingerprint = liveIndexFingerprintOfRows(rows, scoped);
    return plan;
}

// The plan refers to channels by their place in `rows`, so the caller has to keep that vector, in
// the same order, for as long as ids and groups are read from the plan.
LiveCompactPlanRows buildCompactLivePlanRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames,
                                             const PreferredStreams &preferred) {
    const GuideDisplayNames scoped = scopedEpgDisplayNamesForRows(rows, epgNames);
    LiveCompactPlanRows plan = compactRowsFromFamilies(rows, liveChannelFamiliesOfRows(rows, scoped), preferred);
    plan.indexFingerprint = liveIndexFingerprintOfRows(rows, scoped);
    return plan;
}

LiveListingRow::LiveListingRow(size_t channelRow, std::optional<QString> familyKey, QStringView sortTitle,
                               QStringView searchTitle, qint64 variantCount, qint64 catchupDays)
    : m_familyKey(std::move(familyKey)), m_variantCount(variantCount), m_catchupDays(catchupDays),
      m_channelRow(channelRow) {
    m_titles = sortTitle.toUtf8();
    // Taken between the two appends, as the sort title's length in bytes is where the search title
    // begins: "news" followed by "news one" gives 4.
    m_sortEnd = m_titles.size();
    m_titles += searchTitle.toUtf8();
}

// The view points into the row's own buffer and is valid only while `rows` is neither changed nor
// destroyed. A null and an empty group both give none.
std::optional<QByteArrayView> LiveListingRow::group(const LiveChannelRows &rows) const {
    const QByteArrayView group = rows[m_channelRow].utf8(T::groupName);
    return group.isEmpty() ? std::nullopt : std::optional<QByteArrayView>(group);
}

// The source id is the one passed in for the whole plan; the row's own source_id is not consulted.
PackedRow LiveListingRow::toPacked(const LiveChannelRows &rows, const QString &sourceId) const {
    const std::optional<QByteArrayView> groupName = group(rows);
    PackedRow out;
    out.reserve(8);
    out.insertNew(L::id, QString::fromUtf8(id(rows)));
    out.insertNew(L::sourceId, sourceId);
    out.insertNew(L::groupName, groupName ? QVariant(QString::fromUtf8(*groupName)) : QVariant());
    out.insertNew(L::familyKey, optionalValue(m_familyKey));
    out.insertNew(L::variantCount, m_variantCount);
    out.insertNew(L::sortTitle, QString::fromUtf8(sortTitle()));
    out.insertNew(L::searchTitle, QString::fromUtf8(searchTitle()));
    out.insertNew(L::catchupDays, m_catchupDays);
    return out;
}

PackedRow LiveVariantRow::toPacked(const LiveChannelRows &rows) const {
    PackedRow out;
    out.reserve(3);
    out.insertNew(L::familyKey, familyKey);
    out.insertNew(L::channelId, rows[channelRow].text(T::id));
    out.insertNew(L::rank, rank);
    return out;
}

// The compact rows are a temporary that lasts until the call returns, which is enough because the
// packed plan rows keep their own texts.
LivePlanRows buildLivePlanRows(const PackedRows &rows, const GuideDisplayNames &epgNames,
                               const PreferredStreams &preferred, const QString &sourceId) {
    return buildLivePlanRowsFromRows(liveChannelRowsOf(rows), epgNames, preferred, sourceId);
}

LiveIngestPlan buildLiveIngestPlanFromRows(LiveChannelRows rows, const GuideDisplayNames &epgNames,
                                           const PreferredStreams &preferred, const QString &sourceId,
                                           QString knownFingerprint) {
    LivePlanRows planned = buildLivePlanRowsFromRows(rows, epgNames, preferred, sourceId);
    LiveIngestPlan plan;
    // An empty `knownFingerprint` means not known and has it computed here. One that is given is
    // used unchecked, so it must belong to exactly these rows.
    plan.contentFingerprint =
        knownFingerprint.isEmpty() ? liveRowsContentFingerprint(rows) : std::move(knownFingerprint);
    plan.indexFingerprint = std::move(planned.indexFingerprint);
    plan.listingRows = std::move(planned.listingRows);
    plan.variantRows = std::move(planned.variantRows);
    // Moved last, because the planning and the fingerprint above both still read `rows`.
    plan.channelRows = std::move(rows);
    return plan;
}

LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId,
                                   QString knownFingerprint) {
    LiveChannelRows compact = liveChannelRowsOf(rows);
    // Swapping with an empty vector frees the packed rows before planning starts, so both forms
    // are not held throughout. clear() would release the elements but keep the vector's capacity.
    PackedRows().swap(rows);
    return buildLiveIngestPlanFromRows(std::move(compact), epgNames, preferred, sourceId,
                                       std::move(knownFingerprint));
}

LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId) {
    return buildLiveIngestPlan(std::move(rows), epgNames, preferred, sourceId, QString());
}

std::optional<LiveIngestPlan> buildLiveIngestPlanIfChanged(PackedRows rows, const GuideDisplayNames &epgNames,
                                                           const PreferredStreams &preferred,
                                                           const QString &sourceId,
                                                           const std::optional<QString> &storedFingerprint) {
    // Computed before the rows are moved on, then passed along so that it is not computed a second
    // time. Without a stored fingerprint the plan is built in any case.
    QString fingerprint = liveContentFingerprint(rows);
    if (storedFingerprint && *storedFingerprint == fingerprint)
        return std::nullopt;
    return buildLiveIngestPlan(std::move(rows), epgNames, preferred, sourceId, std::move(fingerprint));
}

QCoro::Task<LiveIngestPlan> buildLiveIngestPlanInIsolate(PackedRows rows, GuideDisplayNames epgNames,
                                                         PreferredStreams preferred, QString sourceId) {
    // Passing no stored fingerprint turns the unchanged check off, so this path always plans or,
    // for no rows, returns the empty plan.
    QCoro::Task<std::optional<LiveIngestPlan>> building = buildLiveIngestPlanInIsolateIfChanged(
        std::move(rows), std::move(epgNames), std::move(preferred), std::move(sourceId), std::nullopt);
    std::optional<LiveIngestPlan> plan = co_await building;
    co_return plan ? std::move(*plan) : LiveIngestPlan{};
}

QCoro::Task<std::optional<LiveIngestPlan>>
buildLiveIngestPlanInIsolateIfChanged(PackedRows rows, GuideDisplayNames epgNames, PreferredStreams preferred,
                                      QString sourceId, std::optional<QString> storedFingerprint) {
    // No rows have the fingerprint "0", so a stored "0" means the source was empty before and
    // nothing changed. Any other stored value, or none, gives an empty plan and not nullopt, which
    // lets the caller tell emptied from unchanged.
    if (rows.empty()) {
        if (storedFingerprint && *storedFingerprint == liveContentFingerprint(rows))
            co_return std::nullopt;
        co_return LiveIngestPlan{};
    }
    if (static_cast<qsizetype>(rows.size()) < kLivePlanWorkerRows) {
        // Capturing by reference works because the parameters live in this coroutine's frame and
        // the task is awaited before it ends. The rows are moved out inside, so the lambda can be
        // run only once.
        auto build = [&]() -> QCoro::Task<std::optional<LiveIngestPlan>> {
            co_return buildLiveIngestPlanIfChanged(std::move(rows), epgNames, preferred, sourceId,
                                                   storedFingerprint);
        };
        QCoro::Task<std::optional<LiveIngestPlan>> here =
            UiStallWatchdog::span(QStringLiteral("live-ingest"), build);
        co_return co_await here;
    }
    // The rows move to the worker and come back inside the plan.
    auto job = [rows = std::move(rows), epgNames = std::move(epgNames), preferred = std::move(preferred),
                sourceId = std::move(sourceId), storedFingerprint = std::move(storedFingerprint)]() mutable {
        // The job owns everything it reads, so nothing here is shared with the waiting coroutine.
        // Moving the captured rows out needs the lambda to be mutable and leaves it good for a
        // single run.
        return buildLiveIngestPlanIfChanged(std::move(rows), epgNames, preferred, sourceId,
                                            storedFingerprint);
    };
    QCoro::Task<std::optional<LiveIngestPlan>> computing =
        kivoCompute(std::move(job), QStringLiteral("live-ingest"));
    co_return co_await computing;
}

} // namespace kivo
