/*
 * Checks how catalogue items are packed into rows, keyed, ranked and joined into variant families.
 * Items go through packRow or packFamilyRow, and buildPacked turns the rows into a families map
 * (key to ordered ids) and a canonical map (alias key to family key). The helpers flatten both
 * maps into vectors, so a comparison covers order as well as content. A generated catalogue with
 * overlapping names, ids and sources feeds the tests that reach the same maps by different routes.
 */
#include "services/iptv/vod_variant_index.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Passing QString() as the source leaves sourceId holding an empty string, not unset; a test that
// needs no value at all has to call sourceId.reset(). The default "s1" matters too, since a film
// without a year or an id can be keyed by its source.
MediaItem variantFilm(const QString &id, const QString &title, const QString &source = QStringLiteral("s1")) {
    MediaItem item(id, title, QStringLiteral("http://h/%1.mkv").arg(id), MediaKind::vod,
                   MediaOrigin::iptvM3u);
    item.sourceId = source;
    return item;
}

// Keeps the order of the items, on which the result can depend: when an id comes twice, the later
// row's values win.
PackedRows pack(const std::vector<MediaItem> &items) {
    PackedRows rows;
    for (const MediaItem &item : items)
        rows.push_back(VodVariantIndex::packRow(item));
    return rows;
}

using Families = std::vector<std::pair<QString, QStringList>>;
using Canonical = std::vector<std::pair<QString, QString>>;

Families familiesOf(const VodVariantMaps &maps) {
    Families out;
    for (const auto &e : maps.families.entries())
        out.emplace_back(e.first, e.second);
    return out;
}
Canonical canonicalOf(const VodVariantMaps &maps) {
    Canonical out;
    for (const auto &e : maps.canonical.entries())
        out.emplace_back(e.first, e.second);
    return out;
}

// Films spread over sources, some with ids, some sharing names.
std::vector<MediaItem> generatedCatalogue(int count) {
    // Three consecutive indexes make one work, and the first of them carries the TMDB id, so the
    // other two can join it by name. For i = 7 that gives work 2, "FR | Work Number 2 (1992)",
    // source s3, origin plex and no id. Years repeat after 30 works, but the work number keeps the
    // names apart.
    std::vector<MediaItem> items;
    for (int i = 0; i < count; ++i) {
        const int work = i / 3;
        MediaItem item = variantFilm(QStringLiteral("v%1").arg(i),
                                     QStringLiteral("%1 | Work Number %2 (%3)")
                                         .arg(i % 2 ? QStringLiteral("FR") : QStringLiteral("EN"))
                                         .arg(work)
                                         .arg(1990 + work % 30),
                                     QStringLiteral("s%1").arg(i % 4));
        if (i % 3 == 0)
            item.tmdbId = 1000 + work;
        if (i % 7 == 0)
            item.origin = MediaOrigin::plex;
        items.push_back(item);
    }
    return items;
}

} // namespace

