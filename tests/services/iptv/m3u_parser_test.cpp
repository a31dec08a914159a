/*
 * Tests the reading of M3U playlists into media items: line endings, attributes, groups, live or
 * on-demand kind, ids, and which addresses a playlist may name. The plain parse is checked against
 * literal values first and then serves as the reference for the other ways in: the item callback,
 * the entry list, reading in parts and the stream parser. Those must give the same items in the
 * same order with the same guide address. Order matters because an id includes how often its key
 * and title came before, so a reader that works in pieces has to carry that count along. Several
 * tests share the world_tv.m3u fixture, so an edit there can touch more than one of them.
 */
#include "services/iptv/m3u_parser.h"

#include "core/stable_hash.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Uses the local setting because a remote playlist loses its entries with file paths. The source
// name "src" is part of each id, so ids are only comparable between parses that use the same one.
M3uParseResult parseLocal(const QString &text) {
    return M3uParser().parse(text, QStringLiteral("src"), PlaylistLocation::local);
}

QStringList titles(const M3uParseResult &r) {
    QStringList out;
    for (const MediaItem &item : r.items)
        out << item.title;
    return out;
}

// Gives nullopt when the header is absent, which keeps a missing header apart from one with an
// empty value.
std::optional<QString> header(const MediaItem &item, const char *name) {
    if (const QString *v = stringMapValue(item.httpHeaders, QString::fromLatin1(name)))
        return *v;
    return std::nullopt;
}

} // namespace

TEST(M3uParser, EmptyAndCommentOnlyTexts) {
    // Comments, options and a group line alone create no item; an entry needs an address line.
    for (const char *text : {"", "\n\r\n  \t\n", "#EXTM3U\n# comment\n#EXTVLCOPT:x=y\n", "#EXTGRP:News"}) {
        const auto r = parseLocal(QString::fromUtf8(text));
        EXPECT_TRUE(r.items.empty()) << text;
    }
    EXPECT_FALSE(parseLocal(QString()).epgUrl.has_value());
}

TEST(M3uParser, GuideAddressFromHeader) {
    // On one line, url-tvg is taken over x-tvg-url. A header without a guide attribute leaves the
    // choice to a later header, but an empty quoted value counts as found: row four expects a
    // present, empty text and not the late address. Attribute names and the header tag are
    // case-sensitive here, and an unquoted value is not read, so the last three rows give nullopt.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"#EXTM3U url-tvg=\"http://a/g.xml\" x-tvg-url=\"http://b/g.xml\"", QStringLiteral("http://a/g.xml")},
        {"#EXTM3U x-tvg-url=\"http://b/g.xml\"", QStringLiteral("http://b/g.xml")},
        {"#EXTM3U\n#EXTM3U x-tvg-url=\"http://late/g.xml\"", QStringLiteral("http://late/g.xml")},
        {"#EXTM3U url-tvg=\"\"\n#EXTM3U url-tvg=\"http://late/g.xml\"", QString()},
        {"#EXTM3U URL-TVG=\"http://a\"", std::nullopt},
        {"#EXTM3U url-tvg=http://unquoted", std::nullopt},
        {"#extm3u url-tvg=\"http://lower\"", std::nullopt},
    };
    for (const auto &[text, url] : cases)
        EXPECT_EQ(parseLocal(QString::fromUtf8(text)).epgUrl, url) << text;
}

TEST(M3uParser, LineEndingsAndByteOrderMark) {
    // The reference form; the other texts hold the same two entries with different line ends or a
    // leading byte order mark.
    const QByteArray lf = "#EXTM3U\n#EXTINF:-1,One\nhttp://h/1\n#EXTINF:-1,Two\nhttp://h/2\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    const QByteArray bom = "\xef\xbb\xbf" + lf;
    // Mixes all three line ends, adds a blank line and leaves out the final line end, so the last
    // address must be closed by the end of the text.
    const QByteArray mixed = "#EXTM3U\r\n#EXTINF:-1,One\rhttp://h/1\n\n#EXTINF:-1,Two\r\nhttp://h/2";
    const auto expected = M3uParser::parseBytes(lf, QStringLiteral("s"), PlaylistLocation::remote);
    ASSERT_EQ(titles(expected), (QStringList{"One", "Two"}));
    for (const QByteArray &bytes : {crlf, cr, bom, mixed}) {
        const auto r = M3uParser::parseBytes(bytes, QStringLiteral("s"), PlaylistLocation::remote);
        ASSERT_EQ(r.items.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // Without a tvg-id the id digests address and title, so equal ids also show that no
            // stray carriage return has stuck to either.
            EXPECT_EQ(r.items[i].id, expected.items[i].id);
            EXPECT_EQ(r.items[i].playUrl, expected.items[i].playUrl);
        }
    }
    EXPECT_EQ(M3uParser::decodePlaylistBytes(bom), QString::fromUtf8(lf));
    // A malformed byte becomes one replacement character and does not end the text. The literal is
    // split because "\xffb" would be read as a single, longer hex escape.
    EXPECT_EQ(M3uParser::decodePlaylistBytes("a\xff"
                                             "b"),
              QStringLiteral("a\ufffdb"));
}

