// Quality families of live channels: the family index, collapsed lists, the
// variant to play, the saved and session choices and the two live settings.
#include "providers/library_provider.h"

#include "compat/persist_after_frame.h"
#include "compat/ui_yield.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/epg_channel_matcher.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/storage/library_store.h"

#include <algorithm>

namespace kivo {

namespace {

// Above this many channels a list is collapsed through the family index.
constexpr std::size_t kCollapseIndexThreshold = 800;

// An empty stored value counts as no choice, the same as a missing key. A channel without a family
// can therefore be passed straight in as a null key.
std::optional<QString> mapValue(const StringMap &map, const std::optional<QString> &key) {
    if (!key)
        return std::nullopt;
    const QString *value = stringMapValue(map, *key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return *value;
}

// Works on its by-value copy and returns it, so the caller has to assign the result back. An
// existing key is overwritten in place and a new one goes to the end: with a=1 and b=2, setting a
// to 3 gives a=3, b=2.
StringMap withEntry(StringMap map, const QString &key, const QString &value) {
    for (auto &entry : map) {
        if (entry.first == key) {
            entry.second = value;
            return map;
        }
    }
    map.append({key, value});
    return map;
}

// The sort is stable, so variants that compare as equal keep the order they had in the channel
// list and the result doesn't shuffle between rebuilds.
void sortBestFirst(std::vector<MediaItem> &variants) {
    std::stable_sort(variants.begin(), variants.end(), [](const MediaItem &a, const MediaItem &b) {
        return ChannelQuality::compareVariants(a, b) < 0;
    });
}

// A stream id made only of blanks is treated as missing. Trimming serves the test alone; the id is
// returned exactly as the channel holds it.
std::optional<QString> streamIdOf(const MediaItem &variant) {
    if (!variant.streamId || variant.streamId->trimmed().isEmpty())
        return std::nullopt;
    return variant.streamId;
}

// The key the family index recorded for a channel id, or none.
std::optional<QString> recordedFamilyOf(const LibraryState &s, const QString &id) {
    if (!s.liveFamilyKeyById)
        return std::nullopt;
    // The map's values are themselves optional: a channel indexed without a family has an entry
    // holding none. Callers get none both for that and for an id that was never recorded.
    const auto it = s.liveFamilyKeyById->constFind(id);
    return it == s.liveFamilyKeyById->constEnd() ? std::nullopt : *it;
}

// Family keys are derived partly from guide names, so an index counts as current only while the
// names it was built with still equal the present ones. A change of guide names makes the next
// check fail and the index is built again.
bool familyIndexCurrent(const LibraryState &s) {
    return s.liveFamilyVariants && s.liveFamilyKeyById && s.liveFamilyIndexNames &&
           *s.liveFamilyIndexNames == s.epgChannelNames;
}

// Builds both maps in one pass over all live channels, then sorts each family once so that lookups
// can hand out the lists as they are. Returns without work while the index is current.
void ensureFamilyIndex(LibraryProvider &library) {
    const SharedList<MediaItem> channels = library.liveChannels();
    LibraryState &s = library.state();
    if (familyIndexCurrent(s))
        return;
    QHash<QString, std::vector<MediaItem>> families;
    QHash<QString, std::optional<QString>> familyOf;
    for (const MediaItem &channel : *channels) {
        const std::optional<QString> key = library.liveFamilyKey(channel);
        // Recorded even when the key is none, so the id is known to the index although it joins no
        // family.
        familyOf.insert(channel.id, key);
        if (key)
            families[*key].push_back(channel);
    }
    QHash<QString, QList<MediaItem>> sorted;
    for (auto it = families.begin(); it != families.end(); ++it) {
        sortBestFirst(it.value());
        sorted.insert(it.key(), QList<MediaItem>(it.value().begin(), it.value().end()));
    }
    s.liveFamilyVariants = std::move(sorted);
    s.liveFamilyKeyById = std::move(familyOf);
    // Stored along with the two maps because familyIndexCurrent compares against it; without it
    // the index would be rebuilt on each call.
    s.liveFamilyIndexNames = s.epgChannelNames;
}

// Files a variant list read from the database under its family, so that later synchronous lookups
// find it in memory. The key comes from the channel itself, then from the first variant, then from
// what was recorded for the channel id; with none of these nothing is stored.
void rememberLiveVariants(LibraryProvider &library, const MediaItem &channel,
                          const std::vector<MediaItem> &variants) {
    if (variants.empty())
        return;
    LibraryState &s = library.state();
    std::optional<QString> key = library.liveFamilyKey(channel);
    if (!key)
        key = library.liveFamilyKey(variants.front());
    if (!key)
        key = recordedFamilyOf(s, channel.id);
    if (!key)
        return;
    if (!s.liveFamilyVariants)
        s.liveFamilyVariants.emplace();
    if (!s.liveFamilyKeyById)
        s.liveFamilyKeyById.emplace();
    s.liveFamilyIndexNames = s.epgChannelNames;
    s.liveFamilyVariants->insert(*key, QList<MediaItem>(variants.begin(), variants.end()));
    // Each variant gets the shared key and the full family size. For a family of three, all three
    // ids lead to the same list and report a count of 3.
    for (const MediaItem &variant : variants) {
        s.liveFamilyKeyById->insert(variant.id, key);
        s.liveVariantCounts.insert(variant.id, int(variants.size()));
    }
    library.rememberFamilyCatchupFromVariants(variants);
}

} // namespace

// When an alias table exists it decides alone, from channel name, title and guide id, and the
// plain id lookup below isn't tried even if the table has no answer. Otherwise the trimmed guide
// id is looked up, and a blank id or blank name gives none.
std::optional<QString> LibraryProvider::epgDisplayNameFor(const MediaItem &channel) const {
    if (m_state->epgChannelAliases)
        return m_state->epgChannelAliases->displayNameFor(channel.channelName, channel.title,
                                                          channel.epgChannelId);
    const QString epg = channel.epgChannelId.value_or(QString()).trimmed();
    if (epg.isEmpty())
        return std::nullopt;
    const QString name = m_state->epgChannelNames.value(epg).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// The guide name takes part in the key, so the same channel can get another family once guide
// names load or change. Whatever is cached by this key has to follow such a change.
std::optional<QString> LibraryProvider::liveFamilyKey(const MediaItem &channel) const {
    return ChannelQuality::preferenceKey(channel, epgDisplayNameFor(channel));
}

// Looks in the cheapest place first: the family index, then the per-family cache, then a scan of
// the channel list. The result is never empty, as the channel itself is the last resort, and
// callers rely on that when they take the first element.
std::vector<MediaItem> LibraryProvider::qualityVariantsFor(const MediaItem &channel) {
    LibraryState &s = *m_state;
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(s, channel.id);
    if (key) {
        if (s.liveFamilyVariants) {
            const auto it = s.liveFamilyVariants->constFind(*key);
            if (it != s.liveFamilyVariants->constEnd() && !it->isEmpty())
                return std::vector<MediaItem>(it->begin(), it->end());
        }
        // With a current index, a family that isn't in it has no listed members, so the scan below
        // would only waste time.
        if (familyIndexCurrent(s))
            return {channel};
        // The scan is limited to the in-memory mode; with the database active, variants come
        // through qualityVariantsForAsync.
        if (!liveDbActive) {
            const SharedList<MediaItem> channels = liveChannels();
            // The cache belongs to one particular channel list. A different list object clears it,
            // since the stored members would come from the old list.
            if (s.liveFamilyMembersSource != channels) {
                s.liveFamilyMembersCache.clear();
                s.liveFamilyMembersSource = channels;
            }
            const auto cached = s.liveFamilyMembersCache.constFind(*key);
            if (cached != s.liveFamilyMembersCache.constEnd()) {
                if (!cached->isEmpty())
                    return std::vector<MediaItem>(cached->begin(), cached->end());
            } else {
                std::vector<MediaItem> found;
                for (const MediaItem &other : *channels)
                    if (liveFamilyKey(other) == key)
                        found.push_back(other);
                sortBestFirst(found);
                // An empty result is cached too, so a family without members in the list isn't
                // scanned for again. The cached branch above then falls through to the
                // single-channel answer.
                s.liveFamilyMembersCache.insert(*key, QList<MediaItem>(found.begin(), found.end()));
                if (!found.empty())
                    return found;
            }
        }
    }
    return {channel};
}

// Takes the channel by value because a reference could dangle while the coroutine is suspended. An
// empty database answer falls back to the in-memory lookup.
QCoro::Task<std::vector<MediaItem>> LibraryProvider::qualityVariantsForAsync(MediaItem channel) {
    if (liveDbActive) {
        QPointer<LibraryProvider> self(this);
        QCoro::Task<std::vector<MediaItem>> reading = m_liveDb->variantsForChannel(channel);
        std::vector<MediaItem> variants = co_await reading;
        // The pointer is tested before the member, since reading m_disposed on a destroyed
        // provider would be invalid. This exit uses only locals of the coroutine and leaves the
        // state alone.
        if (!self || m_disposed)
            co_return variants.empty() ? std::vector<MediaItem>{channel} : variants;
        if (!variants.empty()) {
            rememberLiveVariants(*this, channel, variants);
            co_return variants;
        }
    }
    co_return qualityVariantsFor(channel);
}

namespace {

MediaItem pickFrom(const std::vector<MediaItem> &variants, const std::optional<QString> &saved,
                   const std::optional<QString> &session, bool allowUhd) {
    ChannelQuality::PickOptions options;
    options.allowUhd = allowUhd;
    options.sessionStreamId = session;
    return ChannelQuality::pickVariant(variants, saved, options);
}

} // namespace

// Picks the variant to play from the family, the saved choice and the session choice. The key
// falls back to the recorded one so that both choices are still found when the channel's own
// fields yield no family. An unset displaySupportsUhd callback counts as no UHD support.
MediaItem LibraryProvider::resolveLiveChannel(const MediaItem &channel) {
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(*m_state, channel.id);
    return pickFrom(variants, mapValue(m_state->preferredLiveQualities, key),
                    mapValue(m_state->sessionLiveQualities, key), displaySupportsUhd && displaySupportsUhd());
}

// The same choice as resolveLiveChannel, but variants may come from the database. Each wait is
// followed by a check that the provider still exists; if it doesn't, the first variant is
// returned, which is there because the listing holds at least the channel.
QCoro::Task<MediaItem> LibraryProvider::resolveLiveChannelAsync(MediaItem channel) {
    QPointer<LibraryProvider> self(this);
    QCoro::Task<std::vector<MediaItem>> listing = qualityVariantsForAsync(channel);
    const std::vector<MediaItem> variants = co_await listing;
    if (!self || m_disposed)
        co_return variants.front();
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(*m_state, channel.id);
    // Asked last, because reading the variants may already have recorded the key for this id and
    // spared the query.
    if (!key && liveDbActive) {
        QCoro::Task<std::optional<QString>> finding = m_liveDb->familyKeyFor(channel.id);
        key = co_await finding;
        if (!self || m_disposed)
            co_return variants.front();
    }
    co_return pickFrom(variants, mapValue(m_state->preferredLiveQualities, key),
                       mapValue(m_state->sessionLiveQualities, key),
                       displaySupportsUhd && displaySupportsUhd());
}

// A channel alone in its family is titled from its own data and guide name. With two or more
// variants the title is worked out for the family as a whole.
QString LibraryProvider::officialLiveTitle(const MediaItem &channel) {
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    if (variants.size() < 2)
        return ChannelQuality::displayTitle(channel, epgDisplayNameFor(channel));
    return ChannelQuality::familyDisplayTitle(channel, variants,
                                              [this](const MediaItem &m) { return epgDisplayNameFor(m); });
}

// Turns a channel list into one entry per family and refreshes the variant counts. Exactly 800
// channels are still grouped among themselves; from 801 on, the family index over all live
// channels supplies the members, even those absent from the given list.
std::vector<MediaItem> LibraryProvider::collapseLiveQualities(const std::vector<MediaItem> &channels) {
    const ChannelQuality::GuideNameLookup guideName = [this](const MediaItem &m) {
        return epgDisplayNameFor(m);
    };
    const bool allowUhd = displaySupportsUhd && displaySupportsUhd();
    QHash<QString, int> counts;
    std::vector<MediaItem> out;
    auto retitled = [this](MediaItem channel) {
        channel.title = officialLiveTitle(channel);
        return channel;
    };

    if (channels.size() > kCollapseIndexThreshold) {
        ensureFamilyIndex(*this);
        QSet<QString> seen;
        out.reserve(channels.size());
        for (const MediaItem &channel : channels) {
            // The key recorded by the index is tried first, which avoids deriving it again for
            // each channel of a long list.
            std::optional<QString> key = recordedFamilyOf(*m_state, channel.id);
            if (!key)
                key = liveFamilyKey(channel);
            if (!key) {
                out.push_back(retitled(channel));
                counts.insert(channel.id, 1);
                continue;
            }
            // The first channel of a family stands for all of it. If A HD, B and A SD arrive with
            // both A channels sharing a key, the output has two entries, in the order A, B.
            if (seen.contains(*key))
                continue;
            seen.insert(*key);
            // Dereferencing relies on ensureFamilyIndex having run above. A key absent from the
            // index gives an empty list, which the code below treats as a family of one.
            const QList<MediaItem> members = m_state->liveFamilyVariants->value(*key);
            const std::vector<MediaItem> variants(members.begin(), members.end());
            MediaItem entry = resolveLiveChannel(channel);
            if (variants.size() < 2) {
                entry = retitled(std::move(entry));
            } else {
                // The family title is used when one can be formed; an empty one falls back to the
                // title of the picked entry.
                QString title = ChannelQuality::familyBaseTitle(variants, guideName);
                entry.title = title.isEmpty() ? ChannelQuality::displayTitle(entry, guideName(entry)) : title;
            }
            // The lower bound of 1 covers a key without indexed members, where the entry still
            // stands for itself.
            counts.insert(entry.id, std::max(1, int(variants.size())));
            if (!variants.empty())
                rememberFamilyCatchupFromVariants(variants);
            out.push_back(std::move(entry));
        }
        // Replaces the whole map, so counts from an earlier list vanish. Only ids that made it
        // into the output have an entry.
        m_state->liveVariantCounts = std::move(counts);
        return out;
    }

    // QHash has no defined iteration order, so this list keeps the families in the order in which
    // they were first met.
    QStringList order;
    QHash<QString, std::vector<MediaItem>> groups;
    for (const MediaItem &channel : channels) {
        const std::optional<QString> key = liveFamilyKey(channel);
        if (!key) {
            out.push_back(retitled(channel));
            counts.insert(channel.id, 1);
            continue;
        }
        auto it = groups.find(*key);
        if (it == groups.end()) {
            order.append(*key);
            it = groups.insert(*key, {});
        }
        it->push_back(channel);
    }
    for (const QString &key : order) {
        std::vector<MediaItem> &members = groups[key];
        // Sorted before the pick and the title, so both work on the members with the best one
        // first.
        sortBestFirst(members);
        MediaItem entry =
            pickFrom(members, mapValue(m_state->preferredLiveQualities, key), std::nullopt, allowUhd);
        const QString title = ChannelQuality::familyBaseTitle(members, guideName);
        entry.title = title.isEmpty() ? ChannelQuality::displayTitle(entry, guideName(entry)) : title;
        counts.insert(entry.id, int(members.size()));
        rememberFamilyCatchupFromVariants(members);
        out.push_back(std::move(entry));
    }
    m_state->liveVariantCounts = std::move(counts);
    return out;
}

// An id without a recorded count reads as 1, meaning a channel with no other qualities.
int LibraryProvider::liveVariantCount(const MediaItem &channel) const {
    return m_state->liveVariantCounts.value(channel.id, 1);
}

namespace {

// The family a chosen variant belongs to, asking the database when the
// channel alone names none; none when the library went away meanwhile.
QCoro::Task<std::optional<QString>> choiceFamilyKey(LibraryProvider &library, MediaItem variant) {
    // A key found from the channel itself ends the search at once, and so does the in-memory mode,
    // where there is no database to ask.
    std::optional<QString> key = library.liveFamilyKey(variant);
    if (key || !library.liveDbActive)
        co_return key;
    QPointer<LibraryProvider> self(&library);
    QCoro::Task<std::optional<QString>> finding = library.liveDb().familyKeyFor(variant.id);
    key = co_await finding;
    // The order of the test matters: library is a reference and may only be touched once the
    // guarded pointer shows that it still exists.
    if (!self || library.isDisposed())
        co_return std::nullopt;
    co_return key;
}

// Sets a live viewing mode, notifies, and stores it after the next frame.
template <typename M>
QCoro::Task<> changeLiveMode(LibraryProvider &library, M &field, M mode,
                             QCoro::Task<> (LibraryStore::*save)(M)) {
    // Choosing the mode already set does nothing: no notification, no write.
    if (field == mode)
        co_return;
    // The field is changed and announced before anything is awaited, so the interface shows the
    // new mode without waiting for storage. It also means the field reference isn't used after a
    // suspension.
    field = mode;
    library.notifyListeners();
    LibraryStore store = library.store();
    QPointer<LibraryProvider> self(&library);
    // The store and the mode are captured by value, so the delayed write doesn't depend on the
    // library still being alive. The lambda is mutable because the save method is called on its
    // own copy of the store.
    std::function<QCoro::Task<>()> write = [store, save, mode]() mutable { return (store.*save)(mode); };
    QCoro::Task<> writing = persistAfterFrame(std::move(write), &library.clock());
    co_await writing;
    if (self && !library.isDisposed())
        library.noteSyncableChange();
}

} // namespace

// Stores the choice for the variant's whole family, not for the one channel. Without a family key
// or a usable stream id nothing changes.
QCoro::Task<> LibraryProvider::setPreferredLiveQuality(MediaItem variant) {
    QPointer<LibraryProvider> self(this);
    QCoro::Task<std::optional<QString>> finding = choiceFamilyKey(*this, variant);
    const std::optional<QString> key = co_await finding;
    const std::optional<QString> streamId = streamIdOf(variant);
    if (!self || m_disposed || !key || !streamId)
        co_return;
    m_state->preferredLiveQualities = withEntry(m_state->preferredLiveQualities, *key, *streamId);
    // The session choice is set to the same stream, so an earlier pick for this session can't
    // disagree with the newly saved one.
    m_state->sessionLiveQualities = withEntry(m_state->sessionLiveQualities, *key, *streamId);
    LibraryStore store = *m_store;
    QCoro::Task<> saving = store.savePreferredLiveQualities(m_state->preferredLiveQualities);
    co_await saving;
    // Listeners hear of it after the save has finished, and only if the provider survived the
    // wait.
    if (self && !m_disposed)
        notifyListeners();
}

// Looks the key up in the same order as resolveLiveChannel, so the answer concerns the same saved
// entry that playback would use.
bool LibraryProvider::hasPreferredLiveQuality(const MediaItem &channel) const {
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(*m_state, channel.id);
    return mapValue(m_state->preferredLiveQualities, key).has_value();
}

// Changes only the in-memory session map; nothing is written to storage and the saved choice stays
// as it was.
QCoro::Task<> LibraryProvider::setSessionLiveQuality(MediaItem variant) {
    QPointer<LibraryProvider> self(this);
    QCoro::Task<std::optional<QString>> finding = choiceFamilyKey(*this, variant);
    const std::optional<QString> key = co_await finding;
    const std::optional<QString> streamId = streamIdOf(variant);
    if (!self || m_disposed || !key || !streamId)
        co_return;
    m_state->sessionLiveQualities = withEntry(m_state->sessionLiveQualities, *key, *streamId);
    notifyListeners();
}

QCoro::Task<> LibraryProvider::setLiveQualityMode(LiveQualityMode mode) {
    return changeLiveMode(*this, liveQualityMode, mode, &LibraryStore::saveLiveQualityMode);
}

QCoro::Task<> LibraryProvider::setLiveScrubMode(LiveScrubMode mode) {
    return changeLiveMode(*this, liveScrubMode, mode, &LibraryStore::saveLiveScrubMode);
}

// Refreshes a live item from the current channel list, then picks the variant to show. Items of
// other kinds come back unchanged.
MediaItem LibraryProvider::resolvedLiveForDisplay(const MediaItem &item) {
    if (item.kind != MediaKind::live)
        return item;
    LibraryState &s = *m_state;
    const SharedList<MediaItem> channels = liveChannels();
    // The id map is built once per catalog and reused until the catalog differs from the one it
    // was built from, which saves walking all channels for each displayed item.
    if (!s.liveById || s.liveByIdSource != catalog) {
        auto byId = std::make_shared<QHash<QString, MediaItem>>();
        for (const MediaItem &c : *channels)
            byId->insert(c.id, c);
        s.liveById = std::move(byId);
        s.liveByIdSource = catalog;
    }
    MediaItem channel = item;
    if (const auto it = s.liveById->constFind(item.id); it != s.liveById->constEnd()) {
        channel = *it;
    } else {
        bool found = false;
        // Reached when the channel list doesn't hold the id. Recent channels are searched before
        // favorites and the first match wins; with no match the item is used as it was passed in.
        for (const SharedList<MediaItem> &pins : {s.recentChannelItems, s.favoriteChannelItems}) {
            if (found || !pins)
                continue;
            for (const MediaItem &pin : *pins) {
                if (pin.id == item.id) {
                    channel = pin;
                    found = true;
                    break;
                }
            }
        }
    }
    return resolveLiveChannel(channel);
}

// Waits for the home screen to settle and gives the interface a turn before touching the database,
// so the reindex doesn't compete with the first display. The provider's life is checked again
// after each wait.
QCoro::Task<> LibraryProvider::reindexLiveFamiliesAfterReveal() {
    QPointer<LibraryProvider> self(this);
    QCoro::Task<> settling = waitUntilHomeRevealSettled();
    co_await settling;
    if (!self || m_disposed || !liveDbActive)
        co_return;
    QCoro::Task<> painting = pumpUi(QStringLiteral("live-reindex"));
    co_await painting;
    if (!self || m_disposed)
        co_return;
    try {
        QCoro::Task<bool> checking = m_liveDb->needsFamilyKeyReindex();
        const bool needed = co_await checking;
        if (!self || m_disposed || !needed)
            co_return;
        // Guide names are passed because family keys depend on them, and the saved choices go
        // along with them.
        QCoro::Task<> reindexing = m_liveDb->reindexFamilyKeys(
            m_state->epgChannelNames, preferredStreamsFrom(m_state->preferredLiveQualities));
        co_await reindexing;
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("live"), QStringLiteral("family reindex failed"),
                   QString::fromUtf8(e.what()));
        // A failed reindex is logged and leaves the in-memory family caches as they are.
        co_return;
    }
    if (!self || m_disposed)
        co_return;
    // The maps still hold keys from before the reindex. Dropping them along with the per-family
    // cache makes later lookups start from the new keys.
    m_state->liveFamilyVariants.reset();
    m_state->liveFamilyKeyById.reset();
    m_state->liveFamilyMembersCache.clear();
    m_state->liveFamilyMembersSource = nullptr;
    ++liveDbRevision;
}

// ---- Family catch-up days

int LibraryProvider::liveFamilyCatchupDays(const MediaItem &channel) const {
    // A remembered family value wins over the channel's own. A channel with 0 days whose sibling
    // offers 7 reports 7 once the family has been remembered; a negative own value reads as 0.
    const int remembered = m_state->familyCatchupDays.value(channel.id, 0);
    if (remembered > 0)
        return remembered;
    return channel.catchupDays > 0 ? int(channel.catchupDays) : 0;
}

void LibraryProvider::rememberFamilyCatchupDays(const QString &channelId, std::int64_t days) {
    if (days <= 0)
        return;
    // The first access creates the entry as 0, and the maximum then only lets it grow: 3 followed
    // by 7 gives 7, and a later 5 leaves it at 7.
    int &entry = m_state->familyCatchupDays[channelId];
    entry = std::max(entry, int(days));
}

// Gives every variant the longest catch-up span found in the family. Variants with 0, 3 and 7 days
// are all remembered with 7; if none has any, nothing is stored.
void LibraryProvider::rememberFamilyCatchupFromVariants(const std::vector<MediaItem> &variants) {
    std::int64_t most = 0;
    for (const MediaItem &variant : variants)
        most = std::max(most, variant.catchupDays);
    if (most <= 0)
        return;
    for (const MediaItem &variant : variants)
        rememberFamilyCatchupDays(variant.id, most);
}

// The channel itself is used when it offers at least one day and has a usable stream id. Otherwise
// a sibling from its family is sought, and none means that catch-up can't be played.
std::optional<MediaItem> LibraryProvider::resolveCatchupChannel(const MediaItem &channel) {
    if (channel.catchupDays >= 1 && streamIdOf(channel))
        return channel;
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    if (const MediaItem *sibling = ChannelQuality::pickCatchupSibling(variants))
        return *sibling;
    return std::nullopt;
}

bool LibraryProvider::liveSupportsCatchup(const MediaItem &channel) {
    // Ordered from cheap to costly: the first two tests read stored numbers, and the family lookup
    // runs only if both fail.
    return channel.catchupDays >= 1 || liveFamilyCatchupDays(channel) >= 1 || resolveCatchupChannel(channel);
}

} // namespace kivo
