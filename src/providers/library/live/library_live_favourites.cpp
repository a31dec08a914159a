// Favourite and recent live channels kept as canonical pin ids, the pinned
// channels behind them, the channel to start watching, favourite categories
// and the profile's own radio stations.

#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "models/home_shelf_snapshot.h"
#include "models/iptv_category.h"
#include "models/media_hints.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library_provider.h"
#include "services/database/live_channel_db.h"
#include "services/iptv/m3u_parser.h"
#include "services/parental/parental_lock_provider.h"
#include "services/playback/audio_only_hints.h"
#include "services/storage/library_store.h"

#include <QUuid>
#include <algorithm>

namespace kivo {

namespace {

// None and an empty string are different here: both read as "" in the first test, and has_value()
// then tells them apart. Two nones are equal.
bool sameOptional(const std::optional<QString> &a, const std::optional<QString> &b) {
    return a.value_or(QString()) == b.value_or(QString()) && a.has_value() == b.has_value();
}

// The first occurrence of each id, in order.
QStringList withoutRepeats(const QStringList &ids) {
    // For example "a, b, a" becomes "a, b". The pin lists are kept newest first, so the newest
    // place of an id is the one that survives.
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    return out;
}

// The channels of `ids` found in `byId`, in id order.
std::vector<MediaItem> channelsInIdOrder(const QStringList &ids, const QHash<QString, MediaItem> &byId) {
    // Ids that `byId` does not know are skipped, so the result can be shorter than `ids`. The
    // stored id lists are not touched by this.
    std::vector<MediaItem> out;
    for (const QString &id : ids) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            out.push_back(*it);
    }
    return out;
}

} // namespace

// ---- Pins

QCoro::Task<MediaItem> LibraryLivePins::canonicalLivePin(MediaItem item) {
    // Database mode: a channel without a listing is its own pin, so the caller gets an item to
    // store either way.
    if (m_library.liveDbActive) {
        QCoro::Task<std::optional<MediaItem>> looking = m_library.liveDb().listingForChannel(item);
        std::optional<MediaItem> listing = co_await looking;
        co_return std::move(listing ? *listing : item);
    }
    MediaItem channel = item;
    // Memory mode: a catch-up item is traced to its live channel by stream id and source together,
    // since a stream id alone may repeat across sources. Without a match the item itself is the
    // pin.
    if (item.kind != MediaKind::live) {
        const SharedList<MediaItem> live = m_live.liveChannels();
        const auto it = std::find_if(live->begin(), live->end(), [&](const MediaItem &c) {
            return sameOptional(c.streamId, item.streamId) && sameOptional(c.sourceId, item.sourceId);
        });
        if (it == live->end())
            co_return item;
        channel = *it;
    }
    // The variant follows the session or saved quality choice, so the pin id of one family can
    // change with that choice. That is why isFavoriteChannel() looks at the whole family and not
    // just at one id.
    co_return m_live.resolveLiveChannel(channel);
}

QCoro::Task<QString> LibraryLivePins::canonicalLivePinId(MediaItem item) {
    QCoro::Task<MediaItem> pinning = canonicalLivePin(std::move(item));
    const MediaItem pin = co_await pinning;
    co_return pin.id;
}

