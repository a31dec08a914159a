/*
 * Checks MediaItem in its three JSON roles: the full stored form, the smaller sync form, and the
 * loose form accepted as a route argument. The helpers build either a minimal JSON item overlaid
 * with test fields or an item with its fields filled in, and round trips through fromJson compare
 * dumped text. Reading sorts faults into two groups: some fields fall back quietly, others throw
 * DecodeError. The remaining tests cover art choice, derived getters, copying and the enum order.
 * Origin matters while reading and writing, because it decides whether credentials are cut out of
 * a play address.
 */
#include "core/errors.h"
#include "models/media_item.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Keys in extra overwrite or extend a valid item. Nothing can be removed this way, so the tests
// for missing fields erase keys from the result.
Json base(const char *extra = nullptr) {
    Json j = Json::parse(R"({"id":"m1","title":"Film","playUrl":"http://h/film.mp4","kind":"vod","origin":"url"})");
    if (extra) {
        const Json more = Json::parse(extra);
        for (auto it = more.begin(); it != more.end(); ++it)
            j[it.key()] = it.value();
    }
    return j;
}

MediaItem readItem(const char *extra) { return MediaItem::fromJson(base(extra)); }

// An item with every field set, of the given kind.
MediaItem fullItem(MediaKind kind, MediaOrigin origin) {
    MediaItem m(QStringLiteral("id-%1").arg(int(kind)), QStringLiteral("Title \u00e9"), QStringLiteral("http://h/x.ts"),
                kind, origin);
    m.subtitle = QStringLiteral("Sub");
    m.thumbnailUrl = QStringLiteral("http://h/t.jpg");
    m.posterUrl = QStringLiteral("http://h/p.jpg");
    m.backdropUrl = QStringLiteral("http://h/b.jpg");
    m.group = QStringLiteral("News");
    // The odd 123 milliseconds would expose a round trip that kept whole seconds.
    m.duration = 5400123ms;
    m.channelId = QStringLiteral("ch.1");
    m.channelName = QStringLiteral("Channel 1");
    m.streamId = QStringLiteral("77");
    m.epgChannelId = QStringLiteral("ch1.epg");
    m.catchupDays = 7;
    m.progress = 0.25;
    // This date has microseconds and a Z, while updatedAt below has neither, so both forms take
    // part in the round trip.
    m.lastWatchedAt = DateTime::parseIso(u"2024-05-01T10:00:00.123456Z");
    m.sourceId = QStringLiteral("src");
    m.simklId = QStringLiteral("s1");
    m.traktId = QStringLiteral("t1");
    m.detailsId = QStringLiteral("tmdb-movie-5");
    m.tmdbId = 5;
    m.anilistId = 6;
    m.imdbId = QStringLiteral("tt1");
    m.tvdbId = 8;
    m.plot = QStringLiteral("Plot");
    // The genre "7" is text that looks like a number; it must come back as text.
    m.genres = {"Drama", "7"};
    m.rating = 7.5;
    m.popularity = 12.0;
    m.year = 2020;
    m.seasonNumber = 1;
    m.episodeNumber = 2;
    m.seriesId = QStringLiteral("ser");
    m.serverItemId = QStringLiteral("srv");
    m.torrentFile = QStringLiteral("file.mkv");
    m.audioLanguages = {"en", "fr"};
    m.subtitleLanguages = {"de"};
    ExternalSubtitle sub;
    sub.url = QStringLiteral("http://h/s.vtt");
    sub.language = QStringLiteral("en");
    sub.forced = true;
    m.subtitles = {sub};
    ExternalAudio audio;
    audio.url = QStringLiteral("http://h/a.aac");
    audio.isDefault = true;
    m.audioTracks = {audio};
    m.httpHeaders = {{"User-Agent", "kivo"}, {"X-Kivo-Drm", "widevine"}};
    MediaSegment seg;
    seg.type = MediaSegmentType::credits;
    seg.start = 100ms;
    seg.end = 200ms;
    seg.source = QStringLiteral("catalog");
    seg.confidence = 0.5;
    m.segments = {seg};
    m.trailerUrl = QStringLiteral("http://h/trailer");
    m.contentRating = QStringLiteral("PG");
    m.isAdult = true;
    m.studio = QStringLiteral("Studio");
    m.originalTitle = QStringLiteral("Original");
    m.releaseDate = QStringLiteral("2020-01-01");
    m.tags = {"audio-only"};
    m.resolution = QStringLiteral("1080p");
    m.videoCodec = QStringLiteral("h264");
    m.audioCodec = QStringLiteral("aac");
    m.hdr = QStringLiteral("HDR10");
    m.updatedAt = DateTime::parseIso(u"2024-05-02T11:00:00.000");
    // Set but empty, which means no ads for this item. It differs from having no value, so the
    // stored form must not turn it into null.
    m.vastUrl = QString();
    return m;
}

} // namespace

