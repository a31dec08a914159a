// The precomputed index of the memory-mode live channels: built on a worker,
// stored in the profile folder for the next start, applied to the family
// maps, and paged by group.

#include "providers/library/live/library_live.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "models/live_channel_index.h"
#include "models/media_item.h"
#include "models/packed_row.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

const QString kLibraryLiveIndexTag = QStringLiteral("live");

// Flattens a channel into the row handed to the index builder. A missing field becomes an invalid
// QVariant, which stays distinct from an empty string. The keys are the builder's input format, so
// a renamed key has to change on both sides.
PackedRow indexRowOf(const MediaItem &item) {
    auto optional = [](const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); };
    PackedRow row;
    row.reserve(8);
    row.insertNew(QStringLiteral("id"), item.id);
    row.insertNew(QStringLiteral("title"), item.title);
    row.insertNew(QStringLiteral("group"), optional(item.group));
    row.insertNew(QStringLiteral("sourceId"), optional(item.sourceId));
    row.insertNew(QStringLiteral("streamId"), optional(item.streamId));
    row.insertNew(QStringLiteral("epgChannelId"), optional(item.epgChannelId));
    row.insertNew(QStringLiteral("channelName"), optional(item.channelName));
    row.insertNew(QStringLiteral("catchupDays"), qint64(item.catchupDays));
    return row;
}

// An empty stored value counts as no choice, so callers see one form of "nothing chosen" whether
// the key is absent or blank.
std::optional<QString> choiceFor(const StringMap &choices, const QString &familyKey) {
    const QString *value = stringMapValue(choices, familyKey);
    if (!value || value->isEmpty())
        return std::nullopt;
    return *value;
}

} // namespace

// Hashing the full list is too costly for each hasLiveIndex() call, so the result is kept until
// its inputs change. liveChannels() hands out the same shared list while nothing changed, which
// makes the comparison with the remembered source cheap.
QString LibraryLive::liveIndexFingerprint() {
    const SharedList<MediaItem> live = liveChannels();
    LibraryState &st = m_library.state();
    if (!m_state.liveIndexFingerprintMemo || m_state.liveIndexFingerprintSource != live ||
        m_state.liveIndexFingerprintNames != st.epgChannelNames) {
        m_state.liveIndexFingerprintMemo = liveChannelsIndexFingerprint(*live, st.epgChannelNames);
        m_state.liveIndexFingerprintSource = live;
        m_state.liveIndexFingerprintNames = st.epgChannelNames;
    }
    return *m_state.liveIndexFingerprintMemo;
}

// An outdated index may still sit in the state; the fingerprint comparison is what makes it count
// as absent. Read the index for listings only after this returns true.
bool LibraryLive::hasLiveIndex() {
    const std::shared_ptr<const LiveChannelIndex> &index = m_state.liveIndex;
    return index && index->fingerprint == liveIndexFingerprint();
}

// Tries the stored index once, then falls back to a rebuild after the delay. Nothing happens in
// database mode, with no channels, with a current index or while a rebuild is running.
QCoro::Task<> LibraryLive::ensureLiveIndex(std::int64_t delayMs) {
    QPointer<LibraryProvider> self(&m_library);
    if (m_library.liveDbActive || liveChannels()->empty() || hasLiveIndex() || m_state.liveIndexRebuilding)
        co_return;
    if (!m_state.liveIndexLoadAttempted) {
        // Set before the await, so a second call made during the load does not read the store
        // again. forgetSource() clears it to allow another attempt.
        m_state.liveIndexLoadAttempted = true;
        QCoro::Task<std::optional<LiveChannelIndex>> loading = m_library.store().loadLiveChannelIndex();
        std::optional<LiveChannelIndex> stored = co_await loading;
        if (gone(self))
            co_return;
        // The mode and the channel list may have changed during the load, so both are checked now.
        // A matching stored index ends the call even if applying it fails: the index itself is
        // already in place, and only the notification is skipped.
        if (stored && !m_library.liveDbActive && stored->fingerprint == liveIndexFingerprint()) {
            const bool applied =
                co_await applyLiveIndex(std::make_shared<const LiveChannelIndex>(std::move(*stored)));
            if (gone(self))
                co_return;
            if (applied)
                m_library.notifyListeners();
            co_return;
        }
    }
    if (delayMs > 0) {
        co_await sleepOnClock(m_library.clock(), &m_library, delayMs);
        // Another call may have built or begun building the index during the sleep, so the opening
        // conditions are tested again.
        if (gone(self) || m_library.liveDbActive || hasLiveIndex() || m_state.liveIndexRebuilding)
            co_return;
    }
    co_await rebuildLiveIndex();
}

