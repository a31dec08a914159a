// Quality families of live channels: the family index, collapsed lists, the
// variant to play, the saved and session choices and the two live settings.

#include "providers/library/live/library_live.h"

#include "compat/ui_yield.h"
#include "models/media_item.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/save_after_frame.h"
#include "providers/library_provider.h"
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

// Looks up a stored stream choice. A missing key, a missing entry and an empty stored value all
// come back as no choice, so callers need a single test.
std::optional<QString> mapValue(const StringMap &map, const std::optional<QString> &key) {
    if (!key)
        return std::nullopt;
    const QString *value = stringMapValue(map, *key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return *value;
}

// Works on its own copy and returns it, so the caller must assign the result. An existing key
// keeps its position and gets the new value; a new key goes to the end, which keeps one entry per
// key.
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

// The sort is stable: variants that compare equal keep the order in which they were collected from
// the channel list.
void sortBestFirst(std::vector<MediaItem> &variants) {
    std::stable_sort(variants.begin(), variants.end(), [](const MediaItem &a, const MediaItem &b) {
        return ChannelQuality::compareVariants(a, b) < 0;
    });
}

// Trimming serves the blank test alone; the id is returned exactly as stored.
std::optional<QString> streamIdOf(const MediaItem &variant) {
    if (!variant.streamId || variant.streamId->trimmed().isEmpty())
        return std::nullopt;
    return variant.streamId;
}

// The key the family index recorded for a channel id, or none.
std::optional<QString> recordedFamilyOf(const LibraryLiveState &s, const QString &id) {
    if (!s.liveFamilyKeyById)
        return std::nullopt;
    // The stored value is itself optional: a channel indexed without a family and a channel not
    // indexed at all both give none.
    const auto it = s.liveFamilyKeyById->constFind(id);
    return it == s.liveFamilyKeyById->constEnd() ? std::nullopt : *it;
}

// Family keys depend on guide names, so the index counts as current only while the names it was
// stamped with equal the present ones. Both tables must exist as well; resetting either one forces
// a rebuild.
bool familyIndexCurrent(const LibraryLiveState &s, const LibraryState &shared) {
    return s.liveFamilyVariants && s.liveFamilyKeyById && s.liveFamilyIndexNames &&
           *s.liveFamilyIndexNames == shared.epgChannelNames;
}

// Builds the family tables in one pass over the live channels and does nothing while the index is
// current. Callers that dereference the tables, such as collapseLiveQualities, must call it first.
void ensureFamilyIndex(LibraryProvider &library) {
    const SharedList<MediaItem> channels = library.live().liveChannels();
    LibraryLiveState &s = library.live().state();
    const LibraryState &shared = library.state();
    if (familyIndexCurrent(s, shared))
        return;
    QHash<QString, std::vector<MediaItem>> families;
    QHash<QString, std::optional<QString>> familyOf;
    for (const MediaItem &channel : *channels) {
        const std::optional<QString> key = library.live().liveFamilyKey(channel);
        // Channels without a key are recorded too, with an empty value, though they join no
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
    // Tables and name stamp are replaced together, since familyIndexCurrent reads all three as one
    // unit.
    s.liveFamilyVariants = std::move(sorted);
    s.liveFamilyKeyById = std::move(familyOf);
    s.liveFamilyIndexNames = shared.epgChannelNames;
}

// Feeds variants read from the database into the in-memory index, so that later synchronous
// lookups find the same family without another query. The key comes from the channel, then from
// its first variant, then from an earlier record; without one nothing is stored.
void rememberLiveVariants(LibraryProvider &library, const MediaItem &channel,
                          const std::vector<MediaItem> &variants) {
    if (variants.empty())
        return;
    LibraryLiveState &s = library.live().state();
    std::optional<QString> key = library.live().liveFamilyKey(channel);
    if (!key)
        key = library.live().liveFamilyKey(variants.front());
    if (!key)
        key = recordedFamilyOf(s, channel.id);
    if (!key)
        return;
    // The tables are created on demand here, so they can hold just the families that have been
    // looked up.
    if (!s.liveFamilyVariants)
        s.liveFamilyVariants.emplace();
    if (!s.liveFamilyKeyById)
        s.liveFamilyKeyById.emplace();
    s.liveFamilyIndexNames = library.state().epgChannelNames;
    s.liveFamilyVariants->insert(*key, QList<MediaItem>(variants.begin(), variants.end()));
    for (const MediaItem &variant : variants) {
        // Each variant id gets the family key and the family size, whichever variant is asked
        // about later. With three variants, all three ids map to the same key and report a count
        // of 3.
        s.liveFamilyKeyById->insert(variant.id, key);
        s.liveVariantCounts.insert(variant.id, int(variants.size()));
    }
    library.live().rememberFamilyCatchupFromVariants(variants);
}

} // namespace

// Once an alias table is loaded its answer is final, even when it is none; the plain id-to-name
// map is consulted only without one. Blank ids and blank names give none.
std::optional<QString> LibraryLive::epgDisplayNameFor(const MediaItem &channel) const {
    if (m_library.state().epgChannelAliases)
        return m_library.state().epgChannelAliases->displayNameFor(channel.channelName, channel.title,
                                                                   channel.epgChannelId);
    const QString epg = channel.epgChannelId.value_or(QString()).trimmed();
    if (epg.isEmpty())
        return std::nullopt;
    const QString name = m_library.state().epgChannelNames.value(epg).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// The guide name is an input to the key, so new guide names can move a channel to another family.
// That is why the index carries a stamp of the names.
std::optional<QString> LibraryLive::liveFamilyKey(const MediaItem &channel) const {
    return ChannelQuality::preferenceKey(channel, epgDisplayNameFor(channel));
}

// Tries the family index, then a cached scan of the channel list, and finally falls back to the
// channel itself. The result is therefore never empty, and callers rely on that.
std::vector<MediaItem> LibraryLive::qualityVariantsFor(const MediaItem &channel) {
    LibraryState &s = m_library.state();
    std::optional<QString> key = liveFamilyKey(channel);
    // A channel that yields no key by itself may still have one on record, for instance from a
    // database read handled by rememberLiveVariants.
    if (!key)
        key = recordedFamilyOf(m_state, channel.id);
    if (key) {
        if (m_state.liveFamilyVariants) {
            const auto it = m_state.liveFamilyVariants->constFind(*key);
            if (it != m_state.liveFamilyVariants->constEnd() && !it->isEmpty())
                return std::vector<MediaItem>(it->begin(), it->end());
        }
        // With a current index, a family that is absent from it is not searched for again.
        if (familyIndexCurrent(m_state, s))
            return {channel};
        // The scan runs only without the live database; with it active, qualityVariantsForAsync
        // does the reading and this method uses what has been remembered.
        if (!m_library.liveDbActive) {
            const SharedList<MediaItem> channels = liveChannels();
            // Cached members belong to one channel list. When liveChannels() hands out a different
            // one, the cache is emptied before it is read.
            if (m_state.liveFamilyMembersSource != channels) {
                m_state.liveFamilyMembersCache.clear();
                m_state.liveFamilyMembersSource = channels;
            }
            const auto cached = m_state.liveFamilyMembersCache.constFind(*key);
            if (cached != m_state.liveFamilyMembersCache.constEnd()) {
                // An empty cached entry means an earlier scan found nobody, which can happen when
                // the key came from the record and no channel computes it now. It falls through to
                // the single channel without scanning again.
                if (!cached->isEmpty())
                    return std::vector<MediaItem>(cached->begin(), cached->end());
            } else {
                std::vector<MediaItem> found;
                // This computes a key for every channel in the list, so the result is cached even
                // when it is empty.
                for (const MediaItem &other : *channels)
                    if (liveFamilyKey(other) == key)
                        found.push_back(other);
                sortBestFirst(found);
                m_state.liveFamilyMembersCache.insert(*key, QList<MediaItem>(found.begin(), found.end()));
                if (!found.empty())
                    return found;
            }
        }
    }
    return {channel};
}

// Asks the database first when it is active and falls back to the synchronous lookup when that
// returns nothing. Like the synchronous form it gives at least one item, even if the library goes
// away during the read.
QCoro::Task<std::vector<MediaItem>> LibraryLive::qualityVariantsForAsync(MediaItem channel) {
    if (m_library.liveDbActive) {
        QPointer<LibraryProvider> self(&m_library);
        QCoro::Task<std::vector<MediaItem>> reading = m_library.liveDb().variantsForChannel(channel);
        std::vector<MediaItem> variants = co_await reading;
        // From here on only locals may be used if the library is gone: neither the state nor the
        // synchronous lookup can be reached.
        if (!self || m_library.isDisposed())
            co_return variants.empty() ? std::vector<MediaItem>{channel} : variants;
        if (!variants.empty()) {
            rememberLiveVariants(m_library, channel, variants);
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

// Variants and choice key are found separately: the variants say what can be played, the key finds
// the saved and session choices. Without a key both choices are none and the pick rests on the
// variants and the UHD flag.
MediaItem LibraryLive::resolveLiveChannel(const MediaItem &channel) {
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(m_state, channel.id);
    // displaySupportsUhd is a callback that may be unset; an unset one counts as a display without
    // UHD.
    return pickFrom(variants, mapValue(m_library.state().preferredLiveQualities, key),
                    mapValue(m_state.sessionLiveQualities, key), displaySupportsUhd && displaySupportsUhd());
}

QCoro::Task<MediaItem> LibraryLive::resolveLiveChannelAsync(MediaItem channel) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::vector<MediaItem>> listing = qualityVariantsForAsync(channel);
    const std::vector<MediaItem> variants = co_await listing;
    // front() is valid because qualityVariantsForAsync returns at least one item.
    if (!self || m_library.isDisposed())
        co_return variants.front();
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(m_state, channel.id);
    // The last resort for the key is the database, since a choice stored under a key that memory
    // cannot name would otherwise be missed. This adds a second await, so the library has to be
    // checked again.
    if (!key && m_library.liveDbActive) {
        QCoro::Task<std::optional<QString>> finding = m_library.liveDb().familyKeyFor(channel.id);
        key = co_await finding;
        if (!self || m_library.isDisposed())
            co_return variants.front();
    }
    co_return pickFrom(variants, mapValue(m_library.state().preferredLiveQualities, key),
                       mapValue(m_state.sessionLiveQualities, key),
                       displaySupportsUhd && displaySupportsUhd());
}

// A lone channel is titled from its own data and guide name; from two variants on, the title is
// made from the whole family.
QString LibraryLive::officialLiveTitle(const MediaItem &channel) {
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    if (variants.size() < 2)
        return ChannelQuality::displayTitle(channel, epgDisplayNameFor(channel));
    return ChannelQuality::familyDisplayTitle(channel, variants,
                                              [this](const MediaItem &m) { return epgDisplayNameFor(m); });
}

// Reduces a list to one row per family. Long lists go through the shared index, others are grouped
// locally; both paths then replace liveVariantCounts, so the counts describe the latest collapsed
// list.
std::vector<MediaItem> LibraryLive::collapseLiveQualities(const std::vector<MediaItem> &channels) {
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

    // The comparison is strict: 800 channels are still grouped locally, 801 use the index.
    if (channels.size() > kCollapseIndexThreshold) {
        ensureFamilyIndex(m_library);
        QSet<QString> seen;
        out.reserve(channels.size());
        for (const MediaItem &channel : channels) {
            // The recorded key comes first here because the index has just been ensured, which
            // saves computing a key for each channel again.
            std::optional<QString> key = recordedFamilyOf(m_state, channel.id);
            if (!key)
                key = liveFamilyKey(channel);
            if (!key) {
                out.push_back(retitled(channel));
                counts.insert(channel.id, 1);
                continue;
            }
            // The first member met fixes the position of the family's row; later members are
            // skipped.
            if (seen.contains(*key))
                continue;
            seen.insert(*key);
            // Members come from the index, not from `channels`, so variants outside the given list
            // count as well. An unknown key yields an empty list, which the size test below treats
            // like a single channel.
            const QList<MediaItem> members = m_state.liveFamilyVariants->value(*key);
            const std::vector<MediaItem> variants(members.begin(), members.end());
            MediaItem entry = resolveLiveChannel(channel);
            if (variants.size() < 2) {
                entry = retitled(std::move(entry));
            } else {
                // A family without a common base title takes the display title of the variant that
                // was picked.
                QString title = ChannelQuality::familyBaseTitle(variants, guideName);
                entry.title = title.isEmpty() ? ChannelQuality::displayTitle(entry, guideName(entry)) : title;
            }
            // The count is filed under the id of the picked entry, which need not be the channel
            // being looped over. The lower bound of 1 covers a family with no indexed members.
            counts.insert(entry.id, std::max(1, int(variants.size())));
            if (!variants.empty())
                rememberFamilyCatchupFromVariants(variants);
            out.push_back(std::move(entry));
        }
        m_state.liveVariantCounts = std::move(counts);
        return out;
    }

    // QHash keeps no order, so `order` remembers when each family first appeared. For keys b, a, b
    // the rows come out as b, then a.
    QStringList order;
    QHash<QString, std::vector<MediaItem>> groups;
    for (const MediaItem &channel : channels) {
        const std::optional<QString> key = liveFamilyKey(channel);
        if (!key) {
            // Channels without a family are emitted during this first pass, so here they precede
            // the family rows.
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
        // In this path a family consists solely of members found in `channels`.
        std::vector<MediaItem> &members = groups[key];
        sortBestFirst(members);
        MediaItem entry = pickFrom(members, mapValue(m_library.state().preferredLiveQualities, key),
                                   std::nullopt, allowUhd);
        const QString title = ChannelQuality::familyBaseTitle(members, guideName);
        entry.title = title.isEmpty() ? ChannelQuality::displayTitle(entry, guideName(entry)) : title;
        counts.insert(entry.id, int(members.size()));
        rememberFamilyCatchupFromVariants(members);
        out.push_back(std::move(entry));
    }
    m_state.liveVariantCounts = std::move(counts);
    return out;
}

// Ids without a recorded count report 1, the same as a channel with no alternatives.
int LibraryLive::liveVariantCount(const MediaItem &channel) const {
    return m_state.liveVariantCounts.value(channel.id, 1);
}

namespace {

// The family a chosen variant belongs to, asking the database when the
// channel alone names none; none when the library went away meanwhile.
QCoro::Task<std::optional<QString>> choiceFamilyKey(LibraryProvider &library, MediaItem variant) {
    std::optional<QString> key = library.live().liveFamilyKey(variant);
    // Without the database the computed key is the final answer, even if it is none.
    if (key || !library.liveDbActive)
        co_return key;
    QPointer<LibraryProvider> self(&library);
    QCoro::Task<std::optional<QString>> finding = library.liveDb().familyKeyFor(variant.id);
    key = co_await finding;
    // Returning none makes both callers stop, in line with their own check of the library.
    if (!self || library.isDisposed())
        co_return std::nullopt;
    co_return key;
}

// Sets a live viewing mode, which signals its change, and stores it after the
// next frame.
template <typename M>
QCoro::Task<> changeLiveMode(LibraryProvider &library, M (ProfileLiveSettings::*get)() const,
                             void (ProfileLiveSettings::*set)(M), M mode,
                             QCoro::Task<> (LibraryStore::*save)(M)) {
    ProfileLiveSettings &settings = library.liveSettings();
    // Choosing the mode already in force ends here, with no signal and no write.
    if ((settings.*get)() == mode)
        co_return;
    (settings.*set)(mode);
    // The getter is passed along with `mode` so the delayed save can read the setting as it stands
    // by then, which may have changed since this call.
    QCoro::Task<bool> saving = saveAfterFrame(
        library, [&settings, get] { return (settings.*get)(); }, mode, save);
    // A sync-relevant change is noted only when the save reports true.
    if (co_await saving)
        library.noteSyncableChange();
}

} // namespace

// Stores the variant's stream id as its family's lasting choice. Without a family key or a usable
// stream id nothing changes.
QCoro::Task<> LibraryLive::setPreferredLiveQuality(MediaItem variant) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::optional<QString>> finding = choiceFamilyKey(m_library, variant);
    const std::optional<QString> key = co_await finding;
    const std::optional<QString> streamId = streamIdOf(variant);
    if (!self || m_library.isDisposed() || !key || !streamId)
        co_return;
    // Memory is updated before the write, so a resolve that runs during the save already uses the
    // new choice.
    m_library.state().preferredLiveQualities =
        withEntry(m_library.state().preferredLiveQualities, *key, *streamId);
    // The session choice is overwritten too, so an earlier one for this family cannot disagree
    // with the new saved choice.
    m_state.sessionLiveQualities = withEntry(m_state.sessionLiveQualities, *key, *streamId);
    // The store is a local of this coroutine, which keeps it alive until the save it started has
    // finished.
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.savePreferredLiveQualities(m_library.state().preferredLiveQualities);
    co_await saving;
    if (self && !m_library.isDisposed())
        m_library.notifyListeners();
}

// Looks at saved choices alone; a choice made with setSessionLiveQuality does not count.
bool LibraryLive::hasPreferredLiveQuality(const MediaItem &channel) const {
    std::optional<QString> key = liveFamilyKey(channel);
    if (!key)
        key = recordedFamilyOf(m_state, channel.id);
    return mapValue(m_library.state().preferredLiveQualities, key).has_value();
}

QCoro::Task<> LibraryLive::setSessionLiveQuality(MediaItem variant) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::optional<QString>> finding = choiceFamilyKey(m_library, variant);
    const std::optional<QString> key = co_await finding;
    const std::optional<QString> streamId = streamIdOf(variant);
    if (!self || m_library.isDisposed() || !key || !streamId)
        co_return;
    // This choice is kept in memory and not written by this method, so listeners can be told at
    // once.
    m_state.sessionLiveQualities = withEntry(m_state.sessionLiveQualities, *key, *streamId);
    m_library.notifyListeners();
}

QCoro::Task<> LibraryLive::setLiveQualityMode(LiveQualityMode mode) {
    return changeLiveMode(m_library, &ProfileLiveSettings::liveQualityMode,
                          &ProfileLiveSettings::setLiveQualityMode, mode, &LibraryStore::saveLiveQualityMode);
}

QCoro::Task<> LibraryLive::setLiveScrubMode(LiveScrubMode mode) {
    return changeLiveMode(m_library, &ProfileLiveSettings::liveScrubMode,
                          &ProfileLiveSettings::setLiveScrubMode, mode, &LibraryStore::saveLiveScrubMode);
}

// Swaps a possibly outdated item for the current catalogue entry with the same id, then picks the
// variant to show. Items of other kinds come back unchanged.
MediaItem LibraryLive::resolvedLiveForDisplay(const MediaItem &item) {
    if (item.kind != MediaKind::live)
        return item;
    LibraryState &s = m_library.state();
    const SharedList<MediaItem> channels = liveChannels();
    // The id map is rebuilt when it is missing or the catalogue is no longer the one it was built
    // from. If an id occurs twice, the later channel replaces the earlier.
    if (!m_state.liveById || m_state.liveByIdSource != m_library.catalog) {
        auto byId = std::make_shared<QHash<QString, MediaItem>>();
        for (const MediaItem &c : *channels)
            byId->insert(c.id, c);
        m_state.liveById = std::move(byId);
        m_state.liveByIdSource = m_library.catalog;
    }
    MediaItem channel = item;
    if (const auto it = m_state.liveById->constFind(item.id); it != m_state.liveById->constEnd()) {
        channel = *it;
    } else {
        bool found = false;
        // A channel missing from the catalogue is looked for among the recent and then the
        // favourite channels. The first match wins; with none, the passed item itself is resolved.
        for (const SharedList<MediaItem> &pins : {s.recentChannelItems, s.favoriteChannelItems}) {
            // `break` leaves just the inner loop, so `found` is needed to skip the second list.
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

// Recomputes the database's family keys once the home screen has settled and the UI has had a
// turn. The library may go away during each wait, so it is checked after every one before it is
// used again.
QCoro::Task<> LibraryLive::reindexLiveFamiliesAfterReveal() {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<> settling = m_library.lifecycle().waitUntilHomeRevealSettled();
    co_await settling;
    if (!self || m_library.isDisposed() || !m_library.liveDbActive)
        co_return;
    QCoro::Task<> painting = pumpUi(QStringLiteral("live-reindex"));
    co_await painting;
    if (!self || m_library.isDisposed())
        co_return;
    try {
        QCoro::Task<bool> checking = m_library.liveDb().needsFamilyKeyReindex();
        const bool needed = co_await checking;
        if (!self || m_library.isDisposed() || !needed)
            co_return;
        // Guide names go in because the keys depend on them, and the saved choices are handed over
        // as preferred streams.
        QCoro::Task<> reindexing = m_library.liveDb().reindexFamilyKeys(
            m_library.state().epgChannelNames,
            preferredStreamsFrom(m_library.state().preferredLiveQualities));
        co_await reindexing;
    } catch (const std::exception &e) {
        // A failed reindex leaves the in-memory tables and the revision as they were. Logging uses
        // nothing of the library, so it needs no check first.
        KivoLog::w(QStringLiteral("live"), QStringLiteral("family reindex failed"),
                   QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || m_library.isDisposed())
        co_return;
    // The tables may hold keys from before the reindex, so they are dropped and rebuilt on demand.
    // The raised revision lets code that compares it notice the change.
    m_state.liveFamilyVariants.reset();
    m_state.liveFamilyKeyById.reset();
    m_state.liveFamilyMembersCache.clear();
    m_state.liveFamilyMembersSource = nullptr;
    ++m_library.liveDbRevision;
}

// ---- Family catch-up days

int LibraryLive::liveFamilyCatchupDays(const MediaItem &channel) const {
    // The remembered family value comes first, so a variant with no archive of its own can report
    // that of a sibling. Negative values end up as 0.
    const int remembered = m_state.familyCatchupDays.value(channel.id, 0);
    if (remembered > 0)
        return remembered;
    return channel.catchupDays > 0 ? int(channel.catchupDays) : 0;
}

void LibraryLive::rememberFamilyCatchupDays(const QString &channelId, std::int64_t days) {
    if (days <= 0)
        return;
    int &entry = m_state.familyCatchupDays[channelId];
    // The value only grows: after 3, 7 and 5 days it stays at 7. A new entry starts at 0.
    entry = std::max(entry, int(days));
}

// Gives every variant the longest archive in the family. Variants with 0, 7 and 3 days are all
// remembered with 7; if none has an archive, nothing is stored.
void LibraryLive::rememberFamilyCatchupFromVariants(const std::vector<MediaItem> &variants) {
    std::int64_t most = 0;
    for (const MediaItem &variant : variants)
        most = std::max(most, variant.catchupDays);
    if (most <= 0)
        return;
    for (const MediaItem &variant : variants)
        rememberFamilyCatchupDays(variant.id, most);
}

// Finds the channel to play an archive from. The channel itself is kept if it has at least one day
// and a non-blank stream id; otherwise a sibling is sought, and none means there is no archive to
// play.
std::optional<MediaItem> LibraryLive::resolveCatchupChannel(const MediaItem &channel) {
    if (channel.catchupDays >= 1 && streamIdOf(channel))
        return channel;
    const std::vector<MediaItem> variants = qualityVariantsFor(channel);
    if (const MediaItem *sibling = ChannelQuality::pickCatchupSibling(variants))
        return *sibling;
    return std::nullopt;
}

bool LibraryLive::liveSupportsCatchup(const MediaItem &channel) {
    // The cheap tests run first; the variant lookup, which may scan the channel list, is reached
    // only when both report no days.
    return channel.catchupDays >= 1 || liveFamilyCatchupDays(channel) >= 1 || resolveCatchupChannel(channel);
}

} // namespace kivo
