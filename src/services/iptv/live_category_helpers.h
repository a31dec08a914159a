#pragma once

#include "models/iptv_category.h"
#include "models/media_item.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The live categories loaded first when no live listing exists yet: at most
// three live categories of the given sources (any source when none is given
// or all ids are blank), first those named in `rankedNames` in that order,
// then the others in list order, each once.
QList<IptvCategory> liveCategoriesToWarm(const QList<IptvCategory> &categories,
                                         const QStringList &rankedNames,
                                         const std::optional<QSet<QString>> &sourceIds);

// The categories of the TV live browse panes: one per group name, in that
// order (the stored category of that name, else a live category made of the
// name), then every stored category of another name, each name once. Without
// group names the stored categories as they are.
QList<IptvCategory> liveBrowseCategories(const QStringList &groupNames,
                                         const QList<IptvCategory> &categories);
// The categories loaded for the TV screen's source filter when there are
// any, else its own list.
QList<IptvCategory> tvLiveCategoriesForBrowse(const QList<IptvCategory> &categories,
                                              const QList<IptvCategory> &scoped);

// The first page of a category: loaded once more after `ensure` (which loads
// the category into the live database) when the first load finds nothing.
QCoro::Task<std::vector<MediaItem>>
pageLiveCategoryWithEnsure(std::function<QCoro::Task<>()> ensure,
                           std::function<QCoro::Task<std::vector<MediaItem>>()> loadPage);

// What the TV live screen's cached layout was built from: equal inputs give
// equal stamps within a run; the order of favourites and ids counts.
std::uint64_t tvLiveScaffoldFreezeStamp(const QString &search, const QStringList &favorites,
                                        std::int64_t listStamp, const QStringList &categoryIds,
                                        int scopedCount, bool scopedLoading, int tabIndex);

// A provider's category or channel name without its decoration: frames of
// two or more of = # * _ ~ - . around it (up to three), such runs at either
// end, up to three enclosing bracket pairs, blanks collapsed. The trimmed name
// when nothing would be left; a blank name unchanged.
QString cleanIptvDisplayName(const QString &name);

// Whether `favorites` (ids or names) holds the category's id or name.
bool iptvCategoryIsFavorite(const IptvCategory &category, const QStringList &favorites);
// The favourites that exist (matched by id, else by name, each once) in
// favourite order, then every other category in group-name order for the
// content locale.
QList<IptvCategory> iptvCategoriesWithFavoritesFirst(const QList<IptvCategory> &categories,
                                                     const QStringList &favorites);

// The channel a typed number names: the first whose channel id or stream id
// is the number (as text, or read as an integer, so "05" is 5), else the
// n-th channel counted from 1; none for n below 1 or beyond the list.
std::optional<MediaItem> resolveLiveZapNumber(const QList<MediaItem> &channels, int n);

// The index `step` away from `current` (from 0 when it is negative) in a list
// of `length`, wrapping past either end. While `skip` refuses the candidate,
// steps on again, at most `length` times; none when every candidate is
// skipped, the length is not positive or the step is 0.
std::optional<int> liveZapRelativeIndexSkipping(int current, int step, int length,
                                                const std::function<bool(int)> &skip = {});

} // namespace kivo
