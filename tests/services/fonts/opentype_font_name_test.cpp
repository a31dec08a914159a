/*
 * Checks readOpenTypeFamilyName against installed fonts, hand-built name tables and damaged bytes.
 * The put and set helpers write big-endian fields, fontWithNames builds a minimal two-table font
 * from them, and collectionOf joins whole fonts into a collection. The broken-bytes test patches
 * fixed positions in the output of fontWithNames, so a change to that layout must be carried over
 * to its offsets.
 */
#include "services/fonts/opentype_font_name.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

using namespace kivo;

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");

// A file that can't be opened reads as empty, which the callers turn into a failed assertion or a
// skip.
QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// High byte first, as OpenType stores its numbers: 0x0409 becomes 04 09.
void put16(QByteArray &out, quint16 v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}

void put32(QByteArray &out, quint32 v) {
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xffff));
}

// Overwrites four bytes in place without growing the array, so at + 4 must not exceed its size.
void set32(QByteArray &out, qsizetype at, quint32 v) {
    qToBigEndian(v, out.data() + at);
}

struct NameRecord {
    quint16 platform;
    quint16 encoding;
    quint16 language;
    quint16 nameId;
    QByteArray raw; // the stored string bytes
};

// Writes code units, not characters, so U+1F600 goes out as its surrogate pair D83D DE00, four
// bytes.
QByteArray utf16(const QString &text) {
    QByteArray out;
    for (QChar c : text)
        put16(out, c.unicode());
    return out;
}

// A font with a table before the name table, so offsets are not trivial.
QByteArray fontWithNames(const std::vector<NameRecord> &records) {
    QByteArray name;
    put16(name, 0);
    put16(name, quint16(records.size()));
    // Strings start after the 6-byte header and the 12-byte records: one record puts them at 18,
    // two at 30.
    put16(name, quint16(6 + 12 * records.size()));
    QByteArray storage;
    for (const NameRecord &r : records) {
        put16(name, r.platform);
        put16(name, r.encoding);
        put16(name, r.language);
        put16(name, r.nameId);
        put16(name, quint16(r.raw.size()));
        // The offset counts from the start of the string storage, so it must be taken before this
        // record's string is appended.
        put16(name, quint16(storage.size()));
        storage += r.raw;
    }
    name += storage;

    const QByteArray head(54, '\0');
    QByteArray font;
    // The header and two 16-byte directory entries take 44 bytes, so head lies at 44 and name at
    // 98. Each entry holds tag, checksum, offset and length; the checksums stay zero.
    put32(font, 0x00010000);
    put16(font, 2);
    put16(font, 32);
    put16(font, 1);
    put16(font, 0);
    const quint32 headAt = 12 + 2 * 16;
    const quint32 nameAt = headAt + quint32(head.size());
    font += "head";
    put32(font, 0);
    put32(font, headAt);
    put32(font, quint32(head.size()));
    font += "name";
    put32(font, 0);
    put32(font, nameAt);
    put32(font, quint32(name.size()));
    return font + head + name;
}

// A collection of whole font files: each font's table offsets move by where
// the font lands in the collection.
QByteArray collectionOf(const std::vector<QByteArray> &fonts) {
    QByteArray out("ttcf");
    put32(out, 0x00010000);
    put32(out, quint32(fonts.size()));
    qsizetype at = 12 + 4 * qsizetype(fonts.size());
    std::vector<qsizetype> starts;
    for (const QByteArray &font : fonts) {
        // Rounds up to a multiple of four. Two fonts of 125 bytes start at 20 and 148, since 20 +
        // 125 = 145 is rounded up.
        at = (at + 3) & ~qsizetype(3);
        starts.push_back(at);
        put32(out, quint32(at));
        at += font.size();
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        QByteArray font = fonts[i];
        const quint16 tables = qFromBigEndian<quint16>(font.constData() + 4);
        for (int t = 0; t < tables; ++t) {
            // Skips the 12-byte header and t entries, then the tag and checksum, to reach the
            // table's offset: 20 for the first table, 36 for the second. Offsets in a collection
            // count from the start of the whole file, hence the added start.
            const qsizetype field = 12 + 16 * t + 8;
            set32(font, field, qFromBigEndian<quint32>(font.constData() + field) + quint32(starts[i]));
        }
        // Zero bytes fill the gap left by the rounding, so the font lands exactly where its header
        // entry says.
        out.append(QByteArray(starts[i] - out.size(), '\0'));
        out += font;
    }
    return out;
}