TEST(M3uParser, ExtInfAttributesTitlesAndGroups) {
    // Five entries, each with its own oddity: an unclosed quote, a comma inside quotes plus a
    // repeated attribute, unquoted and single-quoted values, a missing title, and blank or
    // non-numeric values.
    const auto r = parseLocal(QStringLiteral(
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"a\" tvg-name=\"Foo, Bar\" group-title=\"Say \"hi\",Wrong\n"
        "http://h/1\n"
        "#EXTINF:-1 tvg-name=\"Name, With Comma\" group-title=\"G1\" group-title=\"G2\",News, Live\n"
        "http://h/2\n"
        "#EXTINF:-1 name=\"Named\" x='single' y=bare,Comma title\n"
        "http://h/3\n"
        "#EXTINF:-1 group-title=\"  \",\n"
        "http://h/path/Some%20Film.mkv\n"
        "#EXTINF:-1 tvg-id=\"\" tvg-name=\"  \" catchup-days=\"x\",  Spaced  \n"
        "http://h/5\n"));
    ASSERT_EQ(r.items.size(), 5u);
    // Unbalanced quotes: the title is what follows the last comma.
    EXPECT_EQ(r.items[0].title, QStringLiteral("Wrong"));
    // The attributes before the stray quote are still read; only the search for the title falls
    // back to the last comma.
    EXPECT_EQ(r.items[0].channelName, QStringLiteral("Foo, Bar"));
    // A title may hold commas; quoted attribute values may too.
    EXPECT_EQ(r.items[1].title, QStringLiteral("News, Live"));
    EXPECT_EQ(r.items[1].channelName, QStringLiteral("Name, With Comma"));
    // When an attribute is repeated the last one wins, so G2 replaces G1, and the subtitle follows
    // the group.
    EXPECT_EQ(r.items[1].group, QStringLiteral("G2"));
    EXPECT_EQ(r.items[1].subtitle, QStringLiteral("G2"));
    // A name attribute beats the text after the comma. tvg-name does not: the entry before has one
    // and still takes its title from that text.
    EXPECT_EQ(r.items[2].title, QStringLiteral("Named"));
    // With no title the last part of the address is used, percent-decoded: Some%20Film.mkv becomes
    // "Some Film.mkv".
    EXPECT_EQ(r.items[3].title, QStringLiteral("Some Film.mkv"));
    // A group of blanks counts as no group at all, not as a group with an empty name.
    EXPECT_FALSE(r.items[3].group.has_value());
    EXPECT_EQ(r.items[4].title, QStringLiteral("Spaced"));
    // An empty tvg-id gives an empty id, whereas the blank tvg-name below is dropped altogether.
    EXPECT_EQ(r.items[4].channelId, QString());
    EXPECT_EQ(r.items[4].epgChannelId, QString());
    EXPECT_FALSE(r.items[4].channelName.has_value());
    // A day count that is not a number falls back to 0 and does not spoil the entry.
    EXPECT_EQ(r.items[4].catchupDays, 0);
    EXPECT_EQ(r.items[4].kind, MediaKind::live);
}

TEST(M3uParser, ExtGrpScopes) {
    // A group line before an entry holds for that entry only, so A gets "Before" and B gets none.
    // For C the line inside the entry wins over the one before it, its tag may be lower case, and
    // the blank group line after it does not clear the value. For D the group-title attribute
    // beats both lines. "Bare" goes to e.ts and is used up before f.ts.
    const auto r = parseLocal(
        QStringLiteral("#EXTGRP:Before\n#EXTINF:-1,A\nhttp://h/a\n"
                       "#EXTINF:-1,B\nhttp://h/b\n"
                       "#EXTGRP:Before\n#EXTINF:-1,C\n#extgrp: Inside \n#EXTGRP:   \nhttp://h/c\n"
                       "#EXTGRP:Before\n#EXTINF:-1 group-title=\"Attr\",D\n#EXTGRP:Inside\nhttp://h/d\n"
                       "#EXTGRP:Bare\nhttp://h/e.ts\nhttp://h/f.ts\n"));
    ASSERT_EQ(r.items.size(), 6u);
    EXPECT_EQ(r.items[0].group, QStringLiteral("Before"));
    EXPECT_FALSE(r.items[1].group.has_value());
    EXPECT_EQ(r.items[2].group, QStringLiteral("Inside"));
    EXPECT_EQ(r.items[3].group, QStringLiteral("Attr"));
    EXPECT_EQ(r.items[4].group, QStringLiteral("Bare"));
    EXPECT_EQ(r.items[4].title, QStringLiteral("e.ts"));
    EXPECT_FALSE(r.items[5].group.has_value());
}

TEST(M3uParser, KindInference) {
    // One call of inferKind: tvgId only says whether the entry has a guide id, and a missing
    // duration differs from -1.
    struct Case {
        const char16_t *url;
        std::optional<QString> group;
        bool tvgId;
        std::optional<double> duration;
        MediaKind kind;
    };
    // The rows fix the order of the clues. A movie or series folder in the address decides first,
    // even against a guide id and duration -1. Then a positive duration means on-demand: 120 wins
    // over the guide id. A guide id without a positive duration means live, even in a group named
    // VOD. Only after that does the group name count, and by whole words: "FR | VODs" matches,
    // "Vodafone TV" and "Seriesland" do not. Without any clue the entry is live. Accented letters
    // in address or group must not disturb the search.
    const Case cases[] = {
        {u"http://h/MOVIE/1.mkv", std::nullopt, true, -1, MediaKind::vod},
        {u"http://h/series/1.mkv", std::nullopt, false, std::nullopt, MediaKind::vod},
        {u"http://h/1.ts", std::nullopt, true, 120, MediaKind::vod},
        {u"http://h/1.ts", std::nullopt, true, -1, MediaKind::live},
        {u"http://h/1.ts", QStringLiteral("VOD"), true, 0, MediaKind::live},
        {u"http://h/1.ts", QStringLiteral("FR | VODs"), false, std::nullopt, MediaKind::vod},
        {u"http://h/1.ts", QStringLiteral("Vodafone TV"), false, std::nullopt, MediaKind::live},
        {u"http://h/1.ts", QStringLiteral("Netflix On-Demand"), false, std::nullopt, MediaKind::vod},
        {u"http://h/1.ts", QStringLiteral("Catch Up VOD"), false, std::nullopt, MediaKind::vod},
        {u"http://h/1.ts", QStringLiteral("TV Series"), false, std::nullopt, MediaKind::vod},
        {u"http://h/1.ts", QStringLiteral("Seriesland"), false, std::nullopt, MediaKind::live},
        {u"http://h/1.ts", std::nullopt, false, std::nullopt, MediaKind::live},
        {u"http://h/\u00e9t\u00e9/Movies/1.ts", std::nullopt, true, -1, MediaKind::vod},
        {u"http://h/\u00e9t\u00e9/1.ts", QStringLiteral("S\u00e9ries | VOD"), false, std::nullopt,
         MediaKind::vod},
    };
    for (const Case &c : cases)
        EXPECT_EQ(M3uParser::inferKind(QStringView(c.url), c.group, c.tvgId, c.duration), c.kind)
            << QString::fromUtf16(c.url).toStdString() << " " << c.group.value_or(QString()).toStdString();

    // The same rules through a full parse. The first two entries share address and guide id, so
    // the duration of 120 against -1 makes one a film and the other a channel. A decimal duration
    // after a blank is read as well, while "abc" counts as none.
    const auto r = parseLocal(QStringLiteral("#EXTINF:120 tvg-id=\"x\",Film\nhttp://h/same.ts\n"
                                             "#EXTINF:-1 tvg-id=\"x\",Chan\nhttp://h/same.ts\n"
                                             "#EXTINF: 5.5,Decimal\nhttp://h/d.ts\n"
                                             "#EXTINF:abc,NoDuration\nhttp://h/n.ts\n"));
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[0].kind, MediaKind::vod);
    EXPECT_EQ(r.items[1].kind, MediaKind::live);
    EXPECT_EQ(r.items[2].kind, MediaKind::vod);
    EXPECT_EQ(r.items[3].kind, MediaKind::live);
    // The number on the line serves to tell the kind; it is not passed on as the duration of the
    // item.
    EXPECT_FALSE(r.items[0].duration.has_value());
}

