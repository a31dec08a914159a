// A removed source as the other parts see it: when the sources part removes
// a source, each listener drops what it holds of it and owes the writes that
// store what it dropped. The sources part cleans only its own fields.
#pragma once

#include "providers/library/persist/library_persist.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// One write of a removal. Every write is tried; a failed one is journalled,
// named in the removal's error and, with a write-behind target, retried.
struct SourceRemovalWrite {
    const char *section;
    std::optional<PersistTarget> retry;
    std::function<QCoro::Task<>()> start;
};

struct SourceRemoval {
    QString sourceId;
    // The ids of the source's items, gathered before they went.
    QSet<QString> itemIds;
};

// Adds the writes a listener owes; run once the source's rows are gone.
using SourceRemovalWrites = std::function<void(std::vector<SourceRemovalWrite> &writes)>;

class SourceRemovalListener {
public:
    virtual ~SourceRemovalListener() = default;
    // Drops, in memory, what the part holds of the removed source; gives
    // the writes it owes (empty: none).
    virtual SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) = 0;
};

} // namespace kivo