// Turns the stored id lists into the channel lists the pins are shown from. The ids themselves are
// only read here, so a channel missing now can come back on a later reload.
QCoro::Task<> LibraryLivePins::reloadPinnedLiveChannels() {
    // The library can be destroyed while a co_await is pending. The pointer then becomes null, and
    // gone(self) has to be asked before any member is touched again.
    QPointer<LibraryProvider> self(&m_library);
    // The ids alone are not enough for this test: after the last pin is removed they are empty
    // while the channel lists still hold it, and the lists must then be rebuilt as empty.
    if (m_library.favoriteChannelIds.isEmpty() && m_library.recentChannelIds.isEmpty() &&
        m_library.state().favoriteChannelItems->empty() && m_library.state().recentChannelItems->empty())
        co_return; // nothing pinned before or after
    std::vector<MediaItem> favourites;
    std::vector<MediaItem> recents;
    if (m_library.liveDbActive) {
        // Copies taken before the fetch, so that the query and the ordering below use the same ids
        // even if a toggle changes the library's lists meanwhile.
        const QStringList favouriteIds = m_library.favoriteChannelIds;
        const QStringList recentIds = m_library.recentChannelIds;
        QCoro::Task<std::vector<MediaItem>> fetching =
            m_library.liveDb().channelsByIds(favouriteIds + recentIds);
        const std::vector<MediaItem> rows = co_await fetching;
        if (gone(self))
            co_return;
        // The rows are looked up by id, so their order in the answer does not matter, and a
        // channel that is both favourite and recent can go into both lists.
        QHash<QString, MediaItem> byId;
        for (const MediaItem &row : rows)
            byId.insert(row.id, row);
        favourites = channelsInIdOrder(favouriteIds, byId);
        recents = channelsInIdOrder(recentIds, byId);
        // Database rows are retitled here, in both lists, before they are shared.
        for (std::vector<MediaItem> *list : {&favourites, &recents})
            for (MediaItem &channel : *list)
                channel.title = m_live.officialLiveTitle(channel);
    } else {
        const SharedList<MediaItem> live = m_live.liveChannels();
        // With no channels every id would look unknown, and both lists would be replaced by empty
        // ones, losing pins already shown, such as those seeded from the home snapshot.
        if (live->empty())
            co_return;
        QHash<QString, MediaItem> byId;
        byId.reserve(qsizetype(live->size()));
        // The first channel with an id wins; a plain insert would let a later duplicate replace
        // it.
        for (const MediaItem &channel : *live)
            if (!byId.contains(channel.id))
                byId.insert(channel.id, channel);
        favourites = channelsInIdOrder(m_library.favoriteChannelIds, byId);
        recents = channelsInIdOrder(m_library.recentChannelIds, byId);
    }
    // Both lists are replaced without a co_await in between, and the fingerprint is taken last
    // because it covers the two together.
    m_library.state().favoriteChannelItems = makeSharedList(std::move(favourites));
    m_library.state().recentChannelItems = makeSharedList(std::move(recents));
    rememberLivePinsFinger(true);
}

// A stand-by for the time before the first reload: it fills only the channel list, not the stored
// ids, and gives way as soon as either pin list holds something.
void LibraryLivePins::seedLivePinsFromHomeSnapshot(const HomeShelfSnapshot &snapshot) {
    LibraryState &st = m_library.state();
    if (snapshot.recentLive->isEmpty() || !st.recentChannelItems->empty() ||
        !st.favoriteChannelItems->empty())
        return;
    st.recentChannelItems = makeSharedList<MediaItem>(
        std::vector<MediaItem>(snapshot.recentLive->begin(), snapshot.recentLive->end()));
    // The fingerprint is recorded without raising the revision, so a later reload that arrives at
    // the same pins does not count as a change.
    rememberLivePinsFinger(false);
}

void LibraryLivePins::rememberLivePinsFinger(bool raise) {
    const LibraryState &st = m_library.state();
    LibraryLiveState &own = m_live.state();
    Fnv1a64 h;
    // Recents go in first, then favourites. The order must stay fixed, or the same pins would give
    // another fingerprint.
    h.addUInt64(itemIdsHash(*st.recentChannelItems));
    h.addUInt64(itemIdsHash(*st.favoriteChannelItems));
    // No fingerprint is held before the first call, so that call always gets past this test, even
    // with two empty lists.
    if (own.livePinsFinger == h.value)
        return;
    own.livePinsFinger = h.value;
    if (raise)
        ++own.livePinsRevision;
}

int LibraryLivePins::revision() const {
    return m_live.state().livePinsRevision;
}

// Visibility is checked on each read and not when the pins are loaded, so a hidden channel keeps
// its pin and shows again once its source or the lock allows it.
QList<MediaItem> LibraryLivePins::visibleLivePins(const std::vector<MediaItem> &pins) const {
    QList<MediaItem> out;
    out.reserve(qsizetype(pins.size()));
    for (const MediaItem &channel : pins) {
        // A channel without a source is asked about under an empty source id.
        const QString sourceId = channel.sourceId.value_or(QString());
        if (!m_library.sources().isSourceContentVisible(sourceId))
            continue;
        // The lock is optional; without one no pin is hidden by it.
        if (m_library.parentalLock && m_library.parentalLock->isLiveChannelHidden(channel))
            continue;
        out.append(channel);
    }
    return out;
}