TEST(M3uParser, EntryStopsAndIgnoredLines) {
    // An #EXTINF line without an address before the next one ends the parse.
    for (const char *stopper : {"#EXTINF:-1,Next", "#extinf:-1,next", "#EXTM3U"}) {
        // "Orphan" is still waiting for its address when the stopper comes, so the scan ends
        // there. "First" stays because it was complete, and "Later" is lost although it is well
        // formed. Inside an entry the lower-case tag and a second header stop the scan too.
        const auto r = parseLocal(QStringLiteral("#EXTINF:-1,First\nhttp://h/1\n#EXTINF:-1,Orphan\n") +
                                  QString::fromUtf8(stopper) +
                                  QStringLiteral("\nhttp://h/2\n#EXTINF:-1,Later\nhttp://h/3\n"));
        EXPECT_EQ(titles(r), QStringList{"First"}) << stopper;
    }
    // An entry cut off by the end of the text is dropped, as it never got an address.
    EXPECT_EQ(titles(parseLocal(QStringLiteral("#EXTINF:-1,A\nhttp://h/1\n#EXTINF:-1,Last"))),
              QStringList{"A"});
    // A lower-case #extinf line outside an entry is ignored: its address becomes a bare entry.
    const auto lower =
        parseLocal(QStringLiteral("#extinf:-1,Ignored\nhttp://h/dir/Bare%20Name.ts\nhttp://host.example\n"));
    // An address with no path is titled after its host.
    EXPECT_EQ(titles(lower), (QStringList{"Bare Name.ts", "host.example"}));
}

TEST(M3uParser, AudioOnlyDrmAndExternalIds) {
    // The first property line stands before any entry and must not leak into FM. The other entries
    // combine audio hints, key systems and film ids, some of them malformed, so that the fallbacks
    // come into play.
    const auto r = parseLocal(QStringLiteral(
        "#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha\n"
        "#EXTINF:-1 group-title=\"Radio\",FM\nhttp://h/fm\n"
        "#EXTINF:-1,Song\nhttp://h/a.mp3\n"
        "#EXTINF:300 group-title=\"Radio\",Podcast\nhttp://h/p.mp3\n"
        "#EXTINF:-1,Protected\n#KODIPROP:inputstream.adaptive.manifest_type=mpd\n"
        "#KODIPROP:inputstream.adaptive.license_type=com.microsoft.playready\n"
        "#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha\nhttp://h/p.mpd\n"
        "#EXTINF:5400 tmdb=\"abc\" tvg-id=\"tt0133093\",The Matrix {tmdb-603}\nhttp://h/m.mkv\n"
        "#EXTINF:5400 tmdb_id=\"12\" imdb-id=\"x\",Heat tt0113277\nhttp://h/h.mkv\n"
        "#EXTINF:-1 tvg-id=\"ch\" tmdb-id=\"5\" adult=\"yes\",Live Chan tt0113277\nhttp://h/l.ts\n"));
    ASSERT_EQ(r.items.size(), 7u);
    // A radio group marks a live entry as audio-only, and for "Song" the .mp3 ending does the
    // same.
    EXPECT_EQ(r.items[0].tags, QStringList{"audio-only"});
    // Shows that the key system named ahead of the first entry was not applied to it.
    EXPECT_TRUE(r.items[0].httpHeaders.isEmpty());
    EXPECT_EQ(r.items[1].tags, QStringList{"audio-only"});
    // Has both audio hints, but a duration of 300 makes it on-demand, and then it gets no tag.
    EXPECT_TRUE(r.items[2].tags.isEmpty());
    // Two key systems are listed for this entry; the playready line comes first and is the one
    // reported.
    EXPECT_EQ(header(r.items[3], "X-Kivo-Drm"), QStringLiteral("playready"));
    // tmdb="abc" is not a number, so the {tmdb-603} mark in the title supplies the id. A tvg-id in
    // the form tt0133093 serves as the IMDb id.
    EXPECT_EQ(r.items[4].tmdbId, 603);
    EXPECT_EQ(r.items[4].imdbId, QStringLiteral("tt0133093"));
    // The tmdb_id spelling is accepted too. The imdb-id of "x" is malformed, so the id is taken
    // from the title.
    EXPECT_EQ(r.items[5].tmdbId, 12);
    EXPECT_EQ(r.items[5].imdbId, QStringLiteral("tt0113277"));
    EXPECT_EQ(r.items[6].kind, MediaKind::live);
    // A live channel gets no film ids, although this one has a tmdb-id attribute and a tt number
    // in its title.
    EXPECT_FALSE(r.items[6].tmdbId.has_value());
    EXPECT_FALSE(r.items[6].imdbId.has_value());
    EXPECT_TRUE(r.items[6].isAdult);
}

