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

PreferredStreams preferredStreamsFrom(const QList<QPair<QString, QString>> &choices) {
    PreferredStreams out;
    for (const auto &entry : choices)
        out.insert(entry.first, entry.second);
    return out;
}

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

std::optional<QString> nonEmptyText(const PackedRow &row, QStringView key) {
    const QString text = row.text(key);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QVariant optionalValue(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}

QByteArray fingerprintLine(const PackedRow &row) {
    QString line;
    line.reserve(256);
    line += QLatin1Char('\n');
    const QStringList &columns = C::all();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            line += QLatin1Char('\t');
        const QString &column = columns[i];
        if (column == C::catchupDays)
            line += QString::number(row.integer(column, 0));
        else if (column == C::isAdult)
            line += row.integer(column, 0) != 0 ? QLatin1Char('1') : QLatin1Char('0');
        else
            line += row.text(column);
    }
    return line.toUtf8();
}

struct PlanInputs {
    const QHash<QString, const PackedRow *> &rowsById;
    const LiveChannelIndex &index;
    const PreferredStreams &preferred;
};

const PackedRow &resolvePreferredPacked(const PlanInputs &in, const PackedRow &row,
                                        const std::optional<QString> &familyKey) {
    if (!familyKey)
        return row;
    const QStringList *memberIds = in.index.variantIdsByFamily.find(*familyKey);
    if (!memberIds || memberIds->isEmpty())
        return row;
    const auto preferred = in.preferred.constFind(*familyKey);
    if (preferred != in.preferred.constEnd()) {
        for (const QString &id : *memberIds) {
            const PackedRow *member = in.rowsById.value(id);
            if (member && member->text(C::streamId) == *preferred)
                return *member;
        }
    }
    const PackedRow *first = in.rowsById.value(memberIds->front());
    return first ? *first : row;
}

qint64 familyCatchupDaysPacked(const PlanInputs &in, const PackedRow &representing,
                               const std::optional<QString> &familyKey) {
    const qint64 own = representing.integer(C::catchupDays, 0);
    if (!familyKey)
        return own;
    const QStringList *memberIds = in.index.variantIdsByFamily.find(*familyKey);
    if (!memberIds || memberIds->isEmpty())
        return own;
    qint64 best = own;
    for (const QString &id : *memberIds) {
        const PackedRow *member = in.rowsById.value(id);
        best = std::max(best, member ? member->integer(C::catchupDays, 0) : 0);
    }
    return best;
}

PackedRow listingRow(qint64 familyCatchupDays, const std::optional<QString> &familyKey,
                     const std::optional<QString> &group, const PackedRow &row, const QString &titleBase,
                     const QString &sourceId, qint64 variantCount) {
    const QString title = row.text(C::title);
    IptvSearchQuery::HayParts parts;
    parts.group = group;
    parts.streamId = nonEmptyText(row, C::streamId);
    parts.channelId = nonEmptyText(row, C::channelId);
    parts.epgChannelId = nonEmptyText(row, C::epgChannelId);
    const QString search = IptvSearchQuery::hay(nonEmptyText(row, C::channelName),
                                                titleBase.isEmpty() ? title : titleBase, parts);
    PackedRow out;
    out.reserve(8);
    out.insertNew(L::id, row.text(C::id));
    out.insertNew(L::sourceId, sourceId);
    out.insertNew(L::groupName, optionalValue(group));
    out.insertNew(L::familyKey, optionalValue(familyKey));
    out.insertNew(L::variantCount, variantCount);
    out.insertNew(L::sortTitle, title.toLower());
    out.insertNew(L::searchTitle, search);
    out.insertNew(L::catchupDays, familyCatchupDays);
    return out;
}

LivePlanRows planRowsFromIndex(const PackedRows &rows, const LiveChannelIndex &index,
                               const std::vector<QString> &titleBases, const PreferredStreams &preferred,
                               const QString &sourceId) {
    QHash<QString, const PackedRow *> rowsById;
    rowsById.reserve(static_cast<qsizetype>(rows.size()));
    for (const PackedRow &row : rows)
        rowsById.insert(row.text(C::id), &row);
    const PlanInputs in{rowsById, index, preferred};
    // baseTitle of a row's title text (the index read a null title as the id).
    const auto baseOf = [&](const PackedRow &row) {
        const size_t at = static_cast<size_t>(&row - rows.data());
        if (at < titleBases.size() && !row.isNull(C::title))
            return titleBases[at];
        return ChannelQuality::baseTitle(row.text(C::title));
    };

    LivePlanRows plan;
    plan.listingRows.resize(static_cast<size_t>(index.allIds.size()));
    forEachChunk(plan.listingRows.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const QString &id = index.allIds[static_cast<qsizetype>(k)];
            const PackedRow *row = rowsById.value(id);
            if (!row)
                continue;
            std::optional<QString> familyKey;
            if (const QString *key = index.familyByChannelId.find(id))
                familyKey = *key;
            const PackedRow &representing = resolvePreferredPacked(in, *row, familyKey);
            const std::optional<QString> group = nonEmptyText(representing, C::groupName);
            const qint64 *count = index.variantCountById.find(id);
            plan.listingRows[k] =
                listingRow(familyCatchupDaysPacked(in, representing, familyKey), familyKey, group,
                           representing, baseOf(representing), sourceId, count ? *count : 1);
        }
    });
    plan.listingRows.erase(std::remove_if(plan.listingRows.begin(), plan.listingRows.end(),
                                          [](const PackedRow &row) { return row.isEmpty(); }),
                           plan.listingRows.end());
    qsizetype variants = 0;
    for (const auto &entry : index.variantIdsByFamily.entries())
        variants += entry.second.size();
    plan.variantRows.reserve(static_cast<size_t>(variants));
    for (const auto &[familyKey, ids] : index.variantIdsByFamily.entries()) {
        for (qsizetype i = 0; i < ids.size(); ++i)
            plan.variantRows.push_back(
                PackedRow{{L::familyKey, familyKey}, {L::channelId, ids[i]}, {L::rank, qint64(i)}});
    }
    plan.indexFingerprint = index.fingerprint;
    return plan;
}

} // namespace