// Packs the channels, builds the index on a worker, then applies and stores it.
// `liveIndexRebuilding` admits one run at a time. Each exit with the library still alive must
// clear it, or no later rebuild would start; exits after gone() must leave `m_state` alone.
QCoro::Task<> LibraryLive::rebuildLiveIndex() {
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();
    if (m_state.liveIndexRebuilding)
        co_return;
    const SharedList<MediaItem> live = liveChannels();
    if (live->empty()) {
        m_state.liveIndex = nullptr;
        co_return;
    }
    m_state.liveIndexRebuilding = true;
    try {
        // Identifies the input of this run. It is compared again after packing and after the
        // build, and a difference discards the work, since the index would describe an older list.
        // `live` keeps the packed list alive even if the library replaces its own.
        const QString fingerprint = liveIndexFingerprint();
        Stopwatch total(m_library.clock());
        PackedRows rows;
        rows.reserve(live->size());
        Stopwatch slice;
        for (qsizetype i = 0; i < qsizetype(live->size()); ++i) {
            rows.push_back(indexRowOf((*live)[std::size_t(i)]));
            co_await yieldUiSlice(slice, i, 127, QStringLiteral("live-index-pack"));
            if (gone(self))
                co_return;
        }
        if (liveIndexFingerprint() != fingerprint) {
            m_state.liveIndexRebuilding = false;
            co_return;
        }
        // No await lies between the check above and this call, so the names passed here belong to
        // the same fingerprint as the rows.
        QCoro::Task<LiveChannelIndex> building =
            buildLiveChannelIndexInIsolate(st.epgChannelNames, fingerprint, std::move(rows));
        LiveChannelIndex built = co_await building;
        if (gone(self))
            co_return;
        if (liveIndexFingerprint() != fingerprint) {
            m_state.liveIndexRebuilding = false;
            co_return;
        }
        auto index = std::make_shared<const LiveChannelIndex>(std::move(built));
        const bool applied = co_await applyLiveIndex(index);
        if (gone(self))
            co_return;
        // Only an index that was fully applied is written to the store. The save is detached, so
        // listeners are notified without waiting for it.
        if (applied) {
            detach(m_library.store().saveLiveChannelIndex(*index), kLibraryLiveIndexTag);
            m_library.notifyListeners();
            KivoLog::i(kLibraryLiveIndexTag, QStringLiteral("ensureLiveIndex in %1ms channels=%2")
                                                 .arg(total.elapsedMs())
                                                 .arg(live->size()));
        }
    } catch (...) {
        // A failed build keeps the index applied before.
    }
    // Also reached after an exception, when the library may already be gone, hence the test before
    // touching the state.
    if (!gone(self))
        m_state.liveIndexRebuilding = false;
}

// Publishes the index at once, then builds the family maps in locals across several suspensions.
// False means the library went away or the input changed meanwhile; in the second case the maps
// are not replaced.
QCoro::Task<bool> LibraryLive::applyLiveIndex(std::shared_ptr<const LiveChannelIndex> index) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();
    m_state.liveIndex = index;
    ++m_state.liveIndexRevision;
    const SharedList<MediaItem> live = liveChannels();
    // A snapshot to compare with at the end: the loops below can suspend, and the guide names may
    // change in between.
    const QHash<QString, QString> names = st.epgChannelNames;
    const std::shared_ptr<const QHash<QString, MediaItem>> byId = liveChannelsById();

    Stopwatch slice;
    QHash<QString, QList<MediaItem>> families;
    const auto &variantEntries = index->variantIdsByFamily.entries();
    for (qsizetype i = 0; i < variantEntries.size(); ++i) {
        QList<MediaItem> members;
        for (const QString &id : variantEntries[i].second) {
            const auto it = byId->constFind(id);
            if (it != byId->constEnd())
                members.append(*it);
        }
        // Ids missing from the current list are skipped above, and a family left with no member
        // gets no entry.
        if (!members.isEmpty())
            families.insert(variantEntries[i].first, members);
        co_await yieldUiSlice(slice, i, kUiSliceCheckMask, QStringLiteral("live-index-family"));
        if (gone(self))
            co_return false;
    }
    QHash<QString, std::optional<QString>> familyOf;
    const auto &keyEntries = index->familyByChannelId.entries();
    familyOf.reserve(keyEntries.size());
    for (qsizetype i = 0; i < keyEntries.size(); ++i) {
        familyOf.insert(keyEntries[i].first, keyEntries[i].second);
        co_await yieldUiSlice(slice, i, kUiSliceCheckMask, QStringLiteral("live-index-keys"));
        if (gone(self))
            co_return false;
    }
    // An entry holding nullopt records that the channel is known to have no family, which differs
    // from an id the map does not contain.
    for (const QString &id : index->allIds)
        if (!familyOf.contains(id))
            familyOf.insert(id, std::nullopt);

    // Maps built while the list or the guide names changed would describe
    // channels that are gone; the index stays, and the maps build lazily.
    if (liveChannels() != live || st.epgChannelNames != names || m_state.liveIndex != index)
        co_return false;
    // From here to the return nothing suspends, so readers see either the former maps or the
    // complete new set, never a mix.
    m_state.liveFamilyVariants = std::move(families);
    m_state.liveFamilyKeyById = std::move(familyOf);
    m_state.liveFamilyIndexNames = names;
    QHash<QString, int> counts;
    counts.reserve(index->variantCountById.size());
    for (const auto &entry : index->variantCountById.entries())
        counts.insert(entry.first, int(entry.second));
    m_state.liveVariantCounts = std::move(counts);
    co_return true;
}

