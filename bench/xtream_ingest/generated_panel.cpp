/*
 * Builds the JSON bodies of a generated panel by plain string concatenation, without a JSON
 * library. GeneratedPanel::make fills each body once, and answer then picks one by action name.
 * Apart from the renaming in title, the fields of an entry depend on its id alone, so an id
 * present in two generations yields the same bytes in both. That keeps the difference between
 * generations down to dropped, added and renamed entries.
 */
#include "generated_panel.h"

namespace kivo::bench {

namespace {

// These counts size the category lists and are also the modulus in the dumps, so 1 + id % count
// stays within 1..count and names a listed category: with 60, id 59 gives 60 and id 60 gives 1.
constexpr int kLiveCategories = 60;
constexpr int kVodCategories = 120;
constexpr int kSeriesCategories = 80;

// The prefix goes into the JSON unescaped, so it must hold no quote or backslash. An adultEvery of
// 0 marks no category.
QByteArray categories(int count, const char *prefix, int adultEvery) {
    QByteArray out = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            out += ',';
        // The test for a positive value comes first because it guards the modulo against zero.
        // With 120 categories and adultEvery 40, numbers 40, 80 and 120 get the XXX name.
        const bool adult = adultEvery > 0 && i % adultEvery == 0;
        out += R"({"category_id":")" + QByteArray::number(i) + R"(","category_name":")" + prefix +
               (adult ? " XXX " : " ") + QByteArray::number(i) + R"(","parent_id":0})";
    }
    return out + ']';
}

// The ids of a generation: the first tenth of the previous one dropped and as
// many new ids appended.
int firstId(int count, int generation) { return 1 + generation * (count / 10); }

// Generation 0 never renames; later ones add the same suffix, so generations 1 and 2 give a shared
// id the same title.
QByteArray title(const char *kind, int id, int generation) {
    QByteArray name = kind + QByteArray(" ") + QByteArray::number(id);
    if (generation > 0 && id % 20 == 0)
        name += " (Remastered)";
    return name;
}

QByteArray liveDump(int count, int generation) {
    QByteArray out;
    // A rough size per entry, reserved up front to avoid repeated regrowth; the cast makes the
    // product qsizetype rather than int.
    out.reserve(qsizetype(count) * 330);
    out += '[';
    const int from = firstId(count, generation);
    for (int id = from; id < from + count; ++id) {
        if (id > from)
            out += ',';
        const QByteArray n = QByteArray::number(id);
        // Every fourth channel has an HD and an SD variant of one family.
        const QByteArray quality = id % 4 == 0 ? " HD" : (id % 4 == 1 ? " SD" : "");
        // Rounding the id down to a multiple of four gives four neighbours one name and one EPG
        // id: 40 to 43 are all "Channel 40" with ch10.tv, with HD on 40, SD on 41 and no suffix on
        // 42 and 43. A rename therefore reaches all four together. The archive flag and its
        // duration test the same id % 7, so they must change together.
        out += R"({"num":)" + n + R"(,"name":")" + title("Channel", id / 4 * 4, generation) + quality +
               R"(","stream_type":"live","stream_id":)" + n +
               R"(,"stream_icon":"http://img.panel.test/logo/)" + n + R"(.png","epg_channel_id":"ch)" +
               QByteArray::number(id / 4) + R"(.tv","added":"1700000000","category_id":")" +
               QByteArray::number(1 + id % kLiveCategories) + R"(","custom_sid":"","tv_archive":)" +
               QByteArray::number(id % 7 == 0 ? 1 : 0) + R"(,"direct_source":"","tv_archive_duration":)" +
               QByteArray::number(id % 7 == 0 ? 3 : 0) + '}';
    }
    return out + ']';
}

