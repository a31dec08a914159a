// Whole-source replace, group upsert, stamps, re-index, migration and pruning.
#include "services/database/live_channel_db.h"

#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "services/database/live_channel_schema.h"
#include "services/database/live_channel_sql.h"
#include "services/database/schema_migration.h"
#include "services/iptv/live_channel_rows.h"

#include <QScopeGuard>
#include <future>

namespace kivo {

namespace {

using live_schema::getMetaOn;
using live_schema::setMetaOn;
// One day in microseconds: 24 * 60 * 60 * 1,000,000. groupIsStale tests for more than this and
// sourceLiveDumpIsFresh for at most this, so a stamp exactly one day old is not stale and still
// fresh.
constexpr std::int64_t kDayUs = 86'400'000'000;

// Meta key under which kFamilyKeyLogic is stored after a write, a re-index or a migration.
// needsFamilyKeyReindex compares the stored text with the constant, so changing the constant makes
// it ask for a re-index.
const QString &familyKeyLogicKey() {
    static const QString key = QStringLiteral("family_key_logic");
    return key;
}

// Gives the UI loop a turn between two database or planning steps of a long coroutine.
QCoro::Task<> pause() {
    co_await yieldAfterWorkerChunk();
}

// A plan's listing and variant rows with the listings' ranks; rows planned
// here from the channel rows are kept in compact form.
struct RankedLivePlan {
    // Filled when the caller brought a finished plan (writeSourceLivePlan); compact is then unset,
    // and writeSource picks its insert path by that.
    LivePlanRows rows;
    // These rows are written together with the channel rows they were planned from, so those must
    // stay alive until the insert is done.
    std::optional<LiveCompactPlanRows> compact;
    // Passed to the insert as a bare pointer without a length, so it has to be computed from the
    // very listings it is written with.
    std::vector<live_sql::ListingRanks> ranks;
};

// What a source's write reads; the job frees it on a worker thread once
// done, so the rows are never freed on the UI loop.
struct SourceWrite {
    // Shared because the planning thread may read the same rows while the database job inserts
    // them.
    std::shared_ptr<const LiveChannelRows> channels;
    // A future can only be moved, so the pointer makes the struct copyable. Its get() may be
    // called once.
    std::shared_ptr<std::future<RankedLivePlan>> planned;
};

// Replaces the source's channels with `channels` and its listings and
// variants with the plan's.
QCoro::Task<> writeSource(std::shared_ptr<DbConnection> db, bool fts,
                          std::shared_ptr<const LiveChannelRows> channelRows,
                          std::shared_ptr<std::future<RankedLivePlan>> plan, QString sourceId,
                          QString fingerprint) {
    const QString fpKey = LiveChannelDb::sourceFpMetaKey(sourceId);
    // The job and this coroutine share one holder. The job moves both members out of it, so the
    // holder still referenced by the coroutine frame is empty by the time the frame is destroyed
    // on the UI loop.
    auto inputs = std::make_shared<SourceWrite>(SourceWrite{std::move(channelRows), std::move(plan)});
    // Channels, listings, variants and the fingerprint in one transaction:
    // readers see the old source or the new one, never a mix. The commit
    // leaves the log to a checkpoint after.
    QCoro::Task<> replacing = db->run([inputs, sourceId, fts, fpKey, fingerprint](SqlSession &s) {
        // Runs on every way out of the job, exceptions included. It is declared before kept and
        // staging and so runs after both are destroyed: the staging thread, which reads the
        // channel rows through a plain pointer, has ended before the rows are given away.
        const auto release = qScopeGuard([&] {
            releaseOnWorker(std::move(inputs->channels));
            releaseOnWorker(std::move(inputs->planned));
        });
        const std::shared_ptr<const LiveChannelRows> &channels = inputs->channels;
        const std::shared_ptr<std::future<RankedLivePlan>> &planned = inputs->planned;
        const DeferredCheckpoint deferred(s);
        // A file of this source alone gets its new full-text index built on
        // a worker while the listings and the indexes are written here.
        std::vector<size_t> kept;
        // Must stay declared after kept. The destructor of a future from std::async waits for its
        // thread, so if the transaction throws, the thread finishes before kept goes away.
        std::future<std::unique_ptr<StagedFtsIndex>> staging;
        // Asked before the transaction deletes anything, since the answer depends on what the file
        // holds now. Without full-text search, with few rows or with another source present,
        // nothing is staged.
        const bool stage =
            fts && channels->size() >= live_sql::kDeferIndexRows && live_sql::holdsOnlySource(s, sourceId);
        // The same list drives both the insert and the staged index, so the two cover the same
        // rows.
        if (stage)
            kept = live_sql::keptChannelRows(*channels);

        s.transaction([&](SqlSession &t) {
            // Read while the source's old listings are still there, with the source named because
            // its listings are about to be replaced. The inserts below move it forward.
            qint64 next = live_sql::nextListingPosition(t, &sourceId);
            // A source as large as the rest of the file gets its indexes
            // built once after the rows instead of one entry per row.
            const bool deferIndexes = live_sql::worthDeferringIndexes(t, sourceId, channels->size());
            // Dropping inside the transaction is sound because SQLite rolls back schema changes
            // too: a write that fails later gets its indexes back. They return in two steps, the
            // channel indexes before the plan is awaited and the others after the listing and
            // variant rows.
            if (deferIndexes)
                live_schema::dropSecondaryIndexes(t);
            // Staging was decided on the size of the source alone; the full-text index is finished
            // separately only if the other indexes are deferred as well. Otherwise kept is still
            // used for the insert, but no staging thread starts.
            const bool indexLater = stage && deferIndexes;
            // Variants carry no source here and are found through their channels, so they must go
            // before the channel rows do. The other way round, the subquery would find nothing and
            // leave them behind.
            t.execute(QStringLiteral("DELETE FROM live_variants WHERE channel_id IN "
                                     "(SELECT id FROM live_channels WHERE source_id = ?)"),
                      {sourceId});
            live_sql::deleteSourceListings(t, sourceId);
            // Kept as a callable so that the full-text path can run it at its own point in the
            // replacement, while the plain path calls it directly.
            auto deleteOld = [&] {
                t.execute(QStringLiteral("DELETE FROM live_channels WHERE source_id = ?"), {sourceId});
            };
            if (fts) {
                // Delete and insert are handed over as callbacks so the index work can be placed
                // around them. With indexLater set, the index is completed by finishFtsIndex
                // further down, so the two calls belong together.
                live_schema::bulkReplaceWithFts(
                    t, sourceId, deferIndexes, deleteOld,
                    [&] {
                        if (stage)
                            live_sql::insertChannelRowsAt(t, *channels, kept);
                        else
                            live_sql::insertChannelRowsOnce(t, *channels);
                    },
                    indexLater);
            } else {
                // Without a full-text index the old rows simply go first and the new ones follow.
                deleteOld();
                live_sql::insertChannelRows(t, *channels);
            }
            // A source emptied of its channels keeps no stale stamps, so
            // its next dump is fetched and written in full.
            if (channels->empty())
                live_sql::deleteSourceMeta(t, sourceId, true);
            // The channel indexes are built while the plan may still run.
            if (deferIndexes)
                live_schema::createChannelIndexes(t);
            // Blocks this database worker until planning is done. If the planning thread threw,
            // the exception comes out here, inside the transaction, before anything is committed.
            RankedLivePlan ranked = planned->get();
            // Started once the plan's threads are done.
            if (indexLater)
                staging = std::async(std::launch::async, [rows = channels.get(), at = &kept] {
                    // Only plain pointers are captured. The rows are held by inputs and the list
                    // by this job, and both outlive the staging future.
                    return live_schema::stageFts(*rows, *at);
                });
            // Covers an insert that throws before the explicit release below. After that release
            // it merely hands over a moved-from plan.
            const auto releaseRanked = qScopeGuard([&] { releaseOnWorker(std::move(ranked)); });
            // Copied out now, because the plan is given away before the stamps are written.
            const QString indexFingerprint =
                ranked.compact ? ranked.compact->indexFingerprint : ranked.rows.indexFingerprint;
            // Compact rows are written with the channel rows beside them, complete rows on their
            // own. Both paths continue from next and use the ranks already worked out, so no
            // ranking pass follows as in writeListingPlan.
            if (ranked.compact) {
                live_sql::insertListingRows(t, ranked.compact->listings, *channels, sourceId, next,
                                            ranked.ranks.data());
                live_sql::insertVariantRows(t, ranked.compact->variants, *channels);
            } else {
                const LivePlanRows &listed = ranked.rows;
                // The null pointer means that no group is imposed on the listings;
                // writeListingPlan passes one for a group upsert.
                live_sql::insertListingRows(t, listed.listingRows.begin(), listed.listingRows.end(), next,
                                            nullptr, ranked.ranks.data());
                live_sql::insertVariantRows(t, listed.variantRows.begin(), listed.variantRows.end());
            }
            // The planned rows are written: they go before the indexes are built.
            releaseOnWorker(std::move(ranked));
            // The remaining indexes wait until listings and variants are in, so each is built once
            // over the full tables.
            if (deferIndexes)
                live_schema::createSecondaryIndexes(t);
            if (indexLater) {
                // A staging thread that fails with a standard exception does not fail the write:
                // staged stays null and finishFtsIndex is told so. On success get() waits for the
                // thread and takes over the index.
                std::unique_ptr<StagedFtsIndex> staged;
                try {
                    if (staging.valid())
                        staged = staging.get();
                } catch (const std::exception &) {
                    // Rebuilt from the rows instead.
                }
                live_schema::finishFtsIndex(t, staged.get());
            }
            // Stored in the same transaction as the rows, so a later replace that finds this
            // fingerprint can skip the write knowing that the rows were committed with it.
            setMetaOn(t, fpKey, fingerprint);
            // An empty index fingerprint keeps the stored one.
            if (!indexFingerprint.isEmpty())
                setMetaOn(t, QStringLiteral("fingerprint"), indexFingerprint);
            setMetaOn(t, familyKeyLogicKey(), LiveChannelDb::kFamilyKeyLogic);
        });
        // Runs after the commit, so the statistics reflect the new rows and the transaction is not
        // held open for them.
        live_sql::refreshPlannerStats(s);
    });
    co_await replacing;
    // The other half of the deferred checkpoint in the job. It is reached only when the write
    // succeeded, and the caller does not wait for it.
    db->checkpointLater();
}

} // namespace

// The stamp format shared by the group and dump stamps; groupIsStale and sourceLiveDumpIsFresh
// read it back with parseIso.
QString LiveChannelDb::nowText() const {
    return DateTime::fromUsSinceEpoch(m_clock->nowUs(), true).toIso();
}

// Unlike writeSource, this commits slice by slice and lets the UI run in between, so readers can
// see a partly written plan. Listings go first, then variants, and the ranks are computed once
// everything is in.
QCoro::Task<> LiveChannelDb::writeListingPlan(std::shared_ptr<DbConnection> db, PackedRows listings,
                                              PackedRows variants, bool replaceSource, QString sourceId,
                                              std::optional<QString> group) {
    if (listings.empty() && variants.empty()) {
        // Rows may have gone meanwhile: the ranks close up.
        QCoro::Task<> ranking = db->run([sourceId](SqlSession &s) {
            s.transaction([&](SqlSession &t) { live_sql::rankSource(t, sourceId); });
        });
        co_await ranking;
        co_return;
    }
    // Each slice job holds a share of this pair instead of copying rows, and reads only its own
    // range.
    auto shared =
        std::make_shared<const std::pair<PackedRows, PackedRows>>(std::move(listings), std::move(variants));
    // The position is read before the deletion, in the same job. When replacing, the source is
    // named so that its outgoing listings can be taken into account; otherwise the new listings
    // are numbered after what is stored.
    QCoro::Task<qint64> starting = db->run([replaceSource, sourceId](SqlSession &s) {
        const qint64 next = live_sql::nextListingPosition(s, replaceSource ? &sourceId : nullptr);
        if (replaceSource)
            s.transaction([&](SqlSession &t) { live_sql::deleteSourceListings(t, sourceId); });
        return next;
    });
    qint64 next = co_await starting;
    const QString label = QStringLiteral("live-listings");
    const PackedRows &listingRows = shared->first;
    // Each slice has its own job and transaction, which keeps the database worker free for others
    // in between. If kSlice were 1000, 2500 rows would go in as 0 to 1000, 1000 to 2000 and 2000
    // to 2500.
    for (size_t at = 0; at < listingRows.size(); at += static_cast<size_t>(live_sql::kSlice)) {
        const size_t end = std::min(listingRows.size(), at + static_cast<size_t>(live_sql::kSlice));
        QCoro::Task<qint64> slice = db->run([shared, at, end, next, group](SqlSession &s) {
            // The insert advances this local copy, and the job returns it as the start of the next
            // slice. Slices must therefore be awaited one by one, or their positions would
            // overlap.
            qint64 position = next;
            const auto &rows = shared->first;
            s.transaction([&](SqlSession &t) {
                // A given group is imposed on the rows. The pointer refers to the job's own copy,
                // which lives as long as the call.
                live_sql::insertListingRows(t, rows.begin() + static_cast<std::ptrdiff_t>(at),
                                            rows.begin() + static_cast<std::ptrdiff_t>(end), position,
                                            group ? &*group : nullptr);
            });
            return position;
        });
        next = co_await slice;
        co_await pumpUi(label);
    }
    const PackedRows &variantRows = shared->second;
    for (size_t at = 0; at < variantRows.size(); at += static_cast<size_t>(live_sql::kSlice)) {
        const size_t end = std::min(variantRows.size(), at + static_cast<size_t>(live_sql::kSlice));
        QCoro::Task<> slice = db->run([shared, at, end](SqlSession &s) {
            const auto &rows = shared->second;
            s.transaction([&](SqlSession &t) {
                live_sql::insertVariantRows(t, rows.begin() + static_cast<std::ptrdiff_t>(at),
                                            rows.begin() + static_cast<std::ptrdiff_t>(end));
            });
        });
        co_await slice;
        co_await pumpUi(label);
    }
    // The slices were inserted without ranks, so the whole source is ranked here, including
    // listings that were there before.
    QCoro::Task<> ranking = db->run([sourceId](SqlSession &s) {
        s.transaction([&](SqlSession &t) { live_sql::rankSource(t, sourceId); });
    });
    co_await ranking;
}

// Packs the items into channel rows in yielding steps, then leaves the comparing and writing to
// replaceSourceLiveRows. The result is true if the source was written and false if its content was
// unchanged.
QCoro::Task<bool> LiveChannelDb::replaceSourceLive(std::vector<MediaItem> items, GuideDisplayNames epgNames,
                                                   PreferredStreams preferred, QString sourceId) {
    // Built outside the co_await expression: GCC 12 destroys such temporaries twice.
    auto pack = [](const MediaItem &item) { return liveChannelRow(item); };
    QCoro::Task<LiveChannelRows> packing = mapYielding(std::move(items), pack, QStringLiteral("live-pack-rows"));
    LiveChannelRows rows = co_await packing;
    QCoro::Task<bool> replacing = replaceSourceLiveRows(std::move(rows), std::move(epgNames),
                                                        std::move(preferred), std::move(sourceId));
    co_return co_await replacing;
}

QCoro::Task<bool> LiveChannelDb::replaceSourceLivePacked(PackedRows rows, GuideDisplayNames epgNames,
                                                         PreferredStreams preferred, QString sourceId,
                                                         std::optional<LiveIngestPlan> plan) {
    LiveChannelRows compact;
    // With a plan the passed rows are not used, since the plan brings its own. Empty rows without
    // a plan go on as an empty source.
    if (!plan && !rows.empty()) {
        // Turned into compact rows off the UI loop.
        auto packed = std::make_shared<PackedRows>(std::move(rows));
        auto convert = [packed] {
            LiveChannelRows out = liveChannelRowsOf(*packed);
            // Frees the packed rows on the worker. Otherwise they would live until the last share
            // of packed goes, at the end of this block on the UI loop.
            PackedRows().swap(*packed);
            return out;
        };
        QCoro::Task<LiveChannelRows> converting = kivoCompute(std::move(convert), QStringLiteral("live-pack-rows"));
        compact = co_await converting;
    }
    QCoro::Task<bool> replacing = replaceSourceLiveRows(std::move(compact), std::move(epgNames), std::move(preferred),
                                                        std::move(sourceId), std::move(plan));
    co_return co_await replacing;
}

// Compares the content fingerprint with the stored one and returns false without writing if they
// match. A plan with listings is written as it stands; a plan of channel rows, or bare rows, gets
// its listings planned on a separate thread while the channels are written.
QCoro::Task<bool> LiveChannelDb::replaceSourceLiveRows(LiveChannelRows rows, GuideDisplayNames epgNames,
                                                       PreferredStreams preferred, QString sourceId,
                                                       std::optional<LiveIngestPlan> plan) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const QString fpKey = sourceFpMetaKey(sourceId);
    QCoro::Task<std::optional<QString>> reading =
        db->run([fpKey](SqlSession &s) { return getMetaOn(s, fpKey); });
    const std::optional<QString> stored = co_await reading;