// The key list is compared in order, so it pins the layout of a full row. A field without a value
// keeps its key and reads as null, as year does here.
TEST(VodVariantIndex, PackedRowKeys) {
    MediaItem item = variantFilm(QStringLiteral("id1"), QStringLiteral("Alpha {tmdb-77}"));
    item.kind = MediaKind::series;
    item.origin = MediaOrigin::customCatalog;
    item.imdbId = QStringLiteral("TT0000001");
    item.audioLanguages = QStringList{"fr", " "};
    item.subtitles = {ExternalSubtitle{QString(), QStringLiteral(" en ")},
                      ExternalSubtitle{"u", QStringLiteral(" ")}};
    item.audioTracks = {ExternalAudio{"a", QStringLiteral("de ")}};
    const PackedRow row = VodVariantIndex::packRow(item);
    QStringList keys;
    for (const auto &entry : row.entries())
        keys.append(entry.first);
    EXPECT_EQ(keys, (QStringList{"id", "title", "originalTitle", "year", "sourceId", "tmdbId", "imdbId",
                                 "anilistId", "isSeries", "origin", "group", "subtitle", "audioLanguages",
                                 "subtitleLanguages", "hasExtSubs", "subLangs", "audioTrackLangs"}));
    // The item has no tmdbId of its own; 77 is read from the {tmdb-77} tag in the title. It also
    // decides the group key at the end: the TMDB id goes before the IMDb id, and a series gets
    // "tv" where a film gets "movie".
    EXPECT_EQ(row.value(u"tmdbId"), QVariant(qint64(77)));
    EXPECT_EQ(row.text(u"imdbId"), QStringLiteral("tt0000001"));
    EXPECT_TRUE(row.isNull(u"year"));
    EXPECT_EQ(row.value(u"isSeries"), QVariant(true));
    EXPECT_EQ(row.text(u"origin"), QStringLiteral("customCatalog"));
    // Declared audio languages are packed as they stand, blank entry included. The lists taken
    // from external tracks are trimmed and lose their blanks: " en " and " " become just "en".
    EXPECT_EQ(row.value(u"audioLanguages").toStringList(), (QStringList{"fr", " "}));
    EXPECT_EQ(row.value(u"hasExtSubs"), QVariant(true));
    EXPECT_EQ(row.value(u"subLangs").toStringList(), QStringList{"en"});
    EXPECT_EQ(row.value(u"audioTrackLangs").toStringList(), QStringList{"de"});
    EXPECT_EQ(VodVariantIndex::rowGroupKey(row), QStringLiteral("tmdb:tv:77"));
}

// A family row may leave fields out, but the group key, the aliases and the rank must read the
// same from both forms. A reader that starts to use another field needs it in the sparse row as
// well, or the two forms drift apart.
TEST(VodVariantIndex, FamilyRowsReadAsTheFullRowsDo) {
    struct Case {
        const char *name;
        MediaItem item;
    };
    std::vector<Case> cases;
    cases.push_back({"plain film", variantFilm("p1", "EN | Plain (1999)")});
    MediaItem series = variantFilm("se1", "Alpha {tmdb-77}");
    series.kind = MediaKind::series;
    series.origin = MediaOrigin::customCatalog;
    series.imdbId = QStringLiteral("TT0000001");
    series.originalTitle = QStringLiteral("Alpha Original");
    series.year = 2001;
    series.audioLanguages = QStringList{"fr", " "};
    series.subtitleLanguages = QStringList{"de"};
    series.subtitles = {ExternalSubtitle{QString(), QStringLiteral(" en ")}};
    series.audioTracks = {ExternalAudio{"a", QStringLiteral("de ")}};
    cases.push_back({"series with every field", series});
    // Brings in what the series lacks: an AniList id, group and subtitle texts, and a source that
    // is present but empty.
    MediaItem anime = variantFilm("a1", "Kimi no Na wa 4K MULTI-SUB", QString());
    anime.sourceId = QString();
    anime.anilistId = 21519;
    anime.group = QStringLiteral("Anime VOSTFR");
    anime.subtitle = QStringLiteral("Multi");
    anime.origin = MediaOrigin::plex;
    cases.push_back({"anime without source", anime});
    // Here the source has no value at all, unlike the anime's empty string, and the title gives no
    // year. Both forms have to agree on a row with nothing to key it by.
    MediaItem blank = variantFilm("b1", "X", QString());
    blank.sourceId.reset();
    cases.push_back({"no key", blank});

    std::vector<MediaItem> all;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PackedRow full = VodVariantIndex::packRow(c.item);
        const PackedRow sparse = VodVariantIndex::packFamilyRow(c.item);
        EXPECT_LE(sparse.size(), full.size());
        EXPECT_EQ(VodVariantIndex::rowGroupKey(sparse), VodVariantIndex::rowGroupKey(full));
        EXPECT_EQ(VodVariantIndex::rowNameAliases(sparse), VodVariantIndex::rowNameAliases(full));
        EXPECT_EQ(VodVariantIndex::rowRank(sparse), VodVariantIndex::rowRank(full));
        all.push_back(c.item);
    }
    // Grouped with a catalogue of shared names and ids, both forms give the same maps.
    for (const MediaItem &item : generatedCatalogue(300))
        all.push_back(item);
    // The case ids (p1, se1, a1, b1) do not collide with the generated v0 to v299, so no row
    // replaces another.
    PackedRows sparse;
    for (const MediaItem &item : all)
        sparse.push_back(VodVariantIndex::packFamilyRow(item));
    const VodVariantMaps fromFull = VodVariantIndex::buildPacked(pack(all));
    const VodVariantMaps fromSparse = VodVariantIndex::buildPacked(sparse);
    // Two empty results would be equal as well, so the comparisons below mean little without this
    // check.
    EXPECT_FALSE(fromFull.families.isEmpty());
    EXPECT_EQ(familiesOf(fromSparse), familiesOf(fromFull));
    EXPECT_EQ(canonicalOf(fromSparse), canonicalOf(fromFull));
}

