/*
 * Looks up and converts the values of a small row held as a list of key and value pairs. The typed
 * readers go through find, which scans from the front and returns the first match. They differ in
 * how they treat a value: text gives a form for each type, while integer accepts numbers and
 * booleans only.
 */
#include "models/packed_row.h"

#include <cmath>

namespace kivo {

// Replacing in place keeps the column's position, which matters because rows compare equal only
// with the same entries in the same order.
void PackedRow::insert(const QString &key, QVariant value) {
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

// The pointer leads into the row's own storage, so adding a column may invalidate it.
const QVariant *PackedRow::find(QStringView key) const {
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

QVariant PackedRow::value(QStringView key) const {
    const QVariant *v = find(key);
    return v ? *v : QVariant();
}

QString packedValueText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)) && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        // Seventeen significant digits are enough to restore a double exactly: 2.5 gives "2.5",
        // but 0.1 gives "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    default:
        return value.toString();
    }
}

QString PackedRow::text(QStringView key) const {
    const QVariant *v = find(key);
    return v ? packedValueText(*v) : QString();
}

qint64 PackedRow::integer(QStringView key, qint64 fallback) const {
    const QVariant *v = find(key);
    if (!v || !v->isValid() || v->isNull())
        return fallback;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v->toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(v->toDouble());
    case QMetaType::Bool:
        return v->toBool() ? 1 : 0;
    default:
        // Text is not parsed, so a stored "42" gives the fallback too.
        return fallback;
    }
}

// An absent column counts as null here; contains tells the two apart.
bool PackedRow::isNull(QStringView key) const {
    const QVariant *v = find(key);
    return !v || !v->isValid() || v->isNull();
}

} // namespace kivo