    // The comparison has to happen here, because writeSourceLivePlan writes without checking.
    if (plan && plan->listingsPlanned) {
        if (stored && *stored == plan->contentFingerprint)
            co_return false;
        QCoro::Task<> writing = writeSourceLivePlan(std::move(*plan), std::move(sourceId));
        co_await writing;
        co_return true;
    }
    // A plan of channel rows alone gets its listings planned here.
    QString fingerprint;
    if (plan) {
        if (stored && *stored == plan->contentFingerprint)
            co_return false;
        // The plan's rows and fingerprint take the place of the arguments, and the emptied plan is
        // dropped before the heavy work starts.
        rows = std::move(plan->channelRows);
        fingerprint = std::move(plan->contentFingerprint);
        plan.reset();
    }
    auto channels = std::make_shared<const LiveChannelRows>(std::move(rows));
    // Empty means that nobody supplied a fingerprint, so it is computed from the rows off the UI
    // loop.
    if (fingerprint.isEmpty()) {
        // The task goes with this block: its share of the rows must not
        // outlive the write, whose worker frees them.
        auto hash = [channels] { return liveRowsContentFingerprint(*channels); };
        QCoro::Task<QString> hashing = kivoCompute(std::move(hash), QStringLiteral("live-fingerprint"));
        fingerprint = co_await hashing;
    }
    // Needed for the fingerprint just computed; one that came with a plan has already been
    // compared above.
    if (stored && *stored == fingerprint)
        co_return false;
    GuideDisplayNames scoped = scopedEpgDisplayNamesForRows(*channels, epgNames);
    // The listing and variant rows with the listings' ranks, planned on a
    // thread of their own while the channel rows are written.
    auto planned = std::make_shared<std::future<RankedLivePlan>>(
        std::async(std::launch::async, [channels, scoped = std::move(scoped), preferred] {
            RankedLivePlan out;
            out.compact = buildCompactLivePlanRows(*channels, scoped, preferred);
            // Ranked from the compact listings just built, so ranks and listings share one order.
            out.ranks = live_sql::listingRanksOfRows(out.compact->listings, *channels);
            // The planning's working memory goes back while the rows are written.
            detail::returnFreedHeap();
            return out;
        }));
    // Channels and plan are moved in so that this frame keeps no share of them. A copy left here
    // would make the UI loop the last owner and the place where the rows are freed.
    QCoro::Task<> writing = writeSource(db, m_state->fts, std::move(channels), std::move(planned),
                                        std::move(sourceId), std::move(fingerprint));
    co_await writing;
    co_return true;
}

