// The "For you" live shelves and the peer channels of the player's browse
// panel, composed from the pins, the live pages and the variant choice.

#include "providers/library/live/library_live.h"

#include "models/epg_program.h"
#include "models/for_you_shelf.h"
#include "models/media_item.h"
#include "models/player_peer_channels.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/recommendations/for_you_live_recommender.h"

#include <QSet>

namespace kivo {

namespace {

// These bounds limit how much one shelf build may read. With locale samples on, it awaits at most
// 6 favourite-category pages of 8 channels and 8 group pages of 16, besides the listing of group
// names.
constexpr int kFavouriteCategoriesAsked = 6;
constexpr int kFavouriteCategoryPage = 8;
constexpr int kLocaleGroupsAsked = 8;
constexpr int kLocaleGroupPage = 16;
// More channels are asked for than are kept: up to 8 of the 32 can be the current channel, its
// variants or repeats, and the list still reaches the cap of 24.
constexpr int kPeerPage = 32;
constexpr int kPeerCap = 24;

MediaItem retitled(LibraryProvider &library, MediaItem channel) {
    channel.title = library.live().officialLiveTitle(channel);
    return channel;
}

// The current channel and its other variants (same stream id of the same source).
class PeerFilter {
public:
    explicit PeerFilter(MediaItem current) : m_current(std::move(current)) {}

    // Keeps the candidates' order and works for both the vectors of the paging calls and the
    // QLists of the pins. An empty result is meaningful: the callers take it as the sign to try
    // the next source of peers.
    QList<MediaItem> pick(const auto &candidates) const {
        QList<MediaItem> out;
        QSet<QString> seen;
        for (const MediaItem &c : candidates) {
            if (out.size() >= kPeerCap)
                break;
            if (isCurrent(c) || seen.contains(c.id))
                continue;
            seen.insert(c.id);
            out.append(c);
        }
        return out;
    }
    const MediaItem &current() const { return m_current; }

private:
    bool isCurrent(const MediaItem &c) const {
        if (c.id == m_current.id)
            return true;
        // Without a stream id only the channel id decides. Comparing two missing stream ids would
        // otherwise treat each channel of the source that lacks one as the current channel. The
        // same stream id under another source stays a valid peer.
        const QString stream = m_current.streamId.value_or(QString());
        return !stream.isEmpty() && c.streamId.value_or(QString()) == stream &&
               c.sourceId == m_current.sourceId;
    }