TEST(VodVariantIndex, LenientRowReaders) {
    // Values of an unexpected type are tolerated. audioLanguages is plain text where a list is
    // expected, so the rank below stays at 40, the base of a film that names no language, and does
    // not reach the 80 of English.
    PackedRow row{{QStringLiteral("id"), 5},
                  {QStringLiteral("title"), QStringLiteral("Alpha Beta")},
                  {QStringLiteral("year"), QStringLiteral("2001")}, // not an integer: the title's year counts
                  {QStringLiteral("isSeries"), QStringLiteral("true")},
                  {QStringLiteral("sourceId"), QStringLiteral("s9")},
                  {QStringLiteral("audioLanguages"), QStringLiteral("en")}};
    // With no usable year and no id, the key falls back to source plus name. Had the year counted,
    // the key would have had the form "name:alpha beta|2001", without the source.
    EXPECT_EQ(VodVariantIndex::rowGroupKey(row), QStringLiteral("srcname:s9:alpha beta"));
    EXPECT_EQ(VodVariantIndex::rowRank(row), 40);
    EXPECT_EQ(VodVariantIndex::rowNameAliases(row), QStringList{"name:alpha beta"});
    EXPECT_FALSE(VodVariantIndex::rowGroupKey(PackedRow{}).has_value());
}

TEST(VodVariantIndex, RanksOfPackedRows) {
    auto rankOf = [](const MediaItem &item) {
        return VodVariantIndex::rowRank(VodVariantIndex::packRow(item));
    };
    MediaItem plexFr = variantFilm(QStringLiteral("a"), QStringLiteral("FR | Film"));
    plexFr.origin = MediaOrigin::plex;
    MediaItem playlistEn = variantFilm(QStringLiteral("b"), QStringLiteral("Film"));
    playlistEn.tmdbId = 5;
    playlistEn.audioLanguages = QStringList{"en", "fr"};
    // French starts at 50 and Plex adds 25. In the next line English, the first audio language,
    // starts at 80, the TMDB id adds 5 and the two-entry audio list accounts for the other 8.
    EXPECT_EQ(rankOf(plexFr), 50 + 25);
    EXPECT_EQ(rankOf(playlistEn), 80 + 5 + 8);

    MediaItem jellyfin = variantFilm(QStringLiteral("c"), QStringLiteral("Film"));
    jellyfin.origin = MediaOrigin::jellyfin;
    MediaItem catalogue = jellyfin;
    catalogue.origin = MediaOrigin::customCatalog;
    // Without a language the base is 40. Jellyfin adds the same 25 as Plex, a custom catalogue 15,
    // which decides between copies that are otherwise alike.
    EXPECT_EQ(rankOf(jellyfin), 40 + 25);
    EXPECT_EQ(rankOf(catalogue), 40 + 15);

    // The first audio entry is not mapped to a short code.
    MediaItem eng = variantFilm(QStringLiteral("d"), QStringLiteral("Film"));
    eng.audioLanguages = QStringList{" ENG "};
    // " ENG " therefore counts as some other language, and 30 puts it below even a film that names
    // none.
    EXPECT_EQ(rankOf(eng), 30);
    MediaItem category = variantFilm(QStringLiteral("e"), QStringLiteral("Film 4K MULTI-SUB"));
    category.group = QStringLiteral("[MULTI-LANG] Films");
    // The terms come to 69: marks in the title and the group can lower a rank as well as raise it.
    // The closing 4 equals what subtitles add in the next case.
    EXPECT_EQ(rankOf(category), 60 + 10 - 5 + 4);
    MediaItem subtitled = variantFilm(QStringLiteral("f"), QStringLiteral("Film"));
    subtitled.subtitles = {ExternalSubtitle{QString(), QStringLiteral("fr")}};
    EXPECT_EQ(rankOf(subtitled), 40 + 4);
}

