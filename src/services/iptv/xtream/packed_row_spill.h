#pragma once

#include "models/packed_row.h"

#include <QByteArray>
#include <QStringList>

namespace kivo {

// Packed rows of one fixed column list, kept as bytes until they are read
// back in order: a fraction of the memory of the rows themselves. Each value
// keeps its exact type (null, null or other text, integer, real, boolean);
// texts are stored as Latin-1 when every character fits, else as UTF-16.
// A row of other keys or value types is refused, and the spill is no longer
// usable from then on.
class PackedRowSpill {
public:
    // `columns` must outlive the spill (the rows read back share its keys).
    explicit PackedRowSpill(const QStringList &columns) : m_columns(&columns) {}

    // False, and the spill unusable, for a row that does not fit.
    bool append(const PackedRow &row);
    // Takes the rows of a spill of the same columns after this one's; a
    // refused row in either leaves this spill unusable.
    void append(PackedRowSpill &&later);
    bool usable() const { return m_usable; }
    qsizetype size() const { return m_rows; }
    void clear();

    // Reads the rows back in the order they were appended.
    class Reader {
    public:
        explicit Reader(const PackedRowSpill &spill) : m_spill(spill) {}
        bool atEnd() const { return m_at >= m_spill.m_bytes.size(); }
        PackedRow next();

    private:
        const PackedRowSpill &m_spill;
        qsizetype m_at = 0;
    };

private:
    const QStringList *m_columns;
    QByteArray m_bytes;
    qsizetype m_rows = 0;
    bool m_usable = true;
};

} // namespace kivo