TEST(MediaItem, StoredFormHasEveryKeyInOrder) {
    // The play address is a null QString and is still written as empty text, not as null.
    const Json j = MediaItem(QStringLiteral("a"), QStringLiteral("b"), QString(), MediaKind::series,
                             MediaOrigin::customCatalog)
                       .toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected = {
        "id", "title", "playUrl", "kind", "origin", "subtitle", "thumbnailUrl", "posterUrl", "backdropUrl", "group",
        "durationMs", "channelId", "channelName", "streamId", "epgChannelId", "catchupDays", "progress",
        "lastWatchedAt", "sourceId", "simklId", "traktId", "detailsId", "tmdbId", "anilistId", "imdbId", "tvdbId",
        "plot", "genres", "rating", "popularity", "year", "seasonNumber", "episodeNumber", "seriesId",
        "serverItemId", "torrentFile", "audioLanguages", "subtitleLanguages", "subtitles", "audioTracks",
        "httpHeaders", "segments", "trailerUrl", "contentRating", "isAdult", "studio", "originalTitle",
        "releaseDate", "tags", "resolution", "videoCodec", "audioCodec", "hdr", "updatedAt", "vastUrl"};
    // The order is compared as well as the names, so a new field has to be added here and to the
    // dump below in its written position.
    EXPECT_EQ(keys, expected);
    // Most unset fields are null, but catchupDays, progress and isAdult have real defaults, and
    // lists and headers are written empty. Progress appears as 0.0, so it stays a floating point
    // number in the file.
    EXPECT_EQ(j.dump(),
              R"({"id":"a","title":"b","playUrl":"","kind":"series","origin":"customCatalog","subtitle":null,)"
              R"("thumbnailUrl":null,"posterUrl":null,"backdropUrl":null,"group":null,"durationMs":null,)"
              R"("channelId":null,"channelName":null,"streamId":null,"epgChannelId":null,"catchupDays":0,)"
              R"("progress":0.0,"lastWatchedAt":null,"sourceId":null,"simklId":null,"traktId":null,)"
              R"("detailsId":null,"tmdbId":null,"anilistId":null,"imdbId":null,"tvdbId":null,"plot":null,)"
              R"("genres":[],"rating":null,"popularity":null,"year":null,"seasonNumber":null,)"
              R"("episodeNumber":null,"seriesId":null,"serverItemId":null,"torrentFile":null,)"
              R"("audioLanguages":[],"subtitleLanguages":[],"subtitles":[],"audioTracks":[],"httpHeaders":{},)"
              R"("segments":[],"trailerUrl":null,"contentRating":null,"isAdult":false,"studio":null,)"
              R"("originalTitle":null,"releaseDate":null,"tags":[],"resolution":null,"videoCodec":null,)"
              R"("audioCodec":null,"hdr":null,"updatedAt":null,"vastUrl":null})");
}

TEST(MediaItem, StoredFormRoundTripsForEveryKindAndOrigin) {
    for (MediaKind kind : kMediaKindNames.values()) {
        for (MediaOrigin origin : kMediaOriginNames.values()) {
            SCOPED_TRACE(kMediaKindNames.qualifiedName(kind).toStdString() + " " +
                         kMediaOriginNames.qualifiedName(origin).toStdString());
            // Dumped text is compared because it also shows differences in key order and number
            // format, such as 0 against 0.0, which a comparison by value can miss.
            const std::string full = fullItem(kind, origin).toJson().dump();
            EXPECT_EQ(MediaItem::fromJson(Json::parse(full)).toJson().dump(), full);
            // The bare item covers the opposite case: defaults and nulls must survive as they are
            // for each kind and origin.
            const std::string bare =
                MediaItem(QStringLiteral("i"), QStringLiteral("t"), QString(), kind, origin).toJson().dump();
            EXPECT_EQ(MediaItem::fromJson(Json::parse(bare)).toJson().dump(), bare);
            // The sync form reads back and writes the same sync form.
            const std::string sync = fullItem(kind, origin).toSyncJson().dump();
            EXPECT_EQ(MediaItem::fromJson(Json::parse(sync)).toSyncJson().dump(), sync);
        }
    }
}

