/*
 * Checks how the editions of one film become a layout that a user can choose from. A quality key
 * is read from the title and other text fields, editions of one stream are merged, and look-alikes
 * are reduced to the best ranked. A family layout groups editions by source and then by quality
 * cluster, and answers which qualities or languages can be reached from the current edition.
 * Ranking depends on the preferred languages passed in, here English, and the tests that rank also
 * run under a fixed content locale.
 */
#include "services/iptv/vod_grouping.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The fields after source have defaults, so a test can stop its braces there and name languages or
// an address only where they matter.
struct LayoutEdition {
    QString id;
    QString title;
    QString source;
    QStringList audio = {};
    QStringList subs = {};
    QString url = {};
};

// An empty url is replaced by one made from the id, but a url of blanks is kept. That is how a
// test builds an edition without a stream.
MediaItem layoutEdition(const LayoutEdition &e) {
    MediaItem item(e.id, e.title, e.url.isEmpty() ? QStringLiteral("http://h/%1.mkv").arg(e.id) : e.url,
                   MediaKind::vod, MediaOrigin::iptvM3u);
    item.sourceId = e.source;
    item.audioLanguages = e.audio;
    item.subtitleLanguages = e.subs;
    return item;
}

QStringList layoutIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out << item.id;
    return out;
}

// Gives one string per cluster with its ids joined by commas, so "x,y" means a shared cluster and
// "x", "y" means two. A plain list of ids would hide that difference.
QStringList clusterIds(const VodSourceGroup &group) {
    QStringList out;
    for (const VodQualityCluster &cluster : group.clusters)
        out << layoutIds(cluster.editions).join(u',');
    return out;
}

const QStringList kLayoutEn{QStringLiteral("en")};

class VodFamilyLayoutTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this member sets the locale up
    // before the test body and is destroyed after it. A ranking test written with plain TEST would
    // run without it.
    ScopedLocaleEnvironment env{ContentLocale{QStringLiteral("en"), QStringLiteral("US")}, 0};
};

} // namespace

