/*
 * Maps one decoded entry of an Xtream catalogue to a media item for a live channel, a film or a
 * series. Each mapper first reads the id and gives up without one, then resolves the group, which
 * also yields the category id the adult check needs, and lets `baseItem` fill the common fields
 * before adding its own. Fields are looked up through `member`, so missing keys and JSON nulls
 * look alike. Live items can further be packed into a row. No mutable state is kept between calls.
 */
#include "services/iptv/xtream_catalog_rows.h"

#include "core/json_read.h"
#include "models/iptv_source.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/xtream_urls.h"
#include "services/metadata/external_ids.h"
#include "services/parental/adult_flag.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Returns a reference either into `entry` or to one shared null, so the result may be held only as
// long as `entry` lives. An entry that is not an object also answers null instead of throwing.
const Json &member(const Json &entry, const char *key) {
    static const Json null;
    if (!entry.is_object())
        return null;
    const auto it = entry.find(key);
    return it == entry.end() ? null : *it;
}

// A value read as text only: strings, nothing else.
std::optional<QString> stringOnly(const Json &entry, const char *key) {
    const Json &value = member(entry, key);
    if (!value.is_string())
        return std::nullopt;
    return json::toQString(value.get_ref<const std::string &>());
}

QString serverBase(const IptvSource &source) {
    QString base = source.serverUrl.value_or(QString());
    // Strips every trailing slash, so "host//" becomes "host"; a source without an address gives
    // an empty base.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// The name map wins over the entry's own `category_name`, and the fallback serves only when that
// is missing or null. `categoryId` is always written, empty when the entry has none.
QString groupOf(const Json &entry, const XtreamCategoryNames &names, const QString &fallback,
                QString *categoryId) {
    *categoryId = XtreamRows::text(entry, "category_id").value_or(QString());
    const auto found = names.constFind(*categoryId);
    if (found != names.constEnd())
        return *found;
    return XtreamRows::text(entry, "category_name").value_or(fallback);
}

bool isAdultEntry(const Json &entry, const QString &categoryId, const XtreamAdultCategories &adult) {
    return truthyAdultFlag(member(entry, "is_adult")) || adult.contains(categoryId);
}

// The whole text must be an integer that fits 64 bits; "7 days" or an overflowing number gives no
// value rather than 0.
std::optional<qint64> integerText(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

MediaItem baseItem(const QString &id, const QString &title, const QString &playUrl, MediaKind kind,
                   const IptvSource &source, const QString &group, const QString &streamId, bool isAdult) {
    MediaItem item(id, title, playUrl, kind, MediaOrigin::iptvXtream);
    item.group = group;
    item.streamId = streamId;
    item.sourceId = source.id;
    item.isAdult = isAdult;
    return item;
}

} // namespace

// Only a missing or null value gives nothing. An empty string still counts as a value, which is
// why the mappers test their ids for emptiness as well.
std::optional<QString> XtreamRows::text(const Json &entry, const char *key) {
    const Json &value = member(entry, key);
    if (value.is_null())
        return std::nullopt;
    return json::textForm(value);
}

// Numbers and text are judged differently: the number 2 is true, but the text "2" is false,
// because text has to be 1, true or yes after trimming and lowercasing.
bool XtreamRows::truthy(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    const QString text = json::textForm(value).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

std::optional<qint64> XtreamRows::yearFromRow(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    QString text = json::textForm(value).trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::nullopt;
    // Keeps the leading year of a date: "2019-05-01" is cut to "2019" and gives 2019, while
    // "12/05/2019" is cut to "12/0" and gives no year. Shorter text is parsed as it is.
    if (text.size() >= 4)
        text.truncate(4);
    return integerText(text);
}

std::optional<QString> XtreamRows::originalTitleFromRow(const Json &entry) {
    const Json *level = &entry;
    // Nested "info" objects, bounded so a deep document cannot run away.
    for (int depth = 0; depth < 32 && level->is_object(); ++depth) {
        // An outer level wins over a nested one, and within a level the keys count in this order;
        // blank or non-string values are passed over.
        for (const char *key : {"o_name", "original_name", "original_title", "originalTitle"}) {
            const auto value = stringOnly(*level, key);
            if (value && !value->trimmed().isEmpty())
                return value->trimmed();
        }
        level = &member(*level, "info");
    }
    return std::nullopt;
}

std::optional<qint64> XtreamRows::tmdbIdFromRow(const Json &entry, const std::optional<QString> &title) {
    ExternalIds::TmdbHints hints;
    hints.title = title;
    if (auto id = ExternalIds::tmdbFromMap(entry, hints))
        return id;
    const Json *nested = &member(entry, "info");
    // `movie_data` is consulted only when the entry has no `info` key; the entry's own fields were
    // already tried above and take precedence over both.
    if (!entry.is_object() || !entry.contains("info"))
        nested = &member(entry, "movie_data");
    if (nested->is_object())
        return ExternalIds::tmdbFromMap(*nested, hints);
    return std::nullopt;
}

std::optional<MediaItem> XtreamRows::mapLive(const IptvSource &source, const Json &entry,
                                             const XtreamCategoryNames &names,
                                             const XtreamAdultCategories &adult) {
    const QString streamId = text(entry, "stream_id").value_or(QString());
    if (streamId.isEmpty())
        return std::nullopt;
    // Filled by `groupOf`, so that call has to come before `isAdultEntry` reads it.
    QString categoryId;
    const QString group = groupOf(entry, names, QStringLiteral("Live"), &categoryId);
    const QString playUrl = xtreamStoredStreamUrl(
        serverBase(source), text(entry, "container_extension").value_or(QStringLiteral("ts")),
        QStringLiteral("live"), streamId);
    // The item id depends only on the source and stream ids, so a renamed or regrouped channel
    // keeps it: source "s1" and stream "42" give "xtream-live-s1-42".
    MediaItem item =
        baseItem(QStringLiteral("xtream-live-") + source.id + QLatin1Char('-') + streamId,
                 text(entry, "name").value_or(QStringLiteral("Channel")), playUrl, MediaKind::live, source,
                 group, streamId, isAdultEntry(entry, categoryId, adult));
    item.subtitle = group;
    item.thumbnailUrl = stringOnly(entry, "stream_icon");
    item.channelId = streamId;
    const QString epg = text(entry, "epg_channel_id").value_or(QString()).trimmed();
    if (!epg.isEmpty())
        item.epgChannelId = epg;
    // The archive flag only raises the day count: with the flag set, a missing or zero duration
    // becomes 1, while a duration of 7 stays 7 whatever the flag says.
    qint64 catchup = integerText(text(entry, "tv_archive_duration")).value_or(0);
    if (truthy(member(entry, "tv_archive")) && catchup < 1)
        catchup = 1;
    item.catchupDays = catchup;
    return item;
}

std::optional<PackedRow> XtreamRows::packLiveSqlRow(const IptvSource &source, const Json &entry,
                                                    const XtreamCategoryNames &names,
                                                    const XtreamAdultCategories &adult) {
    const auto item = mapLive(source, entry, names, adult);
    if (!item)
        return std::nullopt;
    return packLiveChannelRow(*item);
}

std::optional<MediaItem> XtreamRows::mapVod(const IptvSource &source, const Json &entry,
                                            const XtreamCategoryNames &names,
                                            const XtreamAdultCategories &adult) {
    const QString streamId = text(entry, "stream_id").value_or(QString());
    if (streamId.isEmpty())
        return std::nullopt;
    QString categoryId;
    const QString group = groupOf(entry, names, QStringLiteral("Movies"), &categoryId);
    const QString playUrl = xtreamStoredStreamUrl(
        serverBase(source), text(entry, "container_extension").value_or(QStringLiteral("mp4")),
        QStringLiteral("movie"), streamId);
    const QString title = text(entry, "name").value_or(QStringLiteral("Movie"));
    MediaItem item =
        baseItem(QStringLiteral("xtream-vod-") + source.id + QLatin1Char('-') + streamId, title, playUrl,
                 MediaKind::vod, source, group, streamId, isAdultEntry(entry, categoryId, adult));
    item.subtitle = group;
    // `cover` is read only when `stream_icon` is missing or not a string; the chosen picture
    // serves as both thumbnail and poster.
    auto art = stringOnly(entry, "stream_icon");
    if (!art)
        art = stringOnly(entry, "cover");
    item.thumbnailUrl = art;
    item.posterUrl = art;
    item.tmdbId = tmdbIdFromRow(entry, title);
    item.imdbId = ExternalIds::imdbFromMap(entry, title);
    if (const auto rating = text(entry, "rating")) {
        bool ok = false;
        const double value = rating->toDouble(&ok);
        // Qt also parses "nan" and "inf" successfully, so the finite check keeps those out; they
        // leave the rating unset, as unparsable text does.
        if (ok && std::isfinite(value))
            item.rating = value;
    }
    // The full text has to be an integer here, so a date gives no year, unlike `yearFromRow` for
    // series.
    item.year = integerText(text(entry, "year"));
    item.originalTitle = originalTitleFromRow(entry);
    return item;
}

std::optional<MediaItem> XtreamRows::mapSeries(const IptvSource &source, const Json &entry,
                                               const XtreamCategoryNames &names,
                                               const XtreamAdultCategories &adult) {
    const QString seriesId = text(entry, "series_id").value_or(QString());
    if (seriesId.isEmpty())
        return std::nullopt;
    QString categoryId;
    const QString group = groupOf(entry, names, QStringLiteral("Series"), &categoryId);
    const QString title = text(entry, "name").value_or(QStringLiteral("Series"));
    // The series id takes the place of the stream id, and the play address stays empty because the
    // entry stands for a series, not for one stream.
    MediaItem item =
        baseItem(QStringLiteral("xtream-series-") + source.id + QLatin1Char('-') + seriesId, title, QString(),
                 MediaKind::series, source, group, seriesId, isAdultEntry(entry, categoryId, adult));
    QStringList parts{QStringLiteral("Series")};
    const Json &seasons = member(entry, "seasons");
    if (seasons.is_array() && !seasons.empty()) {
        const auto count = seasons.size();
        parts << QString::number(count) +
                     (count == 1 ? QStringLiteral(" season") : QStringLiteral(" seasons"));
    }
    const QString genre = stringOnly(entry, "genre").value_or(QString()).trimmed();
    if (!genre.isEmpty())
        parts << genre;
    parts << group;
    // Parts without data are left out: two seasons, genre "Drama" and group "New" give "Series · 2
    // seasons · Drama · New", and with neither seasons nor genre it is "Series · New".
    item.subtitle = parts.join(QStringLiteral(" · "));
    item.thumbnailUrl = stringOnly(entry, "cover");
    item.tmdbId = tmdbIdFromRow(entry, title);
    // The first of these keys that is not null decides, and later ones are not read. With no
    // `year` and a `releaseDate` of "2019-05-01" the result is 2019.
    for (const char *key : {"year", "releaseDate", "releasedate"}) {
        const Json &value = member(entry, key);
        if (!value.is_null()) {
            item.year = yearFromRow(value);
            break;
        }
    }
    item.originalTitle = originalTitleFromRow(entry);
    return item;
}

} // namespace kivo