TEST(MediaItem, XtreamCredentialsAreNeverStored) {
    // The path holds user name and password between live and the stream number. Both written forms
    // cut out those two segments and leave "/live/5.ts".
    MediaItem m(QStringLiteral("x"), QStringLiteral("Ch"), QStringLiteral("http://p:8080/live/alice/secret/5.ts"),
                MediaKind::live, MediaOrigin::iptvXtream);
    const Json stored = m.toJson();
    EXPECT_EQ(stored["playUrl"], "http://p:8080/live/5.ts");
    EXPECT_EQ(m.toSyncJson()["playUrl"], "http://p:8080/live/5.ts");
    // An old stored address that still holds them loses them on read.
    Json old = stored;
    // Writing has already removed the credentials, so they are put back by hand to imitate older
    // data.
    old["playUrl"] = "http://p:8080/live/alice/secret/5.ts";
    EXPECT_EQ(MediaItem::fromJson(old).playUrl, QStringLiteral("http://p:8080/live/5.ts"));
    // Other origins keep the address as it is.
    old["origin"] = "iptvM3u";
    EXPECT_EQ(MediaItem::fromJson(old).playUrl, QStringLiteral("http://p:8080/live/alice/secret/5.ts"));
    // The rule hangs on the origin and not on the look of the address. Changing an item's origin
    // therefore changes whether these segments are cut.
    EXPECT_EQ(MediaItem::fromJson(old).toJson()["playUrl"], "http://p:8080/live/alice/secret/5.ts");
}

TEST(MediaItem, OriginAndKindRules) {
    EXPECT_EQ(MediaItem::fromJson(Json::parse(R"({"id":"a","title":"b","playUrl":"","kind":"live"})")).origin,
              MediaOrigin::url);
    // An unknown origin falls back to url, and so does a known one in the wrong letter case. An
    // unknown kind has no such fallback and throws in the next test.
    EXPECT_EQ(readItem(R"({"origin":"somethingNew"})").origin, MediaOrigin::url);
    EXPECT_EQ(readItem(R"({"origin":"IPTVXTREAM"})").origin, MediaOrigin::url);
    EXPECT_EQ(readItem(R"({"origin":null})").origin, MediaOrigin::url);
    EXPECT_EQ(readItem(R"({"origin":"plex"})").origin, MediaOrigin::plex);
    EXPECT_EQ(readItem(R"({"kind":"catchup"})").kind, MediaKind::catchup);
}

TEST(MediaItem, FailsOnMissingRequiredFieldsAndWrongKinds) {
    // Text in a number field is refused even when it is numeric, as with "12" for tmdbId. An
    // origin of 3 throws although an unknown origin text is accepted. The last row shows that an
    // unknown segment type does not excuse a bad time in the same segment.
    const char *failing[] = {
        R"({"kind":"Vod"})",           R"({"kind":"film"})",          R"({"kind":null})",
        R"({"kind":3})",               R"({"id":5})",                 R"({"title":null})",
        R"({"playUrl":false})",        R"({"origin":3})",             R"({"subtitle":1})",
        R"({"tmdbId":"12"})",          R"({"year":"2020"})",          R"({"rating":"7"})",
        R"({"progress":"0.5"})",       R"({"durationMs":"100"})",     R"({"catchupDays":true})",
        R"({"lastWatchedAt":12})",     R"({"genres":"Drama"})",       R"({"torrentFile":3})",
        R"({"fileHint":[]})",          R"({"segments":[{"type":"intro","startMs":"5"}]})",
        R"({"segments":[{"type":"bogus","endMs":"x"}]})",
    };
    for (const char *extra : failing) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(readItem(extra), DecodeError);
        // Here tryFromJson turns the decode error into no value. IptvSource differs: its
        // tryFromJson lets such errors through.
        EXPECT_FALSE(MediaItem::tryFromJson(base(extra)).has_value());
    }
    // Origin is not in this list because a missing one reads as url.
    for (const char *missing : {"id", "title", "playUrl", "kind"}) {
        SCOPED_TRACE(missing);
        Json j = base();
        j.erase(missing);
        EXPECT_THROW(MediaItem::fromJson(j), DecodeError);
    }
    // A root that is not an object is a decode error too, not an empty item.
    EXPECT_THROW(MediaItem::fromJson(Json::parse("[]")), DecodeError);
}