TEST(VodQualityKeys, TiersAndHdrFromEveryField) {
    // The six optional fields stand in the order in which qualityKeyFor takes them. They share one
    // type, so swapping two of them would still compile.
    struct Case {
        const char *name;
        std::optional<QString> torrent, hdr, resolution, subtitle, title, group;
        const char *id;
    };
    // Tiers are tried from best to worst over all fields together, so 4k in the torrent name beats
    // 1080p in the title. A bare 1080 without its p names no tier. The HDR field counts by being
    // filled, not by what it says, which is why "no" still gives +hdr.
    const Case cases[] = {
        {"2160p", {}, {}, {}, {}, QStringLiteral("Film 2160p"), {}, "uhd"},
        {"fhd in any case", {}, {}, {}, {}, QStringLiteral("Film FhD"), {}, "hd1080"},
        {"720p", {}, {}, {}, {}, QStringLiteral("Film 720p"), {}, "hd720"},
        {"480p", {}, {}, {}, {}, QStringLiteral("Film 480p"), {}, "sd"},
        {"the word SD in the group",
         {},
         {},
         {},
         {},
         QStringLiteral("Film"),
         QStringLiteral("SD films"),
         "sd"},
        {"no tier word", {}, {}, {}, {}, QStringLiteral("Film 1080"), {}, "unknown"},
        {"best tier first over the whole haystack",
         QStringLiteral("film.4k.mkv"),
         {},
         {},
         {},
         QStringLiteral("Film 1080p"),
         {},
         "uhd"},
        {"resolution field", {}, {}, QStringLiteral("720P"), {}, QStringLiteral("Film"), {}, "hd720"},
        {"HDR10+", {}, {}, {}, {}, QStringLiteral("Film 4K HDR10+"), {}, "uhd+hdr"},
        {"Dolby Vision without a blank",
         {},
         {},
         {},
         QStringLiteral("DOLBYVISION"),
         QStringLiteral("Film"),
         {},
         "unknown+hdr"},
        {"Dolby Vision with blanks",
         {},
         {},
         {},
         {},
         QStringLiteral("Film dolby \t vision 1080p"),
         {},
         "hd1080+hdr"},
        {"DV alone", {}, {}, {}, {}, QStringLiteral("Film DV 720p"), {}, "hd720+hdr"},
        {"HDRip is no HDR", {}, {}, {}, {}, QStringLiteral("Film 1080p HDRip"), {}, "hd1080"},
        {"any non-blank HDR field",
         {},
         QStringLiteral("no"),
         {},
         {},
         QStringLiteral("Film 2160p"),
         {},
         "uhd+hdr"},
        {"a blank HDR field", {}, QStringLiteral("  "), {}, {}, QStringLiteral("Film 2160p"), {}, "uhd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VodQualityKey key =
            VodGrouping::qualityKeyFor(c.torrent, c.hdr, c.resolution, c.subtitle, c.title, c.group);
        // The id holds both the tier and the HDR flag, so one comparison checks the whole key.
        EXPECT_EQ(key.id(), QString::fromLatin1(c.id));
    }
    MediaItem item = layoutEdition({QStringLiteral("a"), QStringLiteral("Film"), QStringLiteral("s")});
    // The title names no tier, so uhd has to come from the group. This shows that the overload for
    // items passes the group on.
    item.group = QStringLiteral("UHD");
    EXPECT_EQ(VodGrouping::qualityKey(item).bucket, VodQualityBucket::uhd);
}

TEST(VodQualityKeys, LabelsAndOrder) {
    using B = VodQualityBucket;
    struct Label {
        VodQualityKey key;
        const char *id;
        const char *label;
    };
    // An id is never empty, while a label leaves out what is not known: an unknown tier with HDR
    // reads just HDR, and without HDR the label is empty.
    const Label labels[] = {
        {{B::uhd, false}, "uhd", "4K"},
        {{B::uhd, true}, "uhd+hdr", "4K HDR"},
        {{B::hd1080, false}, "hd1080", "1080p"},
        {{B::hd720, true}, "hd720+hdr", "720p HDR"},
        {{B::sd, false}, "sd", "SD"},
        {{B::unknown, true}, "unknown+hdr", "HDR"},
        {{B::unknown, false}, "unknown", ""},
    };
    for (const Label &l : labels) {
        EXPECT_EQ(l.key.id(), QString::fromLatin1(l.id));
        EXPECT_EQ(l.key.label(), QString::fromLatin1(l.label));
    }
    // A positive result means that the left key is better. The tier decides first, so plain uhd
    // beats hd1080 with HDR. Within one tier the plain key beats the HDR one, and the cluster
    // order in the layout test follows from that.
    EXPECT_EQ(VodQualityKey({B::uhd, false}).compareTo({B::hd1080, true}), 1);
    EXPECT_EQ(VodQualityKey({B::sd, false}).compareTo({B::hd720, false}), -1);
    EXPECT_EQ(VodQualityKey({B::uhd, true}).compareTo({B::uhd, false}), -1);
    EXPECT_EQ(VodQualityKey({B::uhd, false}).compareTo({B::uhd, true}), 1);
    EXPECT_EQ(VodQualityKey({B::hd720, true}).compareTo({B::hd720, true}), 0);
    EXPECT_EQ(VodQualityKey({B::sd, true}), VodQualityKey({B::sd, true}));
    // Unequal keys may share a hash in general. This check holds the HDR flag in the hash, as
    // otherwise the two keys of a tier would collide every time.
    EXPECT_NE(qHash(VodQualityKey{B::sd, true}), qHash(VodQualityKey{B::sd, false}));
}

TEST_F(VodFamilyLayoutTest, SameStreamEditionsMergeTracksOnceAndHeadersOfBoth) {
    MediaItem a = layoutEdition({QStringLiteral("a"),
                                 QStringLiteral("Film 1080p"),
                                 QStringLiteral("s"),
                                 {"en"},
                                 {"en"},
                                 QStringLiteral("http://h/film.mkv")});
    MediaItem b = layoutEdition({QStringLiteral("b"),
                                 QStringLiteral("Film 4K"),
                                 QStringLiteral("s"),
                                 {"EN", "fr"},
                                 {"de"},
                                 QStringLiteral(" http://h/film.mkv ")});
    const auto track = [](const char *url) {
        ExternalSubtitle t;
        t.url = QString::fromLatin1(url);
        return t;
    };
    a.subtitles = {track("http://h/en.srt")};
    // The first track is the one of a with blanks around its address, and the last has no address
    // at all. One must count as a duplicate and the other must vanish.
    b.subtitles = {track(" http://h/en.srt "), track("http://h/fr.srt"), track("  ")};
    a.resolution = QStringLiteral("1080p");
    b.resolution = QStringLiteral("2160p");
    b.videoCodec = QStringLiteral("hevc");
    a.audioCodec = QStringLiteral("aac");
    a.httpHeaders = {{"Referer", "a"}, {"user-agent", "A"}};
    b.httpHeaders = {{"Referer", "b"}, {"Cookie", "c"}};
    b.tmdbId = 7; // ranks above a

    const std::vector<MediaItem> merged = VodGrouping::collapseSameStreamEditions({a, b}, kLayoutEn);
    // The addresses differ only in outer blanks, so both editions fall into one. The titles and
    // qualities do not keep them apart.
    ASSERT_EQ(merged.size(), 1u);
    const MediaItem &m = merged[0];
    EXPECT_EQ(m.id, u"b");
    // The languages of b come first in their own spelling, and en from a is not repeated beside
    // EN.
    EXPECT_EQ(m.audioLanguages, (QStringList{"EN", "fr"}));
    // A language that only the lower-ranked edition has is appended, so de of b is followed by en
    // of a.
    EXPECT_EQ(m.subtitleLanguages, (QStringList{"de", "en"}));
    // Four tracks went in and two remain. Addresses are compared trimmed, but the surviving track
    // keeps its own text, blanks included.
    ASSERT_EQ(m.subtitles.size(), 2);
    EXPECT_EQ(m.subtitles[0].url, u" http://h/en.srt ");
    EXPECT_EQ(m.subtitles[1].url, u"http://h/fr.srt");
    EXPECT_EQ(m.resolution, QStringLiteral("2160p"));
    EXPECT_EQ(m.videoCodec, QStringLiteral("hevc"));
    // b has no audio codec, so the gap is filled from a, whereas the resolution that b does have
    // is kept.
    EXPECT_EQ(m.audioCodec, QStringLiteral("aac"));
    // The loser's headers under the winner's.
    EXPECT_EQ(m.httpHeaders, (StringMap{{"Referer", "b"}, {"user-agent", "A"}, {"Cookie", "c"}}));

    // The better quality lends its resolution and HDR to a better-ranked winner.
    MediaItem winner =
        layoutEdition({QStringLiteral("w"), QStringLiteral("Film 720p"), QStringLiteral("s"), {"en"}});
    MediaItem loser = layoutEdition({QStringLiteral("l"), QStringLiteral("Film 4K"), QStringLiteral("s")});
    winner.resolution = QStringLiteral("720p");
    loser.resolution = QStringLiteral("2160p");
    loser.hdr = QStringLiteral("HDR10");
    winner.videoCodec = QStringLiteral("h264");
    // Both argument orders must give the same edition, because the winner is found by rank and not
    // by position.
    for (const auto &[x, y] : {std::pair{winner, loser}, std::pair{loser, winner}}) {
        const MediaItem m2 = VodGrouping::mergeSameStreamEditions(x, y, kLayoutEn);
        EXPECT_EQ(m2.id, u"w");
        EXPECT_EQ(m2.resolution, QStringLiteral("2160p"));
        EXPECT_EQ(m2.hdr, QStringLiteral("HDR10"));
        // The loser has no codec, and its better quality must not blank out the one the winner
        // has.
        EXPECT_EQ(m2.videoCodec, QStringLiteral("h264"));
    }
}

TEST_F(VodFamilyLayoutTest, CollapseKeepsStreamlessEditionsAndTheBetterOfLookAlikes) {
    const MediaItem noUrl = layoutEdition(
        {QStringLiteral("n"), QStringLiteral("Film"), QStringLiteral("s"), {}, {}, QStringLiteral(" ")});
    const MediaItem first =
        layoutEdition({QStringLiteral("x1"), QStringLiteral("Film 1080p"), QStringLiteral("s"), {"en"}});
    const MediaItem again = layoutEdition({QStringLiteral("x2"),
                                           QStringLiteral("Film 1080p"),
                                           QStringLiteral("s"),
                                           {"en"},
                                           {},
                                           QStringLiteral("http://h/x1.mkv")});
    // x1 and x2 share an address and the first of them stays. The edition without a stream
    // survives the collapse, but comes out last although it went in first.
    EXPECT_EQ(layoutIds(VodGrouping::collapseSameStreamEditions({noUrl, first, again}, kLayoutEn)),
              (QStringList{"x1", "n"}));
    EXPECT_EQ(layoutIds(VodGrouping::collapseSameStreamEditions({noUrl}, kLayoutEn)), QStringList{"n"});

    // Same source, quality, languages and torrent file on other addresses: the higher-ranked stays.
    MediaItem plain =
        layoutEdition({QStringLiteral("p"), QStringLiteral("Film 1080p"), QStringLiteral("s"), {"en"}});
    MediaItem better =
        layoutEdition({QStringLiteral("q"), QStringLiteral("Film 1080p"), QStringLiteral("s"), {"en"}});
    // Apart from id and address this is the only difference from plain, so it alone lifts q above
    // p.
    better.tmdbId = 9;
    MediaItem otherSource =
        layoutEdition({QStringLiteral("r"), QStringLiteral("Film 1080p"), QStringLiteral("t"), {"en"}});
    MediaItem otherTorrent = plain;
    otherTorrent.id = QStringLiteral("o");
    otherTorrent.playUrl = QStringLiteral("http://h/o.mkv");
    // The new id and address would not save this copy of plain from being dropped, since neither
    // counts in the comparison. The torrent file does.
    otherTorrent.torrentFile = QStringLiteral("b.mkv");
    const QStringList kept = layoutIds(VodGrouping::collapseIndistinguishableEditions(
        {plain, better, otherSource, otherTorrent}, kLayoutEn));
    EXPECT_TRUE(kept.contains(u"q"));
    EXPECT_FALSE(kept.contains(u"p"));
    EXPECT_TRUE(kept.contains(u"r"));
    EXPECT_TRUE(kept.contains(u"o"));
    EXPECT_EQ(kept.size(), 3);
    // q was passed second, so the result follows the ranking and not the input.
    EXPECT_EQ(kept.front(), u"q"); // in variant order
}

TEST_F(VodFamilyLayoutTest, LayoutGroupsSourcesInOrderAndClustersBestFirst) {
    const std::vector<MediaItem> items{
        layoutEdition({QStringLiteral("b1"), QStringLiteral("Film 1080p"), QStringLiteral("b"), {"en"}}),
        layoutEdition({QStringLiteral("a1"), QStringLiteral("Film"), QStringLiteral(" a "), {"en"}}),
        layoutEdition({QStringLiteral("b4"), QStringLiteral("Film 2160p"), QStringLiteral("b"), {"fr"}}),
        layoutEdition({QStringLiteral("b4h"), QStringLiteral("Film 2160p HDR"), QStringLiteral("b"), {"fr"}}),
    };
    const VodFamilyLayout layout = VodGrouping::familyLayout(items, kLayoutEn);
    // Sources in the order of the ranked editions (English first, then the shorter title).
    ASSERT_EQ(layout.sourceGroups.size(), 2u);
    EXPECT_TRUE(layout.hasMultipleSources());
    // a1 and b1 are both English and "Film" is shorter than "Film 1080p", so a1 ranks first and
    // its source leads, although b came first in the input.
    EXPECT_EQ(clusterIds(layout.sourceGroups[0]), QStringList{"a1"});
    // Inside a source the clusters go by quality and not by language, so French 2160p stands
    // before English 1080p. Plain and HDR 2160p are separate clusters, the plain one first.
    EXPECT_EQ(clusterIds(layout.sourceGroups[1]), (QStringList{"b4", "b4h", "b1"}));
    // Flattening walks the groups and then their clusters, so this order differs from a ranking by
    // language alone.
    EXPECT_EQ(layoutIds(layout.editions()), (QStringList{"a1", "b4", "b4h", "b1"}));

    EXPECT_TRUE(VodGrouping::familyLayout({}, kLayoutEn).sourceGroups.empty());
    EXPECT_FALSE(VodGrouping::familyLayout({items[0]}, kLayoutEn).hasMultipleSources());
}

TEST_F(VodFamilyLayoutTest, QualityChoicesOnePerKeyWithTheCurrentLanguage) {
    const std::vector<MediaItem> items{
        layoutEdition({QStringLiteral("hd-en"), QStringLiteral("Film 1080p"), QStringLiteral("s"), {"en"}}),
        layoutEdition({QStringLiteral("hd-fr"), QStringLiteral("Film 1080p"), QStringLiteral("s"), {"fr"}}),
        layoutEdition({QStringLiteral("uhd-en"), QStringLiteral("Film 4K"), QStringLiteral("s"), {"en"}}),
        layoutEdition({QStringLiteral("uhd-fr"), QStringLiteral("Film 4K"), QStringLiteral("s"), {"fr"}}),
    };
    const VodFamilyLayout layout = VodGrouping::familyLayout(items, kLayoutEn);
    // The current edition is hd-fr, so each quality offers its French edition even though the
    // English ones rank higher. The current quality is in the list too, best quality first.
    EXPECT_EQ(layoutIds(layout.qualityChoices(items[1], kLayoutEn)), (QStringList{"uhd-fr", "hd-fr"}));
    // A current layoutEdition of no listed language: the best ranked per key.
    const MediaItem german =
        layoutEdition({QStringLiteral("de"), QStringLiteral("Film"), QStringLiteral("s"), {"de"}});
    EXPECT_EQ(layoutIds(layout.qualityChoices(german, kLayoutEn)), (QStringList{"uhd-en", "hd-en"}));

    const VodFamilyLayout oneKey = VodGrouping::familyLayout({items[0], items[1]}, kLayoutEn);
    // With a single quality key there is nothing to switch to, so the list is empty instead of
    // holding just the current quality. A caller can take a filled list as a real choice.
    EXPECT_TRUE(oneKey.qualityChoices(items[0], kLayoutEn).empty());
}

TEST_F(VodFamilyLayoutTest, EditionsForALanguage) {
    const std::vector<MediaItem> items{
        layoutEdition(
            {QStringLiteral("a-en"), QStringLiteral("Film 1080p"), QStringLiteral("a"), {"en"}, {"fr"}}),
        layoutEdition({QStringLiteral("a-multi"),
                       QStringLiteral("Film 4K"),
                       QStringLiteral("a"),
                       {"multi"},
                       {"multisub"}}),
        layoutEdition({QStringLiteral("b-de"), QStringLiteral("Film 1080p"), QStringLiteral("b"), {"de"}}),
        layoutEdition({QStringLiteral("b-de4"), QStringLiteral("Film 4K"), QStringLiteral("b"), {"de"}}),
    };
    const VodFamilyLayout layout = VodGrouping::familyLayout(items, kLayoutEn);
    const auto audio = [&](const char *code, const MediaItem &current) {
        const std::optional<MediaItem> found =
            layout.editionForAudio(QString::fromLatin1(code), current, kLayoutEn);
        return found ? found->id : QStringLiteral("<none>");
    };
    // Same source and quality first, then same quality, then any.
    EXPECT_EQ(audio("DE ", items[3]), u"b-de4");
    // Seen from a-en, the same source has no German at 1080p. b-de has the same quality in another
    // source and wins over a-multi, which shares the source but is 4K.
    EXPECT_EQ(audio("de", items[0]), u"b-de");
    // The multi layoutEdition offers German in its own cluster.
    EXPECT_EQ(audio("de", items[1]), u"a-multi");
    // No layoutEdition has Italian, but one is tagged multi.
    EXPECT_EQ(audio("it", items[2]), u"a-multi");
    EXPECT_EQ(audio(" ", items[0]), u"<none>");

    EXPECT_EQ(layout.editionForSubtitle(QStringLiteral("fr"), items[0], kLayoutEn)->id, u"a-en");
    // No edition lists es, so multisub stands in for it as multi does for audio.
    EXPECT_EQ(layout.editionForSubtitle(QStringLiteral("es"), items[2], kLayoutEn)->id, u"a-multi");
    EXPECT_FALSE(layout.editionForSubtitle(QStringLiteral("  "), items[0], kLayoutEn));
    // Without a multi edition there is no fallback, and the German edition is not handed out for
    // Italian.
    EXPECT_FALSE(VodGrouping::familyLayout({items[2]}, kLayoutEn)
                     .editionForAudio(QStringLiteral("it"), items[2], kLayoutEn));
}

TEST(VodFamilyShells, SiblingSeriesOtherSourcesFirst) {
    // A null source leaves sourceId unset, which is a different case from an empty or blank one.
    const auto shell = [](const char *id, const char *source, MediaKind kind = MediaKind::series) {
        MediaItem item(QString::fromLatin1(id), QStringLiteral("Show"), QString(), kind,
                       MediaOrigin::iptvXtream);
        if (source)
            item.sourceId = QString::fromLatin1(source);
        return item;
    };
    const MediaItem series = shell("s1", "a");
    // s1 from source b has the id of the series itself and is left out despite its other source.
    // f1 is left out because it is a film.
    const std::vector<MediaItem> variants{shell("s1", "b"),     shell("s2", "a"),
                                          shell("s3", "b"),     shell("f1", "c", MediaKind::vod),
                                          shell("s4", nullptr), shell("s5", " a")};
    // s5 counts as another source because " a" is compared with its blank. s4 has no source and
    // counts as another one too. Only s2 shares source a and moves to the end, while the others
    // keep their input order.
    EXPECT_EQ(layoutIds(VodGrouping::siblingSeriesShells(series, variants)),
              (QStringList{"s3", "s4", "s5", "s2"}));
}
