#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivo {

// A catalogue row as it travels between ingest and the databases: column name
// to value, in the order the columns were added. Values are null (an invalid
// QVariant), text, integers (qint64), reals or bytes. Rows hold few columns,
// so lookups scan; keys built from shared constants cost no allocation.
class PackedRow {
public:
    using Entry = std::pair<QString, QVariant>;

    PackedRow() = default;
    PackedRow(std::initializer_list<Entry> entries) : m_entries(entries) {}

    // Sets `key`, in place when present, else appended.
    void insert(const QString &key, QVariant value);
    // Appends without looking for `key` (the caller knows it is new).
    void insertNew(const QString &key, QVariant value) { m_entries.emplace_back(key, std::move(value)); }
    bool contains(QStringView key) const { return find(key) != nullptr; }
    const QVariant *find(QStringView key) const;
    // Null when absent.
    QVariant value(QStringView key) const;
    // Text form: empty for absent or null, numbers in decimal.
    QString text(QStringView key) const;
    // Integer form: `fallback` for absent, null or non-numeric values.
    qint64 integer(QStringView key, qint64 fallback = 0) const;
    bool isNull(QStringView key) const;

    const std::vector<Entry> &entries() const { return m_entries; }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    void reserve(qsizetype n) { m_entries.reserve(static_cast<size_t>(n)); }

    bool operator==(const PackedRow &other) const { return m_entries == other.m_entries; }

private:
    std::vector<Entry> m_entries;
};

using PackedRows = std::vector<PackedRow>;

// Text form of a stored value: empty for null, numbers in decimal.
QString packedValueText(const QVariant &value);

} // namespace kivo
