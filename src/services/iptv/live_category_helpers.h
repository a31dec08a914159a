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

// A provider's category or channel name without its decoration: frames of
// two or more of = # * _ ~ - . around it (up to three), such runs at either
// end, up to three enclosing bracket pairs, blanks collapsed. The trimmed name
// when nothing would be left; a blank name unchanged.
QString cleanIptvDisplayName(const QString &name);

} // namespace kivo