// Only the ranks are missing from such a plan, and they are computed on a thread while the
// channels are being written. The caller must already have found that the content changed.
QCoro::Task<> LiveChannelDb::writeSourceLivePlan(LiveIngestPlan plan, QString sourceId) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QString fingerprint = plan.contentFingerprint;
    auto channels = std::make_shared<const LiveChannelRows>(std::move(plan.channelRows));
    // Held by pointer because the lambda's captures are const: the rows can still be moved out
    // through it rather than copied.
    auto planRows = std::make_shared<LivePlanRows>(
        LivePlanRows{plan.indexFingerprint, std::move(plan.listingRows), std::move(plan.variantRows)});
    auto planned = std::make_shared<std::future<RankedLivePlan>>(std::async(std::launch::async, [planRows] {
        // The empty second member leaves compact unset, which sends writeSource to the branch for
        // complete rows.
        RankedLivePlan out{std::move(*planRows), {}};
        out.ranks = live_sql::listingRanksOfRows(out.rows.listingRows);
        return out;
    }));
    QCoro::Task<> writing = writeSource(db, m_state->fts, std::move(channels), std::move(planned),
                                        std::move(sourceId), std::move(fingerprint));
    co_await writing;
}

// IFNULL makes channels without a group match the empty group name: for an empty group, both NULL
// and '' are returned. The rowid order gives the fingerprint taken of these rows a fixed sequence.
QCoro::Task<PackedRows> LiveChannelDb::packedChannelsInGroup(QString group, QString sourceId) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<PackedRows> reading = db->run([group, sourceId](SqlSession &s) {
        return s.query(
            QStringLiteral("SELECT * FROM live_channels WHERE source_id = ? AND IFNULL(group_name, '') = ? "
                           "ORDER BY rowid"),
            {sourceId, group});
    });
    co_return co_await reading;
}

