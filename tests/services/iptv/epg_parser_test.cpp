/*
 * Exercises the guide reader from raw bytes to programmes and to table rows. Most tests compare
 * roads with each other: plain against gzip, whole text against slices or fed pieces, and compact
 * rows against programmes turned into rows by a separate, slower helper. Others fix the reading
 * rules for dates, channels and titles, or the limits that stop oversized, over-expanding or
 * entity-declaring input. Text cases enter after byte decoding, so anything about encodings, byte
 * limits or slice boundaries has to go through the byte entry points instead.
 */
#include "services/iptv/epg_parser.h"

#include "support/gzip_data.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

using namespace kivo;

namespace {

using kivo::test::gzipData;

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value. A
// missing file is reported here and then yields empty bytes.
QByteArray fixture(const char *name) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The optional is dereferenced unchecked, so callers must pass fields that make a real date.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0) {
    return DateTime::fromFields({y, mo, d, h, mi, s, 0}, true)->msSinceEpoch();
}

EpgParseResult parseText(const QString &text) {
    return EpgParser().parseDocument(text);
}

// The XML declaration is 21 characters long, and RowsHoldWhatTheProgrammeReaderGives cuts it off
// by that number; change both together.
QString doc(const QString &body) {
    return QStringLiteral("<?xml version=\"1.0\"?><tv>") + body + u"</tv>"_qs;
}

} // namespace

TEST(EpgParser, ReadsTheFixtureGuide) {
    const EpgParseResult r = EpgParser().parseBytes(fixture("guide.xml"));

    ASSERT_EQ(r.channelNames.size(), 2);
    EXPECT_EQ(r.channelNames.value(u"bbc.one.uk"_qs), u"BBC One");
    EXPECT_EQ(r.channelNames.value(u"rtl.de"_qs), u"RTL & Co");

    // Fatal, because the indexes below reach up to programs[4].
    ASSERT_EQ(r.programs.size(), 5u);
    const EpgProgram &breakfast = r.programs[0];
    EXPECT_EQ(breakfast.channelId, u"bbc.one.uk");
    EXPECT_EQ(breakfast.title, u"Breakfast");
    EXPECT_EQ(breakfast.start.msSinceEpoch(), utcMs(2026, 12, 15, 8, 0));
    // An element missing from the guide gives an absent optional, which differs from one that is
    // there but empty.
    EXPECT_FALSE(breakfast.description.has_value());
    EXPECT_FALSE(breakfast.imageUrl.has_value());

    const EpgProgram &morning = r.programs[1];
    EXPECT_EQ(morning.title, u"Guten Morgen & mehr");
    EXPECT_EQ(morning.start.msSinceEpoch(), utcMs(2026, 12, 15, 9, 0));
    EXPECT_EQ(morning.end.msSinceEpoch(), utcMs(2026, 12, 15, 10, 0));
    EXPECT_EQ(morning.description, u"Nachrichten"_qs);
    EXPECT_EQ(morning.imageUrl, u"http://img.example/rtl-am.png"_qs);
    EXPECT_FALSE(morning.catchupId.has_value());
    EXPECT_FALSE(morning.hasArchive);

    EXPECT_EQ(r.programs[2].title, u"Früh");
    EXPECT_EQ(r.programs[3].title, u"Noon");
    EXPECT_EQ(r.programs[3].channelId, u"nameless.tv");
    EXPECT_EQ(r.programs[4].title, u"Evening");
    EXPECT_EQ(r.programs[4].start.msSinceEpoch(), utcMs(2026, 12, 15, 14, 0));

    const Json json = r.toJson();
    EXPECT_EQ(json["programs"].size(), 5u);
    EXPECT_EQ(json["channelNames"]["rtl.de"], "RTL & Co");
}

TEST(EpgParser, FixtureIsValidXmltv) {
    KIVO_REQUIRE_PROGRAM("tv_validate_file");
    QProcess p;
    // The DTD comes from the local package, never from the network.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XMLTV_SUPPLEMENT"), QStringLiteral("/usr/share/xmltv"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("tv_validate_file"), {QStringLiteral(KIVO_TEST_DATA_DIR "/guide.xml")});
    // Gives the validator up to a minute; the exit code means nothing until the process has ended.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString()
                               << p.readAllStandardError().toStdString();
}

