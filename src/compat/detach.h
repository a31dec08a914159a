#pragma once

#include <QString>
#include <qcoro/qcorotask.h>
#include <utility>

namespace kivo {

// Lets a started task run on with nobody awaiting it; a failure is journalled
// as a warning under `tag`.
void detach(QCoro::Task<> task, const QString &tag);

template<typename T>
void detach(QCoro::Task<T> task, const QString &tag) {
    detach([](QCoro::Task<T> t) -> QCoro::Task<> { co_await t; }(std::move(task)), tag);
}

} // namespace kivo