TEST(MediaItem, LenientFields) {
    // Truncation of numbers.
    EXPECT_EQ(readItem(R"({"durationMs":90000.7})").duration, 90000ms);
    EXPECT_EQ(readItem(R"({"durationMs":null})").duration, std::nullopt);
    // Cutting goes toward zero: 3.9 gives 3, and the negative year below gives -2019 and not
    // -2020.
    EXPECT_EQ(readItem(R"({"catchupDays":3.9,"tmdbId":12.5,"year":-2019.9})").catchupDays, 3);
    EXPECT_EQ(readItem(R"({"tmdbId":12.5})").tmdbId, 12);
    EXPECT_EQ(readItem(R"({"year":-2019.9})").year, -2019);
    EXPECT_EQ(readItem(R"({"progress":1})").progress, 1.0);
    // For a field with a default, null means the default; duration above has none and stays
    // without a value.
    EXPECT_EQ(readItem(R"({"progress":null,"catchupDays":null})").catchupDays, 0);
    // Texts are not trimmed.
    EXPECT_EQ(readItem(R"({"plot":"  spaced  "})").plot, QStringLiteral("  spaced  "));
    // Dates.
    EXPECT_FALSE(readItem(R"({"lastWatchedAt":"yesterday"})").lastWatchedAt.has_value());
    // The written date gains milliseconds and keeps its Z.
    EXPECT_EQ(readItem(R"({"lastWatchedAt":"2024-01-01T00:00:00Z"})").lastWatchedAt->toIso(),
              QStringLiteral("2024-01-01T00:00:00.000Z"));
    // updatedAt takes a number as no date, while lastWatchedAt throws on the same 12.
    EXPECT_FALSE(readItem(R"({"updatedAt":12})").updatedAt.has_value());
    // A date without a zone is read as local time.
    EXPECT_TRUE(readItem(R"({"updatedAt":"2024-01-01"})").updatedAt->isLocal());
    // Genres keep every element's text form.
    EXPECT_EQ(readItem(R"({"genres":[7,"Drama",null," x "]})").genres, (QStringList{"7", "Drama", "null", " x "}));
    EXPECT_TRUE(readItem(R"({"genres":null})").genres.isEmpty());
    // String lists.
    EXPECT_EQ(readItem(R"({"audioLanguages":" en , fr|de/ /es "})").audioLanguages, (QStringList{"en", "fr", "de", "es"}));
    // Unlike genres, these lists trim their entries and drop empty ones. Null still becomes text
    // first and so stays in as "null".
    EXPECT_EQ(readItem(R"({"tags":[" a ","",null,3]})").tags, (QStringList{"a", "null", "3"}));
    // A value that is neither text nor a list gives an empty list and no error.
    EXPECT_TRUE(readItem(R"({"subtitleLanguages":5})").subtitleLanguages.isEmpty());
    // Unknown keys are ignored.
    EXPECT_EQ(readItem(R"({"somethingElse":{"x":1}})").id, QStringLiteral("m1"));
}