    MediaItem m_current;
};

// The resolved channel's group wins even when it trims to nothing; the group of the channel passed
// in counts only when the resolved one has none at all.
QString peerGroupOf(const MediaItem &current, const MediaItem &given) {
    if (current.group)
        return current.group->trimmed();
    return given.group.value_or(QString()).trimmed();
}

} // namespace

QCoro::Task<QList<ForYouShelf>> LibraryLivePins::buildForYouLiveShelves(ForYouLiveRequest request) {
    QPointer<LibraryProvider> self(&m_library);
    QSet<QString> scope;
    for (const QString &id : request.sourceIds)
        if (!id.isEmpty())
            scope.insert(id);
    // An empty scope lets each channel through. Once the request names sources, a channel without
    // a source id is left out.
    const auto inScope = [&scope](const MediaItem &c) {
        return scope.isEmpty() || (c.sourceId && scope.contains(*c.sourceId));
    };
    const int perShelf = request.perShelf;
    QList<MediaItem> favourites;
    QList<MediaItem> recents;
    QSet<QString> seen;
    for (const MediaItem &c : favoriteChannels())
        if (inScope(c))
            favourites.append(retitled(m_library, c));
    for (const MediaItem &c : recentChannels())
        if (inScope(c))
            recents.append(retitled(m_library, c));
    // Seeding `seen` with favourites and recents before any page is read keeps them out of both
    // the category shelf and the locale samples. The two later collections share the set, so a
    // channel taken for the category shelf is not offered again as a sample.
    for (const QList<MediaItem> *list : {&favourites, &recents})
        for (const MediaItem &c : *list)
            seen.insert(c.id);
    const ContentLocale locale = request.locale ? ContentLocale::fromTag(*request.locale)
                                                : ContentLocale{QStringLiteral("en"), QString()};

    QList<MediaItem> fromCategories;
    QList<MediaItem> samples;
    // Appends the unseen channels of one group page, up to `cap`.
    const auto collect = [this, &seen](QList<MediaItem> &into, const std::vector<MediaItem> &page, int cap) {
        for (const MediaItem &c : page) {
            if (into.size() >= cap)
                return;
            if (seen.contains(c.id))
                continue;
            seen.insert(c.id);
            into.append(retitled(m_library, c));
        }
    };
    const auto groupPage = [&request](const QString &group) {
        LivePageRequest page;
        page.groupName = group;
        page.sort = LiveListingSort::position;
        page.sourceIds = request.sourceIds;
        return page;
    };
    if (request.includeLocaleSamples) {
        const QStringList categories = m_library.favoriteCategoryIds.mid(0, kFavouriteCategoriesAsked);
        for (const QString &group : categories) {
            // Stops asking once the shelf is full. With perShelf 10 and two pages of 8 unseen
            // channels, the second page gives only 2 and no third category is read.
            if (fromCategories.size() >= perShelf)
                break;
            QCoro::Task<std::vector<MediaItem>> paging =
                m_live.pageLiveChannels(kFavouriteCategoryPage, groupPage(group));
            const std::vector<MediaItem> channels = co_await paging;
            // The library can be destroyed or disposed while the page is read. `self` must be
            // tested first, because `m_library` is a plain reference and would dangle.
            if (!self || m_library.isDisposed())
                co_return {};
            collect(fromCategories, channels, perShelf);
        }

        QCoro::Task<QStringList> naming = m_live.liveGroupNames(request.sourceIds);
        const QStringList names = co_await naming;
        if (!self || m_library.isDisposed())
            co_return {};
        // When no group fits the locale, the names are used in their listed order, so the samples
        // do not stay empty just because the ranking is.
        QStringList ranked = IptvLocaleHints::rankGroups(names, locale);
        if (ranked.isEmpty())
            ranked = names;
        for (const QString &group : ranked.mid(0, kLocaleGroupsAsked)) {
            if (samples.size() >= 2 * perShelf)
                break;
            QCoro::Task<std::vector<MediaItem>> paging =
                m_live.pageLiveChannels(kLocaleGroupPage, groupPage(group));
            const std::vector<MediaItem> channels = co_await paging;
            if (!self || m_library.isDisposed())
                co_return {};
            collect(samples, channels, 2 * perShelf);
        }
    }

    QList<ForYouShelf> shelves =
        ForYouLiveRecommender::build(favourites, locale, samples, guideNowLookup(), perShelf, recents);
    if (fromCategories.isEmpty())
        co_return shelves;
    // The subtitle names the first three favourite categories, while the channels may come from up
    // to six.
    ForYouShelf fromFavourites{QStringLiteral("fav_categories"), QStringLiteral("From favorite categories"),
                               m_library.favoriteCategoryIds.mid(0, 3).join(QStringLiteral(" · ")),
                               fromCategories};
    // The category shelf goes right after the later of the two personal shelves. With jump_back at
    // 0 and favorites at 1 it lands at 2; with neither present it becomes the first shelf.
    qsizetype at = 0;
    for (qsizetype i = 0; i < shelves.size(); ++i)
        if (shelves[i].id == QLatin1String("jump_back") || shelves[i].id == QLatin1String("favorites"))
            at = i + 1;
    shelves.insert(at, std::move(fromFavourites));
    co_return shelves;
}

// Tries the group first, then favourites, then recents, and reports which one answered. The group
// step is skipped while the live database is active, because the memory list it relies on is empty
// then. The last step may return an empty list.
PlayerPeerChannels LibraryLivePins::playerPeerChannelsFor(const MediaItem &channel) {
    const PeerFilter filter(m_live.resolveLiveChannel(channel));
    const QString group = peerGroupOf(filter.current(), channel);
    if (!group.isEmpty() && !m_library.liveDbActive) {
        // A current index yields a bounded page without collapsing anything; otherwise the whole
        // group is collapsed to one entry per family and the filter applies the cap.
        const std::vector<MediaItem> candidates =
            m_live.hasLiveIndex() ? m_live.indexedLivePage(group, kPeerPage)
                                  : m_live.collapseLiveQualities(m_live.liveChannelsInGroup(group));
        QList<MediaItem> peers = filter.pick(candidates);
        if (!peers.isEmpty())
            return PlayerPeerChannels{group, std::move(peers), PlayerPeerSource::category};
    }
    QList<MediaItem> favourites = filter.pick(favoriteChannels());
    if (!favourites.isEmpty())
        return PlayerPeerChannels{std::nullopt, std::move(favourites), PlayerPeerSource::favorites};
    return PlayerPeerChannels{std::nullopt, filter.pick(recentChannels()), PlayerPeerSource::forYou};
}

// Adds the group lookup that the synchronous method cannot do in database mode. With no group or
// no peers it falls through to that method, which then goes straight to favourites and recents.
QCoro::Task<PlayerPeerChannels> LibraryLivePins::playerPeerChannelsForAsync(MediaItem channel) {
    if (m_library.liveDbActive) {
        QPointer<LibraryProvider> self(&m_library);
        QCoro::Task<MediaItem> resolving = m_live.resolveLiveChannelAsync(channel);
        const PeerFilter filter(co_await resolving);
        if (!self || m_library.isDisposed())
            co_return PlayerPeerChannels{};
        const QString group = peerGroupOf(filter.current(), channel);
        if (!group.isEmpty()) {
            LivePageRequest page;
            page.groupName = group;
            // Limits the page to the current channel's own source, so a group of the same name in
            // another source adds no peers here.
            page.sourceId = filter.current().sourceId;
            QCoro::Task<std::vector<MediaItem>> paging = m_live.pageLiveChannels(kPeerPage, page);
            const std::vector<MediaItem> candidates = co_await paging;
            if (!self || m_library.isDisposed())
                co_return PlayerPeerChannels{};
            QList<MediaItem> peers = filter.pick(candidates);
            if (!peers.isEmpty())
                co_return PlayerPeerChannels{group, std::move(peers), PlayerPeerSource::category};
        }
    }
    co_return playerPeerChannelsFor(channel);
}

} // namespace kivo