// Different ids do not merge on a shared name: the TMDB row and the IMDb row have the same title
// and year and still form two families.
TEST(VodVariantIndex, IdentityFamiliesAndAmbiguousAliases) {
    MediaItem byTmdb =
        variantFilm(QStringLiteral("t1"), QStringLiteral("Alpha Beta (2001)"), QStringLiteral("s1"));
    byTmdb.tmdbId = 10;
    MediaItem byImdb =
        variantFilm(QStringLiteral("i1"), QStringLiteral("Alpha Beta (2001)"), QStringLiteral("s2"));
    byImdb.imdbId = QStringLiteral("tt1234567");
    // Shares aliases with both identity families: leads nowhere, stays under its name key.
    MediaItem named =
        variantFilm(QStringLiteral("n1"), QStringLiteral("Alpha Beta (2001)"), QStringLiteral("s3"));

    const VodVariantMaps maps = VodVariantIndex::buildPacked(pack({byTmdb, byImdb, named}));
    EXPECT_EQ(
        familiesOf(maps),
        (Families{{"tmdb:movie:10", {"t1"}}, {"imdb:tt1234567", {"i1"}}, {"name:alpha beta|2001", {"n1"}}}));
    // This is the whole canonical map. The yearless alias "name:alpha beta" belongs to both
    // identity families and so has no entry: a lookup finds nothing rather than an arbitrary one
    // of the two.
    EXPECT_EQ(canonicalOf(maps), (Canonical{{"tmdb:movie:10", "tmdb:movie:10"},
                                            {"imdb:tt1234567", "imdb:tt1234567"},
                                            {"name:alpha beta|2001", "name:alpha beta|2001"}}));
}

