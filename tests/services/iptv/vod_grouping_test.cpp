/*
 * Checks the strings that decide which streams count as one title: the display title, the
 * normalised title and the keys built from them. Title parsing gives the name, year and language;
 * groupKey puts an identity from a TMDB, IMDb or AniList id before a key made from name and year.
 * The later tests cover stream identity, small search helpers and the search for entries that
 * probably lack the TMDB id of a known film. Most cases change one field at a time on the same
 * item, so their order matters.
 */
#include "services/iptv/vod_grouping.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaItem groupingFilm(const QString &title, const QString &id = QStringLiteral("f1")) {
    MediaItem item(id, title, QStringLiteral("http://h/%1.mkv").arg(id), MediaKind::vod,
                   MediaOrigin::iptvM3u);
    return item;
}

// Gives failure messages a readable text for a missing value, which would otherwise look like an
// empty code.
std::string show(const std::optional<QString> &s) {
    return s ? s->toStdString() : "<none>";
}

} // namespace

TEST(VodGroupingTitles, DisplayNormalisedAndYear) {
    struct Case {
        const char16_t *title;
        const char16_t *display;
        const char16_t *normalized;
    };
    // The display title keeps what a reader needs, while the normalised one keeps only a-z and 0-9
    // for use in keys. Director's Cut therefore stays on screen but not in the key, Café becomes
    // caf, and a Cyrillic title leaves an empty key. The 2049 of Blade Runner is dropped from the
    // key because it looks like a year.
    const Case cases[] = {
        {u"FR | Le Film (2019) [MULTI-SUB]", u"Le Film (2019)", u"le film"},
        {u"Film - 2020", u"Film", u"film"},
        {u"Show (Volume 2)", u"Show", u"show"},
        {u"Film (Director's Cut)", u"Film (Director's Cut)", u"film"},
        {u"EN: The Movie 1080p HEVC", u"The Movie 1080p HEVC", u"the movie"},
        {u"It - Night", u"It - Night", u"it night"},
        {u"IT | Night", u"Night", u"night"},
        {u"DC: Heroes", u"Heroes", u"heroes"},
        {u"FR\uff1aLe Titre", u"Le Titre", u"le titre"},
        {u"Movie \u2014 1999", u"Movie", u"movie"},
        {u"Blade Runner 2049 (VOSTFR)", u"Blade Runner 2049", u"blade runner"},
        {u"\u0424\u0438\u043b\u044c\u043c", u"\u0424\u0438\u043b\u044c\u043c", u""},
        {u"\u5343\u3068\u5343\u5c0b", u"\u5343\u3068\u5343\u5c0b", u""},
        {u"Caf\u00e9 Society", u"Caf\u00e9 Society", u"caf society"},
    };
    for (const Case &c : cases) {
        // The cases are UTF-16 literals, so the characters outside ASCII don't depend on the
        // encoding of the source file.
        const QString title = QString::fromUtf16(c.title);
        EXPECT_EQ(VodGrouping::displayTitleFor(title), QString::fromUtf16(c.display)) << title.toStdString();
        EXPECT_EQ(VodGrouping::normalizeTitle(title), QString::fromUtf16(c.normalized))
            << title.toStdString();
    }
    // Nothing left: the title as given, untrimmed.
    EXPECT_EQ(VodGrouping::displayTitleFor(QStringLiteral("   ")), QStringLiteral("   "));
    EXPECT_EQ(VodGrouping::displayTitleFor(QStringLiteral(" [VOSTFR] ")), QStringLiteral(" [VOSTFR] "));

    EXPECT_EQ(VodGrouping::yearFromTitle(u"FR | Le Film (2019) [MULTI-SUB]"), 2019);
    EXPECT_EQ(VodGrouping::yearFromTitle(u"Movie 1999 2005"), 1999);
    EXPECT_FALSE(VodGrouping::yearFromTitle(u"Room 101 x2019").has_value());
}