// Pages from the start of the group only. The ids are cut to `count` before they are resolved, so
// a group of 40 ids asked for 32 gives 30 channels when 2 of those 32 are no longer in the list.
std::vector<MediaItem> LibraryLive::indexedLivePage(const QString &groupName, int count) {
    if (count <= 0 || !hasLiveIndex())
        return {};
    const QStringList ids = m_state.liveIndex->idsForGroup(groupName);
    std::vector<MediaItem> page;
    const qsizetype n = std::min<qsizetype>(ids.size(), count);
    page.reserve(std::size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        if (std::optional<MediaItem> entry = presentIndexedLive(ids[i]))
            page.push_back(std::move(*entry));
    return page;
}

// Turns an indexed id into the channel to show. The result can carry another id than the one asked
// for, because a family is represented by the variant that the quality choices select.
std::optional<MediaItem> LibraryLive::presentIndexedLive(const QString &id) {
    LibraryState &st = m_library.state();
    const std::shared_ptr<const LiveChannelIndex> index = m_state.liveIndex;
    const std::shared_ptr<const QHash<QString, MediaItem>> byId = liveChannelsById();
    const auto found = byId->constFind(id);
    if (!index || found == byId->constEnd())
        return std::nullopt;
    MediaItem channel = *found;
    // A channel without a family, or whose variants are all missing from the list, is shown as it
    // is.
    if (const QString *key = index->familyByChannelId.find(id)) {
        const QStringList *variantIds = index->variantIdsByFamily.find(*key);
        std::vector<MediaItem> variants;
        if (variantIds)
            for (const QString &variantId : *variantIds)
                if (const auto it = byId->constFind(variantId); it != byId->constEnd())
                    variants.push_back(*it);
        if (!variants.empty()) {
            ChannelQuality::PickOptions options;
            options.allowUhd = true;
            options.sessionStreamId = choiceFor(m_state.sessionLiveQualities, *key);
            channel =
                ChannelQuality::pickVariant(variants, choiceFor(st.preferredLiveQualities, *key), options);
        }
    }
    channel.title = officialLiveTitle(channel);
    // The count is looked up under the id asked for, then under the picked variant, and is 1 if
    // neither is known. It is stored under the picked id, because that is the channel the caller
    // receives.
    qint64 count = 1;
    if (const qint64 *own = index->variantCountById.find(id))
        count = *own;
    else if (const qint64 *picked = index->variantCountById.find(channel.id))
        count = *picked;
    m_state.liveVariantCounts.insert(channel.id, int(count));
    return channel;
}

// liveChannels() has to run first: when it rebuilds the list it clears `liveById`, which covers
// visibility and lock changes that the catalog comparison alone would miss. If two channels share
// an id, the later one wins.
std::shared_ptr<const QHash<QString, MediaItem>> LibraryLive::liveChannelsById() {
    const SharedList<MediaItem> live = liveChannels();
    if (!m_state.liveById || m_state.liveByIdSource != m_library.catalog) {
        auto byId = std::make_shared<QHash<QString, MediaItem>>();
        byId->reserve(qsizetype(live->size()));
        for (const MediaItem &channel : *live)
            byId->insert(channel.id, channel);
        m_state.liveById = std::move(byId);
        m_state.liveByIdSource = m_library.catalog;
    }
    return m_state.liveById;
}

} // namespace kivo