GuideDisplayNames scopedEpgDisplayNamesForPacked(const PackedRows &rows, const GuideDisplayNames &names) {
    if (names.isEmpty() || rows.empty())
        return {};
    if (names.size() <= 512)
        return names;
    GuideDisplayNames scoped;
    for (const PackedRow &row : rows) {
        const QString epg = row.text(C::epgChannelId).trimmed();
        if (epg.isEmpty() || scoped.contains(epg))
            continue;
        const auto it = names.constFind(epg);
        if (it != names.constEnd())
            scoped.insert(epg, *it);
    }
    return scoped;
}

QString liveIndexFingerprint(const PackedRows &rows, const GuideDisplayNames &names) {
    if (rows.empty())
        return QStringLiteral("0");
    return QStringLiteral("%1|%2|%3|%4")
        .arg(rows.size())
        .arg(rows.front().text(C::id), rows.back().text(C::id))
        .arg(names.size());
}

QString liveContentFingerprint(const PackedRows &rows) {
    if (rows.empty())
        return QStringLiteral("0");
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(static_cast<qint64>(rows.size())));
    for (const PackedRow &row : rows)
        hash.addData(fingerprintLine(row));
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<QString> liveContentFingerprintAsync(const PackedRows &rows) {
    if (static_cast<qsizetype>(rows.size()) < kLivePlanWorkerRows)
        co_return liveContentFingerprint(rows);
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

LivePlanRows buildLivePlanRows(const PackedRows &rows, const GuideDisplayNames &epgNames,
                               const PreferredStreams &preferred, const QString &sourceId) {
    const GuideDisplayNames scoped = scopedEpgDisplayNamesForPacked(rows, epgNames);
    std::vector<QString> titleBases;
    const LiveChannelIndex index =
        buildLiveChannelIndexFromChannelRows(rows, scoped, liveIndexFingerprint(rows, scoped), &titleBases);
    return planRowsFromIndex(rows, index, titleBases, preferred, sourceId);
}

LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId,
                                   QString knownFingerprint) {
    LivePlanRows planned = buildLivePlanRows(rows, epgNames, preferred, sourceId);
    LiveIngestPlan plan;
    plan.contentFingerprint =
        knownFingerprint.isEmpty() ? liveContentFingerprint(rows) : std::move(knownFingerprint);
    plan.indexFingerprint = std::move(planned.indexFingerprint);
    plan.listingRows = std::move(planned.listingRows);
    plan.variantRows = std::move(planned.variantRows);
    plan.channelRows = std::move(rows);
    return plan;
}

LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId) {
    return buildLiveIngestPlan(std::move(rows), epgNames, preferred, sourceId, QString());
}

std::optional<LiveIngestPlan> buildLiveIngestPlanIfChanged(PackedRows rows, const GuideDisplayNames &epgNames,
                                                           const PreferredStreams &preferred,
                                                           const QString &sourceId,
                                                           const std::optional<QString> &storedFingerprint) {
    QString fingerprint = liveContentFingerprint(rows);
    if (storedFingerprint && *storedFingerprint == fingerprint)
        return std::nullopt;
    return buildLiveIngestPlan(std::move(rows), epgNames, preferred, sourceId, std::move(fingerprint));
}

QCoro::Task<LiveIngestPlan> buildLiveIngestPlanInIsolate(PackedRows rows, GuideDisplayNames epgNames,
                                                         PreferredStreams preferred, QString sourceId) {
    QCoro::Task<std::optional<LiveIngestPlan>> building = buildLiveIngestPlanInIsolateIfChanged(
        std::move(rows), std::move(epgNames), std::move(preferred), std::move(sourceId), std::nullopt);
    std::optional<LiveIngestPlan> plan = co_await building;
    co_return plan ? std::move(*plan) : LiveIngestPlan{};
}

QCoro::Task<std::optional<LiveIngestPlan>>
buildLiveIngestPlanInIsolateIfChanged(PackedRows rows, GuideDisplayNames epgNames, PreferredStreams preferred,
                                      QString sourceId, std::optional<QString> storedFingerprint) {
    if (rows.empty()) {
        if (storedFingerprint && *storedFingerprint == liveContentFingerprint(rows))
            co_return std::nullopt;
        co_return LiveIngestPlan{};
    }
    if (static_cast<qsizetype>(rows.size()) < kLivePlanWorkerRows) {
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
        return buildLiveIngestPlanIfChanged(std::move(rows), epgNames, preferred, sourceId,
                                            storedFingerprint);
    };
    QCoro::Task<std::optional<LiveIngestPlan>> computing =
        kivoCompute(std::move(job), QStringLiteral("live-ingest"));
    co_return co_await computing;
}

} // namespace kivo