TEST(VodGroupingTitles, LanguagePrefixes) {
    // A nullptr means that no language is found. The word It is ordinary English, so it counts as
    // Italian only before a pipe or a fullwidth colon; before a plain colon or a dash it stays
    // part of the title. The other codes accept every separator shown here.
    const std::pair<const char16_t *, const char *> cases[] = {
        {u"FR | Film", "fr"},       {u"  en: Film", "en"},
        {u"ENG - Film", "en"},      {u"IT | Film", "it"},
        {u"It: Film", nullptr},     {u"it \u2013 Film", nullptr},
        {u"IT\uff1a Film", "it"},   {u"DC: Heroes", "dc"},
        {u"MULTI | Film", nullptr}, // five letters: no prefix
        {u"XYZ | Film", nullptr},   // three letters unknown to the tables
        {u"MUL | Film", "multi"},   {u"The Film", nullptr},
    };
    for (const auto &[title, code] : cases) {
        const std::optional<QString> got = VodGrouping::languageFromTitle(QStringView(title));
        EXPECT_EQ(got, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt)
            << QString::fromUtf16(title).toStdString() << " gave " << show(got);
    }
    // The text is trimmed and lower-cased before the lookup. Three-letter codes are mapped to two
    // letters where a mapping is known, and two letters pass as they are, but a digit rules the
    // text out.
    EXPECT_EQ(VodGrouping::knownLangCode(u" Multi-Sub "), QStringLiteral("multi"));
    EXPECT_EQ(VodGrouping::knownLangCode(u"fre"), QStringLiteral("fr"));
    EXPECT_EQ(VodGrouping::knownLangCode(u"zz"), QStringLiteral("zz"));
    EXPECT_FALSE(VodGrouping::knownLangCode(u"z1").has_value());
    // Every two-letter text counts, even one the track tables call no language.
    EXPECT_EQ(VodGrouping::knownLangCode(u"HD"), QStringLiteral("hd"));
    EXPECT_FALSE(VodGrouping::knownLangCode(u"sdh").has_value());
    EXPECT_FALSE(VodGrouping::knownLangCode(u"").has_value());
}

TEST(VodGroupingKeys, NameKeysAndAliases) {
    MediaItem item = groupingFilm(QStringLiteral("FR | Le Film (2019) [MULTI-SUB]"));
    // Prefix and bracket tags don't reach the key, so variants of the film in other languages
    // share it.
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("name:le film|2019"));
    // Series get a tv part, which keeps a show and a film with the same name and year apart.
    item.kind = MediaKind::series;
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("name:tv:le film|2019"));

    // Without a year: only inside one source, never for one word.
    EXPECT_FALSE(VodGrouping::nameGroupKeyFor(false, QStringLiteral("s1"), QStringLiteral("Alpha"), {}));
    // The source id is trimmed before it goes into the key, so stray blanks don't split a group.
    EXPECT_EQ(VodGrouping::nameGroupKeyFor(false, QStringLiteral(" s1 "), QStringLiteral("Alpha Beta"), {}),
              QStringLiteral("srcname:s1:alpha beta"));
    EXPECT_EQ(VodGrouping::nameGroupKeyFor(true, QStringLiteral("s1"), QStringLiteral("Alpha Beta"), {}),
              QStringLiteral("srcname:s1:tv:alpha beta"));
    // A blank source id counts as none, and without a source or a year no name key is made.
    EXPECT_FALSE(VodGrouping::nameGroupKeyFor(false, QStringLiteral("  "), QStringLiteral("Alpha Beta"), {}));
    EXPECT_FALSE(VodGrouping::nameGroupKeyFor(false, std::nullopt, QStringLiteral("Alpha Beta"), {}));
    // A one-word title with a year groups by name.
    EXPECT_EQ(VodGrouping::nameGroupKeyFor(false, std::nullopt, QStringLiteral("Alpha"), 2001),
              QStringLiteral("name:alpha|2001"));

    // The item's year first, then the title's.
    MediaItem dated = groupingFilm(QStringLiteral("Le Film (2019)"));
    // The field 2020 disagrees with the 2019 in the title, and only 2020 appears in the aliases.
    // Each name is listed without and with the year, the title before the original title.
    dated.year = 2020;
    dated.originalTitle = QStringLiteral("  The Movie ");
    EXPECT_EQ(VodGrouping::nameGroupAliases(dated),
              (QStringList{"name:le film", "name:le film|2020", "name:the movie", "name:the movie|2020"}));
    // Repeats collapse; an original title of blanks adds nothing.
    EXPECT_EQ(
        VodGrouping::nameGroupAliasesFor(true, QStringLiteral("Le Film"), QStringLiteral("LE FILM"), {}),
        QStringList{"name:tv:le film"});
    EXPECT_TRUE(
        VodGrouping::nameGroupAliasesFor(false, QStringLiteral(" "), QStringLiteral("X"), 2000).isEmpty());

    // Titles in other scripts have no name key and no aliases.
    MediaItem cyrillic =
        groupingFilm(QString::fromUtf16(u"\u0424\u0438\u043b\u044c\u043c \u0434\u0432\u0430"));
    // Year and source are both set, so the missing key comes from the empty normalised title
    // alone. The preference key then falls back to the item's id, so a choice can still be stored
    // per item.
    cyrillic.year = 2001;
    cyrillic.sourceId = QStringLiteral("s1");
    EXPECT_FALSE(VodGrouping::groupKey(cyrillic).has_value());
    EXPECT_TRUE(VodGrouping::nameGroupAliases(cyrillic).isEmpty());
    EXPECT_EQ(VodGrouping::preferenceKey(cyrillic), cyrillic.id);
}