QList<MediaItem> LibraryLivePins::favoriteChannels() const {
    return visibleLivePins(*m_library.state().favoriteChannelItems);
}

QList<MediaItem> LibraryLivePins::recentChannels() const {
    return visibleLivePins(*m_library.state().recentChannelItems);
}

QCoro::Task<> LibraryLivePins::collapseLegacyLivePins() {
    QPointer<LibraryProvider> self(&m_library);
    std::vector<MediaItem> known;
    if (m_library.liveDbActive) {
        // Favourites and recents are fetched in one query, with an id found in both asked for
        // once.
        QCoro::Task<std::vector<MediaItem>> fetching = m_library.liveDb().channelsByIds(
            withoutRepeats(m_library.favoriteChannelIds + m_library.recentChannelIds));
        known = co_await fetching;
        if (gone(self))
            co_return;
    } else {
        const SharedList<MediaItem> live = m_live.liveChannels();
        known.assign(live->begin(), live->end());
    }
    QHash<QString, MediaItem> byId;
    for (const MediaItem &channel : known)
        if (!byId.contains(channel.id))
            byId.insert(channel.id, channel);

    // Known ids become canonical ones (asked once per id); unknown ids stay.
    QHash<QString, QString> canonical;
    // Takes the ids by value so they last across its co_awaits. It uses the locals of this method
    // by reference, so it must be awaited here and not outlive them. None means the library is
    // gone, which an empty list would not tell.
    auto collapse = [&](QStringList ids) -> QCoro::Task<std::optional<QStringList>> {
        QStringList out;
        for (const QString &id : ids) {
            const auto channel = byId.constFind(id);
            if (channel == byId.constEnd()) {
                out.append(id);
                continue;
            }
            // The answers are shared by both runs, so a channel that is both favourite and recent
            // is resolved once.
            auto it = canonical.constFind(id);
            if (it == canonical.constEnd()) {
                QCoro::Task<QString> pinning = canonicalLivePinId(*channel);
                const QString pinId = co_await pinning;
                if (gone(self))
                    co_return std::nullopt;
                it = canonical.insert(id, pinId);
            }
            out.append(*it);
        }
        // Variants of one family now share an id: "sd, news, hd", where sd and hd both resolve to
        // hd, becomes "hd, news, hd" and then "hd, news".
        co_return withoutRepeats(out);
    };
    const QStringList favouritesBefore = m_library.favoriteChannelIds;
    const QStringList recentsBefore = m_library.recentChannelIds;
    const std::optional<QStringList> favourites = co_await collapse(favouritesBefore);
    if (!favourites)
        co_return;
    const std::optional<QStringList> recents = co_await collapse(recentsBefore);
    if (!recents)
        co_return;
    // Only a list that really differs is stored, so a run that finds canonical ids without repeats
    // writes nothing.
    const bool favouritesChanged = *favourites != favouritesBefore;
    const bool recentsChanged = *recents != recentsBefore;
    if (favouritesChanged) {
        m_library.favoriteChannelIds = *favourites;
        co_await m_library.store().saveFavoriteChannelIds(*favourites);
        if (gone(self))
            co_return;
    }
    if (recentsChanged) {
        m_library.recentChannelIds = *recents;
        co_await m_library.store().saveRecentChannelIds(*recents);
        if (gone(self))
            co_return;
    }
    // Runs after both id lists are in place, so one reload covers the two.
    if (favouritesChanged || recentsChanged)
        co_await reloadPinnedLiveChannels();
}

// ---- Favourites and recents

QCoro::Task<> LibraryLivePins::toggleFavoriteChannel(MediaItem channel) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<QString> pinning = canonicalLivePinId(std::move(channel));
    const QString id = co_await pinning;
    if (gone(self))
        co_return;
    // Read after the co_await, so a toggle that finished meanwhile is kept. The newest favourite
    // goes first.
    QStringList ids = m_library.favoriteChannelIds;
    if (ids.contains(id))
        ids.removeAll(id);
    else
        ids.prepend(id);
    m_library.favoriteChannelIds = ids;
    // The pins are rebuilt before listeners are told, so they read the new list. Saving comes
    // after that, so the display does not wait for the store.
    co_await reloadPinnedLiveChannels();
    if (gone(self))
        co_return;
    m_library.notifyPierceQuiet();
    co_await m_library.store().saveFavoriteChannelIds(ids);
    if (gone(self))
        co_return;
    m_library.noteSyncableChange();
}