// Gamma and omega found a family each through their ids. The five rows without ids then join one
// of them, start their own or drop out, depending on where their keys and aliases lead.
TEST(VodVariantIndex, NameGroupsJoinIdentityFamilies) {
    MediaItem gamma = variantFilm(QStringLiteral("g"), QStringLiteral("Gamma Delta (2001)"));
    gamma.tmdbId = 1;
    MediaItem omega = variantFilm(QStringLiteral("o"), QStringLiteral("Omega Zeta (2001)"));
    omega.tmdbId = 2;
    // Its key is a unique alias of gamma's family: it joins, whatever its other aliases say.
    MediaItem sameKey =
        variantFilm(QStringLiteral("k"), QStringLiteral("EN | Gamma Delta (2001)"), QStringLiteral("s2"));
    sameKey.originalTitle = QStringLiteral("Omega Zeta");
    // Its aliases lead to both families: a family of its own.
    MediaItem torn = variantFilm(QStringLiteral("t"), QStringLiteral("Gamma Delta"), QStringLiteral("s3"));
    // The year makes the key "name:gamma delta|2002", which neither identity family owns, so the
    // yearless aliases are consulted: gamma delta leads to family 1, omega zeta to family 2.
    torn.year = 2002;
    torn.originalTitle = QStringLiteral("Omega Zeta");
    // Its aliases agree on omega's family.
    MediaItem agreed = variantFilm(QStringLiteral("a"), QStringLiteral("Omega Zeta"), QStringLiteral("s4"));
    // Since the yearless alias decides here, a row dated 1999 joins a family whose film is dated
    // 2001.
    agreed.year = 1999;
    // No key (no year, no source): the first unique alias decides; without one it is left out.
    MediaItem unkeyed = variantFilm(QStringLiteral("u"), QStringLiteral("Gamma Delta"), QString());
    unkeyed.originalTitle = QStringLiteral("Epsilon");
    MediaItem lonely = variantFilm(QStringLiteral("l"), QStringLiteral("Lonely Title"), QString());

    const VodVariantMaps maps =
        VodVariantIndex::buildPacked(pack({gamma, omega, sameKey, torn, agreed, unkeyed, lonely}));
    const Families families = familiesOf(maps);
    // Seven rows give three families: g, k and u; o and a; t alone; l is dropped. This is an
    // ASSERT because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(families.size(), 3u);
    EXPECT_EQ(families[0].first, QStringLiteral("tmdb:movie:1"));
    // Compared as a set, because the order of members follows from their ranks, which another test
    // covers.
    EXPECT_EQ(QSet<QString>(families[0].second.begin(), families[0].second.end()),
              (QSet<QString>{"g", "k", "u"}));
    EXPECT_EQ(families[1].first, QStringLiteral("tmdb:movie:2"));
    EXPECT_EQ(QSet<QString>(families[1].second.begin(), families[1].second.end()), (QSet<QString>{"o", "a"}));
    EXPECT_EQ(families[2], (std::pair<QString, QStringList>{"name:gamma delta|2002", {"t"}}));

    auto canonical = [&](const char *key) {
        const QString *v = maps.canonical.find(QString::fromLatin1(key));
        return v ? *v : QStringLiteral("<none>");
    };
    EXPECT_EQ(canonical("name:gamma delta|2001"), QStringLiteral("tmdb:movie:1"));
    EXPECT_EQ(canonical("name:gamma delta"), QStringLiteral("tmdb:movie:1"));
    EXPECT_EQ(canonical("name:omega zeta|1999"), QStringLiteral("tmdb:movie:2"));
    EXPECT_EQ(canonical("name:gamma delta|2002"), QStringLiteral("name:gamma delta|2002"));
    // The unkeyed row's other aliases point at the family it joined.
    EXPECT_EQ(canonical("name:epsilon"), QStringLiteral("tmdb:movie:1"));
    EXPECT_EQ(canonical("name:lonely title"), QStringLiteral("<none>"));
    for (const auto &[key, family] : families)
        for (const QString &id : family)
            EXPECT_NE(id, QStringLiteral("l"));
}