// Replaces one group of a source if its content changed. The channels are swapped in one
// transaction, then the listings are planned and written in slices, and the stamps come last. An
// unchanged group only has its filled stamp renewed.
QCoro::Task<LiveGroupUpsertResult>
LiveChannelDb::upsertSourceGroupLivePacked(PackedRows rows, GuideDisplayNames epgNames, QString group,
                                           PreferredStreams preferred, QString sourceId) {
    QCoro::Task<qint64> counting = countListingsInGroup(group, sourceId);
    const qint64 count = co_await counting;
    // An empty result never deletes a group: existing listings stay, and no stamp is renewed.
    if (rows.empty())
        co_return count > 0 ? LiveGroupUpsertResult::keptExisting : LiveGroupUpsertResult::unchanged;
    QCoro::Task<QString> hashing = liveContentFingerprintAsync(rows);
    const QString fingerprint = co_await hashing;
    const QString fpKey = groupFpMetaKey(sourceId, group);
    QCoro::Task<std::optional<QString>> reading = meta(fpKey);
    const std::optional<QString> stored = co_await reading;
    // A matching fingerprint counts only while the group has listings; a group that lost them is
    // written again.
    if (count > 0 && stored && *stored == fingerprint) {
        QCoro::Task<> stamping = touchGroupFilled(group, sourceId);
        co_await stamping;
        co_return LiveGroupUpsertResult::unchanged;
    }
    // Listings without a group fingerprint occur after a whole-source replace, which stamps only
    // the source. The stored channels are hashed instead, and if they match, the fingerprint is
    // added and the rewrite is spared.
    if (count > 0 && !stored) {
        QCoro::Task<PackedRows> loading = packedChannelsInGroup(group, sourceId);
        const PackedRows existing = co_await loading;
        if (!existing.empty()) {
            QCoro::Task<QString> hashingExisting = liveContentFingerprintAsync(existing);
            const QString existingFp = co_await hashingExisting;
            if (existingFp == fingerprint) {
                QCoro::Task<> storing = setMeta(fpKey, fingerprint);
                co_await storing;
                QCoro::Task<> stamping = touchGroupFilled(group, sourceId);
                co_await stamping;
                co_return LiveGroupUpsertResult::unchanged;
            }
        }
    }
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    // A real copy, since rows is needed again for the planning below.
    auto shared = std::make_shared<const PackedRows>(rows);
    QCoro::Task<> replacing = db->run([shared, group, sourceId](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            // Variants are looked up through the channels and must go first. All three deletes
            // treat a NULL group like the empty one, matching packedChannelsInGroup.
            t.execute(
                QStringLiteral("DELETE FROM live_variants WHERE channel_id IN (SELECT id FROM live_channels "
                               "WHERE source_id = ? AND IFNULL(group_name, '') = ?)"),
                {sourceId, group});
            t.execute(QStringLiteral(
                          "DELETE FROM live_listings WHERE source_id = ? AND IFNULL(group_name, '') = ?"),
                      {sourceId, group});
            t.execute(QStringLiteral(
                          "DELETE FROM live_channels WHERE source_id = ? AND IFNULL(group_name, '') = ?"),
                      {sourceId, group});
            live_sql::insertChannelRows(t, *shared);
        });
    });
    co_await replacing;
    // Drops this frame's share of the copy before planning builds further rows.
    shared.reset();
    co_await pause();
    const GuideDisplayNames scoped = scopedEpgDisplayNamesForPacked(rows, epgNames);
    QCoro::Task<LiveIngestPlan> planning =
        buildLiveIngestPlanInIsolate(std::move(rows), scoped, preferred, sourceId);
    LiveIngestPlan plan = co_await planning;
    // replaceSource is false because the group's old listings are already deleted and the source's
    // other groups must stay.
    QCoro::Task<> listing = writeListingPlan(db, std::move(plan.listingRows), std::move(plan.variantRows),
                                             false, sourceId, group);
    co_await listing;
    co_await pause();
    // The fingerprint is stored only after listings and variants are in, so this call does not
    // mark a group whose writing it has not finished.
    QCoro::Task<> finishing = db->run([fpKey, fingerprint](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            setMetaOn(t, familyKeyLogicKey(), kFamilyKeyLogic);
            setMetaOn(t, fpKey, fingerprint);
        });
        live_sql::ensurePlannerStats(s);
    });
    co_await finishing;
    QCoro::Task<> stamping = touchGroupFilled(group, sourceId);
    co_await stamping;
    co_return LiveGroupUpsertResult::written;
}