// Categories are kept by their own id and have no channel list behind them, so no canonical id and
// no pin reload is needed.
QCoro::Task<> LibraryLivePins::toggleFavoriteCategory(IptvCategory category) {
    QPointer<LibraryProvider> self(&m_library);
    QStringList ids = m_library.favoriteCategoryIds;
    if (ids.contains(category.id))
        ids.removeAll(category.id);
    else
        ids.prepend(category.id);
    m_library.favoriteCategoryIds = ids;
    m_library.notifyPierceQuiet();
    co_await m_library.store().saveFavoriteCategoryIds(ids);
    if (gone(self))
        co_return;
    m_library.noteSyncableChange();
}

bool LibraryLivePins::isFavoriteCategory(const IptvCategory &category) const {
    return m_library.favoriteCategoryIds.contains(category.id);
}

std::optional<QString> LibraryLivePins::recordedLiveFamilyKey(const MediaItem &channel) const {
    if (std::optional<QString> key = m_live.liveFamilyKey(channel))
        return key;
    // The key worked out from the channel itself comes first. The recorded map is the fallback; it
    // may be unset, lack the channel, or hold none for it, and each of these gives none.
    const auto &recorded = m_live.state().liveFamilyKeyById;
    if (!recorded)
        return std::nullopt;
    const auto it = recorded->constFind(channel.id);
    return it == recorded->constEnd() ? std::nullopt : *it;
}

// Goes from cheap to costly: the id itself, then the ids of the known variants, then the family
// keys of the pinned channels.
bool LibraryLivePins::isFavoriteChannel(const MediaItem &channel) {
    const QStringList &ids = m_library.favoriteChannelIds;
    if (ids.isEmpty())
        return false;
    if (ids.contains(channel.id))
        return true;
    for (const MediaItem &variant : m_live.qualityVariantsFor(channel))
        if (ids.contains(variant.id))
            return true;
    // Catches a pin that is not among the known variants. If the channel and a pinned one both
    // have the key "src|name:news", the channel counts as a favourite although their ids differ.
    const std::optional<QString> key = recordedLiveFamilyKey(channel);
    if (!key)
        return false;
    for (const MediaItem &pin : *m_library.state().favoriteChannelItems)
        if (recordedLiveFamilyKey(pin) == key)
            return true;
    return false;
}

QCoro::Task<> LibraryLivePins::recordChannelVisit(MediaItem item) {
    if (item.kind != MediaKind::live && item.kind != MediaKind::catchup)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<QString> pinning = canonicalLivePinId(std::move(item));
    const QString id = co_await pinning;
    if (gone(self))
        co_return;
    // Removing the id first makes a repeated visit move to the front instead of adding an entry.
    // With 40 ids stored, a new channel makes 41 and the oldest is cut; a known one leaves 40.
    QStringList ids = m_library.recentChannelIds;
    ids.removeAll(id);
    ids.prepend(id);
    if (ids.size() > kRecentChannelCap)
        ids = ids.mid(0, kRecentChannelCap);
    m_library.recentChannelIds = ids;
    co_await m_library.store().saveRecentChannelIds(ids);
    if (gone(self))
        co_return;
    // The listeners are told only after this reload, so they find the visited channel already in
    // the recents.
    co_await reloadPinnedLiveChannels();
    if (gone(self))
        co_return;
    m_library.notifyListeners();
}

// ---- Channel to start watching

std::optional<MediaItem> LibraryLivePins::preferredWatchLiveChannel() {
    // Recents and favourites are read through the visibility filter, so a channel hidden by its
    // source or the parental lock is not chosen from them.
    const QList<MediaItem> recents = recentChannels();
    if (!recents.isEmpty())
        return m_live.resolveLiveChannel(recents.front());
    const QList<MediaItem> favourites = favoriteChannels();
    if (!favourites.isEmpty())
        return m_live.resolveLiveChannel(favourites.front());
    // This list is empty in database mode, so none here does not mean there are no channels;
    // resolvePreferredWatchLiveChannel() then asks for a page.
    const SharedList<MediaItem> live = m_live.liveChannels();
    if (!live->empty())
        return m_live.resolveLiveChannel(live->front());
    return std::nullopt;
}