TEST(VodVariantIndex, VariantOrderWithinAFamily) {
    auto member = [](const QString &id, const QString &title, const QString &source) {
        MediaItem item = variantFilm(id, title, source);
        // The shared TMDB id puts all the rows into one family whatever their titles say, which
        // leaves just the order to test.
        item.tmdbId = 42;
        return item;
    };
    MediaItem en = member(QStringLiteral("en"), QStringLiteral("EN | Film"), QStringLiteral("s1"));
    MediaItem fr = member(QStringLiteral("fr"), QStringLiteral("FR | Film"), QStringLiteral("s1"));
    MediaItem plex = member(QStringLiteral("plex"), QStringLiteral("Film"), QStringLiteral("s1"));
    plex.origin = MediaOrigin::plex;
    MediaItem catalogue = member(QStringLiteral("cat"), QStringLiteral("Film"), QStringLiteral("s1"));
    catalogue.origin = MediaOrigin::customCatalog;
    // Equal ranks: display title, then source id, then id.
    MediaItem b2 = member(QStringLiteral("b2"), QStringLiteral("DE | Bravo"), QStringLiteral("s2"));
    // How the ties resolve: Alpha leads in spite of source s9 and id z, a9 follows for its source
    // s1, and b1 goes before b2 by id because "Bravo" and "bravo" count as equal.
    MediaItem b1 = member(QStringLiteral("b1"), QStringLiteral("DE | bravo"), QStringLiteral("s2"));
    MediaItem a9 = member(QStringLiteral("a9"), QStringLiteral("DE | Bravo"), QStringLiteral("s1"));
    MediaItem alpha = member(QStringLiteral("z"), QStringLiteral("DE | Alpha"), QStringLiteral("s9"));
    // The same id twice: one entry, with the later row's values.
    MediaItem dupFirst = member(QStringLiteral("dup"), QStringLiteral("EN | Film UHD"), QStringLiteral("s1"));
    // With the values of its first row, an English one, dup would rank far above 35 and stand near
    // the head. Its last place shows that the later row won.
    MediaItem dupLater = member(QStringLiteral("dup"), QStringLiteral("XX | Film"), QStringLiteral("s1"));

    const VodVariantMaps maps =
        VodVariantIndex::buildPacked(pack({dupFirst, b2, fr, catalogue, b1, plex, en, a9, alpha, dupLater}));
    // Ten rows with nine ids go in out of order, so the sorted list below cannot simply repeat the
    // input. front() needs the one family to exist.
    ASSERT_EQ(maps.families.size(), 1);
    // en 85, plex 70, cat 60, fr 55, then the 35s: Alpha, then Bravo by source and id, dup (XX) last by id.
    EXPECT_EQ(maps.families.entries().front().second,
              (QStringList{"en", "plex", "cat", "fr", "z", "a9", "b1", "b2", "dup"}));
}

TEST(VodVariantIndex, StreamedOneShotAndInlineBuildsAgree) {
    // No chunks at all, and chunks without rows, both have to end in empty maps.
    EXPECT_TRUE(test::runTask(VodVariantIndex::buildChunksInIsolate({})).isEmpty());
    EXPECT_TRUE(test::runTask(VodVariantIndex::buildChunksInIsolate({PackedRows{}, PackedRows{}})).isEmpty());
    EXPECT_TRUE(VodVariantIndex::clusterItems({}).isEmpty());

    // The counts lie just below one slice of 400, exactly on it, and at three slices plus 34 rows.
    for (int count : {399, 400, 1234}) {
        const std::vector<MediaItem> items = generatedCatalogue(count);
        const PackedRows rows = pack(items);
        const VodVariantMaps inline_ = VodVariantIndex::buildPacked(rows);
        ASSERT_FALSE(inline_.families.isEmpty());
        // Uneven chunks, split across slices of 400.
        std::vector<PackedRows> chunks(3);
        // Rows 0 to 9 go to the first chunk, 10 to 449 to the second and the rest to the third:
        // 10, 440 and 784 of 1234 rows, while 399 or 400 rows leave the third empty. Read one
        // after another, the chunks repeat the original row order, which the ordered comparison
        // needs.
        for (size_t i = 0; i < rows.size(); ++i)
            chunks[i < 10 ? 0 : (i < 450 ? 1 : 2)].push_back(rows[i]);
        const VodVariantMaps isolated = test::runTask(VodVariantIndex::buildChunksInIsolate(chunks));
        EXPECT_EQ(familiesOf(isolated), familiesOf(inline_)) << count;
        EXPECT_EQ(canonicalOf(isolated), canonicalOf(inline_)) << count;
        // clusterItems starts from the items, not from packed rows, so equality ties it to the
        // route with explicit packing.
        const VodVariantMaps clustered = VodVariantIndex::clusterItems(items);
        EXPECT_EQ(familiesOf(clustered), familiesOf(inline_)) << count;
        EXPECT_EQ(canonicalOf(test::runTask(VodVariantIndex::buildInIsolate(rows))), canonicalOf(inline_))
            << count;
    }
}