TEST(M3uParser, RealWorldFixture) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/world_tv.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read as a remote playlist, which works for the fixture because the addresses expected from
    // it are all http or https.
    const auto r = M3uParser::parseBytes(file.readAll(), QStringLiteral("world"), PlaylistLocation::remote);
    EXPECT_EQ(r.epgUrl, QStringLiteral("http://epg.example.net/guide.xml.gz"));

    // What is checked for each fixture entry; the few extra fields are checked by index after the
    // loop.
    struct Expect {
        const char *title;
        const char *url;
        MediaKind kind;
        const char *group; // nullptr: none
        bool audioOnly;
    };
    // Rows stand in the order of the file. An entry added to the fixture needs its row at the same
    // place, and the indexed checks further down shift with it.
    const Expect expected[] = {
        {"UK: BBC One HD", "http://iptv.example.net/live/u/p/1001.ts", MediaKind::live, "UK | General",
         false},
        {"UK: BBC One SD", "http://iptv.example.net/live/u/p/1002.ts", MediaKind::live, "UK | General",
         false},
        {"Sky News, Live", "http://iptv.example.net/live/u/p/1003.m3u8", MediaKind::live, "News", false},
        {"FR: France 2 FHD", "https://cdn.example.org/fr2/index.m3u8", MediaKind::live, "France", false},
        {"Radio Paradise (FLAC)", "http://stream.example.com/rp/flac", MediaKind::live, "Radio", true},
        {"BBC Radio 4", "http://as-hls.example.net/bbc_radio_fourfm/stream.aac", MediaKind::live, nullptr,
         true},
        {"DAZN 1 HD", "https://dash.example.net/dazn1/manifest.mpd", MediaKind::live, "DE | Sport", false},
        {"The Matrix (1999)", "http://iptv.example.net/movie/u/p/5001.mkv", MediaKind::vod, "Movies | Action",
         false},
        {"Toy Story", "http://iptv.example.net/kids/toy.mp4", MediaKind::vod, "VOD: Kids", false},
        {"Adult Channel", "http://iptv.example.net/live/u/p/9001.ts", MediaKind::live, "XXX", false},
        {"Dark S01 E01 {tmdb-70523}", "http://iptv.example.net/series/u/p/7001.mkv", MediaKind::vod,
         "Series | Drama", false},
        {"bare channel.ts", "http://iptv.example.net/live/u/p/bare%20channel.ts", MediaKind::live, nullptr,
         false},
    };
    // Must be an assertion that stops the test: the loop below uses the item index to read
    // `expected`.
    ASSERT_EQ(r.items.size(), std::size(expected));
    for (size_t i = 0; i < r.items.size(); ++i) {
        const MediaItem &item = r.items[i];
        SCOPED_TRACE(item.title.toStdString());
        EXPECT_EQ(item.title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(item.playUrl, QString::fromUtf8(expected[i].url));
        EXPECT_EQ(item.kind, expected[i].kind);
        // The null pointer is mapped to nullopt by hand, since fromUtf8 would turn it into a null
        // text, which is still a present value.
        EXPECT_EQ(item.group, expected[i].group ? std::optional<QString>(QString::fromUtf8(expected[i].group))
                                                : std::nullopt);
        EXPECT_EQ(item.isAudioOnly(), expected[i].audioOnly);
        EXPECT_EQ(item.origin, MediaOrigin::iptvM3u);
        EXPECT_EQ(item.sourceId, QStringLiteral("world"));
        EXPECT_TRUE(item.id.startsWith(QLatin1String("m3u-")));
    }
    EXPECT_EQ(r.items[0].epgChannelId, QStringLiteral("bbcone.uk"));
    EXPECT_EQ(r.items[0].channelName, QStringLiteral("BBC One HD"));
    EXPECT_EQ(r.items[0].thumbnailUrl, QStringLiteral("https://logos.example.net/bbc1.png"));
    EXPECT_EQ(r.items[2].catchupDays, 7);
    EXPECT_EQ(r.items[3].thumbnailUrl, QString());
    EXPECT_EQ(header(r.items[6], "X-Kivo-Drm"), QStringLiteral("widevine"));
    EXPECT_EQ(r.items[7].tmdbId, 603);
    EXPECT_EQ(r.items[8].imdbId, QStringLiteral("tt0114709"));
    EXPECT_TRUE(r.items[9].isAdult);
    // The id is read from the {tmdb-70523} mark, while the title keeps that mark, as its row above
    // shows.
    EXPECT_EQ(r.items[10].tmdbId, 70523);
}

TEST(M3uParser, DeterministicIds) {
    // The first two entries share guide id and title and differ only in address, so nothing but
    // the occurrence count separates their ids. The last address comes once as "Other" and once
    // bare, which gives it the title "3" and so another id.
    const QString text = QStringLiteral("#EXTINF:-1 tvg-id=\"a\",Chan\nhttp://h/1?token=x\n"
                                        "#EXTINF:-1 tvg-id=\"a\",Chan\nhttp://h/2\n"
                                        "#EXTINF:-1,Other\nhttp://h/3\nhttp://h/3\n");
    const auto first = parseLocal(text);
    ASSERT_EQ(first.items.size(), 4u);
    QSet<QString> ids;
    for (const MediaItem &item : first.items)
        ids.insert(item.id);
    EXPECT_EQ(ids.size(), 4) << "the same address listed twice gives two items with their own ids";

    // A second parse of the same text starts counting afresh, so the ids repeat exactly.
    const auto again = parseLocal(text);
    for (size_t i = 0; i < first.items.size(); ++i)
        EXPECT_EQ(again.items[i].id, first.items[i].id);

    // A rotated token in the address keeps the id of an entry with a tvg-id.
    QString rotated = text;
    // Only the first address changes. Its entry has a guide id, which stands in for the address in
    // the digest.
    rotated.replace(QStringLiteral("token=x"), QStringLiteral("token=y"));
    EXPECT_EQ(parseLocal(rotated).items[0].id, first.items[0].id);
    // Another source gives other ids.
    EXPECT_NE(M3uParser().parse(text, QStringLiteral("other"), PlaylistLocation::local).items[0].id,
              first.items[0].id);
}

