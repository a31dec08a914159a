// The decisions of the My List watchlist tab that need no screen: which
// source chips are offered, the source filter in effect, the kind filter,
// title search and sort, the badge of a row and the empty pane.
#pragma once

#include "l10n/app_localizations.h"
#include "models/media_item.h"
#include "models/my_list_ui_prefs.h"

#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace kivo {

// The nine tracker lists, in the order the source chips show them.
inline constexpr std::array<MyListSourceFilter, 9> kMyListTrackerSources{
    MyListSourceFilter::simklWatching,      MyListSourceFilter::simklPlan,
    MyListSourceFilter::trakt,              MyListSourceFilter::plex,
    MyListSourceFilter::letterboxd,         MyListSourceFilter::serializdWatching,
    MyListSourceFilter::serializdWatchlist, MyListSourceFilter::betaseriesWatching,
    MyListSourceFilter::betaseriesPlan};

// What the source chips and the empty pane read of the library.
struct MyListFacts {
    bool simklSignedIn = false;
    bool traktSignedIn = false;
    bool serializdSignedIn = false;
    bool betaseriesSignedIn = false;
    bool plexWatchlistSource = false;
    bool letterboxdImported = false;
    int ownWatchlistSize = 0;
    // Sizes of the tracker lists, in kMyListTrackerSources order.
    std::array<int, 9> trackerSizes{};

    int trackerSize(MyListSourceFilter source) const;
};

// "all", "local", then each tracker chip whose condition holds.
QList<MyListSourceFilter> myListOfferedSources(const MyListFacts &facts);
// The stored source when a chip offers it (`simkl` read as simklWatching), else all.
MyListSourceFilter myListEffectiveSource(MyListSourceFilter stored, const MyListFacts &facts);
QString myListSourceLabel(MyListSourceFilter source, const AppLocalizations &t);

bool myListKeepsKind(const MediaItem &item, MyListKindFilter kind);

// One row of the library's list with what the filters read of it.
struct MyListRow {
    const MediaItem *item = nullptr;
    QString title;
    QString lowerTitle;
    bool placeholder = false;
    bool onOwnList = false;
};

// The indexes of the rows left by the kind filter and the title search
// (trimmed, lower-cased substring of the display title), in the order of the
// sort (a stable sort by the lower-cased display title for titleAsc).
std::vector<size_t> myListVisibleRows(const std::vector<MyListRow> &rows, const MyListUiPrefs &prefs,
                                      const QString &query);

// What the bottom-right badge of a row says.
enum class MyListBadge {
    shelfLabel,
    watching,
    planToWatch,
    trakt,
    plex,
    letterboxd,
    serializdWatching,
    serializdWatchlist,
    betaseriesWatching,
    betaseriesPlan
};
MyListBadge myListBadgeFor(const MediaItem &item, bool placeholder, MyListSourceFilter filter, bool onOwnList);
// The tracker badges' texts; empty for shelfLabel.
QString myListBadgeText(MyListBadge badge, const AppLocalizations &t);

// The pane shown when no row is left.
struct MyListEmptyPane {
    QString icon;
    QString title;
    QString message;
};
MyListEmptyPane myListEmptyPaneFor(MyListSourceFilter filter, const MyListFacts &facts,
                                   const AppLocalizations &t);

} // namespace kivo
