#pragma once

#include "models/iptv_category.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>

namespace kivo {

// The live categories loaded first when no live listing exists yet: at most
// three live categories of the given sources (any source when none is given
// or all ids are blank), first those named in `rankedNames` in that order,
// then the others in list order, each once.
QList<IptvCategory> liveCategoriesToWarm(const QList<IptvCategory> &categories,
                                         const QStringList &rankedNames,
                                         const std::optional<QSet<QString>> &sourceIds);

} // namespace kivo