QByteArray filmDump(int count, int generation) {
    QByteArray out;
    out.reserve(qsizetype(count) * 300);
    out += '[';
    const int from = firstId(count, generation);
    for (int id = from; id < from + count; ++id) {
        if (id > from)
            out += ',';
        const QByteArray n = QByteArray::number(id);
        out += R"({"num":)" + n + R"(,"name":")" + title("Film", id, generation) +
               R"(","stream_type":"movie","stream_id":)" + n +
               R"(,"stream_icon":"http://img.panel.test/poster/)" + n + R"(.jpg","rating":")" +
               QByteArray::number(1 + id % 9) + R"(.5","rating_5based":)" + QByteArray::number(id % 5) +
               R"(,"added":")" + QByteArray::number(1600000000 + id) + R"(","category_id":")" +
               QByteArray::number(1 + id % kVodCategories) +
               R"(","container_extension":"mp4","custom_sid":"","direct_source":""})";
    }
    return out + ']';
}

QByteArray seriesDump(int count, int generation) {
    QByteArray out;
    out.reserve(qsizetype(count) * 420);
    out += '[';
    const int from = firstId(count, generation);
    for (int id = from; id < from + count; ++id) {
        if (id > from)
            out += ',';
        const QByteArray n = QByteArray::number(id);
        // Text values open their quote in one literal and close it in the next, while num,
        // series_id and rating_5based stay bare numbers.
        out += R"({"num":)" + n + R"(,"name":")" + title("Show", id, generation) + R"(","series_id":)" + n +
               R"(,"cover":"http://img.panel.test/series/)" + n +
               R"(.jpg","plot":"A generated series about the number )" + n +
               R"(.","cast":"Actor One, Actor Two","director":"Director )" + QByteArray::number(id % 300) +
               R"(","genre":"Drama / Crime","releaseDate":")" + QByteArray::number(1990 + id % 35) +
               R"(-01-01","last_modified":")" + QByteArray::number(1650000000 + id) + R"(","rating":")" +
               QByteArray::number(id % 10) + R"(","rating_5based":)" + QByteArray::number(id % 5) +
               R"(,"backdrop_path":[],"youtube_trailer":"","episode_run_time":"45","category_id":")" +
               QByteArray::number(1 + id % kSeriesCategories) + R"("})";
    }
    return out + ']';
}

} // namespace

QByteArray GeneratedPanel::answer(const QString &action) const {
    if (action.isEmpty())
        return login;
    if (action == QLatin1String("get_live_categories"))
        return liveCategories;
    if (action == QLatin1String("get_vod_categories"))
        return vodCategories;
    if (action == QLatin1String("get_series_categories"))
        return seriesCategories;
    if (action == QLatin1String("get_live_streams"))
        return liveStreams;
    if (action == QLatin1String("get_vod_streams"))
        return vodStreams;
    if (action == QLatin1String("get_series"))
        return series;
    // A null array, which the loopback server turns into a 404. A dump of zero entries is "[]" and
    // so stays distinct from an unknown action.
    return {};
}

GeneratedPanel GeneratedPanel::make(int films, int shows, int channels, int generation) {
    GeneratedPanel panel;
    // The credentials repeat those the benchmark's loopback panel checks in each request.
    panel.login = R"({"user_info":{"username":"bench","password":"bench-pass","auth":1,"status":"Active",)"
                  R"("exp_date":"4102444800","max_connections":"1","allowed_output_formats":["m3u8","ts"]},)"
                  R"("server_info":{"url":"127.0.0.1","timezone":"UTC","server_protocol":"http"}})";
    // Category lists take no generation, so they are identical across syncs and only the dumps
    // change.
    panel.liveCategories = categories(kLiveCategories, "Live", 0);
    panel.vodCategories = categories(kVodCategories, "Films", 40);
    panel.seriesCategories = categories(kSeriesCategories, "Series", 0);
    panel.liveStreams = liveDump(channels, generation);
    panel.vodStreams = filmDump(films, generation);
    panel.series = seriesDump(shows, generation);
    return panel;
}

} // namespace kivo::bench
