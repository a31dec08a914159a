/*
 * Turns plain library facts, preferences and rows into what the watchlist tab displays. The
 * functions keep no state between calls. Facts first decide the offered sources, and the stored
 * source is checked against them to get the one in effect. That effective source then feeds the
 * badge and empty-pane decisions, while the kind filter, search and sort work on rows the caller
 * has already built. The plain `simkl` value is an alias, and wherever it could affect a result it
 * is folded into or grouped with simklWatching.
 */
#include "screens/mylist/my_list_rules.h"

#include "models/media_item_marks.h"

#include <algorithm>

namespace kivo {

// Finds the source's position in kMyListTrackerSources and reads trackerSizes at the same index,
// so the two arrays must keep the same order.
int MyListFacts::trackerSize(MyListSourceFilter source) const {
    // The table has no entry for plain simkl, so without this fold the alias would come out as 0
    // even when the list has items.
    if (source == MyListSourceFilter::simkl)
        source = MyListSourceFilter::simklWatching;
    for (size_t i = 0; i < kMyListTrackerSources.size(); ++i)
        if (kMyListTrackerSources[i] == source)
            return trackerSizes[i];
    // Reached for all and local, which are not tracker lists.
    return 0;
}

// With a Trakt sign-in, three Simkl plan items and nothing else set, the result is all, local,
// simklPlan, trakt. The order of the offer calls is the order of the result.
QList<MyListSourceFilter> myListOfferedSources(const MyListFacts &f) {
    QList<MyListSourceFilter> out{MyListSourceFilter::all, MyListSourceFilter::local};
    const auto offer = [&](MyListSourceFilter source, bool shown) {
        if (shown)
            out.append(source);
    };
    using S = MyListSourceFilter;
    // A list that still has items keeps its chip without a sign-in, and a sign-in shows the chip
    // even while the list is empty.
    offer(S::simklWatching, f.simklSignedIn || f.trackerSize(S::simklWatching) > 0);
    offer(S::simklPlan, f.simklSignedIn || f.trackerSize(S::simklPlan) > 0);
    offer(S::trakt, f.traktSignedIn || f.trackerSize(S::trakt) > 0);
    offer(S::plex, f.plexWatchlistSource || f.trackerSize(S::plex) > 0);
    // The import flag alone decides here; the size of the list is not looked at.
    offer(S::letterboxd, f.letterboxdImported);
    offer(S::serializdWatching, f.serializdSignedIn || f.trackerSize(S::serializdWatching) > 0);
    offer(S::serializdWatchlist, f.serializdSignedIn || f.trackerSize(S::serializdWatchlist) > 0);
    offer(S::betaseriesWatching, f.betaseriesSignedIn || f.trackerSize(S::betaseriesWatching) > 0);
    offer(S::betaseriesPlan, f.betaseriesSignedIn || f.trackerSize(S::betaseriesPlan) > 0);
    return out;
}

// A stored trakt with no sign-in and an empty Trakt list gives all. The stored value itself is
// left to the caller, so it can take effect again once its chip is offered.
MyListSourceFilter myListEffectiveSource(MyListSourceFilter stored, const MyListFacts &facts) {
    // The offered list holds simklWatching but not the alias, so an unfolded simkl would fail the
    // lookup and turn into all.
    if (stored == MyListSourceFilter::simkl)
        stored = MyListSourceFilter::simklWatching;
    return myListOfferedSources(facts).contains(stored) ? stored : MyListSourceFilter::all;
}

QString myListSourceLabel(MyListSourceFilter source, const AppLocalizations &t) {
    switch (source) {
    case MyListSourceFilter::all:
        return t.allSources();
    case MyListSourceFilter::local:
        return t.local();
    case MyListSourceFilter::simkl:
    case MyListSourceFilter::simklWatching:
        return t.myListSourceWatching();
    case MyListSourceFilter::simklPlan:
        return t.myListSourcePlanToWatch();
    case MyListSourceFilter::trakt:
        return t.myListSourceTrakt();
    case MyListSourceFilter::plex:
        return t.myListSourcePlex();
    case MyListSourceFilter::letterboxd:
        return t.myListSourceLetterboxd();
    case MyListSourceFilter::serializdWatching:
        return t.myListSourceSerializdWatching();
    case MyListSourceFilter::serializdWatchlist:
        return t.myListSourceSerializdWatchlist();
    case MyListSourceFilter::betaseriesWatching:
        return t.myListSourceBetaseriesWatching();
    case MyListSourceFilter::betaseriesPlan:
        return t.myListSourceBetaseriesPlan();
    }
    // Covers a value outside the enumerators. The switch has no default label, which lets
    // compilers that check enum switches point out a source added later.
    return {};
}

bool myListKeepsKind(const MediaItem &item, MyListKindFilter kind) {
    switch (kind) {
    case MyListKindFilter::all:
        return true;
    case MyListKindFilter::movies:
        // Movies are defined by exclusion, so a kind not named here counts as a movie. An episode
        // whose kind is not series passes neither this filter nor the series one and shows under
        // all alone.
        return item.kind != MediaKind::series && !item.isEpisode() && item.kind != MediaKind::live &&
               item.kind != MediaKind::catchup;
    case MyListKindFilter::series:
        return item.kind == MediaKind::series;
    }
    return true;
}

// Returns positions in rows, not copies, so the result is valid only while the caller leaves rows
// unchanged. The lowerTitle fields must be filled beforehand when the query is not blank or the
// sort is titleAsc; otherwise they are not read.
std::vector<size_t> myListVisibleRows(const std::vector<MyListRow> &rows, const MyListUiPrefs &prefs,
                                      const QString &query) {
    // A query of spaces trims to an empty needle, which switches the search off.
    const QString needle = query.trimmed().toLower();
    std::vector<size_t> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The item pointer is followed without a check, so a row must not carry null.
        if (!myListKeepsKind(*rows[i].item, prefs.kind))
            continue;
        if (!needle.isEmpty() && !rows[i].lowerTitle.contains(needle))
            continue;
        out.push_back(i);
    }
    // With another sort the rows stay in the order they came in.
    if (prefs.sort == MyListSort::titleAsc) {
        // The first four code units packed in order decide most comparisons;
        // equal ones fall back to the whole titles, so the order is the titles' own.
        struct Keyed {
            quint64 head;
            size_t row;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(out.size());
        for (size_t i : out) {
            const QString &title = rows[i].lowerTitle;
            quint64 head = 0;
            // Four 16-bit units fill the 64 bits exactly, first unit highest, so comparing numbers
            // compares titles from the left. Missing units count as 0: "ab" packs to
            // 0x0061006200000000, below "abc" at 0x0061006200630000.
            for (qsizetype k = 0; k < 4; ++k)
                head = (head << 16) | (k < title.size() ? title.at(k).unicode() : 0u);
            keyed.push_back({head, i});
        }
        // Being stable, the sort leaves rows with identical titles in their incoming order.
        std::stable_sort(keyed.begin(), keyed.end(), [&rows](const Keyed &a, const Keyed &b) {
            if (a.head != b.head)
                return a.head < b.head;
            return rows[a.row].lowerTitle < rows[b.row].lowerTitle;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            out[i] = keyed[i].row;
    }
    return out;
}

// The rules run from top to bottom and the first match wins, so their order is part of the result.
// An item tagged simkl-watching gets the watching badge even under the trakt filter, because the
// Simkl rule is tested before the Trakt one.
MyListBadge myListBadgeFor(const MediaItem &item, bool placeholder, MyListSourceFilter filter, bool onOwnList) {
    using S = MyListSourceFilter;
    if (!placeholder)
        return MyListBadge::shelfLabel;
    if (filter == S::simkl)
        filter = S::simklWatching;
    // The colon belongs to the prefix: an id starting with "simkl-plan:" does not start with
    // "simkl:", so it gets past this test to the plan rule.
    if (filter == S::simklWatching || mediaItemHasTag(item, "simkl-watching") || mediaItemIdStarts(item, "simkl:"))
        return MyListBadge::watching;
    if (filter == S::simklPlan || mediaItemHasTag(item, "simkl-plantowatch") || mediaItemIdStarts(item, "simkl-plan:"))
        return MyListBadge::planToWatch;
    if (filter == S::trakt || mediaItemHasTag(item, "trakt-watchlist") || mediaItemIdStarts(item, "trakt:"))
        return MyListBadge::trakt;
    if (filter == S::plex || mediaItemHasTag(item, "plex-watchlist") || mediaItemIdStarts(item, "plex-watchlist:"))
        return MyListBadge::plex;
    if (filter == S::letterboxd || mediaItemHasTag(item, "letterboxd-watchlist") || mediaItemIdStarts(item, "letterboxd:"))
        return MyListBadge::letterboxd;
    if (filter == S::serializdWatching || mediaItemHasTag(item, "serializd-watching") ||
        mediaItemIdStarts(item, "serializd:watching:"))
        return MyListBadge::serializdWatching;
    if (filter == S::serializdWatchlist || mediaItemHasTag(item, "serializd-watchlist") ||
        mediaItemIdStarts(item, "serializd:watchlist:"))
        return MyListBadge::serializdWatchlist;
    if (filter == S::betaseriesWatching || mediaItemHasTag(item, "betaseries-watching") || mediaItemIdStarts(item, "betaseries:"))
        return MyListBadge::betaseriesWatching;
    if (filter == S::betaseriesPlan || mediaItemHasTag(item, "betaseries-plan") || mediaItemIdStarts(item, "betaseries-plan:"))
        return MyListBadge::betaseriesPlan;
    // No tracker rule matched, which can happen when the filter is all or local. The caller's
    // onOwnList then decides between the shelf's label and the watching badge.
    return onOwnList ? MyListBadge::shelfLabel : MyListBadge::watching;
}

QString myListBadgeText(MyListBadge badge, const AppLocalizations &t) {
    switch (badge) {
    case MyListBadge::shelfLabel:
        return {};
    case MyListBadge::watching:
        return t.myListSourceWatching();
    case MyListBadge::planToWatch:
        return t.myListSourcePlanToWatch();
    case MyListBadge::trakt:
        return t.myListSourceTrakt();
    case MyListBadge::plex:
        return t.myListSourcePlex();
    case MyListBadge::letterboxd:
        return t.myListSourceLetterboxd();
    case MyListBadge::serializdWatching:
        return t.myListSourceSerializdWatching();
    case MyListBadge::serializdWatchlist:
        return t.myListSourceSerializdWatchlist();
    case MyListBadge::betaseriesWatching:
        return t.myListSourceBetaseriesWatching();
    case MyListBadge::betaseriesPlan:
        return t.myListSourceBetaseriesPlan();
    }
    return {};
}

// Answers in three steps: help for the chosen tracker list if that list is empty, then the
// empty-shelf pane, then the no-matches pane. A tracker list with items drops to the last one,
// since the kind filter or the search must have hidden its rows.
MyListEmptyPane myListEmptyPaneFor(MyListSourceFilter filter, const MyListFacts &f, const AppLocalizations &t) {
    using S = MyListSourceFilter;
    if (filter == S::simkl)
        filter = S::simklWatching;
    // Also true for all and local, whose size reads as 0, but their cases below do not use it.
    const bool listEmpty = f.trackerSize(filter) == 0;
    switch (filter) {
    case S::simklWatching:
        if (listEmpty)
            return {QStringLiteral("cloud"), t.watching(), t.myListSimklEmptyHelp()};
        break;
    case S::simklPlan:
        if (listEmpty)
            return {QStringLiteral("playlist_add"), t.myListSourcePlanToWatch(), t.myListPlanEmptyHelp()};
        break;
    case S::trakt:
        if (listEmpty)
            return {QStringLiteral("bookmark"), t.myListSourceTrakt(), t.myListTraktEmptyHelp()};
        break;
    case S::plex:
        if (listEmpty)
            return {QStringLiteral("grid_view"), t.myListSourcePlex(), t.myListPlexEmptyHelp()};
        break;
    case S::letterboxd:
        if (listEmpty)
            return {QStringLiteral("movie"), t.myListSourceLetterboxd(), t.myListLetterboxdEmptyHelp()};
        break;
    case S::serializdWatching:
        if (listEmpty)
            return {QStringLiteral("live_tv"), t.myListSourceSerializdWatching(), t.myListSerializdEmptyHelp()};
        break;
    case S::serializdWatchlist:
        if (listEmpty)
            return {QStringLiteral("bookmark-fill"), t.myListSourceSerializdWatchlist(),
                    t.myListSerializdEmptyHelp()};
        break;
    case S::betaseriesWatching:
        if (listEmpty)
            return {QStringLiteral("cloud"), t.myListSourceBetaseriesWatching(), t.myListBetaseriesEmptyHelp()};
        break;
    case S::betaseriesPlan:
        if (listEmpty)
            return {QStringLiteral("playlist_add"), t.myListSourceBetaseriesPlan(), t.myListBetaseriesEmptyHelp()};
        break;
    // simkl was replaced above and is listed to complete the enum.
    case S::all:
    case S::local:
    case S::simkl:
        break;
    }
    const bool ownEmpty = f.ownWatchlistSize == 0;
    const bool trackersEmpty =
        std::all_of(f.trackerSizes.begin(), f.trackerSizes.end(), [](int n) { return n == 0; });
    // Under local an empty own list is enough; otherwise the tracker lists must be empty too. With
    // an own list of 0 and five Trakt items, local gives the empty-shelf pane and all gives the
    // no-matches pane.
    if ((ownEmpty && filter == S::local) || (ownEmpty && trackersEmpty))
        return {QStringLiteral("bookmarks"), t.yourShelfIsEmpty(), t.myListEmptyHelp()};
    return {QStringLiteral("filter_list"), t.noMatches(), t.myListNoFilterMatches()};
}

} // namespace kivo
