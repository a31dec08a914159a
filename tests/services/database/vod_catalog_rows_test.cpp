/*
 * Checks how a MediaItem is turned into a packed catalogue row and back, without opening a
 * database. packItem spreads an item over a fixed list of columns and puts the remaining fields
 * into one JSON text, and itemFromRow reverses this with fallbacks for values that are absent or
 * unknown. The fingerprint over a list of rows and the generation counter are covered here as
 * well, since both are static functions that need no instance.
 */
#include "services/database/vod_catalog_db.h"

#include "core/errors.h"
#include "vod_rows_helpers.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::vodItem;

namespace {

// Fills columns and JSON extras alike, so that a field dropped on either side of the round trip
// shows up in the comparison. A new stored field of MediaItem belongs here too, or its loss would
// go unnoticed.
MediaItem fullItem() {
    MediaItem item(QStringLiteral("x1"), QStringLiteral("Amélie"), QStringLiteral("http://p/movie/7.mkv"),
                   MediaKind::series, MediaOrigin::jellyfin);
    // The blanks are deliberate input for packItem, which trims the source id to "src".
    item.sourceId = QStringLiteral(" src ");
    item.subtitle = QStringLiteral("Sub");
    item.thumbnailUrl = QStringLiteral("http://i/t.jpg");
    item.posterUrl = QStringLiteral("http://i/p.jpg");
    item.backdropUrl = QStringLiteral("http://i/b.jpg");
    item.group = QStringLiteral("Drama");
    item.streamId = QStringLiteral("77");
    item.year = 2001;
    item.rating = 7.5;
    item.popularity = 12.25;
    item.tmdbId = 194;
    item.imdbId = QStringLiteral("tt0211915");
    item.anilistId = 5;
    item.tvdbId = 6;
    item.detailsId = QStringLiteral("d1");
    item.seriesId = QStringLiteral("s1");
    item.serverItemId = QStringLiteral("srv");
    item.isAdult = true;
    item.plot = QStringLiteral("A plot");
    item.genres = {QStringLiteral("Comedy"), QStringLiteral("Romance")};
    item.simklId = QStringLiteral("sk");
    // Two hours, one minute and 123 milliseconds: the odd remainder would be lost if the duration
    // were cut to whole seconds.
    item.duration = std::chrono::milliseconds(7'260'123);
    item.seasonNumber = 2;
    item.episodeNumber = 3;
    item.channelId = QStringLiteral("c");
    item.channelName = QStringLiteral("cn");
    item.epgChannelId = QStringLiteral("e");
    item.audioLanguages = {QStringLiteral("fr")};
    item.subtitleLanguages = {QStringLiteral("en"), QStringLiteral("de")};
    ExternalSubtitle sub;
    sub.url = QStringLiteral("http://s/1.srt");
    sub.language = QStringLiteral("en");
    sub.isDefault = true;
    item.subtitles = {sub};
    ExternalAudio audio;
    audio.url = QStringLiteral("http://a/1.aac");
    audio.label = QStringLiteral("Commentary");
    item.audioTracks = {audio};
    item.httpHeaders = {{QStringLiteral("User-Agent"), QStringLiteral("K")}, {QStringLiteral("Referer"), QStringLiteral("r")}};
    item.trailerUrl = QStringLiteral("http://t");
    item.contentRating = QStringLiteral("PG");
    item.studio = QStringLiteral("Studio");
    item.originalTitle = QStringLiteral("Le Fabuleux Destin");
    item.releaseDate = QStringLiteral("2001-04-25");
    item.tags = {QStringLiteral("t1")};
    item.resolution = QStringLiteral("1080p");
    item.videoCodec = QStringLiteral("h264");
    item.audioCodec = QStringLiteral("aac");
    item.hdr = QStringLiteral("HDR10");
    item.torrentFile = QStringLiteral("f.torrent");
    item.updatedAt = DateTime::parseIso(QStringLiteral("2024-05-06T07:08:09Z"));
    return item;
}

TEST(VodCatalogRows, PackWritesTheTwentyFiveKeysInOrderAndDecodeRestoresEveryField) {
    const MediaItem item = fullItem();
    const PackedRow row = VodCatalogDb::packItem(item);
    QStringList keys;
    // The row keeps its entries in the order they were inserted, so this compares the order of the
    // columns as well as their names.
    for (const auto &entry : row.entries())
        keys.append(entry.first);
    EXPECT_EQ(keys, VodColumns::packed());
    EXPECT_EQ(row.text(VodColumns::sourceId), "src");
    EXPECT_EQ(row.text(VodColumns::kind), "series");
    EXPECT_EQ(row.text(VodColumns::origin), "jellyfin");
    // The sort title is the title in lower case without accents, followed by the year: "Amélie"
    // from 2001 becomes "amelie 2001".
    EXPECT_EQ(row.text(VodColumns::sortTitle), "amelie 2001");
    EXPECT_EQ(row.integer(VodColumns::isAdult), 1);
    const QString extras = row.text(VodColumns::extrasJson);
    // Both ends of the JSON text are pinned because the order of its keys is part of what is
    // checked: plot, genres and simklId come first, popularity last.
    EXPECT_TRUE(extras.startsWith(QStringLiteral("{\"plot\":\"A plot\",\"genres\":[\"Comedy\",\"Romance\"],\"simklId\"")))
        << extras.toStdString();
    EXPECT_TRUE(extras.endsWith(QStringLiteral("\"updatedAt\":\"2024-05-06T07:08:09.000Z\",\"popularity\":12.25}")))
        << extras.toStdString();

    const MediaItem back = VodCatalogDb::itemFromRow(row);
    // Everything but skip segments, catch-up, progress and the unstored fields.
    Json expected = item.toJson();
    // The source id is the one value that packing changes, from " src " to "src", so the expected
    // side is adjusted before the two are compared as text.
    expected["sourceId"] = "src";
    EXPECT_EQ(back.toJson().dump(), expected.dump());
}

TEST(VodCatalogRows, AbsentExtrasAndSourceFallbacks) {
    MediaItem item = vodItem(QStringLiteral("a"), QString(), QStringLiteral("Plain"));
    item.genres = {};
    item.httpHeaders = {};
    item.plot = QString(); // an empty text counts as absent
    PackedRow row = VodCatalogDb::packItem(item);
    // With every extra absent the column is null, not an empty JSON object. The key itself is
    // still there, so the row keeps its 25 entries.
    EXPECT_TRUE(row.isNull(VodColumns::extrasJson));
    EXPECT_EQ(row.text(VodColumns::sourceId), "");
    EXPECT_EQ(row.size(), 25);

    // A source id made of blanks counts as missing, so the fallback argument is used; an id of the
    // item's own wins over it.
    item.sourceId = QStringLiteral("   ");
    EXPECT_EQ(VodCatalogDb::packItem(item, QStringLiteral("fallback")).text(VodColumns::sourceId), "fallback");
    item.sourceId = QStringLiteral("own");
    EXPECT_EQ(VodCatalogDb::packItem(item, QStringLiteral("fallback")).text(VodColumns::sourceId), "own");

    item.genres = {QStringLiteral("Drama")};
    // Only fields with a value get a key, so one genre gives a JSON object with one key.
    EXPECT_EQ(VodCatalogDb::packItem(item).text(VodColumns::extrasJson), "{\"genres\":[\"Drama\"]}");
}

// Decoding has to cope with rows whose enum texts are missing or unknown, and such values give a
// default instead of an error.
TEST(VodCatalogRows, DecodeFallbacksForOriginKindPopularityAndSegments) {
    struct Case {
        QVariant origin;
        QVariant kind;
        MediaOrigin wantOrigin;
        MediaKind wantKind;
    };
    // An empty or null origin decodes as iptvXtream, but an unknown text such as "nonsense"
    // decodes as url. For the kind, both an unknown text and a null give vod.
    const Case cases[] = {
        {QString(), QStringLiteral("vod"), MediaOrigin::iptvXtream, MediaKind::vod},
        {QVariant(), QStringLiteral("series"), MediaOrigin::iptvXtream, MediaKind::series},
        {QStringLiteral("nonsense"), QStringLiteral("film"), MediaOrigin::url, MediaKind::vod},
        {QStringLiteral("plex"), QVariant(), MediaOrigin::plex, MediaKind::vod},
    };
    for (const Case &c : cases) {
        PackedRow row = kivo::test::vodRow(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("T"));
        row.insert(VodColumns::origin, c.origin);
        row.insert(VodColumns::kind, c.kind);
        const MediaItem item = VodCatalogDb::itemFromRow(row);
        EXPECT_EQ(item.origin, c.wantOrigin) << c.origin.toString().toStdString();
        EXPECT_EQ(item.kind, c.wantKind) << c.kind.toString().toStdString();
    }

    MediaItem withSegments = vodItem(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("T"));
    MediaSegment segment;
    segment.end = std::chrono::milliseconds(9000);
    withSegments.segments = {segment};
    PackedRow row = VodCatalogDb::packItem(withSegments);
    EXPECT_TRUE(row.text(VodColumns::extrasJson).contains(QStringLiteral("segments")));
    // With the column null, the popularity is taken from the JSON text, which yields 3.5.
    row.insert(VodColumns::popularity, QVariant());
    row.insert(VodColumns::extrasJson, QStringLiteral("{\"popularity\":3.5}"));
    const MediaItem back = VodCatalogDb::itemFromRow(row);
    EXPECT_TRUE(back.segments.isEmpty());
    EXPECT_EQ(back.popularity, 3.5);

    // An Xtream row written with credentials never yields them.
    row.insert(VodColumns::origin, QStringLiteral("iptvXtream"));
    // The two path segments between "movie" and "99.mkv" are the user name and password. Decoding
    // drops them, so they do not reach the item even when the stored row has them.
    row.insert(VodColumns::playUrl, QStringLiteral("http://panel.tv/movie/alice/secret/99.mkv"));
    EXPECT_EQ(VodCatalogDb::itemFromRow(row).playUrl, "http://panel.tv/movie/99.mkv");
}

// Draws the line between the two kinds of bad data: extras that are not a JSON object are treated
// as absent, but a readable object or a column holding the wrong type raises DecodeError.
TEST(VodCatalogRows, UnreadableExtrasAreIgnoredButWrongTypesFailTheDecode) {
    PackedRow row = kivo::test::vodRow(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("T"));
    // Broken JSON, a JSON array, a number in place of text, and an empty string: none of them is
    // an object, so the decode goes on without extras.
    for (const QVariant &extras : {QVariant(QStringLiteral("{broken")), QVariant(QStringLiteral("[1,2]")),
                                   QVariant(qint64(5)), QVariant(QString())}) {
        row.insert(VodColumns::extrasJson, extras);
        EXPECT_NO_THROW(VodCatalogDb::itemFromRow(row));
    }
    struct Bad {
        QString column;
        QVariant value;
    };
    // The first three are readable objects with one value of the wrong type. The other three put
    // text into number columns and a byte array into a text column.
    const Bad bad[] = {
        {VodColumns::extrasJson, QStringLiteral("{\"plot\":5}")},
        {VodColumns::extrasJson, QStringLiteral("{\"durationMs\":\"long\"}")},
        {VodColumns::extrasJson, QStringLiteral("{\"genres\":\"Drama\"}")},
        {VodColumns::year, QStringLiteral("nineteen")},
        {VodColumns::rating, QStringLiteral("good")},
        {VodColumns::subtitle, QByteArray("\x01")},
    };
    for (const Bad &b : bad) {
        PackedRow broken = kivo::test::vodRow(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("T"));
        broken.insert(b.column, b.value);
        EXPECT_THROW(VodCatalogDb::itemFromRow(broken), DecodeError) << b.column.toStdString();
    }
}

// The fingerprint decides whether two row lists count as the same content, so it has to react to
// some columns and ignore others.
TEST(VodCatalogRows, ContentFingerprintCoversIdTitleGroupAndStreamId) {
    using kivo::test::vodRow;
    // An empty list has the fixed value "0", the same text that a replace without rows stores in
    // the meta table.
    EXPECT_EQ(VodCatalogDb::vodContentFingerprint({}), "0");
    const PackedRows rows{vodRow("a", "s", "One", "G"), vodRow("b", "s", "Two")};
    const QString fp = VodCatalogDb::vodContentFingerprint(rows);
    EXPECT_EQ(fp.size(), 40);
    PackedRows changed = rows;
    changed[1].insert(VodColumns::groupName, QStringLiteral("H"));
    EXPECT_NE(VodCatalogDb::vodContentFingerprint(changed), fp);
    PackedRows poster = rows;
    poster[0].insert(VodColumns::posterUrl, QStringLiteral("http://new"));
    // The poster is not covered, so lists that differ only there get the same fingerprint.
    EXPECT_EQ(VodCatalogDb::vodContentFingerprint(poster), fp);
}

// The last generation is remembered outside the clock, since nextGeneration is static and still
// has to rise when the time does not.
TEST(VodCatalogRows, GenerationsStrictlyIncrease) {
    // The first check expects exactly this time, which holds only if no higher generation was
    // handed out earlier in the same process. The value is therefore far above the one the write
    // tests start from.
    ManualClock clock(5'000'000'000'000'000);
    const qint64 a = VodCatalogDb::nextGeneration(clock);
    const qint64 b = VodCatalogDb::nextGeneration(clock);
    EXPECT_EQ(a, 5'000'000'000'000'000);
    // The clock has not moved, so the counter steps one past the last value.
    EXPECT_EQ(b, a + 1);
    clock.advanceUs(10);
    // Time is now ahead of the last generation, a + 10 against a + 1, so the clock's value is used
    // again.
    EXPECT_EQ(VodCatalogDb::nextGeneration(clock), a + 10);
}

} // namespace
