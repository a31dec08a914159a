/*
 * Finds a font's family name by walking its raw bytes: the header start leads to the table
 * directory, that to the name table, and the family records there are decoded and scored until the
 * best is left. Offsets and lengths come from the bytes themselves, so a range is checked before
 * it is read, and the read helpers rely on that. A failed header or table check ends the search
 * with nothing, while an unusable record is only skipped.
 */
#include "services/fonts/opentype_font_name.h"

#include <cstdint>

namespace kivo {

namespace {

constexpr quint16 kNameFamily = 1;
constexpr quint16 kNameTypographicFamily = 16;
constexpr quint16 kPlatformUnicode = 0;
constexpr quint16 kPlatformMac = 1;
constexpr quint16 kPlatformWindows = 3;

// Big-endian reads; callers check the range first.
quint16 u16(const QByteArray &bytes, qint64 at) {
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return quint16((p[0] << 8) | p[1]);
}

quint32 u32(const QByteArray &bytes, qint64 at) {
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool isWindowsUnicode(quint16 platform, quint16 encoding) {
    return platform == kPlatformWindows && (encoding == 1 || encoding == 10);
}

std::optional<QString> decodeName(quint16 platform, quint16 encoding, QByteArrayView raw) {
    if (raw.isEmpty())
        return std::nullopt;
    if (platform == kPlatformUnicode || isWindowsUnicode(platform, encoding)) {
        // An odd length cannot be split into 16-bit units; the loop below would read one byte past
        // the end.
        if (raw.size() % 2 != 0)
            return std::nullopt;
        // The pair 0x00 0x41 becomes U+0041; surrogate pairs pass through as two units, as QString
        // stores them.
        QString text;
        text.reserve(raw.size() / 2);
        for (qsizetype i = 0; i < raw.size(); i += 2)
            text.append(QChar(char16_t((uchar(raw[i]) << 8) | uchar(raw[i + 1]))));
        return text;
    }
    if (platform == kPlatformMac && encoding == 0) {
        // Latin-1 code for code; the Macintosh character set is not mapped.
        QString text;
        text.reserve(raw.size());
        for (char c : raw)
            text.append(QChar(char16_t(uchar(c))));
        return text;
    }
    return std::nullopt;
}

int scoreOf(quint16 platform, quint16 encoding, quint16 language, quint16 nameId) {
    // The name kind outweighs the bonuses: a family record reaches at most 10 + 5 + 1 = 16, below
    // the 20 a typographic one starts with.
    int score = nameId == kNameTypographicFamily ? 20 : 10;
    if (isWindowsUnicode(platform, encoding))
        score += 5;
    if (platform == kPlatformMac && encoding == 0)
        score += 2;
    if (language == 0x0409 || language == 0)
        score += 1;
    return score;
}

// Where the font's own header starts: 0 for a single font, the first font's
// offset for a collection; nothing when a collection header is cut short.
std::optional<qint64> fontStart(const QByteArray &bytes) {
    if (bytes.size() < 12)
        return std::nullopt;
    if (bytes.startsWith("ttcf")) {
        const quint32 fonts = u32(bytes, 8);
        // The first font's offset takes bytes 12 to 15, so the length check above is not enough.
        // The caller checks the offset's value.
        if (fonts == 0 || bytes.size() < 16)
            return std::nullopt;
        return qint64(u32(bytes, 12));
    }
    return 0;
}

} // namespace

std::optional<QString> readOpenTypeFamilyName(const QByteArray &bytes) {
    const std::optional<qint64> start = fontStart(bytes);
    if (!start)
        return std::nullopt;
    const qint64 size = bytes.size();
    const qint64 font = *start;
    if (font > size - 12)
        return std::nullopt;
    const quint16 tables = u16(bytes, font + 4);
    // The header takes 12 bytes and each table record 16, so 10 tables need 172 bytes from the
    // font's start.
    if (size - font < 16 * qint64(tables) + 12)
        return std::nullopt;

    std::optional<qint64> tableOffset;
    qint64 tableLength = 0;
    for (quint16 i = 0; i < tables; ++i) {
        const qint64 record = font + 12 + 16 * qint64(i);
        if (QByteArrayView(bytes).sliced(record, 4) == "name") {
            // Table offsets count from the start of the bytes, even in a collection, so `font` is
            // not added.
            tableOffset = u32(bytes, record + 8);
            tableLength = u32(bytes, record + 12);
            break;
        }
    }
    if (!tableOffset)
        return std::nullopt;
    const qint64 table = *tableOffset;
    // Two 32-bit values cannot overflow a qint64 sum. The table's own header takes six bytes, read
    // below.
    if (table + tableLength > size || tableLength < 6)
        return std::nullopt;
    const quint16 records = u16(bytes, table + 2);
    const qint64 storage = u16(bytes, table + 4);
    if (tableLength < 12 * qint64(records) + 6)
        return std::nullopt;

    std::optional<QString> best;
    int bestScore = -1;
    for (quint16 j = 0; j < records; ++j) {
        const qint64 record = table + 6 + 12 * qint64(j);
        const quint16 platform = u16(bytes, record);
        const quint16 encoding = u16(bytes, record + 2);
        const quint16 language = u16(bytes, record + 4);
        const quint16 nameId = u16(bytes, record + 6);
        if (nameId != kNameFamily && nameId != kNameTypographicFamily)
            continue;
        const qint64 length = u16(bytes, record + 8);
        const qint64 from = storage + u16(bytes, record + 10);
        // Name offsets are relative to the table, so the end is compared with its length, not with
        // the size of the bytes.
        if (from + length > tableLength)
            continue;
        const std::optional<QString> text =
            decodeName(platform, encoding, QByteArrayView(bytes).sliced(table + from, length));
        if (!text)
            continue;
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            continue;
        const int score = scoreOf(platform, encoding, language, nameId);
        if (score > bestScore) {
            best = trimmed;
            bestScore = score;
        }
    }
    return best;
}

} // namespace kivo
