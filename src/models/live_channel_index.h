#pragma once

#include "core/json.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kivo {

// Text-keyed map that keeps the order in which entries were added, with
// constant-time lookup. Setting an existing key replaces its value in place.
template <typename V> class InsertionOrderedMap {
public:
    using Entry = QPair<QString, V>;

    void insert(const QString &key, V value) {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({key, std::move(value)});
    }
    const V *find(const QString &key) const {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
    }
    bool contains(const QString &key) const { return m_index.contains(key); }
    void reserve(qsizetype n) {
        m_entries.reserve(n);
        m_index.reserve(n);
    }
    const QList<Entry> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// Precomputed view of a profile's live channels: the ids the live list shows
// (one per quality family), their groups, and the variants of each family.
struct LiveChannelIndex {
    QString fingerprint;
    QStringList allIds;
    // Trimmed group title to the ids of allIds in that group.
    InsertionOrderedMap<QStringList> idsByGroup;
    // For each id of allIds, the size of its family (1 without a family).
    InsertionOrderedMap<qint64> variantCountById;
    InsertionOrderedMap<QString> familyByChannelId;
    // Family key to all its channel ids, the preferred variant first.
    InsertionOrderedMap<QStringList> variantIdsByFamily;

    Json toJson() const;
    // Never fails: every field has a fallback, and wrong kinds read as empty.
    static LiveChannelIndex fromJson(const Json &value);

    // allIds for the empty group; otherwise that group's ids, or none.
    QStringList idsForGroup(const QString &group) const;
};

} // namespace kivo
