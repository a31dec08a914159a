// Small helpers of the details, catalogue and series files.
#pragma once

#include "providers/library/library_helpers.h"
#include "providers/library/vod/library_vod.h"
#include "services/background/completion.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo::vodvalues {

inline bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

template <typename T> std::optional<T> firstOf(const std::optional<T> &a, const std::optional<T> &b) {
    return a ? a : b;
}

// Puts each entry in place of the first with an equal key, else after the others.
template <typename V> void putEntries(QList<QPair<QString, V>> &into, const QList<QPair<QString, V>> &entries) {
    QHash<QString, qsizetype> at;
    at.reserve(into.size() + entries.size());
    for (qsizetype i = 0; i < into.size(); ++i)
        if (!at.contains(into[i].first))
            at.insert(into[i].first, i);
    for (const auto &entry : entries) {
        const auto found = at.constFind(entry.first);
        if (found != at.constEnd()) {
            into[*found].second = entry.second;
        } else {
            at.insert(entry.first, into.size());
            into.append(entry);
        }
    }
}

// Runs `start()` once per key of `runs`: callers that come while it runs
// wait for it and get a copy of its result, or its failure. `runs` belongs
// to the library and is not touched once it is gone.
template <typename T, typename Start>
QCoro::Task<T> sharedRun(QHash<QString, VodInFlight<T>> *runs, QString key, QPointer<LibraryProvider> library,
                         Start start) {
    if (const auto running = runs->constFind(key); running != runs->constEnd()) {
        const VodInFlight<T> pending = *running;
        auto waiting = pending.done->wait();
        co_await waiting;
        // A copy: a co_returned reference would be moved from.
        const T shared = **pending.value;
        co_return shared;
    }
    const VodInFlight<T> pending{std::make_shared<Completion>(), std::make_shared<std::optional<T>>()};
    runs->insert(key, pending);
    auto forget = [&] {
        if (gone(library))
            return;
        const auto at = runs->constFind(key);
        if (at != runs->constEnd() && at->done == pending.done)
            runs->remove(key);
    };
    try {
        auto working = start();
        *pending.value = co_await working;
    } catch (...) {
        forget();
        pending.done->fail(std::current_exception());
        throw;
    }
    forget();
    pending.done->complete();
    const T result = **pending.value;
    co_return result;
}

} // namespace kivo::vodvalues