TEST(OpenTypeFamilyName, ReadsTheFamilyOfInstalledFonts) {
    const struct {
        const char *file;
        const char *family;
    } cases[] = {
        {"DejaVuSans.ttf", "DejaVu Sans"},
        {"DejaVuSerif-Bold.ttf", "DejaVu Serif"},
        {"DejaVuSansMono.ttf", "DejaVu Sans Mono"},
        // name 16 carries the family, name 1 the family with the weight
        {"DejaVuSans-ExtraLight.ttf", "DejaVu Sans"},
        {"DejaVuMathTeXGyre.ttf", "DejaVu Math TeX Gyre"},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = readFile(kDejaVu + QLatin1String(c.file));
        // Stops here if the font is missing, so an absent package isn't mistaken for a parsing
        // failure.
        ASSERT_FALSE(bytes.isEmpty()) << c.file << " (package fonts-dejavu-core)";
        EXPECT_EQ(readOpenTypeFamilyName(bytes), QString::fromLatin1(c.family)) << c.file;
    }
}

TEST(OpenTypeFamilyName, ACollectionGivesItsFirstFontsFamily) {
    const QByteArray serif = readFile(kDejaVu + QStringLiteral("DejaVuSerif.ttf"));
    const QByteArray sans = readFile(kDejaVu + QStringLiteral("DejaVuSans.ttf"));
    ASSERT_FALSE(serif.isEmpty());
    ASSERT_FALSE(sans.isEmpty());
    // Both orders are tried, so the answer has to follow the position in the collection and not
    // one particular font.
    EXPECT_EQ(readOpenTypeFamilyName(collectionOf({serif, sans})), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(readOpenTypeFamilyName(collectionOf({sans, serif})), QStringLiteral("DejaVu Sans"));

    const QByteArray cjk = readFile(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    // Comes last because the joined collections above need no extra package and are checked before
    // the skip.
    if (cjk.isEmpty())
        GTEST_SKIP() << "no installed collection (package fonts-noto-cjk)";
    EXPECT_EQ(readOpenTypeFamilyName(cjk), QStringLiteral("Noto Sans CJK JP"));
}

// The cases pin the ranking: name 16 beats name 1 on whichever platform, Windows English beats the
// other records of the same name id, and the earlier record wins a tie. An unusable record is
// passed over, so a blank name 16 still lets name 1 through.
TEST(OpenTypeFamilyName, PicksTheBestScoredRecord) {
    const QByteArray mac = "Mac Family";
    const struct {
        const char *what;
        std::vector<NameRecord> records;
        // No value means that none of the records can supply a family.
        std::optional<QString> family;
    } cases[] = {
        {"typographic family on Macintosh beats the Windows family",
         {{3, 1, 0x0409, 1, utf16(QStringLiteral("Win"))}, {1, 0, 0, 16, mac}},
         QStringLiteral("Mac Family")},
        {"Windows English typographic family beats everything",
         {{1, 0, 0, 16, mac},
          {0, 3, 0, 16, utf16(QStringLiteral("Unicode"))},
          {3, 10, 0x0409, 16, utf16(QStringLiteral("Best"))},
          {3, 1, 0x0407, 16, utf16(QStringLiteral("German"))}},
         QStringLiteral("Best")},
        {"English wins wherever it stands",
         {{3, 1, 0x0407, 1, utf16(QStringLiteral("Deutsch"))},
          {3, 1, 0x0409, 1, utf16(QStringLiteral("English"))}},
         QStringLiteral("English")},
        {"the first of equals wins",
         {{3, 1, 0x0409, 1, utf16(QStringLiteral("First"))},
          {3, 10, 0x0409, 1, utf16(QStringLiteral("Second"))}},
         QStringLiteral("First")},
        {"blank names are skipped and the rest trimmed",
         {{3, 1, 0x0409, 16, utf16(QStringLiteral("   "))},
          {3, 1, 0x0409, 1, utf16(QStringLiteral(" Kept \t"))}},
         QStringLiteral("Kept")},
        {"an odd Windows length is skipped",
         {{3, 1, 0x0409, 16, utf16(QStringLiteral("Odd")) + 'x'}, {1, 0, 0, 1, "Even"}},
         QStringLiteral("Even")},
        {"surrogate pairs combine",
         {{0, 4, 0, 1, utf16(QStringLiteral("A\U0001F600"))}},
         QStringLiteral("A\U0001F600")},
        {"Macintosh bytes map one to one",
         {{1, 0, 0, 1, QByteArray("Caf\xe9")}},
         QStringLiteral("Caf\u00e9")},
        {"other names and encodings give nothing",
         {{3, 1, 0x0409, 4, utf16(QStringLiteral("Full name"))},
          {3, 0, 0x0409, 1, utf16(QStringLiteral("Symbol"))},
          {1, 1, 0, 1, "Japanese"},
          {2, 0, 0, 1, "ISO"},
          {3, 1, 0x0409, 1, {}}},
         std::nullopt},
        {"no records", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readOpenTypeFamilyName(fontWithNames(c.records)), c.family) << c.what;
}

TEST(OpenTypeFamilyName, BrokenBytesGiveNothing) {
    // This font is 124 bytes: 44 of header and directory, 54 of head, and 26 of name table, made
    // of 6 + 12 + 8. The name table ends the file, so even a cut of one byte reaches into it.
    const QByteArray good = fontWithNames({{3, 1, 0x0409, 1, utf16(QStringLiteral("Good"))}});
    ASSERT_EQ(readOpenTypeFamilyName(good), QStringLiteral("Good"));

    // Any cut short of the whole name table loses it.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_EQ(readOpenTypeFamilyName(good.left(n)), std::nullopt) << n;

    struct Patch {
        const char *what;
        qsizetype at;
        QByteArray bytes;
    };
    // Second directory entry, at 28: its offset field is at 36 and its length at 40. The name
    // table starts at 98, with its record count at 100, its storage offset at 102 and the first
    // record's string offset at 114.
    const qsizetype nameRecord = 12 + 16;
    const qsizetype nameTable = 12 + 2 * 16 + 54;
    // Byte strings containing zeros need the explicit length, or they would end at the first zero.
    // The length 0xfffffff0 is chosen near the 32-bit limit: added to 98 in 32 bits it would wrap
    // to 82, which lies inside the file. The count of 64 records would need 774 bytes of a 26-byte
    // table.
    const Patch patches[] = {
        {"more table records than bytes", 4, QByteArray("\xff\xff", 2)},
        {"no table tagged name", nameRecord, "nome"},
        {"name table past the end", nameRecord + 8, QByteArray("\x7f\xff\xff\xff", 4)},
        {"name table length past the end", nameRecord + 12, QByteArray("\xff\xff\xff\xf0", 4)},
        {"name table shorter than its header", nameRecord + 12, QByteArray("\0\0\0\5", 4)},
        {"more name records than the table holds", nameTable + 2, QByteArray("\0\x40", 2)},
        {"string storage past the table", nameTable + 4, QByteArray("\xff\xff", 2)},
        {"string past the table", nameTable + 6 + 10, QByteArray("\xff\xf0", 2)},
    };
    for (const Patch &p : patches) {
        QByteArray bad = good;
        // Replaces as many bytes as it inserts, so the size and all other offsets stay as they
        // were.
        bad.replace(p.at, p.bytes.size(), p.bytes);
        EXPECT_EQ(readOpenTypeFamilyName(bad), std::nullopt) << p.what;
    }

    const QByteArray real = readFile(kDejaVu + QStringLiteral("DejaVuSans.ttf"));
    ASSERT_FALSE(real.isEmpty());
    for (qsizetype n : {qsizetype(0), qsizetype(11), qsizetype(12), qsizetype(100), qsizetype(400)})
        EXPECT_EQ(readOpenTypeFamilyName(real.left(n)), std::nullopt) << n;
    const QByteArray collection = collectionOf({real});
    // The one font starts at 16, after the 12-byte header and one 4-byte offset. The cuts leave
    // the tag alone, no offset, part of the offset, no font, and a font header with an incomplete
    // directory entry.
    for (qsizetype n : {qsizetype(4), qsizetype(12), qsizetype(15), qsizetype(16), qsizetype(40)})
        EXPECT_EQ(readOpenTypeFamilyName(collection.left(n)), std::nullopt) << n;
    QByteArray emptyCollection = collection.left(16);
    // Byte 8 holds the font count and byte 12 the first font's offset.
    set32(emptyCollection, 8, 0);
    EXPECT_EQ(readOpenTypeFamilyName(emptyCollection), std::nullopt);
    QByteArray farCollection = collection;
    set32(farCollection, 12, 0xfffffff0u);
    EXPECT_EQ(readOpenTypeFamilyName(farCollection), std::nullopt);

    // Noise, and noise behind a real header, gives a name or nothing without fault.
    QRandomGenerator random(24);
    for (int i = 0; i < 200; ++i) {
        QByteArray noise(qsizetype(random.bounded(16, 600)), '\0');
        for (char &c : noise)
            c = char(random.bounded(256));
        // Odd rounds get the 12-byte header of the good font, which announces two tables, so
        // parsing goes on into a random directory. Noise is at least 16 bytes long, so the header
        // fits.
        if (i % 2)
            noise.replace(0, 12, good.left(12));
        (void)readOpenTypeFamilyName(noise);
    }
}

} // namespace