TEST(EpgParser, GzipBodiesReadLikePlainOnes) {
    const QByteArray plain = fixture("guide.xml");
    const QByteArray packed = gzipData(plain);
    // The whole result is compared as JSON, so a difference in any serialised field shows up, not
    // just in the titles.
    const Json expected = EpgParser().parseBytes(plain).toJson();

    struct Case {
        std::optional<QString> encoding;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},               // magic bytes alone
        {u"text/xml"_qs, u"http://h/guide.xml"_qs}, // plain headers, gzip body
        {u"GZIP"_qs, u"http://h/guide"_qs},
        {std::nullopt, u"http://h/guide.XML.gz?token=1"_qs}, // path only
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpgParser().parseBytes(packed, c.encoding, c.url).toJson(), expected);
    // Decoding alone has to give the guide's text back exactly, before any XML is read.
    EXPECT_EQ(decodeEpgResponseBody(packed), QString::fromUtf8(plain));
}

TEST(EpgParser, DecodeDecision) {
    const QByteArray packed = gzipData("<tv/>");
    // Bytes already looking like XML are never gunzipped, whatever the response says.
    EXPECT_EQ(decodeEpgResponseBody("\xEF\xBB\xBF \r\n<tv/>", u"gzip"_qs, u"http://h/g.xml.gz"_qs),
              u" \r\n<tv/>");
    EXPECT_EQ(decodeEpgResponseBody(QByteArray()), QString());
    EXPECT_EQ(decodeEpgResponseBody(packed, std::nullopt, u"http://h/g.xml"_qs), u"<tv/>");
    // Not XML and no reason to gunzip: decoded as it is, leniently.
    EXPECT_EQ(decodeEpgResponseBody("ab\xFF"
                                    "c"),
              u"ab\uFFFDc");
    // A lead byte with nothing after it becomes one replacement character instead of vanishing at
    // the end of the input.
    EXPECT_EQ(decodeEpgResponseBody("<a>\xC3"), u"<a>\uFFFD");

    // Leading blanks are skipped before looking for the first "<". A byte order mark followed by
    // blanks alone has no such character and does not count.
    EXPECT_TRUE(epgBytesLookLikeXmltv(" \t<"));
    EXPECT_FALSE(epgBytesLookLikeXmltv("\xEF\xBB\xBF  "));
    EXPECT_FALSE(epgBytesLookLikeXmltv(""));
    // The gzip magic is two bytes, so the first one alone decides nothing.
    EXPECT_FALSE(epgBodyNeedsGunzip("\x1F", std::nullopt, std::nullopt));
    // The .gz has to end the path; in the middle of a name it is no reason to inflate.
    EXPECT_FALSE(epgBodyNeedsGunzip("xx", std::nullopt, u"http://h/a.gz.xml"_qs));

    // The body is not XML and the encoding names gzip, so inflating is tried and fails. The
    // handler for EpgTooLargeError stands first because that type derives from DecodeError and
    // would otherwise be swallowed by the second one.
    try {
        decodeEpgResponseBody("not gzip at all", u"gzip"_qs);
        FAIL() << "no error";
    } catch (const EpgTooLargeError &) {
        FAIL() << "wrong error";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.message().startsWith(u"gzip stream unreadable: ")) << e.message().toStdString();
    }
    // The first 200 bytes still start with the magic, so the body is taken for gzip and runs out
    // of data.
    const QByteArray truncated = gzipData(fixture("guide.xml")).left(200);
    EXPECT_THROW(EpgParser().parseBytes(truncated), DecodeError);
}

TEST(EpgParser, SizeLimits) {
    EpgParseLimits limits;
    limits.maxInputBytes = 64;
    // 4 + 55 + 5 = 64 bytes, right on the bound; the extra blank below makes 65.
    const QByteArray exact = QByteArray("<tv>") + QByteArray(55, ' ') + QByteArray("</tv>");
    ASSERT_EQ(exact.size(), 64);
    EXPECT_NO_THROW(EpgParser().parseBytes(exact, {}, {}, limits));
    EXPECT_THROW(EpgParser().parseBytes(exact + ' ', {}, {}, limits), EpgTooLargeError);

    // A gzip bomb stops at the decoded-text bound, not after inflating everything.
    EpgParseLimits text;
    // The bomb decodes to 50'000'009 characters, far past this million.
    text.maxDecodedChars = 1'000'000;
    const QByteArray bomb = gzipData(QByteArray("<tv>") + QByteArray(50'000'000, ' ') + QByteArray("</tv>"));
    EXPECT_THROW(EpgParser().parseBytes(bomb, {}, {}, text), EpgTooLargeError);
    EXPECT_THROW(decodeEpgResponseBody(bomb, {}, {}, text), EpgTooLargeError);
    // Now the bound equals the decoded length, 4 + 50'000'000 + 5, so the text limit no longer
    // trips and the expansion ratio is what stops it.
    text.maxDecodedChars = 50'000'009;
    EXPECT_THROW(EpgParser().parseBytes(bomb, {}, {}, text), EpgTooLargeError) << "past the gzip expansion";
    // -1 turns the ratio check off, which shows that nothing else was rejecting the document.
    text.maxExpansion = -1;
    EXPECT_NO_THROW(EpgParser().parseBytes(bomb, {}, {}, text));
}