TEST(MediaItem, AliasesTable) {
    struct Case {
        const char *json;
        std::optional<QString> torrentFile;
    };
    // A torrentFile that is present wins even when blank, giving empty text rather than the hint.
    // Null counts as absent and lets fileHint through, trimmed.
    const Case torrent[] = {
        {R"({"torrentFile":"  a.mkv ","fileHint":"b.mkv"})", QStringLiteral("a.mkv")},
        {R"({"torrentFile":"   ","fileHint":"b.mkv"})", QString()},
        {R"({"torrentFile":null,"fileHint":" b.mkv "})", QStringLiteral("b.mkv")},
        {R"({"fileHint":" b.mkv "})", QStringLiteral("b.mkv")},
        {R"({"fileHint":null})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto &c : torrent) {
        SCOPED_TRACE(c.json);
        // Comparing optionals keeps no value apart from empty text, which is the difference
        // between the second row and the last two.
        EXPECT_EQ(readItem(c.json).torrentFile, c.torrentFile);
    }

    // Names and values are trimmed, and a pair with either side blank is dropped. An empty
    // httpHeaders object still hides headers, whereas null does not. The number 9 is accepted as
    // text.
    const std::pair<const char *, StringMap> headers[] = {
        {R"({"httpHeaders":{"A":"1"," ":"x","B":" ","C ":" 3 "},"headers":{"Z":"9"}})", {{"A", "1"}, {"C", "3"}}},
        {R"({"headers":{"Z":"9"}})", {{"Z", "9"}}},
        {R"({"httpHeaders":null,"headers":{"Z":9}})", {{"Z", "9"}}},
        {R"({"httpHeaders":{},"headers":{"Z":"9"}})", {}},
        {R"({"httpHeaders":"A: 1"})", {}},
    };
    for (const auto &[json, expected] : headers) {
        SCOPED_TRACE(json);
        EXPECT_EQ(readItem(json).httpHeaders, expected);
    }

    const std::pair<const char *, std::optional<QString>> vast[] = {
        // Null is no tag of its own (what the stored form writes for none);
        // an empty text is no ads.
        {R"({"vastUrl":null})", std::nullopt},
        {R"({"vastUrl":""})", QString()},
        {R"({"vastUrl":"   "})", QString()},
        {R"({"vastUrl":" http://ads/x "})", QStringLiteral("http://ads/x")},
        {R"({"vastUrl":"","vast":"http://ads/y"})", QString()},
        {R"({"vastUrl":null,"vast":" http://ads/y "})", QStringLiteral("http://ads/y")},
        {R"({"vast":" http://ads/y "})", QStringLiteral("http://ads/y")},
        {R"({"vast":""})", QString()},
        {R"({"vast":null})", std::nullopt},
        {R"({"vastUrl":5})", QStringLiteral("5")},
        {"{}", std::nullopt},
    };
    for (const auto &[json, expected] : vast) {
        SCOPED_TRACE(json);
        // The optional has to be compared as a whole: no value follows the source, and empty text
        // switches ads off.
        EXPECT_EQ(readItem(json).vastUrl, expected);
    }
}

TEST(MediaItem, AdultForms) {
    // True, the number 1 in either number kind and the text "1" count as adult; the text "true"
    // and the number 2 do not. The three spellings are combined, so a false isAdult does not
    // cancel a true adult.
    const std::pair<const char *, bool> cases[] = {
        {R"({"isAdult":true})", true},    {R"({"isAdult":1})", true},        {R"({"isAdult":"1"})", true},
        {R"({"isAdult":1.0})", true},     {R"({"adult":1})", true},          {R"({"adult":"1"})", true},
        {R"({"is_adult":true})", true},   {R"({"is_adult":"1"})", true},     {R"({"isAdult":"true"})", false},
        {R"({"isAdult":false,"adult":true})", true}, {R"({"isAdult":0})", false}, {R"({"isAdult":2})", false},
        {R"({"adult":"yes"})", false},    {R"({"isAdult":null})", false},    {"{}", false},
    };
    for (const auto &[json, adult] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(readItem(json).isAdult, adult);
    }
}

TEST(MediaItem, TracksAndSegmentsEmbeddedInItems) {
    // The lists mix usable and unusable entries to show which faults drop an entry and which
    // merely blank one of its fields.
    const MediaItem m = readItem(R"({
        "subtitles":["  http://h/a.srt ", "   ", 5, {"uri":"http://h/b.vtt","lang":"fr"}, {"url":""},
                     {"url":"http://h/c.vtt","language":7}],
        "audioTracks":{"url":"x"},
        "segments":[{"type":"recap","startMs":1000.9,"endMs":2000,"source":"srv","confidence":0.9},
                    {"type":"sponsor","startMs":5,"source":3}, {"startMs":7}, "skip", {"type":"intro","confidence":"x"}]
    })");
    // Two of six remain. Blank text, the number and the empty address are dropped, and a language
    // of the wrong kind costs the whole entry, not just its language.
    ASSERT_EQ(m.subtitles.size(), 2);
    EXPECT_EQ(m.subtitles[0].url, QStringLiteral("http://h/a.srt"));
    EXPECT_FALSE(m.subtitles[0].language.has_value());
    EXPECT_FALSE(m.subtitles[0].isDefault || m.subtitles[0].forced || m.subtitles[0].hearingImpaired);
    EXPECT_EQ(m.subtitles[1].url, QStringLiteral("http://h/b.vtt"));
    EXPECT_EQ(m.subtitles[1].language, QStringLiteral("fr"));
    EXPECT_TRUE(m.hasExternalSubtitles());
    // A single object is not taken as a list of one.
    EXPECT_TRUE(m.audioTracks.isEmpty());
    EXPECT_FALSE(m.hasExternalAudio());

    // Only the text "skip" is dropped from the five segments, as it is not an object.
    ASSERT_EQ(m.segments.size(), 4);
    EXPECT_EQ(m.segments[0].type, MediaSegmentType::recap);
    EXPECT_EQ(m.segments[0].start, 1000ms);
    EXPECT_EQ(m.segments[0].source, QStringLiteral("srv"));
    // Fallback readings: unknown type gives intro, source in text form, no confidence.
    EXPECT_EQ(m.segments[1].type, MediaSegmentType::intro);
    EXPECT_EQ(m.segments[1].source, QStringLiteral("3"));
    EXPECT_EQ(m.segments[1].end, std::nullopt);
    EXPECT_EQ(m.segments[2].type, MediaSegmentType::intro);
    EXPECT_EQ(m.segments[2].start, 7ms);
    // A segment that names no source is credited to "catalog".
    EXPECT_EQ(m.segments[2].source, QStringLiteral("catalog"));
    // A confidence of the wrong kind is ignored, while a bad start time would make the whole item
    // fail.
    EXPECT_FALSE(m.segments[3].confidence.has_value());
    EXPECT_TRUE(m.hasCatalogSegments());
}

TEST(MediaItem, SyncFormKeepsOnlySetFields) {
    MediaItem m(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("u"), MediaKind::vod, MediaOrigin::url);
    // Progress is written even at 0.0; the other unset fields and empty lists are left out.
    EXPECT_EQ(m.toSyncJson().dump(),
              R"({"id":"a","title":"b","playUrl":"u","kind":"vod","origin":"url","progress":0.0})");
    // A blank poster gives way to the thumbnail, whose trimmed address is written under posterUrl.
    m.posterUrl = QStringLiteral("   ");
    m.thumbnailUrl = QStringLiteral(" http://h/t.jpg ");
    m.subtitle = QString();
    // Optional numbers count as set once they hold a value, so zero is written for the duration
    // and tmdbId. catchupDays and isAdult are not optional, so their defaults 0 and false are left
    // out, as is empty text.
    m.duration = 0ms;
    m.catchupDays = 0;
    m.isAdult = false;
    m.tmdbId = 0;
    m.imdbId = QString();
    EXPECT_EQ(m.toSyncJson().dump(), R"({"id":"a","title":"b","playUrl":"u","kind":"vod","origin":"url",)"
                                     R"("progress":0.0,"posterUrl":"http://h/t.jpg","durationMs":0,"tmdbId":0})");

    const Json full = fullItem(MediaKind::vod, MediaOrigin::plex).toSyncJson();
    std::vector<std::string> keys;
    for (auto it = full.begin(); it != full.end(); ++it)
        keys.push_back(it.key());
    // Playback details such as headers, tracks, segments and the ad address are missing from this
    // list even though the full item has them. The order also differs from the stored form:
    // progress comes straight after origin.
    const std::vector<std::string> expected = {
        "id", "title", "playUrl", "kind", "origin", "progress", "subtitle", "posterUrl", "durationMs", "channelId",
        "channelName", "streamId", "catchupDays", "lastWatchedAt", "sourceId", "simklId", "traktId", "detailsId",
        "tmdbId", "anilistId", "imdbId", "tvdbId", "year", "seasonNumber", "episodeNumber", "seriesId",
        "serverItemId", "torrentFile", "isAdult"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(full["posterUrl"], "http://h/p.jpg");

    // Read back: the art is in the poster, ads follow the source.
    const MediaItem back = MediaItem::fromJson(full);
    // The full item had its own thumbnail, but the poster took the single art slot, so the
    // thumbnail is lost in a sync.
    EXPECT_FALSE(back.thumbnailUrl.has_value());
    // The item went in with empty text, meaning no ads, and comes back without a value, because
    // the sync form has no key for it.
    EXPECT_FALSE(back.vastUrl.has_value());
    EXPECT_TRUE(back.isAdult);
    EXPECT_TRUE(back.httpHeaders.isEmpty());
}

TEST(MediaItem, ArtChoice) {
    struct Case {
        MediaKind kind;
        const char *poster;
        const char *thumb;
        const char *backdrop;
        const char *art;       // artUrl; nullptr: none
        const char *portrait;  // artUrlFor(true)
        const char *landscape; // artUrlFor(false)
    };
    // For vod and series, artUrl takes the poster, then the thumbnail, and leaves the backdrop
    // out. If no usable picture is found it hands back the poster as it is, even blank. artUrlFor
    // does use the backdrop, first for landscape and last for portrait, and gives no value for
    // blanks. Live items prefer the thumbnail in both shapes and do not fall back to the backdrop.
    const Case cases[] = {
        {MediaKind::vod, "P", "T", "B", "P", "P", "B"},
        {MediaKind::vod, nullptr, nullptr, "B", nullptr, "B", "B"},
        {MediaKind::vod, "  ", "T", nullptr, "T", "T", "T"},
        {MediaKind::vod, "  ", nullptr, nullptr, "  ", nullptr, nullptr},
        {MediaKind::vod, nullptr, " ", " ", nullptr, nullptr, nullptr},
        {MediaKind::series, "P", nullptr, "B", "P", "P", "B"},
        {MediaKind::live, "P", "L", "B", "L", "L", "L"},
        {MediaKind::live, "P", " ", "B", "P", "P", "P"},
        {MediaKind::live, nullptr, nullptr, "B", nullptr, nullptr, nullptr},
    };
    // A null pointer becomes no value, so a row can tell an unset field from a blank one.
    auto opt = [](const char *s) { return s ? std::optional<QString>(QString::fromLatin1(s)) : std::nullopt; };
    for (const auto &c : cases) {
        MediaItem m(QStringLiteral("i"), QStringLiteral("t"), QString(), c.kind, MediaOrigin::url);
        m.posterUrl = opt(c.poster);
        m.thumbnailUrl = opt(c.thumb);
        m.backdropUrl = opt(c.backdrop);
        SCOPED_TRACE(::testing::Message() << int(c.kind) << " " << (c.poster ? c.poster : "-") << "/"
                                          << (c.thumb ? c.thumb : "-") << "/" << (c.backdrop ? c.backdrop : "-"));
        EXPECT_EQ(m.artUrl(), opt(c.art));
        EXPECT_EQ(m.artUrlFor(true), opt(c.portrait));
        EXPECT_EQ(m.artUrlFor(false), opt(c.landscape));
    }
}

TEST(MediaItem, DerivedGetters) {
    struct Case {
        const char *json;
        bool episode;
    };
    // One set number is enough, even 0, and so is a series id that is not blank. An item of kind
    // series stays the series itself, whatever numbers it has.
    const Case cases[] = {
        {R"({"seasonNumber":1})", true},
        {R"({"episodeNumber":0})", true},
        {R"({"seriesId":"s"})", true},
        {R"({"seriesId":"   "})", false},
        {R"({"kind":"series","seasonNumber":1})", false},
        {"{}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(readItem(c.json).isEpisode(), c.episode);
    }
    EXPECT_TRUE(readItem(R"({"tags":["x"," Audio-Only "]})").isAudioOnly());
    // Tags given as one text are split at the bar before the check.
    EXPECT_TRUE(readItem(R"({"tags":"music|audio-only"})").isAudioOnly());
    EXPECT_FALSE(readItem(R"({"tags":["audio"]})").isAudioOnly());
    EXPECT_FALSE(readItem("{}").hasCatalogSegments());
}

TEST(MediaItem, CopyWithReplacesOnlyGivenFields) {
    const MediaItem original = fullItem(MediaKind::vod, MediaOrigin::jellyfin);
    const MediaItem renamed = original.copyWith({.title = QStringLiteral("New")});
    EXPECT_EQ(renamed.title, QStringLiteral("New"));
    // Comparing the whole stored form with one changed key shows that no other field moved.
    Json expected = original.toJson();
    expected["title"] = "New";
    EXPECT_EQ(renamed.toJson(), expected);
    // Lists are shared with the original, not duplicated.
    EXPECT_TRUE(renamed.genres.constData() == original.genres.constData());
    // No value given keeps the value; copyWith cannot clear.
    EXPECT_EQ(original.copyWith({}).toJson(), original.toJson());

    // An empty list counts as given, so tags can be emptied here even though a field left out
    // keeps its value. The initialisers must stay in the declaration order of the fields.
    const MediaItem changed = original.copyWith({.duration = 1ms,
                                                 .genres = QStringList{"x"},
                                                 .origin = MediaOrigin::emby,
                                                 .progress = 0.75,
                                                 .tags = QStringList{}});
    EXPECT_EQ(changed.duration, 1ms);
    EXPECT_EQ(changed.genres, QStringList{"x"});
    EXPECT_EQ(changed.origin, MediaOrigin::emby);
    EXPECT_EQ(changed.progress, 0.75);
    EXPECT_TRUE(changed.tags.isEmpty());
    EXPECT_EQ(changed.id, original.id);
    EXPECT_EQ(changed.catchupDays, original.catchupDays);
    EXPECT_EQ(changed.vastUrl, original.vastUrl);
}

TEST(MediaItem, RouteExtra) {
    // An empty variant, a plain number and JSON text hold no item, and the answer is no value
    // rather than an error.
    EXPECT_FALSE(mediaItemFromRouteExtra(QVariant()).has_value());
    EXPECT_FALSE(mediaItemFromRouteExtra(QVariant(5)).has_value());
    EXPECT_FALSE(mediaItemFromRouteExtra(Json("text")).has_value());

    const MediaItem item = fullItem(MediaKind::live, MediaOrigin::iptvM3u);
    // The argument may hold the item itself or its stored JSON, and both must give an equal item.
    auto same = mediaItemFromRouteExtra(QVariant::fromValue(item));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->toJson(), item.toJson());
    auto stored = mediaItemFromRouteExtra(item.toJson());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->toJson(), item.toJson());

    // This path is looser than fromJson: id and title are trimmed, and the required kind and
    // playUrl may be missing. They become vod and empty text.
    auto trimmed = mediaItemFromRouteExtra(Json::parse(R"({"id":"  7 ","title":" T "})"));
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->id, QStringLiteral("7"));
    EXPECT_EQ(trimmed->title, QStringLiteral("T"));
    EXPECT_EQ(trimmed->kind, MediaKind::vod);
    EXPECT_EQ(trimmed->playUrl, QString());
    EXPECT_EQ(trimmed->origin, MediaOrigin::url);

    // Plain values become text first, so an id of 12 and a kind of " live " work. A missing
    // identity, an unknown kind in text or a field of the wrong kind gives no value instead of
    // throwing. A numeric kind is still accepted, and an empty key does no harm.
    const std::pair<const char *, bool> cases[] = {
        {R"({"id":12,"title":"T","kind":" live ","playUrl":5})", true},
        {R"({"id":"a","title":"   "})", false},
        {R"({"id":null,"title":"T"})", false},
        {R"({"id":"a","title":"T","kind":"film"})", false},
        {R"({"id":"a","title":"T","kind":7})", true},
        {R"({"id":"a","title":"T","tmdbId":"x"})", false},
        {R"({"id":"a","title":"T","":"dropped"})", true},
    };
    for (const auto &[json, ok] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(mediaItemFromRouteExtra(Json::parse(json)).has_value(), ok);
    }
    // The first row is read again for its contents, so it must stay the first one in the table.
    auto numeric = mediaItemFromRouteExtra(Json::parse(cases[0].first));
    EXPECT_EQ(numeric->id, QStringLiteral("12"));
    EXPECT_EQ(numeric->kind, MediaKind::live);
    EXPECT_EQ(numeric->playUrl, QStringLiteral("5"));

    // A Qt map is read like JSON, with 1500 taken as milliseconds. A QJsonObject in the variant
    // works as well.
    QVariantMap map{{"id", "v"}, {"title", "Map"}, {"durationMs", 1500}};
    auto fromMap = mediaItemFromRouteExtra(QVariant(map));
    ASSERT_TRUE(fromMap.has_value());
    EXPECT_EQ(fromMap->duration, 1500ms);
    EXPECT_TRUE(mediaItemFromRouteExtra(QVariant(QJsonObject{{"id", "j"}, {"title", "J"}})).has_value());
}

TEST(MediaEnums, DeclarationOrderAndNames) {
    EXPECT_EQ(kMediaKindNames.name(MediaKind::catchup), QLatin1String("catchup"));
    // These positions follow the declaration order, so inserting a value in the middle of an enum
    // breaks them.
    EXPECT_EQ(int(MediaKind::live), 2);
    EXPECT_EQ(int(MediaOrigin::iptvM3u), 2);
    EXPECT_EQ(int(MediaOrigin::customCatalog), 5);
    EXPECT_EQ(int(MediaOrigin::jellyfin), 7);
    EXPECT_EQ(int(MediaOrigin::plex), 9);
    EXPECT_EQ(kMediaOriginNames.qualifiedName(MediaOrigin::iptvXtream), QStringLiteral("MediaOrigin.iptvXtream"));
    // Each name must lead back to its own value, which would fail if two origins shared a name.
    for (MediaOrigin o : kMediaOriginNames.values())
        EXPECT_EQ(kMediaOriginNames.fromName(QStringView(QString(kMediaOriginNames.name(o)))), o);
    // Lookup by name is case sensitive, which is why "Vod" is refused as a kind when an item is
    // read.
    EXPECT_FALSE(kMediaKindNames.fromName(u"Live").has_value());
}
