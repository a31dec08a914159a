#pragma once

#include <QObject>
#include <QPointer>

namespace kivo {

// Stores value in field; true when it changed.
template <typename T> bool assignField(T &field, T value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

// Points `field` at `object` when it is a T (else at nothing), dropping the
// receiver's connections to the old one; true when it changed.
template <typename T> bool rebindTo(QPointer<T> &field, QObject *object, const QObject *receiver) {
    T *next = qobject_cast<T *>(object);
    if (next == field)
        return false;
    if (field)
        QObject::disconnect(field, nullptr, receiver, nullptr);
    field = next;
    return true;
}

} // namespace kivo