TEST(M3uParser, RemotePlaylistsNameOnlyNetworkStreams) {
    // Eight entries: three name network streams and five name files by address, absolute path,
    // share, drive or relative path.
    const QString text =
        QStringLiteral("#EXTINF:-1,Net\nhttp://h/1\n#EXTINF:-1,Passwd\nfile:///etc/passwd\n"
                       "#EXTINF:-1,Abs\n/etc/shadow\n#EXTINF:-1,Unc\n\\\\attacker\\share\\x.ts\n"
                       "#EXTINF:-1,Drive\nC:\\Windows\\win.ini\n#EXTINF:-1,Rel\n../../secret.ts\n"
                       "#EXTINF:-1,Udp\nudp://@239.1.1.1:1234\nrtmp://h/live\n");
    // A refused address drops its own entry only; the scan goes on, so "Udp" after five refusals
    // is still found. "live" is the bare rtmp address titled after its last part.
    EXPECT_EQ(titles(M3uParser().parse(text, QStringLiteral("s"), PlaylistLocation::remote)),
              (QStringList{"Net", "Udp", "live"}));
    // The same text read as a local playlist keeps all eight.
    EXPECT_EQ(M3uParser().parse(text, QStringLiteral("s"), PlaylistLocation::local).items.size(), 8u);
}

TEST(M3uParser, MalformedInput) {
    QByteArray garbage(64 * 1024, '\0');
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    for (PlaylistLocation location : {PlaylistLocation::local, PlaylistLocation::remote}) {
        // A local parse may find entries in the noise, since bare lines can count as addresses.
        // What is required is that the parse returns and that no address holds a null character.
        const auto r = M3uParser::parseBytes(garbage, QStringLiteral("s"), location);
        for (const MediaItem &item : r.items)
            EXPECT_FALSE(item.playUrl.contains(QChar(0)));
    }
    // A remote parse also needs a network scheme, and no line of this noise has one.
    EXPECT_TRUE(M3uParser::parseBytes(garbage, QStringLiteral("s"), PlaylistLocation::remote).items.empty());

    // Truncated in the middle of an entry and of a multi-byte character.
    const QByteArray truncated = "#EXTM3U\n#EXTINF:-1,A\nhttp://h/1\n#EXTINF:-1 tvg-name=\"Caf\xc3";
    // The second entry stops after the first byte of a two-byte character and has no address, so
    // only "A" is left.
    EXPECT_EQ(titles(M3uParser::parseBytes(truncated, QStringLiteral("s"), PlaylistLocation::remote)),
              QStringList{"A"});

    // One 2 MB line.
    const QByteArray longLine = "#EXTINF:-1 tvg-name=\"" + QByteArray(2 * 1024 * 1024, 'x') +
                                ",T\nhttp://h/" + QByteArray(1024, 'y') + "\n";
    // The quote after tvg-name never closes, so the attribute runs to the end of the line. The
    // title must still be found after the last comma, and no channel name is made from the two
    // million letters.
    const auto r = M3uParser::parseBytes(longLine, QStringLiteral("s"), PlaylistLocation::remote);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].title, QStringLiteral("T"));
    EXPECT_FALSE(r.items[0].channelName.has_value());
}

TEST(M3uParser, StreamedItemsAreTheParsedItemsInOrder) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/world_tv.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Repeated entries give the occurrence part of their ids.
    const QByteArray bytes = file.readAll().repeated(2);
    const auto whole = M3uParser::parseBytes(bytes, QStringLiteral("world"), PlaylistLocation::remote);
    std::vector<MediaItem> streamed;
    // The callback receives each item to keep and the call returns the guide address, which makes
    // up the same result as the whole parse.
    const std::optional<QString> epgUrl =
        M3uParser::parseBytesEach(bytes, QStringLiteral("world"), PlaylistLocation::remote,
                                  [&](MediaItem &&item) { streamed.push_back(std::move(item)); });
    EXPECT_EQ(epgUrl, whole.epgUrl);
    ASSERT_EQ(streamed.size(), whole.items.size());
    // Guards against an empty success: if the fixture gave nothing, both lists would match without
    // testing anything.
    ASSERT_GT(streamed.size(), 10u);
    for (size_t i = 0; i < streamed.size(); ++i)
        EXPECT_EQ(streamed[i].toJson(), whole.items[i].toJson()) << i;
}

TEST(M3uParser, EntriesGiveTheParsedItems) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/world_tv.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Four entries that strain texts which cannot be copied straight from the line: a
    // percent-encoded bare address, a title made from the address, a malformed byte, and numbers
    // wrapped in blanks. The literal is split after \x9c because the "be" that follows would be
    // read as more hex digits.
    const QByteArray odd =
        "#EXTM3U url-tvg=\"http://g/e.xml\"\n"
        "#EXTGRP:Radio\nhttp://h/bare/Caf%C3%A9.mp3\n"
        "#EXTINF:-1 tvg-id=\"\" group-title=\"VOD\" tvg-name=\" \",  \nhttp://h/movie/Film.mkv\n"
        "#EXTINF:-1,\xc3\x9c" "ber tt1234567 \xff\n#KODIPROP:inputstream.adaptive.license_type="
        "com.widevine.alpha\nhttp://h/live/1.ts\n"
        "#EXTINF:120 tmdb-id=\"42\" catchup-days=\" 3 \" tvg-adult=\"1\",Show\nhttp://h/2\n";
    // The doubled fixture repeats each entry, so the occurrence counts in the ids are compared
    // too.
    for (const QByteArray &bytes : {file.readAll().repeated(2), odd}) {
        for (const PlaylistLocation location : {PlaylistLocation::remote, PlaylistLocation::local}) {
            const auto whole = M3uParser::parseBytes(bytes, QStringLiteral("world"), location);
            const M3uEntries entries = M3uParser::parseEntries(bytes, QStringLiteral("world"), location);
            EXPECT_EQ(entries.epgUrl, whole.epgUrl);
            ASSERT_EQ(size_t(entries.size()), whole.items.size());
            // Four is what the smaller text yields, so neither input can pass by giving too few
            // entries.
            ASSERT_GE(entries.size(), 4);
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const MediaItem &item = whole.items[size_t(i)];
                // The full item and the single-field calls are compared separately, because a
                // field read on its own must not differ from the same field in the built item.
                EXPECT_EQ(entries.item(i).toJson(), item.toJson()) << i;
                EXPECT_EQ(entries.id(i), item.id);
                EXPECT_EQ(entries.title(i), item.title);
                EXPECT_EQ(entries.playUrl(i), item.playUrl);
                EXPECT_EQ(entries.kind(i), item.kind);
                EXPECT_EQ(entries.group(i), item.group);
                EXPECT_EQ(entries.channelId(i), item.channelId);
            }
        }
    }
}

