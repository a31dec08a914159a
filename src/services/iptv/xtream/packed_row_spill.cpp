/*
 * Turns rows of plain values into one run of tagged bytes and back. The keys are not written:
 * append checks them against the shared column list, and Reader::next walks the same list to name
 * the values again. Rows have no separator either, so a row ends where the columns do, and a value
 * left half written would shift everything after it.
 */
#include "services/iptv/xtream/packed_row_spill.h"

#include <cstring>

namespace kivo {

namespace {

// One byte written ahead of each value. Reader::next has no case for boolean and takes it as the
// default, so a further tag needs a case of its own there.
enum Tag : char { invalid, nullText, latin1Text, utf16Text, longLong, real, integer, boolean };

// Writes the value as it lies in memory, in the machine's own byte order; take reads it back the
// same way.
template <typename T> void put(QByteArray &out, T value) {
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

template <typename T> T take(const QByteArray &in, qsizetype &at) {
    T value;
    // Copied rather than cast, since a value that follows a one-byte tag is rarely aligned for its
    // type.
    std::memcpy(&value, in.constData() + at, sizeof value);
    at += sizeof value;
    return value;
}

bool fitsLatin1(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    return true;
}

// A null text is its tag alone, while an empty one has a tag and a length of 0, so the two stay
// apart. Two characters take 1 + 4 + 2 = 7 bytes as Latin-1 and 1 + 4 + 4 = 9 as UTF-16.
void putText(QByteArray &out, const QString &text) {
    if (text.isNull()) {
        out.append(char(nullText));
        return;
    }
    const qint32 n = qint32(text.size());
    if (fitsLatin1(text)) {
        out.append(char(latin1Text));
        put(out, n);
        const qsizetype at = out.size();
        out.resize(at + n);
        char *to = out.data() + at;
        const QChar *from = text.constData();
        for (qint32 i = 0; i < n; ++i)
            to[i] = char(from[i].unicode());
        return;
    }
    out.append(char(utf16Text));
    put(out, n);
    out.append(reinterpret_cast<const char *>(text.constData()), qsizetype(n) * 2);
}

// A type without a tag, such as a string list, writes nothing and returns false, which makes
// append refuse the row.
bool putValue(QByteArray &out, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out.append(char(invalid));
        return true;
    case QMetaType::QString:
        putText(out, *static_cast<const QString *>(value.constData()));
        return true;
    case QMetaType::LongLong:
        out.append(char(longLong));
        put(out, *static_cast<const qlonglong *>(value.constData()));
        return true;
    case QMetaType::Double:
        out.append(char(real));
        put(out, *static_cast<const double *>(value.constData()));
        return true;
    case QMetaType::Int:
        out.append(char(integer));
        put(out, *static_cast<const int *>(value.constData()));
        return true;
    case QMetaType::Bool:
        out.append(char(boolean));
        out.append(*static_cast<const bool *>(value.constData()) ? char(1) : char(0));
        return true;
    default:
        return false;
    }
}

} // namespace

bool PackedRowSpill::append(const PackedRow &row) {
    if (!m_usable)
        return false;
    const std::vector<PackedRow::Entry> &entries = row.entries();
    bool fits = entries.size() == size_t(m_columns->size());
    const qsizetype start = m_bytes.size();
    // Keys must match by position, not just by name; the first mismatch ends the loop.
    for (size_t i = 0; fits && i < entries.size(); ++i)
        fits = entries[i].first == (*m_columns)[qsizetype(i)] && putValue(m_bytes, entries[i].second);
    if (!fits) {
        m_bytes.truncate(start);
        clear();
        // clear() leaves this flag alone, so a cleared spill that refused a row goes on refusing.
        m_usable = false;
        return false;
    }
    ++m_rows;
    return true;
}

void PackedRowSpill::append(PackedRowSpill &&later) {
    if (m_usable && later.m_usable) {
        if (m_bytes.isEmpty())
            m_bytes = std::move(later.m_bytes);
        else
            m_bytes.append(later.m_bytes);
        m_rows += later.m_rows;
    } else {
        clear();
        m_usable = false;
    }
    later.clear();
}

void PackedRowSpill::clear() {
    m_bytes = QByteArray();
    m_rows = 0;
}

// Call only while atEnd() is false: the tag is read without a bounds check of its own.
PackedRow PackedRowSpill::Reader::next() {
    const QByteArray &in = m_spill.m_bytes;
    const QStringList &columns = *m_spill.m_columns;
    PackedRow row;
    row.reserve(columns.size());
    for (const QString &column : columns) {
        const char tag = in[m_at++];
        switch (tag) {
        case invalid:
            row.insertNew(column, QVariant());
            break;
        case nullText:
            row.insertNew(column, QVariant(QString()));
            break;
        case latin1Text: {
            const qint32 n = take<qint32>(in, m_at);
            row.insertNew(column, QVariant(QString::fromLatin1(in.constData() + m_at, n)));
            m_at += n;
            break;
        }
        case utf16Text: {
            const qint32 n = take<qint32>(in, m_at);
            QString text(n, Qt::Uninitialized);
            std::memcpy(text.data(), in.constData() + m_at, size_t(n) * 2);
            row.insertNew(column, QVariant(std::move(text)));
            m_at += qsizetype(n) * 2;
            break;
        }
        case longLong:
            row.insertNew(column, QVariant(take<qlonglong>(in, m_at)));
            break;
        case real:
            row.insertNew(column, QVariant(take<double>(in, m_at)));
            break;
        case integer:
            row.insertNew(column, QVariant(take<int>(in, m_at)));
            break;
        default:
            row.insertNew(column, QVariant(in[m_at++] != 0));
            break;
        }
    }
    return row;
}

} // namespace kivo