TEST(VodGroupingKeys, IdentityKeysComeFirst) {
    MediaItem item = groupingFilm(QStringLiteral("Alpha Beta (2001)"));
    item.sourceId = QStringLiteral("s1");
    // The title and year would give a name key, but the id takes precedence. Movie and tv are part
    // of the key, so the same number under another kind is another group.
    item.tmdbId = 603;
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("tmdb:movie:603"));
    item.kind = MediaKind::series;
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("tmdb:tv:603"));
    item.kind = MediaKind::vod;

    // A TMDB id of 0 falls through to IMDb, AniList and the name.
    item.tmdbId = 0;
    // The IMDb id is lower-cased, so different spellings meet in one key. It also wins over the
    // AniList id set in the next line.
    item.imdbId = QStringLiteral("TT0133093");
    item.anilistId = 7;
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("imdb:tt0133093"));
    item.imdbId.reset();
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("anilist:7"));
    // Zero counts as no id here too, which leaves the name and the year from the title.
    item.anilistId = 0;
    EXPECT_EQ(VodGrouping::groupKey(item), QStringLiteral("name:alpha beta|2001"));

    // Ids found in the title or tags.
    MediaItem tagged = groupingFilm(QStringLiteral("Alpha {tmdb-42}"));
    EXPECT_EQ(VodGrouping::groupKey(tagged), QStringLiteral("tmdb:movie:42"));
    MediaItem byTag = groupingFilm(QStringLiteral("Alpha"));
    // Neither title nor fields carry an id here, so the tag has to supply it.
    byTag.tags = QStringList{"imdb tt1234567"};
    EXPECT_EQ(VodGrouping::groupKey(byTag), QStringLiteral("imdb:tt1234567"));

    // The first part of the key tells its sort. A bare tmdb without a colon isn't enough, and both
    // kinds of name key are refused.
    for (const char16_t *key : {u"tmdb:movie:1", u"tmdb:tv:1", u"imdb:tt1", u"anilist:3"})
        EXPECT_TRUE(VodGrouping::isIdentityGroupKey(QStringView(key)));
    for (const char16_t *key : {u"name:x|2000", u"srcname:s:x y", u"", u"tmdb"})
        EXPECT_FALSE(VodGrouping::isIdentityGroupKey(QStringView(key)));
}

TEST(VodGroupingKeys, StreamIdentityAndSearchHelpers) {
    MediaItem item = groupingFilm(QStringLiteral("A"));
    item.playUrl = QStringLiteral(" http://h/a.mkv ");
    item.sourceId = QStringLiteral(" s1 ");
    // Source, URL and torrent file are trimmed and joined with tabs. An empty part keeps its tab,
    // so a value can't slip into the place of another.
    EXPECT_EQ(VodGrouping::streamIdentity(item), QStringLiteral("s1\thttp://h/a.mkv\t"));
    item.torrentFile = QStringLiteral(" a.mkv ");
    item.sourceId.reset();
    EXPECT_EQ(VodGrouping::streamIdentity(item), QStringLiteral("\thttp://h/a.mkv\ta.mkv"));
    // A blank URL means no identity, although the torrent file is still set.
    item.playUrl = QStringLiteral("  ");
    EXPECT_FALSE(VodGrouping::streamIdentity(item).has_value());

    std::vector<MediaItem> items(4, groupingFilm(QStringLiteral("x")));
    items[0].sourceId = QStringLiteral(" b ");
    items[1].sourceId = QStringLiteral("a");
    items[2].sourceId = QStringLiteral("b");
    items[3].sourceId = QStringLiteral(" ");
    // Ids are compared after trimming, so the third item repeats the first. The blank one is
    // skipped, and the order is that of first appearance.
    EXPECT_EQ(VodGrouping::uniqueSourceIds(items), (QStringList{"b", "a"}));

    const QString versions = QStringLiteral(" 3 versions ");
    // With a first argument of 2 there is no subtitle, even for three versions. With 1, several
    // versions show the label and a single one shows the source name, both trimmed.
    EXPECT_FALSE(VodGrouping::searchHitSubtitle(2, QStringLiteral("Src"), 3, versions));
    EXPECT_EQ(VodGrouping::searchHitSubtitle(1, QStringLiteral("Src"), 3, versions),
              QStringLiteral("3 versions"));
    EXPECT_EQ(VodGrouping::searchHitSubtitle(1, QStringLiteral(" Src "), 1, versions), QStringLiteral("Src"));
    EXPECT_FALSE(VodGrouping::searchHitSubtitle(1, QStringLiteral("  "), 1, versions));

    // The article, the second Great and the year are dropped; the rest is lower-cased in title
    // order.
    EXPECT_EQ(VodGrouping::significantTitleTokens(u"The Great Escape: Great Again 1963"),
              (QStringList{"great", "escape", "again"}));
}