QCoro::Task<std::optional<MediaItem>> LibraryLivePins::resolvePreferredWatchLiveChannel() {
    if (std::optional<MediaItem> preferred = preferredWatchLiveChannel())
        co_return preferred;
    QPointer<LibraryProvider> self(&m_library);
    // A page of one with the default request: all groups, no search, in position order.
    QCoro::Task<std::vector<MediaItem>> paging = m_live.pageLiveChannels(1);
    const std::vector<MediaItem> page = co_await paging;
    if (gone(self) || page.empty())
        co_return std::nullopt;
    co_return m_live.resolveLiveChannel(page.front());
}

QList<MediaItem> LibraryLivePins::recentLiveHomeRow() {
    QList<MediaItem> row;
    QSet<QString> taken;
    // Recents fill the row first and favourites take what is left: 9 recents and 5 favourites, all
    // different, give 9 + 3 = 12 entries.
    for (const QList<MediaItem> &pins : {recentChannels(), favoriteChannels()}) {
        for (const MediaItem &channel : pins) {
            if (row.size() >= kRecentLiveHomeRowCap)
                return row;
            MediaItem resolved = m_live.resolveLiveChannel(channel);
            // Compared after resolving, because two pins with different ids can play the same
            // variant.
            if (taken.contains(resolved.id))
                continue;
            taken.insert(resolved.id);
            resolved.title = m_live.officialLiveTitle(resolved);
            row.append(std::move(resolved));
        }
    }
    return row;
}

// ---- Radio

QList<MediaItem> LibraryLivePins::localRadioStations() const {
    QList<MediaItem> out;
    for (const MediaItem &item : *m_library.localMedia) {
        // A tag or group is enough for an item of any kind, but the address counts only for live
        // items, so an ordinary local audio file does not become a station by its address.
        const bool radio = mediaTagsIndicateAudioOnly(item.tags) || looksLikeRadioGroup(item.group) ||
                           (item.kind == MediaKind::live && looksLikeAudioOnlyUrl(item.playUrl));
        if (radio && !m_library.persist().isHistoryTombstoned(item))
            out.append(item);
    }
    return out;
}

QStringList LibraryLivePins::radioLiveGroupNames() {
    QStringList names;
    QSet<QString> seen;
    // Different sources can use the same category name, so names are compared and not category
    // ids.
    for (const IptvCategory &category : m_live.liveCategories())
        if (looksLikeRadioGroup(category.name) && !seen.contains(category.name)) {
            seen.insert(category.name);
            names.append(category.name);
        }
    return names;
}

QString LibraryLivePins::titleFromAudioUrl(const QString &url) {
    return M3uParser::titleFromUrl(url);
}

QCoro::Task<> LibraryLivePins::addLocalRadioStation(QString name, QString url, QString subtitle) {
    QPointer<LibraryProvider> self(&m_library);
    const QString trimmed = name.trimmed();
    MediaItem station;
    station.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    station.title = trimmed.isEmpty() ? titleFromAudioUrl(url) : trimmed;
    station.playUrl = url;
    station.kind = MediaKind::live;
    station.origin = MediaOrigin::url;
    station.group = QStringLiteral("Radio");
    station.subtitle = subtitle;
    station.catchupDays = 0;
    // The audio-only tag lets localRadioStations() recognise the station even when its address
    // does not look like audio.
    station.tags = withAudioOnlyTag({});

    // The id is new, so it is the address that can match an entry deleted earlier. Left in place,
    // that mark would keep the station out of localRadioStations().
    co_await m_library.persist().clearHistoryTombstone(station.id, url);
    if (gone(self))
        co_return;
    ++m_library.localMediaRevision;
    // A delayed write still waiting could store the list without the new station, so it is
    // cancelled before the immediate write below.
    m_library.persist().cancelPendingLocalMediaPersist();
    // A new list is built and swapped in, so anyone still holding the old shared list keeps
    // reading it unchanged.
    std::vector<MediaItem> items;
    items.reserve(m_library.localMedia->size() + 1);
    items.push_back(station);
    items.insert(items.end(), m_library.localMedia->begin(), m_library.localMedia->end());
    m_library.localMedia = makeSharedList(std::move(items));
    co_await m_library.persist().persistLocalMediaNow(m_library.localMedia);
    if (gone(self))
        co_return;
    m_library.notifyListeners();
}

} // namespace kivo
