#pragma once

#include "models/iptv_source.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

// A choice of sources in the order it was made; empty means every source.
using SourceSelection = QStringList;

// The stored form of a selection: the non-empty ids, distinct and sorted,
// joined by U+001F; empty text for none.
QString encodeSourceSelection(const SourceSelection &ids);
// The non-empty ids of a stored text, each once, in stored order.
SourceSelection decodeSourceSelection(const QString &text);
// The selected ids that are not empty and exist, each once, in selection order.
SourceSelection normalizeSourceSelection(const SourceSelection &selection, const QStringList &existingIds);
// 0 for an empty selection, else a hash of the sorted distinct ids; the same
// ids in any order give the same stamp.
std::uint64_t sourceSelectionStamp(const SourceSelection &ids);
// The selection with `id` added, or removed when it was there; unchanged
// for an empty id.
SourceSelection toggleSourceInSelection(const SourceSelection &selection, const QString &id);

// The chip text of a selection: the default text for none, the trimmed name
// of a single source (the default text when blank), else the count text.
QString sourceFilterChipLabel(const QString &defaultText, const std::function<QString(int)> &countText,
                              const std::function<QString(const QString &)> &nameOf,
                              const SourceSelection &ids);

// The enabled sources that are not guide sources, in the given order; with
// `liveOnly` only those with channels or already selected.
std::vector<IptvSource> tvPickerSources(bool liveOnly, const std::vector<IptvSource> &sources,
                                        const SourceSelection &selectedIds = {});
// Among the enabled sources that are not guide sources, some have channels
// and some have none.
bool tvPickerNeedsLiveFilter(const std::vector<IptvSource> &sources);

// Whether an enabled source brings films or series: every kind but guide
// sources, an Xtream panel only with on-demand content switched on.
bool iptvSourceContributesCatalog(const IptvSource &source);
// The enabled sources that are not guide sources and bring a catalogue or
// are selected, in the given order.
std::vector<IptvSource> catalogPickerSources(const SourceSelection &selectedIds,
                                             const std::vector<IptvSource> &sources);

} // namespace kivo