TEST(VodGroupingKeys, LikelyMissingTmdbSiblings) {
    // Builds an item that passes every test for a sibling. Each rejected case below then changes
    // one thing, so it shows which rule turned it away.
    auto xtream = [](const QString &id, const QString &title) {
        MediaItem item(id, title, QStringLiteral("http://h/movie/%1.mkv").arg(id), MediaKind::vod,
                       MediaOrigin::iptvXtream);
        item.sourceId = QStringLiteral("x1");
        item.streamId = id;
        return item;
    };
    MediaItem anchor = xtream(QStringLiteral("a"), QStringLiteral("FR | Spider Verse (2018)"));
    anchor.tmdbId = 324857;

    std::vector<MediaItem> items;
    // The anchor is in the list itself and must not be returned as its own sibling.
    items.push_back(anchor);
    // Accepted: the prefix, the quality mark and the missing brackets round the year make no
    // difference.
    items.push_back(xtream(QStringLiteral("ok1"), QStringLiteral("EN | Spider Verse 2018 4K")));
    MediaItem otherSource = xtream(QStringLiteral("src"), QStringLiteral("Spider Verse (2018)"));
    otherSource.sourceId = QStringLiteral("x2");
    items.push_back(otherSource);
    MediaItem otherYear = xtream(QStringLiteral("year"), QStringLiteral("Spider Verse (2019)"));
    items.push_back(otherYear);
    // A season number marks an episode, which is turned away although title and year fit.
    MediaItem episode = xtream(QStringLiteral("ep"), QStringLiteral("Spider Verse (2018)"));
    episode.seasonNumber = 1;
    items.push_back(episode);
    MediaItem noStream = xtream(QStringLiteral("ns"), QStringLiteral("Spider Verse (2018)"));
    noStream.streamId = QString();
    items.push_back(noStream);
    // The id in the title means that this entry isn't missing one.
    MediaItem known = xtream(QStringLiteral("known"), QStringLiteral("Spider Verse (2018) {tmdb-9}"));
    items.push_back(known);
    // Shares the anchor's id, which is enough to leave it out.
    MediaItem sameId = xtream(QStringLiteral("a"), QStringLiteral("Spider Verse (2018)"));
    items.push_back(sameId);
    // Spiderman only begins with spider; tokens must match as a whole.
    items.push_back(xtream(QStringLiteral("word"), QStringLiteral("Spiderman Verse (2018)")));
    MediaItem dated = xtream(QStringLiteral("ok2"), QStringLiteral("Verse Spider"));
    // The title has no year, so the field supplies it. The reversed word order doesn't matter, as
    // tokens are compared and not the text.
    dated.year = 2018;
    items.push_back(dated);

    std::vector<QString> ids;
    for (const MediaItem &m : VodGrouping::likelyMissingTmdbSiblings(items, anchor))
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<QString>{"ok1", "ok2"}));

    // At most 24, in collection order (a QList works as well).
    QList<MediaItem> many;
    // All 30 would qualify, so only the limit can shorten the result: m0 to m23 stay and m24 to
    // m29 are cut.
    for (int i = 0; i < 30; ++i)
        many.append(xtream(QStringLiteral("m%1").arg(i), QStringLiteral("Spider Verse (2018)")));
    const std::vector<MediaItem> first = VodGrouping::likelyMissingTmdbSiblings(many, anchor);
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first.front().id, QStringLiteral("m0"));
    EXPECT_EQ(first.back().id, QStringLiteral("m23"));

    // One short token, no year, or another origin: nothing.
    MediaItem night = xtream(QStringLiteral("n"), QStringLiteral("The Big Night (2001)"));
    // Same source, same year and the same words, yet one short token is too weak to call this the
    // same film.
    items.push_back(xtream(QStringLiteral("n2"), QStringLiteral("Big Night (2001)")));
    EXPECT_TRUE(VodGrouping::likelyMissingTmdbSiblings(items, night).empty());
    MediaItem undated = xtream(QStringLiteral("u"), QStringLiteral("Spider Verse"));
    EXPECT_TRUE(VodGrouping::likelyMissingTmdbSiblings(many, undated).empty());
    // This copy of the anchor differs only in its origin, so the origin alone empties the result.
    MediaItem m3u = anchor;
    m3u.origin = MediaOrigin::iptvM3u;
    EXPECT_TRUE(VodGrouping::likelyMissingTmdbSiblings(many, m3u).empty());
}
