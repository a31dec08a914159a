#include "services/iptv/source_content_sniff.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct SniffCase {
    const char16_t *text;
    SourceContentKind kind;
};

} // namespace

TEST(SourceContentSniff, KindsOfContent) {
    const SniffCase cases[] = {
        {u"", SourceContentKind::unknown},
        {u"   \n\t ", SourceContentKind::unknown},
        {u"\uFEFF", SourceContentKind::unknown},
        {u"\uFEFF  \n", SourceContentKind::unknown},
        {u"\uFEFF#EXTM3U\n#EXTINF:-1,A\nhttp://h/a", SourceContentKind::iptvM3u},
        {u"  #extm3u\nhttp://h/a", SourceContentKind::iptvM3u},
        {u"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8", SourceContentKind::hlsPlaylist},
        {u"#EXTM3U\n#ext-x-targetduration:6\nseg1.ts", SourceContentKind::hlsPlaylist},
        {u"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128", SourceContentKind::hlsPlaylist},
        {u"<?xml version=\"1.0\"?><tv><channel id=\"a\"/></tv>", SourceContentKind::xmlEpg},
        {u"<note>\nhello\n<note>", SourceContentKind::unknown},
        {u"<?xml version=\"1.0\"?><x><body/></x>", SourceContentKind::html},
        {u"<!DOCTYPE html><html><body>Login</body></html>", SourceContentKind::html},
        {u"<HTML>", SourceContentKind::html},
        {u"junk <html> and <body> later", SourceContentKind::html},
        {u"{\"user_info\": {\"auth\":1}, \"server_info\" : {}}", SourceContentKind::xtreamCodes},
        {u"{\"user_info\":{}}", SourceContentKind::unknown},
        {u"{\"user_info\":{}, \"items\": []}", SourceContentKind::jsonCatalog},
        {u"[{\"title\":\"A\",\"url\":\"http://h/a\"}]", SourceContentKind::jsonCatalog},
        {u"{\"capabilities\":[], \"version\": 2}", SourceContentKind::jsonCatalog},
        {u"{\"PlayUrl\":\"x\"}", SourceContentKind::jsonCatalog},
        {u"{\"title\":\"only\"}", SourceContentKind::unknown},
        {u"http://a/1\nhttp://a/2\r\nhttp://a/3", SourceContentKind::iptvM3u},
        {u"http://a/1\nsome prose here\nmore prose", SourceContentKind::unknown},
        {u"http://a/1\nprose", SourceContentKind::iptvM3u},
        {u"# only a comment", SourceContentKind::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sniffSourceContent(QStringView(c.text)), c.kind)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(SourceContentSniff, XtreamAnswerSkipsRepeatedByteOrderMarks) {
    EXPECT_TRUE(looksLikeXtreamPlayerApiResponse(u"\uFEFF \uFEFF{\"user_info\" :{},\"username\":\"u\"}"));
    EXPECT_FALSE(looksLikeXtreamPlayerApiResponse(u"[{\"user_info\":{},\"auth\":1}]"));
    // A key name inside a value is no key.
    EXPECT_FALSE(looksLikeXtreamPlayerApiResponse(u"{\"a\":\"user_info\", \"auth\":1}"));
}

TEST(SourceContentSniff, PlaylistEntries) {
    const std::pair<const char16_t *, bool> cases[] = {
        {u"HTTP://host/x", true},
        {u"rtspt://h/s", true},
        {u"file:///a/b.ts", true},
        {u"/media/tv/a.ts", true},
        {u"\\\\nas\\share\\a", true},
        {u"C:\\Videos\\Films\\a", true},
        {u"d:/films/a", true},
        {u"movie.MKV", true},
        {u"folder/name", true},
        {u"just some prose", false},
        {u"#EXTINF:-1,x", false},
        {u"   ", false},
        {u"C:", false},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(looksLikeM3uPlaylistEntry(QStringView(line)), expected)
            << QString::fromUtf16(line).toStdString();
}

TEST(SourceContentSniff, BasicPlaylistNeedsHalfOfItsLinesToBeEntries) {
    EXPECT_TRUE(looksLikeBasicM3uPlaylist(u"# c\nhttp://a/1\n\nhttp://a/2"));
    EXPECT_TRUE(looksLikeBasicM3uPlaylist(u"a.ts\rprose"));
    EXPECT_FALSE(looksLikeBasicM3uPlaylist(u"a.ts\rprose\rmore prose"));
    EXPECT_FALSE(looksLikeBasicM3uPlaylist(u"#EXTM3U\n#EXTINF:-1,x"));
}

TEST(SourceContentSniff, MismatchMessages) {
    using K = SourceContentKind;
    using E = SourceContentExpectation;
    const std::tuple<E, K, const char *> cases[] = {
        {E::m3uPlaylist, K::jsonCatalog, "This URL looks like a JSON catalog, not an M3U playlist."},
        {E::m3uPlaylist, K::hlsPlaylist,
         "This looks like a single HLS stream. Use Add URL instead of an M3U source."},
        {E::m3uPlaylist, K::xmlEpg, "This URL looks like an EPG (XMLTV), not an M3U playlist."},
        {E::m3uPlaylist, K::html, "This URL returned a web page, not an M3U playlist."},
        {E::m3uPlaylist, K::xtreamCodes,
         "This looks like an Xtream Codes URL. Add it as Xtream for categories, VOD, and EPG."},
        {E::m3uPlaylist, K::unknown, "This URL does not look like an M3U playlist."},
        {E::m3uPlaylist, K::iptvM3u, "This URL does not look like an M3U playlist."},
        {E::jsonCatalog, K::iptvM3u, "This URL looks like an M3U playlist, not a JSON catalog."},
        {E::jsonCatalog, K::hlsPlaylist, "This looks like a single HLS stream, not a JSON catalog."},
        {E::jsonCatalog, K::xmlEpg, "This URL looks like an EPG (XMLTV), not a JSON catalog."},
        {E::jsonCatalog, K::html, "This URL returned a web page, not a JSON catalog."},
        {E::jsonCatalog, K::xtreamCodes, "This looks like an Xtream Codes URL, not a JSON catalog."},
        {E::jsonCatalog, K::jsonCatalog, "This URL does not look like a JSON catalog."},
        {E::xmltvEpg, K::iptvM3u, "This URL looks like an M3U playlist, not an EPG / XMLTV guide."},
        {E::xmltvEpg, K::jsonCatalog, "This URL looks like a JSON catalog, not an EPG / XMLTV guide."},
        {E::xmltvEpg, K::hlsPlaylist, "This looks like a single HLS stream, not an EPG / XMLTV guide."},
        {E::xmltvEpg, K::html, "This URL returned a web page, not an EPG / XMLTV guide."},
        {E::xmltvEpg, K::xtreamCodes, "This looks like an Xtream Codes URL, not an EPG / XMLTV guide."},
        {E::xmltvEpg, K::unknown, "This URL does not look like an EPG / XMLTV guide."},
    };
    for (const auto &[expectation, kind, message] : cases)
        EXPECT_EQ(mismatchMessageFor(kind, expectation), QString::fromUtf8(message));
}

TEST(SourceContentSniff, MismatchExceptionAndContinueAsM3u) {
    const SourceKindMismatchException soft(SourceContentExpectation::m3uPlaylist,
                                           SourceContentKind::xtreamCodes, true);
    EXPECT_TRUE(soft.allowsContinueAsM3u());
    EXPECT_EQ(soft.message(),
              mismatchMessageFor(SourceContentKind::xtreamCodes, SourceContentExpectation::m3uPlaylist));
    EXPECT_STREQ(soft.what(), soft.message().toStdString().c_str());
    EXPECT_FALSE(
        SourceKindMismatchException(SourceContentExpectation::m3uPlaylist, SourceContentKind::xtreamCodes)
            .allowsContinueAsM3u());
    EXPECT_FALSE(
        SourceKindMismatchException(SourceContentExpectation::m3uPlaylist, SourceContentKind::html, true)
            .allowsContinueAsM3u());
    EXPECT_FALSE(SourceKindMismatchException(SourceContentExpectation::jsonCatalog,
                                             SourceContentKind::xtreamCodes, true)
                     .allowsContinueAsM3u());
    EXPECT_EQ(toString(SourceContentKind::xmlEpg), QStringLiteral("SourceContentKind.xmlEpg"));
    EXPECT_EQ(toString(SourceContentExpectation::xmltvEpg),
              QStringLiteral("SourceContentExpectation.xmltvEpg"));
}

TEST(SourceContentSniff, BinaryContentAndEntries) {
    QByteArray noise(8192, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 23);
    }
    QByteArray latin1Accents; // "é" in Latin-1: one malformed byte in 22
    for (int i = 0; i < 100; ++i)
        latin1Accents += "#EXTINF:-1,Cha\xe9ne " + QByteArray::number(i).rightJustified(3, '0') + "\n";
    const QByteArray utf16("#\0E\0X\0T\0M\0"
                           "3\0U\0\n\0",
                           16);
    const struct {
        QByteArray bytes;
        bool binary;
        const char *why;
    } cases[] = {
        {noise, true, "random bytes"},
        {utf16, true, "UTF-16 text"},
        {QByteArray("#EXTM3U\n#EXTINF:-1,Caf\xc3\xa9\nhttp://a/1.ts\n"), false, "UTF-8 text"},
        {latin1Accents, false, "a few Latin-1 letters"},
        {QByteArray(4096, 'a') + QByteArray("\xe2\x82", 2), false, "a few malformed bytes"},
        {QByteArray(64 * 1024 - 1, 'a') + QByteArray("\xe2\x82\xac", 3) + QByteArray(40000, '\0'), false,
         "only the first 64 KiB count, and a sequence cut by that window is no fault"},
        {QByteArray(), false, "nothing"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikeBinaryContent(c.bytes), c.binary) << c.why;
    // More than one byte in eight.
    EXPECT_FALSE(looksLikeBinaryContent(QByteArray(4000, 'a') + QByteArray(570, '\0')));
    EXPECT_TRUE(looksLikeBinaryContent(QByteArray(4000, 'a') + QByteArray(580, '\0')));

    EXPECT_TRUE(holdsM3uEntry(u"garbage\r\n#extinf:-1,One\r\n"));
    EXPECT_TRUE(holdsM3uEntry(u"\u0001\u0002\nrtmp://host/live\n"));
    EXPECT_FALSE(holdsM3uEntry(u"a/b\\c\nx/y\n#EXTM3U\n"));
}