QCoro::Task<> LiveChannelDb::touchGroupFilled(QString group, QString sourceId) {
    QCoro::Task<> writing = setMeta(groupFilledMetaKey(sourceId, group), nowText());
    co_await writing;
}

// Starts the clock for a group that has none and leaves an existing stamp alone, so a group's age
// is not reset. An empty stamp counts as missing.
QCoro::Task<> LiveChannelDb::touchGroupFilledIfMissing(QString group, QString sourceId) {
    const QString key = groupFilledMetaKey(sourceId, group);
    QCoro::Task<std::optional<QString>> reading = meta(key);
    const std::optional<QString> stored = co_await reading;
    if (stored && !stored->isEmpty())
        co_return;
    QCoro::Task<> writing = setMeta(key, nowText());
    co_await writing;
}

// A group without a stamp, or with one that cannot be parsed, is reported as not stale; only a
// readable stamp more than a day old gives true.
QCoro::Task<bool> LiveChannelDb::groupIsStale(QString group, QString sourceId) {
    QCoro::Task<std::optional<QString>> reading = meta(groupFilledMetaKey(sourceId, group));
    const std::optional<QString> stored = co_await reading;
    if (!stored || stored->isEmpty())
        co_return false;
    const std::optional<DateTime> at = DateTime::parseIso(*stored);
    if (!at)
        co_return false;
    co_return m_clock->nowUs() - at->usSinceEpoch() > kDayUs;
}