TEST(M3uParser, EntriesKeepTheTextsOfTheKindsTheyAreToldToKeep) {
    QFile file(QStringLiteral(KIVO_TEST_DATA_DIR "/world_tv.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Made titles and ids beside texts read from the line, films and live
    // entries mixed.
    const QByteArray odd =
        "#EXTM3U url-tvg=\"http://g/e.xml\"\n"
        "#EXTGRP:Radio\nhttp://h/bare/Caf%C3%A9.mp3\n"
        "#EXTINF:-1 tvg-id=\"\" group-title=\"VOD\" tvg-name=\" \",  \nhttp://h/movie/Film.mkv\n"
        "#EXTINF:-1,\xc3\x9c" "ber tt1234567 \xff\nhttp://h/live/1.ts\n"
        "#EXTINF:120 tmdb-id=\"42\" tvg-logo=\"http://h/l.png\" group-title=\"Films\",Show tt7654321\n"
        "http://h/movie/2.mkv\n";
    // Covers series as well as vod, so that the predicate stays right for either on-demand kind.
    const auto vodKinds = [](MediaKind kind) { return kind == MediaKind::vod || kind == MediaKind::series; };
    struct Case {
        const char *name;
        std::function<bool(MediaKind)> keep;
    };
    const std::vector<Case> keeps = {
        {"on-demand", vodKinds},
        {"live", [](MediaKind kind) { return kind == MediaKind::live; }},
        {"everything", [](MediaKind) { return true; }},
        {"nothing", [](MediaKind) { return false; }},
    };
    for (const QByteArray &bytes : {file.readAll(), odd}) {
        // Left untouched as the reference. keepTextsOf changes the list it is called on, so each
        // case parses its own copy.
        const M3uEntries whole = M3uParser::parseEntries(bytes, QStringLiteral("world"), PlaylistLocation::local);
        for (const Case &c : keeps) {
            SCOPED_TRACE(c.name);
            M3uEntries kept = M3uParser::parseEntries(bytes, QStringLiteral("world"), PlaylistLocation::local);
            kept.keepTextsOf(c.keep);
            // Entries whose texts go are not removed: the count and each index stay valid.
            ASSERT_EQ(kept.size(), whole.size());
            EXPECT_EQ(kept.epgUrl, whole.epgUrl);
            for (qsizetype i = 0; i < whole.size(); ++i) {
                // Kind and id must survive for dropped entries too, although the id was digested
                // from texts that can no longer be read.
                EXPECT_EQ(kept.kind(i), whole.kind(i)) << i;
                EXPECT_EQ(kept.id(i), whole.id(i)) << i;
                // A kept entry must still build the complete item, made titles included; for a
                // dropped one title and address read as empty.
                if (c.keep(whole.kind(i)))
                    EXPECT_EQ(kept.item(i).toJson(), whole.item(i).toJson()) << i;
                else
                    EXPECT_TRUE(kept.title(i).isEmpty() && kept.playUrl(i).isEmpty()) << i;
            }
        }
    }
}

TEST(M3uParser, EntriesReadInPiecesAreTheEntriesOfOneRead) {
    // Repeated keys across pieces, groups first seen in later pieces, group
    // lines before entries, bare addresses with made titles, CR LF endings,
    // a header in the middle and the end of the scan in a later piece.
    QByteArray body;
    // Seven guide ids go round, so i = 0 and i = 7 share key and title and need occurrence 0 and 1
    // even when they fall into different pieces. The group number rises every ninth step, from G0
    // to G6, so later pieces meet groups that earlier ones have not seen.
    for (int i = 0; i < 60; ++i) {
        const QByteArray n = QByteArray::number(i % 7);
        body += "#EXTINF:-1 tvg-id=\"id" + n + "\" group-title=\"G" + QByteArray::number(i / 9) + "\",Ch " +
                n + "\nhttp://h/live/" + n + ".ts\n";
        if (i % 5 == 0)
            body +=
                "#EXTGRP:Radio " + QByteArray::number(i) + "\r\n#EXTINF:-1,\r\nhttp://h/r/" + n + ".mp3\r\n";
        if (i % 8 == 3)
            body += "\n  \nhttp://h/bare/Caf%C3%A9 " + n + ".ts\n#EXTINF:120,Film tt12345" + n +
                    "7\nhttp://h/movie/" + n + ".mkv\n";
        // Stands between finished entries, so it does not end the scan. In `body` alone it is the
        // only guide address; in the second input an earlier header has already given one.
        if (i == 30)
            body += "#EXTM3U x-tvg-url=\"http://g/late.xml\"\n";
    }
    // "No address" ends the scan, so neither "After" nor the second copy of the body may appear. A
    // piece that starts beyond that point cannot see the stop by itself, and its entries have to
    // be discarded when the pieces are put together.
    const QByteArray stopped = body + "#EXTINF:-1,No address\n#EXTINF:-1,After\nhttp://h/after\n" + body;
    for (const QByteArray &bytes : {body, "#EXTM3U url-tvg=\"http://g/e.xml\"\n" + body, stopped}) {
        const auto whole = M3uParser::parseBytes(bytes, QStringLiteral("src"), PlaylistLocation::remote);
        ASSERT_GT(whole.items.size(), 60u);
        // One part is the plain case; nine parts of so short a text put many borders between
        // repeated keys and groups.
        for (const int parts : {1, 2, 3, 4, 9}) {
            const M3uEntries entries =
                M3uParser::parseEntries(bytes, QStringLiteral("src"), PlaylistLocation::remote, parts);
            EXPECT_EQ(entries.epgUrl, whole.epgUrl) << parts;
            ASSERT_EQ(size_t(entries.size()), whole.items.size()) << parts;
            // Stops at the first difference, since one wrong count would make many later ids
            // differ too.
            for (qsizetype i = 0; i < entries.size(); ++i)
                ASSERT_EQ(entries.item(i).toJson(), whole.items[size_t(i)].toJson()) << parts << " " << i;
        }
    }
}

TEST(M3uParser, EntriesStreamedInAnyPiecesAreTheEntriesOfOneRead) {
    // Repeated keys, groups first seen late, group lines before entries,
    // bare addresses, CR LF endings, a byte order mark, a late header, an
    // entry longer than a piece and the end of the scan in a later piece.
    QByteArray body;
    for (int i = 0; i < 80; ++i) {
        const QByteArray n = QByteArray::number(i % 7);
        body += "#EXTINF:-1 tvg-id=\"id" + n + "\" group-title=\"G" + QByteArray::number(i / 9) + "\",Ch " +
                n + "\nhttp://h/live/" + n + ".ts\n";
        if (i % 5 == 0)
            body +=
                "#EXTGRP:Radio " + QByteArray::number(i) + "\r\n#EXTINF:-1,\r\nhttp://h/r/" + n + ".mp3\r\n";
        if (i % 8 == 3)
            body += "\n  \nhttp://h/bare/Caf%C3%A9 " + n + ".ts\n#EXTINF:120,Film tt12345" + n +
                    "7\nhttp://h/movie/" + n + ".mkv\n";
        if (i == 30)
            body += "#EXTM3U x-tvg-url=\"http://g/late.xml\"\n";
        // The logo address alone has 3000 letters, more than the 64 and 500 byte pieces used
        // below, so one entry has to be gathered over several of them.
        if (i == 50)
            body += "#EXTINF:-1 tvg-logo=\"http://h/" + QByteArray(3000, 'l') + ".png\",Long\nhttp://h/long\n";
    }
    const QByteArray stopped = body + "#EXTINF:-1,No address\n#EXTINF:-1,After\nhttp://h/after\n" + body;
    const QByteArray bom = "\xef\xbb\xbf#EXTM3U url-tvg=\"http://g/e.xml\"\n" + body;
    // Works on a copy, as `body` is still needed. Its CR LF pairs turn into two carriage returns,
    // which adds blank lines that must be skipped.
    const QByteArray crOnly = QByteArray(body).replace('\n', '\r');
    for (const QByteArray &bytes : {body, bom, stopped, crOnly}) {
        for (const PlaylistLocation location : {PlaylistLocation::remote, PlaylistLocation::local}) {
            const auto whole = M3uParser::parseBytes(bytes, QStringLiteral("src"), location);
            ASSERT_GT(whole.items.size(), 80u);
            // Each pair is the piece size of the parser and the number of bytes handed over at a
            // time. Chunks of one byte split the byte order mark, each CR LF pair and each tag;
            // the last pair uses the parser's own piece size.
            for (const auto &[pieceBytes, chunk] : std::vector<std::pair<qsizetype, qsizetype>>{
                     {64, 1}, {64, 7}, {500, 100}, {4096, 1000}, {M3uStreamParser::kPieceBytes, 4096}}) {
                M3uStreamParser parser(QStringLiteral("src"), location, pieceBytes);
                // The last chunk is usually shorter, and sliced() must not reach past the end,
                // hence the minimum.
                for (qsizetype at = 0; at < bytes.size(); at += chunk)
                    parser.append(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
                // Called once all bytes are in, so that the last entry, which no further chunk
                // will push through, is part of the result.
                const M3uEntries entries = parser.finish();
                EXPECT_EQ(entries.epgUrl, whole.epgUrl) << pieceBytes;
                ASSERT_EQ(size_t(entries.size()), whole.items.size()) << pieceBytes << " " << chunk;
                for (qsizetype i = 0; i < entries.size(); ++i)
                    ASSERT_EQ(entries.item(i).toJson(), whole.items[size_t(i)].toJson())
                        << pieceBytes << " " << chunk << " " << i;
            }
        }
    }
}

TEST(M3uParser, AStreamParserLetsThePlaylistsBytesGoAsItReads) {
    QByteArray piece;
    // About 460 bytes an entry, mostly padding, so one round is over 900,000 bytes and many times
    // the piece size of 64 KB.
    for (int i = 0; i < 2000; ++i)
        piece += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" x-pad=\"" + QByteArray(400, 'p') +
                 "\",Channel\nhttp://h/live/" + QByteArray::number(i) + ".ts\n";
    M3uStreamParser parser(QStringLiteral("src"), PlaylistLocation::remote, 64 * 1024);
    // Both ways of handing over bytes are used in turn, because a shared array could be held on to
    // while a view has no share to keep.
    for (int round = 0; round < 8; ++round) {
        // Handed over whole (a share of `piece`), or viewed.
        if (round % 2 == 0)
            parser.append(QByteArray(piece));
        else
            parser.append(QByteArrayView(piece));
        // The reader catches up: what waits is at most one piece being gathered.
        parser.waitForBacklogAtMost(0);
        // The extra 1024 bytes leave room for a border that falls inside an entry, as each is
        // shorter than 500 bytes.
        EXPECT_LT(parser.backlog(), 64 * 1024 + 1024) << round;
        // It keeps no share of the bytes it has read.
        EXPECT_TRUE(piece.isDetached()) << round;
    }
    const M3uEntries entries = parser.finish();
    // Eight rounds of 2000 entries. The last one is number 1999 of the eighth round, which gives
    // the address checked below.
    ASSERT_EQ(entries.size(), 16'000);
    EXPECT_EQ(entries.title(15'999), QStringLiteral("Channel"));
    EXPECT_EQ(entries.playUrl(15'999), QStringLiteral("http://h/live/1999.ts"));
}

TEST(M3uParser, EntryIdsDigestSourceGuideIdOrAddressTitleAndOccurrence) {
    // Stored favourites and recents name channels by these ids.
    // `key`: "t" and the guide id, or "u" and the address.
    const auto expected = [](const QString &key, const QString &title, std::uint64_t occurrence) {
        // Rebuilds the digest step by step without asking the parser, so a change in field order,
        // separators or hash fails here before it orphans stored ids.
        Fnv1a64 h;
        h.add(QStringView(QStringLiteral("src")));
        h.addSeparator();
        // The leading letter keeps a guide id and an address with the same text from giving the
        // same id.
        h.addByte(std::uint8_t(key[0].unicode()));
        h.add(QStringView(key).mid(1));
        h.addSeparator();
        h.add(QStringView(title));
        h.addSeparator();
        h.addUInt64(occurrence);
        // Sixteen hex digits, padded with zeros, so small hash values keep the same length.
        return QStringLiteral("m3u-") + QStringLiteral("%1").arg(h.value, 16, 16, QLatin1Char('0'));
    };
    // Two entries with the same accented guide id and title, one address with a malformed byte,
    // and one bare address.
    const QByteArray bytes = "#EXTINF:-1 tvg-id=\"caf\xc3\xa9.fr\",Cha\xc3\xaene\nhttp://h/1\n"
                             "#EXTINF:-1 tvg-id=\"caf\xc3\xa9.fr\",Cha\xc3\xaene\nhttp://h/2\n"
                             "#EXTINF:-1,News\nhttp://h/n\xff.ts\n"
                             "http://h/a/Bare%20One.ts\n";
    const M3uEntries entries =
        M3uParser::parseEntries(bytes, QStringLiteral("src"), PlaylistLocation::remote);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.id(0), expected(QStringLiteral("tcaf\u00e9.fr"), QStringLiteral("Cha\u00eene"), 0));
    // The address differs from the first entry but is not digested, so the same key and title make
    // this occurrence 1.
    EXPECT_EQ(entries.id(1), expected(QStringLiteral("tcaf\u00e9.fr"), QStringLiteral("Cha\u00eene"), 1));
    // The address is digested as decoded text, with the replacement character in place of the bad
    // byte.
    EXPECT_EQ(entries.id(2), expected(QStringLiteral("uhttp://h/n\ufffd.ts"), QStringLiteral("News"), 0));
    // The digest takes the address as written, with %20, but the title in its decoded form.
    EXPECT_EQ(entries.id(3),
              expected(QStringLiteral("uhttp://h/a/Bare%20One.ts"), QStringLiteral("Bare One.ts"), 0));
}

TEST(M3uParser, ACaselessExtinfEndsTheScanWhateverFollowsIt) {
    // "#EXTıNF:" upper-cases to "#EXTINF:": it ends the scan for the address
    // of the entry before it, however many malformed bytes come after it.
    for (int bad = 0; bad <= 8; ++bad) {
        const QByteArray bytes = "#EXTINF:-1,First\n#EXT\xc4\xb1NF:-1," + QByteArray(bad, '\xff') +
                                 "\nhttp://h/1\n#EXTINF:-1,Later\nhttp://h/2\n";
        // "First" has no address yet when the scan stops, and "Later" comes after the stop, so
        // nothing is left. The entry list is checked as well, since both ways of reading must see
        // the tag alike.
        EXPECT_TRUE(M3uParser::parseBytes(bytes, QStringLiteral("s"), PlaylistLocation::remote).items.empty())
            << bad;
        EXPECT_TRUE(M3uParser::parseEntries(bytes, QStringLiteral("s"), PlaylistLocation::remote).empty())
            << bad;
    }
    // A group line whose prefix holds other characters keeps its value whole.
    const auto r = parseLocal(QStringLiteral("#EXTGRP:\u00dcber\xff\n#EXTINF:-1,A\nhttp://h/1\n"));
    ASSERT_EQ(r.items.size(), 1u);
    // The text is already decoded here, so \xff is the letter U+00FF and not a malformed byte; it
    // has to come through unchanged.
    EXPECT_EQ(r.items[0].group, QStringLiteral("\u00dcber\xff"));
}

TEST(M3uParser, WindowsPathsAreTitledAfterTheirLastBackslash) {
    // Needs the local setting, as a remote playlist would drop these paths. Two addresses are bare
    // and two follow an entry line with an empty or blank title, so all four titles are made from
    // the path, with either separator.
    const auto r =
        parseLocal(QStringLiteral("#EXTM3U\nC:\\Videos\\My Film.mkv\n#EXTINF:-1,\nD:\\Doku\\Wale.mp4\n"
                                  "#EXTINF:-1,  \nE:/Serien/Folge 1.mkv\n\\\\nas\\share\\Clip.ts\n"));
    EXPECT_EQ(titles(r), QStringList({"My Film.mkv", "Wale.mp4", "Folge 1.mkv", "Clip.ts"}));
    EXPECT_EQ(r.items[0].playUrl, QStringLiteral("C:\\Videos\\My Film.mkv"));
    // The same rule called directly: a Windows path is cut at its last backslash, a web address at
    // its last slash and then percent-decoded.
    EXPECT_EQ(M3uParser::titleFromUrl(u"C:\\Videos\\My Film.mkv"), QStringLiteral("My Film.mkv"));
    EXPECT_EQ(M3uParser::titleFromUrl(u"http://h/a/b%20c.ts"), QStringLiteral("b c.ts"));
}