namespace {

// Programmes and channel names of a guide fed in pieces of `piece` bytes.
std::pair<QStringList, QMap<QString, QString>> readInPieces(const QByteArray &bytes, qsizetype piece,
                                                            std::optional<QString> encoding = std::nullopt,
                                                            EpgParseLimits limits = {}) {
    QStringList programmes;
    // The sink refers to the local list, so the parser must not outlive this function.
    EpgStreamParser parser(
        [&](EpgProgram &&p, const QMap<QString, QString> &) {
            programmes << p.channelId + u'|' + p.title + u'|' + QString::number(p.start.msSinceEpoch());
        },
        std::move(encoding), std::nullopt, limits);
    // The last piece may be shorter, hence the min(): 10 bytes in pieces of 7 are fed as 7 and 3.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        parser.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    // finish() comes after the last feed and returns the channel names. The pair is built from
    // references once finish() has returned, so programmes the sink adds during that call are in
    // the result too.
    return {programmes, parser.finish()};
}

} // namespace

TEST(EpgStreamParser, PiecesOfAnySizeReadAsTheWholeGuide) {
    const QByteArray plain = fixture("guide.xml");
    const QByteArray marked = "\xEF\xBB\xBF" + plain;
    QStringList expected;
    // The whole-guide read provides both expectations: the programme list in callback order and
    // the channel names.
    const QMap<QString, QString> names = EpgParser().parseBytesEach(
        plain, [&](EpgProgram &&p, const QMap<QString, QString> &) {
            expected << p.channelId + u'|' + p.title + u'|' + QString::number(p.start.msSinceEpoch());
        });
    // Without this, a reader that delivered nothing on either road would pass.
    ASSERT_FALSE(expected.isEmpty());
    // The cut falls before the first programme, so the two gzip members hold the channels and the
    // programmes. Concatenated members are valid gzip and have to read as one stream.
    const qsizetype half = plain.indexOf("<programme");
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> encoding;
    };
    const std::vector<Case> cases = {
        {"plain", plain, std::nullopt},
        {"byte order mark first", marked, std::nullopt},
        {"gzip", gzipData(plain), std::nullopt},
        {"gzip named by the encoding only", gzipData(plain), QStringLiteral("gzip")},
        {"two gzip members", gzipData(plain.left(half)) + gzipData(plain.mid(half)), std::nullopt},
        {"plain although the encoding says gzip", plain, QStringLiteral("gzip")},
    };
    for (const Case &c : cases) {
        // One byte at a time splits the byte order mark, the gzip header and every multi-byte
        // character; the last size feeds everything at once.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), c.bytes.size()}) {
            const auto [programmes, readNames] = readInPieces(c.bytes, piece, c.encoding);
            EXPECT_EQ(programmes, expected) << c.name << " in pieces of " << piece;
            EXPECT_EQ(readNames, names) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(EpgStreamParser, CutOffBombedOrOversizedStreamsFailWithTheirReason) {
    const QByteArray plain = fixture("guide.xml");
    EpgParseLimits small;
    // One byte less than the guide, the smallest overrun there can be.
    small.maxInputBytes = plain.size() - 1;
    struct Case {
        const char *name;
        QByteArray bytes;
        EpgParseLimits limits;
        QString message;
        bool tooLarge;
    };
    // The gzip trailer is 8 bytes, so dropping 12 takes some compressed data as well. The bomb
    // holds 41'943'040 blanks, which deflate packs far tighter than 100 to 1.
    const std::vector<Case> cases = {
        {"cut-off gzip", gzipData(plain).chopped(12), {}, QStringLiteral("gzip stream unreadable: unexpected end of data"),
         false},
        {"gzip bomb", gzipData("<tv>" + QByteArray(40 << 20, ' ') + "</tv>"), {},
         QStringLiteral("gzip stream expands more than 100 times its size"), true},
        {"over the input bound", plain, small,
         QStringLiteral("guide is larger than %1 bytes").arg(plain.size() - 1), true},
        {"cut-off document", plain.left(plain.size() / 2), {}, QString(), false},
    };
    for (const Case &c : cases) {
        try {
            readInPieces(c.bytes, 65'536, std::nullopt, c.limits);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const DecodeError &error) {
            // An empty expected message means the wording is left open, as for the cut-off
            // document, where just the kind of error is checked.
            if (!c.message.isEmpty())
                EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_EQ(dynamic_cast<const EpgTooLargeError *>(&error) != nullptr, c.tooLarge) << c.name;
        }
    }
}

TEST(EpgParser, XmltvDates) {
    struct Case {
        const char16_t *value;
        std::optional<qint64> ms;
    };
    // An offset is subtracted to reach UTC: 10:00 +0130 is 08:30, and 22:30 -0200 is 00:30 the
    // next day. It counts when blanks separate it from the digits and it has a sign and four
    // characters; "+01:00", an attached "+0100" and "GMT" are ignored and the time is read as UTC.
    // A stamp with fewer than 14 digits gives no date. Rolling over, 30 February 2026 becomes 2
    // March, since that February has 28 days.
    const Case cases[] = {
        {u"20261215100000 +0130", utcMs(2026, 12, 15, 8, 30)},
        {u"20261215223000 -0200", utcMs(2026, 12, 16, 0, 30)},
        {u"20261215100000 +0000", utcMs(2026, 12, 15, 10, 0)},
        {u"20261215100000", utcMs(2026, 12, 15, 10, 0)},
        {u"  20261215100000 +0100  ", utcMs(2026, 12, 15, 9, 0)},
        {u"20261215100000 +01:00", utcMs(2026, 12, 15, 10, 0)},
        {u"20261215100000+0100", utcMs(2026, 12, 15, 10, 0)},
        {u"20261215100000 GMT", utcMs(2026, 12, 15, 10, 0)},
        {u"20261215100000.500 +0100", utcMs(2026, 12, 15, 9, 0)},
        {u"20261215100000 +01x0", utcMs(2026, 12, 15, 9, 0)}, // unreadable minutes count as 0
        {u"20261215100000 +0130x", utcMs(2026, 12, 15, 10, 0)},
        {u"20261215100000  -0130", utcMs(2026, 12, 15, 11, 30)},
        {u"20261215100000 -0130 CET", utcMs(2026, 12, 15, 11, 30)},
        {u"202612151000 +0100", std::nullopt},
        {u"202612151000", std::nullopt},
        {u"2026121510", std::nullopt},
        {u"2026121510ab00", std::nullopt},
        // Out-of-range fields roll over.
        {u"20261231236000", utcMs(2027, 1, 1, 0, 0)},
        {u"20261301000000", utcMs(2027, 1, 1, 0, 0)},
        {u"20260230000000", utcMs(2026, 3, 2, 0, 0)},
        {u"20260100000000", utcMs(2025, 12, 31, 0, 0)},
    };
    for (const Case &c : cases) {
        const auto got = EpgParser::parseXmltvDate(QStringView(c.value));
        // Fatal, so that a missing or an unexpected date is not followed by checks on it.
        ASSERT_EQ(got.has_value(), c.ms.has_value()) << QString::fromUtf16(c.value).toStdString();
        if (got) {
            EXPECT_EQ(got->msSinceEpoch(), *c.ms) << QString::fromUtf16(c.value).toStdString();
        }
        // The same as a programme's start: kept with that start, or dropped.
        const EpgParseResult parsed = parseText(
            doc(QStringLiteral("<programme start=\"%1\" stop=\"20300101000000\" channel=\"c\"><title>T</title>"
                               "</programme>")
                    .arg(QString::fromUtf16(c.value))));
        // The stop time is valid in each case, so the start alone decides whether the programme is
        // kept.
        ASSERT_EQ(parsed.programs.size(), c.ms ? 1u : 0u) << QString::fromUtf16(c.value).toStdString();
        if (c.ms) {
            EXPECT_EQ(parsed.programs[0].start.msSinceEpoch(), *c.ms) << QString::fromUtf16(c.value).toStdString();
        }
    }
}

TEST(EpgParser, ProgrammeAndChannelRules) {
    // Traced for the channels: " a " is trimmed to a, and the later entry replaces A with A2,
    // since the display name inside <x> is no direct child. B and ee join to Bee across the
    // comment and the inline element. Channels with an empty or missing id, and the one with a
    // namespace prefix, are left out.
    const QString text = doc(
        u"<channel id=' a '><display-name>A</display-name></channel>"
        "<channel id=''><display-name>Nobody</display-name></channel>"
        "<channel><display-name>Nobody</display-name></channel>"
        "<channel id='a'><x><display-name>nested</display-name></x><display-name>A2</display-name></channel>"
        "<channel id='b'><display-name>B<!-- c --><i>ee</i></display-name></channel>"
        "<x:channel id='c'><display-name>C</display-name></x:channel>"
        "<programme channel=' a ' start='20260101000000' stop='20260101010000'/>"
        "<programme channel='a' start='20260101020000'><title>no stop</title></programme>"
        "<programme channel='a' start='2026010100' stop='20260101010000'><title>short</title></programme>"
        "<programme channel='a' start='20251231230000' stop='20251231220000'><x:title>ns</x:title>"
        "<sub><title>deep</title></sub><title>T1</title><title>T2</title><desc><?pi x?>d</desc></programme>"
        "<wrap><programme channel='b' start='20260101000000' stop='20260101003000'><title> </title>"
        "<desc/><desc>second</desc></programme></wrap>"
        ""_qs);
    const EpgParseResult r = parseText(text);
    ASSERT_EQ(r.channelNames.size(), 2);
    EXPECT_EQ(r.channelNames.value(u"a"_qs), u"A2");
    EXPECT_EQ(r.channelNames.value(u"b"_qs), u"Bee");

    // Five programmes go in; the one without a stop and the one with a ten-digit start are
    // dropped.
    ASSERT_EQ(r.programs.size(), 3u);
    // This programme stands later in the text than the " a " one but starts an hour earlier, so
    // the result is ordered by start time. Its title is the first direct <title>, not the
    // prefixed, nested or second one.
    EXPECT_EQ(r.programs[0].title, u"T1"); // stop before start stays
    EXPECT_EQ(r.programs[0].description, u"d"_qs);
    // Programme channel ids keep their blanks, unlike the ids in channelNames, so whoever joins
    // the two has to trim.
    EXPECT_EQ(r.programs[1].channelId, u" a ");
    // A missing title gets this default, while a title of blanks below becomes an empty string.
    EXPECT_EQ(r.programs[1].title, u"Program");
    EXPECT_EQ(r.programs[2].channelId, u"b");
    EXPECT_EQ(r.programs[2].title, u"");
    // The first <desc> wins even when empty; an absent optional would not compare equal to
    // QString().
    EXPECT_EQ(r.programs[2].description, QString());

    // Well-formed XML with another root is an empty guide, not an error.
    EXPECT_TRUE(parseText(u"<?xml version='1.0'?><html><body/></html>"_qs).programs.empty());
}

TEST(EpgParser, DoctypeIsNeverRead) {
    // An internal subset with '>' inside is removed whole, so its entities are never declared.
    const QString laughs = u"<?xml version='1.0'?>\n<!DOCTYPE tv [\n"
                           "<!ENTITY a 'ha'>\n<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>\n"
                           "<!-- ] > -->\n<!ATTLIST tv x CDATA \"]>\">\n]>\n<tv>%1</tv>"_qs;
    const QString body = u"<channel id='x'><display-name>X</display-name></channel>"_qs;
    // The "] >" in the comment and the "]>" in the quoted default must not end the subset;
    // stopping at either would leave declaration text in front of the root.
    EXPECT_EQ(parseText(laughs.arg(body)).channelNames.value(u"x"_qs), u"X");
    try {
        parseText(laughs.arg(u"<channel id='x'><display-name>&b;</display-name></channel>"_qs));
        FAIL() << "undeclared entity accepted";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.message().contains(u"line 8")) << e.message().toStdString();
    }
    // An external definition is neither fetched nor needed; a lower-case keyword is removed too.
    EXPECT_EQ(parseText(u"<!doctype tv SYSTEM 'http://127.0.0.1:1/xmltv.dtd'><tv>"_qs + body + u"</tv>"_qs)
                  .channelNames.size(),
              1);

    // The ">" within the quoted system id does not end the declaration.
    EXPECT_EQ(xmltvWithoutDoctype(u"<?xml version='1.0'?><!DOCTYPE tv SYSTEM \"x>y.dtd\"><tv/>"_qs),
              u"<?xml version='1.0'?><tv/>");
    // The same words in a comment or a CDATA section are text and stay untouched.
    EXPECT_EQ(xmltvWithoutDoctype(u"<!-- <!DOCTYPE a> --><tv><![CDATA[<!DOCTYPE b>]]></tv>"_qs),
              u"<!-- <!DOCTYPE a> --><tv><![CDATA[<!DOCTYPE b>]]></tv>");
    // Just the first declaration is cut. A second one reaches the reader, which
    // EveryEntityDeclarationIsRefused relies on.
    EXPECT_EQ(xmltvWithoutDoctype(u"<!DOCTYPE a><!DOCTYPE b><tv/>"_qs), u"<!DOCTYPE b><tv/>");
}

TEST(EpgParser, MalformedDocumentsFail) {
    // A mismatched end tag, a tag cut off in the middle, no text at all, and text without markup.
    const QString bad[] = {
        doc(u"<channel id='a'><display-name>A</channel>"_qs),
        u"<tv><programme"_qs,
        QString(),
        u"not xml"_qs,
    };
    for (const QString &text : bad)
        EXPECT_THROW(parseText(text), DecodeError) << text.toStdString();
}

TEST(EpgParser, StreamedBytesMatchTheWholeText) {
    // Multi-byte characters straddle the 256 KiB slice boundaries.
    QString body;
    // Each arg() fills the lowest numbered marker left, at every place it occurs, so %1 sets both
    // channel and title and the order of the calls matters. With k below 3000 the hour stays 0 and
    // the time is k % 60: k = 125 gives channel c6 and 000005.
    for (int k = 0; k < 3000; ++k)
        body += QStringLiteral("<programme channel='c%1' start='20260101%2' stop='20260101235959'>"
                               "<title>Ünïcødé 🎬 %1</title><desc>%3</desc></programme>")
                    .arg(k % 7)
                    .arg(QStringLiteral("%1").arg(k % 86400 / 3600 * 10000 + k % 60, 6, 10, QChar(u'0')))
                    .arg(QString(40, QChar(0x4E2D)));
    const QString text = doc(body);
    const QByteArray utf8 = text.toUtf8();
    // Ensures the bytes span more than two slices; a shorter guide would test no boundary.
    ASSERT_GT(utf8.size(), 2 * 262'144);
    const Json whole = parseText(text).toJson();
    EXPECT_EQ(whole["programs"].size(), 3000u);
    EXPECT_EQ(EpgParser().parseBytes(utf8).toJson(), whole);
    EXPECT_EQ(EpgParser().parseBytes(gzipData(utf8)).toJson(), whole);
}

TEST(EpgParser, EveryEntityDeclarationIsRefused) {
    const QString body = u"<channel id='x'><display-name>&b;</display-name></channel>"_qs;
    const QString laughs = u"<!ENTITY a 'hahahahahahahahahahahahahahahahahahaha'>"
                           "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"_qs;
    struct Case {
        QString text;
        bool reachesTheDeclaration; // else the reader stops earlier, at a second declaration
    };
    // Cutting the first DOCTYPE leaves one in cases one, three and four, so the reader gets as far
    // as its entity declarations. Case two leaves two of them, and the reader stops at the second
    // before seeing any entity.
    const Case cases[] = {
        // The first declaration is cut; the second one would declare them.
        {u"<?xml version='1.0'?><!DOCTYPE tv><!DOCTYPE tv ["_qs + laughs + u"]><tv>"_qs + body + u"</tv>"_qs,
         true},
        {u"<?xml version='1.0'?><!DOCTYPE a><!DOCTYPE b><!DOCTYPE tv ["_qs + laughs + u"]><tv>"_qs + body +
             u"</tv>"_qs,
         false},
        // External entities are declarations too: none is loaded.
        {u"<!DOCTYPE a><!DOCTYPE tv [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><tv>&e;</tv>"_qs, true},
        {u"<!DOCTYPE a><!DOCTYPE tv [<!ENTITY % p SYSTEM 'http://127.0.0.1:1/p.dtd'> %p;]><tv/>"_qs, true},
    };
    for (const Case &c : cases) {
        try {
            parseText(c.text);
            ADD_FAILURE() << "accepted: " << c.text.toStdString();
        } catch (const DecodeError &e) {
            // Compared both ways: the wording must appear where the declaration is reached and
            // must be missing where it is not.
            EXPECT_EQ(e.message().contains(u"declares the entity"), c.reachesTheDeclaration)
                << e.message().toStdString();
        }
        // The byte road has to refuse the same documents, here with gzip around them.
        EXPECT_THROW(EpgParser().parseBytes(gzipData(c.text.toUtf8())), DecodeError);
    }
}

TEST(EpgParser, NestedCapturesHoldNoMoreThanTheInput) {
    // Programmes nested in their own titles: each text goes to the innermost
    // capture only, so what is held grows with the input, not its square.
    QByteArray nested = "<?xml version='1.0'?><tv>";
    constexpr int kDepth = 3000;
    // All 3000 programmes stay open at once, each inside the title of the one before.
    for (int k = 0; k < kDepth; ++k)
        nested += "<programme start='20260101000000' stop='20260101010000' channel='c'><title>ab";
    for (int k = 0; k < kDepth; ++k)
        nested += "</title></programme>";
    nested += "</tv>";
    const EpgParseResult nestedResult = EpgParser().parseBytes(gzipData(nested));
    ASSERT_EQ(nestedResult.programs.size(), size_t(kDepth));
    // Each title holds just its own "ab", 6000 characters in all. If outer titles also took the
    // inner text, the sum would be about nine million, against an input of roughly 291'000 bytes.
    qsizetype held = 0;
    for (const EpgProgram &p : nestedResult.programs) {
        EXPECT_EQ(p.title, u"ab");
        held += p.title.size();
    }
    EXPECT_LE(held, nested.size());

    // One capture keeps at most 64 KiB, cut at a whole character.
    const QByteArray longTitle = QByteArray(65'535, 'x') + "\xc3\xa9" + QByteArray(100'000, 'y');
    const EpgParseResult capped = EpgParser().parseBytes(
        "<tv><programme start='20260101000000' stop='20260101010000' channel='c'><title>" + longTitle +
        "</title><desc>d</desc></programme></tv>");
    ASSERT_EQ(capped.programs.size(), 1u);
    EXPECT_EQ(capped.programs[0].title, QString(65'535, u'x'));
    // The cap belongs to one capture; the description after the cut title is read as usual.
    EXPECT_EQ(capped.programs[0].description, u"d");
}

namespace {

// A programme as a guide database row: channel id, start, end, title,
// description and image (null when absent).
using RowTuple = std::tuple<QByteArray, qint64, qint64, QByteArray, std::optional<QByteArray>,
                            std::optional<QByteArray>>;

// Copies every text out of its view, so the tuples stay valid and comparable after the rows and
// the guide bytes are gone.
std::vector<RowTuple> rowsOf(const EpgGuideRows &rows) {
    std::vector<RowTuple> out;
    const auto optional = [](std::optional<QByteArrayView> v) {
        return v ? std::optional<QByteArray>(v->toByteArray()) : std::nullopt;
    };
    for (const EpgGuideRows::Row &row : rows.rows())
        out.emplace_back(rows.channelId(row).toByteArray(), row.startMs, row.endMs,
                         rows.text(row.title).toByteArray(), optional(rows.optionalText(row.description)),
                         optional(rows.optionalText(row.imageUrl)));
    return out;
}

// What the programme reader gives, as rows in the order of the table's key
// (guide order among equal keys).
std::vector<RowTuple> expectedRows(const QByteArray &bytes) {
    std::vector<RowTuple> out;
    const auto optional = [](const std::optional<QString> &v) {
        return v ? std::optional<QByteArray>(v->toUtf8()) : std::nullopt;
    };
    EpgParser().parseBytesEach(
        bytes,
        [&](EpgProgram &&p, const QMap<QString, QString> &) {
            // Rows carry trimmed ids and leave blank ones out, so the reference has to do the same
            // to the untrimmed ids the programme reader gives.
            const QString id = p.channelId.trimmed();
            if (!id.isEmpty())
                out.emplace_back(id.toUtf8(), p.start.msSinceEpoch(), p.end.msSinceEpoch(), p.title.toUtf8(),
                                 optional(p.description), optional(p.imageUrl));
        },
        std::nullopt, std::nullopt, EpgParseLimits{EpgParseLimits::kMaxInputBytes, -1});
    // Compares channel, start, end and title as UTF-8 bytes. The sort has to be stable: programmes
    // with an equal key keep their guide order, which is what the rows promise.
    std::stable_sort(out.begin(), out.end(), [](const RowTuple &a, const RowTuple &b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a), std::get<3>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b), std::get<3>(b));
    });
    return out;
}

} // namespace

TEST(EpgParser, RowsHoldWhatTheProgrammeReaderGives) {
    // No expected values are spelled out; what counts is that both readers agree. The second and
    // third copies of "Spaced" share their whole key and differ in the description, so swapping
    // them would be noticed.
    const QString tricky = doc(
        u"<channel id='a'><display-name> A </display-name></channel>"
        "<programme channel=' b ' start='20260101020000 +0100' stop='20260101030000'>"
        "<title>Tom &amp; Jerry &#x4E2D;</title><desc><![CDATA[a <b> c]]></desc>"
        "<icon src=' http://img.example/?a=1&amp;b=2 '/><icon src='http://img.example/second'/></programme>"
        "<programme channel='b' start='20260101000000' stop='20260101010000'><title>A<i>x</i>C</title>"
        "<desc>one\r\ntwo<!-- c -->three</desc><icon src=''/><icon src='http://x.example/a\tb'/></programme>"
        "<programme channel='a' start='20260101000000' stop='20260101010000'>"
        "<title>\u00A0 Spaced\u3000</title><desc>\t text \n</desc></programme>"
        "<programme channel='a' start='20260101000000' stop='20260101010000'><title>Spaced</title>"
        "<desc>second copy</desc></programme>"
        "<programme channel='a' start='20260101000000' stop='20260101010000'><title>Spaced</title>"
        "<desc>third copy</desc></programme>"
        "<programme channel='  ' start='20260101000000' stop='20260101010000'><title>no channel</title>"
        "</programme>"
        "<programme channel='a' start='20260101050000' stop='20260101060000'/>"
        "<programme channel='a' start='20260101040000' stop='20260101050000'><title/><desc/></programme>"
        "<programme channel='é' start='20260101040000' stop='20260101050000'><title>Ünïcødé 🎬</title>"
        "</programme>"_qs);
    QString big;
    // Channel, second and title repeat with periods 7, 60 and 5, so k and k + 420 give identical
    // rows. The 3000 programmes thus hold 420 different rows, and the repeats must all survive.
    for (int k = 0; k < 3000; ++k)
        big += QStringLiteral("<programme channel='c%1' start='20260101%2' stop='20260101235959'>"
                              "<title>Ünïcødé 🎬 %4</title><desc>%3</desc><icon src='http://i/%1'/></programme>")
                   .arg(k % 7)
                   .arg(QStringLiteral("%1").arg(k % 86400 / 3600 * 10000 + k % 60, 6, 10, QChar(u'0')))
                   .arg(QString(40, QChar(0x4E2D)))
                   .arg(k % 5);
    // mid(21) removes the XML declaration doc() puts first, since this prolog brings its own and a
    // declaration is allowed at the very start only.
    const QByteArray withProlog = "\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE tv SYSTEM 'x.dtd'>\n" +
                                  doc(u"<programme channel='a' start='20260101000000' stop='20260101010000'>"
                                      "<title>After the prolog</title></programme>"_qs)
                                      .toUtf8()
                                      .mid(21);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"tricky texts", tricky.toUtf8()},
        {"slices of 256 KiB", doc(big).toUtf8()},
        {"byte order mark and doctype", withProlog},
        {"fixture", fixture("guide.xml")},
    };
    for (const Case &c : cases) {
        const std::vector<RowTuple> expected = expectedRows(c.bytes);
        // Two empty lists would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty()) << c.name;
        for (const QByteArray &bytes : {c.bytes, gzipData(c.bytes)}) {
            const EpgRowsParse parsed =
                EpgParser().parseRows(bytes, std::nullopt, std::nullopt, {EpgParseLimits::kMaxInputBytes, -1});
            EXPECT_EQ(rowsOf(parsed.rows), expected) << c.name << (bytes == c.bytes ? "" : " (gzip)");
            EXPECT_EQ(parsed.channelNames, EpgParser().parseBytes(c.bytes).channelNames) << c.name;
        }
    }
    // Past the prolog's slice, texts that read unchanged in the guide are not copied.
    const QByteArray plain = doc(big).toUtf8();
    // The rows may point into these bytes, so the buffer has to stay alive and unchanged for as
    // long as they are read.
    const EpgRowsParse parsed = EpgParser().parseRows(plain);
    const auto &rows = parsed.rows.rows();
    // Rows are sorted by key, so the last programme of the guide is found by its order value, not
    // by its position.
    const auto last = std::max_element(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.order < b.order;
    });
    for (const EpgGuideRows::Text text : {last->title, last->description, last->imageUrl}) {
        // The text has to start within the guide's own buffer; a copy would lie outside this
        // range.
        EXPECT_GE(parsed.rows.text(text).data(), plain.constData());
        EXPECT_LT(parsed.rows.text(text).data(), plain.constData() + plain.size());
    }
}

TEST(EpgParser, RowsFailLikeTheProgrammeReader) {
    // An unfinished tag, plain text, no bytes, and a channel closed by the wrong tag.
    const QByteArray bad[] = {"<tv><programme", "not xml", "", "<tv><channel id='a'></tv>"};
    for (const QByteArray &bytes : bad)
        EXPECT_THROW(EpgParser().parseRows(bytes), DecodeError) << bytes.toStdString();
    // The document is 34 bytes long against a bound of 10, so size is reported although the XML
    // itself is well-formed.
    EXPECT_THROW(EpgParser().parseRows(doc(u"<x/>"_qs).toUtf8(), std::nullopt, std::nullopt, {10, -1}),
                 EpgTooLargeError);
}