QCoro::Task<> LiveChannelDb::touchSourceLiveDumpAt(QString sourceId) {
    QCoro::Task<> writing = setMeta(sourceLiveDumpAtMetaKey(sourceId), nowText());
    co_await writing;
}

// Needs a stored source fingerprint as well as a recent stamp. Beware that this query can write:
// it sets a missing stamp.
QCoro::Task<bool> LiveChannelDb::sourceLiveDumpIsFresh(QString sourceId) {
    QCoro::Task<std::optional<QString>> readingFp = meta(sourceFpMetaKey(sourceId));
    const std::optional<QString> fp = co_await readingFp;
    if (!fp || fp->isEmpty())
        co_return false;
    const QString key = sourceLiveDumpAtMetaKey(sourceId);
    QCoro::Task<std::optional<QString>> readingAt = meta(key);
    const std::optional<QString> stamp = co_await readingAt;
    // The source has content but no dump time, so its day starts now and it counts as fresh.
    if (!stamp || stamp->isEmpty()) {
        QCoro::Task<> writing = setMeta(key, nowText());
        co_await writing;
        co_return true;
    }
    // An unreadable stamp gives false, which here leads to not fresh, while the same false in
    // groupIsStale means not stale.
    const std::optional<DateTime> at = DateTime::parseIso(*stamp);
    if (!at)
        co_return false;
    // A stamp later than the current clock gives a negative difference and so counts as fresh.
    co_return m_clock->nowUs() - at->usSinceEpoch() <= kDayUs;
}

// Tests for equality, not for older or newer: a missing marker or any other text than the current
// one asks for a re-index.
QCoro::Task<bool> LiveChannelDb::needsFamilyKeyReindex() {
    QCoro::Task<std::optional<QString>> reading = meta(familyKeyLogicKey());
    const std::optional<QString> stored = co_await reading;
    co_return stored.value_or(QString()) != kFamilyKeyLogic;
}

// Plans the listings and variants anew from the stored channels, source by source, without
// touching the channel rows. Sources without an id are passed over.
QCoro::Task<> LiveChannelDb::reindexFamilyKeys(GuideDisplayNames epgNames, PreferredStreams preferred) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<std::vector<PackedRow>> listing = db->run([](SqlSession &s) {
        return s.query(QStringLiteral("SELECT DISTINCT source_id AS s FROM live_channels"));
    });
    const std::vector<PackedRow> sources = co_await listing;
    for (const PackedRow &sourceRow : sources) {
        const QString sourceId = sourceRow.text(u"s");
        if (sourceId.isEmpty())
            continue;
        PackedRows rows;
        // Pages through the channels until one comes back empty. With pages of 1000, 2500 rows are
        // read at offsets 0, 1000 and 2000, and offset 3000 ends the loop. The fixed rowid order
        // keeps pages from overlapping or skipping rows.
        for (qint64 offset = 0;; offset += live_sql::kSlice) {
            QCoro::Task<PackedRows> page = db->run([sourceId, offset](SqlSession &s) {
                return s.query(
                    QStringLiteral("SELECT * FROM live_channels WHERE source_id = ? ORDER BY rowid "
                                   "LIMIT ? OFFSET ?"),
                    {sourceId, live_sql::kSlice, offset});
            });
            PackedRows got = co_await page;
            if (got.empty())
                break;
            std::move(got.begin(), got.end(), std::back_inserter(rows));
            co_await pause();
        }
        if (rows.empty())
            continue;
        QCoro::Task<LiveIngestPlan> planning =
            buildLiveIngestPlanInIsolate(std::move(rows), epgNames, preferred, sourceId);
        LiveIngestPlan plan = co_await planning;
        // Here the source's old listings are replaced and each listing keeps the group from its
        // plan.
        QCoro::Task<> writing = writeListingPlan(db, std::move(plan.listingRows), std::move(plan.variantRows),
                                                 true, sourceId, std::nullopt);
        co_await writing;
    }
    // Set after the last source, so a run that stops early leaves the old marker and
    // needsFamilyKeyReindex still asks for the work.
    QCoro::Task<> marking = setMeta(familyKeyLogicKey(), kFamilyKeyLogic);
    co_await marking;
}

// Splits the items by source and sends each source through replaceSourceLive, which compares and
// commits it on its own. Without items nothing is written, not even the marker.
QCoro::Task<> LiveChannelDb::migrateFromMediaItems(std::vector<MediaItem> items, GuideDisplayNames epgNames,
                                                   PreferredStreams preferred) {
    if (items.empty())
        co_return;
    // QHash has no defined order, so the order in which sources first appear is kept separately
    // and used for the writes.
    std::vector<QString> order;
    QHash<QString, std::vector<MediaItem>> bySource;
    for (MediaItem &item : items) {
        // Items with no source id or an empty one are gathered under one substitute id, so they
        // are written as a source of their own.
        const QString sourceId =
            item.sourceId && !item.sourceId->isEmpty() ? *item.sourceId : QStringLiteral("__unknown__");
        auto it = bySource.find(sourceId);
        if (it == bySource.end()) {
            order.push_back(sourceId);
            it = bySource.insert(sourceId, {});
        }
        it->push_back(std::move(item));
    }
    for (const QString &sourceId : order) {
        // The items are moved out because each source is visited once; the names and preferences
        // are copied because the next source needs them too.
        QCoro::Task<bool> replacing =
            replaceSourceLive(std::move(bySource[sourceId]), epgNames, preferred, sourceId);
        co_await replacing;
    }
    // A source found unchanged is not written and sets no marker, so it is set here in either
    // case.
    QCoro::Task<> marking = setMeta(familyKeyLogicKey(), kFamilyKeyLogic);
    co_await marking;
}

// Removes the sources that are stored but not in known, and returns their ids. If there are none,
// the write job is not started.
QCoro::Task<QSet<QString>> LiveChannelDb::pruneUnknownSources(QSet<QString> known) {
    QCoro::Task<QSet<QString>> listing = listSourceIds();
    QSet<QString> removed = co_await listing;
    removed.subtract(known);
    if (removed.isEmpty())
        co_return removed;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const QStringList knownIds(known.begin(), known.end());
    const QStringList removedIds(removed.begin(), removed.end());
    QCoro::Task<> pruning = db->run([knownIds, removedIds](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            // With no known source the tables are cleared completely, including rows with an empty
            // source id, which the other branch keeps.
            if (knownIds.isEmpty()) {
                t.execute(QStringLiteral("DELETE FROM live_variants"));
                t.execute(QStringLiteral("DELETE FROM live_listings"));
                t.execute(QStringLiteral("DELETE FROM live_channels"));
            } else {
                // Only the placeholders are formatted into the statements; the ids themselves are
                // bound as parameters, and the same list serves all three deletes.
                const QString in = SqlSession::placeholders(knownIds.size());
                QVariantList params;
                for (const QString &id : knownIds)
                    params.append(id);
                // As in the other deletes, variants go while their channels can still be looked
                // up.
                t.execute(QStringLiteral(
                              "DELETE FROM live_variants WHERE channel_id IN (SELECT id FROM live_channels "
                              "WHERE source_id NOT IN (%1) AND source_id != '')")
                              .arg(in),
                          params);
                t.execute(QStringLiteral(
                              "DELETE FROM live_listings WHERE source_id NOT IN (%1) AND source_id != ''")
                              .arg(in),
                          params);
                t.execute(QStringLiteral(
                              "DELETE FROM live_channels WHERE source_id NOT IN (%1) AND source_id != ''")
                              .arg(in),
                          params);
            }
            // A source that comes back is written again in full.
            for (const QString &id : removedIds)
                live_sql::deleteSourceMeta(t, id, false);
        });
    });
    co_await pruning;
    co_return removed;
}

} // namespace kivo
