// Catalogue operations of the Stalker client: live channels and genres, film
// and series categories, paged lists, series seasons and play links.
#include "services/iptv/stalker_client_state.h"

#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "services/parental/adult_flag.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

constexpr std::chrono::milliseconds kChannelsTimeout{30'000};
constexpr std::chrono::milliseconds kPageTimeout{25'000};
constexpr qsizetype kListRowCap = 2'000;

const Json &jsOf(const Json &answer) {
    static const Json none;
    const Json *js = json::find(answer, "js");
    return js ? *js : none;
}

// The integer a member's text holds; nothing when absent or not an integer.
std::optional<qint64> intIn(const Json &object, std::string_view key) {
    bool ok = false;
    const qint64 value = stalkerText(object, key).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> realIn(const Json &object, std::string_view key) {
    bool ok = false;
    const double value = stalkerText(object, key).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool adultFlags(const Json &object) {
    for (const char *key : {"censored", "adult", "is_adult"}) {
        if (const Json *value = json::find(object, key); value && truthyAdultFlag(*value))
            return true;
    }
    return false;
}

QString textOr(const Json &object, std::string_view key, const QString &fallback) {
    const QString text = stalkerText(object, key);
    return text.isEmpty() ? fallback : text;
}

std::optional<QString> firstNonEmptyOf(const Json &object, std::initializer_list<const char *> keys) {
    QList<const Json *> values;
    for (const char *key : keys)
        values.append(json::find(object, key));
    return StalkerClient::firstNonEmpty(values);
}

PortalQuery actionQuery(const QString &type, const QString &action) {
    return {{QStringLiteral("type"), type}, {QStringLiteral("action"), action}};
}

// The elements of a list answer that are objects with an id other than "*".
template <typename F> void forEachListed(const Json &list, F &&visit) {
    if (!list.is_array())
        return;
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        const QString id = stalkerText(entry, "id");
        if (id.isEmpty() || id == QLatin1String("*"))
            continue;
        visit(entry, id);
    }
}

IptvCategoryKind categoryKindOf(const QString &type) {
    return type == QLatin1String("vod") ? IptvCategoryKind::vod : IptvCategoryKind::series;
}

} // namespace

std::optional<QString> StalkerClient::firstNonEmpty(const QList<const Json *> &values) {
    for (const Json *value : values) {
        if (!value || value->is_null())
            continue;
        const QString text = json::textForm(*value).trimmed();
        if (!text.isEmpty() && text != QLatin1String("null"))
            return text;
    }
    return std::nullopt;
}

std::optional<MediaItem> StalkerClient::mapVod(const IptvSource &source, const Json &row,
                                               const QString &categoryName, bool categoryAdult) {
    const QString id = stalkerText(row, "id");
    if (id.isEmpty())
        return std::nullopt;
    MediaItem item(QStringLiteral("stalker-vod-") + source.id + QLatin1Char('-') + id,
                   textOr(row, "name", QStringLiteral("Movie")), stalkerText(row, "cmd"), MediaKind::vod,
                   MediaOrigin::iptvStalker);
    item.subtitle = categoryName;
    item.group = categoryName;
    item.thumbnailUrl = firstNonEmptyOf(row, {"screenshot_uri", "cover", "logo"});
    item.posterUrl = item.thumbnailUrl;
    item.streamId = id;
    item.rating = realIn(row, "rating_imdb");
    if (!item.rating)
        item.rating = realIn(row, "rating");
    item.year = intIn(row, "year");
    item.isAdult = categoryAdult || adultFlags(row);
    item.sourceId = source.id;
    return item;
}

std::optional<MediaItem> StalkerClient::mapSeries(const IptvSource &source, const Json &row,
                                                  const QString &categoryName, bool categoryAdult) {
    std::optional<MediaItem> item = mapVod(source, row, categoryName, categoryAdult);
    if (!item)
        return item;
    item->id = QStringLiteral("stalker-series-") + source.id + QLatin1Char('-') + *item->streamId;
    item->title = textOr(row, "name", QStringLiteral("Series"));
    item->playUrl.clear();
    item->kind = MediaKind::series;
    item->subtitle = QStringLiteral("Series · ") + categoryName;
    return item;
}

QCoro::Task<QList<IptvCategory>> StalkerClient::State::fetchCategories(Self self, StalkerSession session,
                                                                       IptvSource source, QString type,
                                                                       WorkPriority priority) {
    const Json answer = co_await fetchRetry(
        self, session, actionQuery(type, QStringLiteral("get_categories")), kRequestTimeout, priority);
    QList<IptvCategory> categories;
    forEachListed(jsOf(answer), [&](const Json &entry, const QString &id) {
        categories.append(IptvCategory{id, textOr(entry, "title", QStringLiteral("Category")),
                                       categoryKindOf(type), std::nullopt, source.id, adultFlags(entry)});
    });
    co_return categories;
}

QCoro::Task<std::vector<Json>> StalkerClient::State::fetchOrderedList(Self self, StalkerSession session,
                                                                      QString categoryId, QString type,
                                                                      WorkPriority priority) {
    std::vector<Json> rows;
    for (qint64 page = 1; static_cast<qsizetype>(rows.size()) < kListRowCap; ++page) {
        const QString number = QString::number(page);
        PortalQuery query = actionQuery(type, QStringLiteral("get_ordered_list"));
        query.append({{QStringLiteral("category"), categoryId},
                      {QStringLiteral("page"), number},
                      {QStringLiteral("p"), number}});
        // A failed page fails the list: a partial category must not pass for a whole one.
        const Json answer = co_await fetchRetry(self, session, std::move(query), kPageTimeout, priority);
        const Json &js = jsOf(answer);
        const Json *data = json::find(js, "data");
        if (!data || !data->is_array() || data->empty())
            break;
        for (const Json &entry : *data) {
            if (entry.is_object())
                rows.push_back(entry);
        }
        const qint64 total = intIn(js, "total_items").value_or(intIn(js, "results_num").value_or(0));
        if (total > 0 && static_cast<qint64>(rows.size()) >= total)
            break;
        const qint64 pages = intIn(js, "total_pages").value_or(intIn(js, "pages_count").value_or(0));
        if (pages > 0 && page >= pages)
            break;
    }
    co_return rows;
}

QCoro::Task<StalkerSyncResult> StalkerClient::syncCatalog(IptvSource source, WorkPriority priority) {
    auto self = m_state;
    const StalkerSession session = co_await State::sessionFor(self, source, priority);
    const Json genresAnswer = co_await State::fetchRetry(
        self, session, actionQuery(QStringLiteral("itv"), QStringLiteral("get_genres")), kRequestTimeout,
        priority);
    const Json channelsAnswer = co_await State::fetchRetry(
        self, session, actionQuery(QStringLiteral("itv"), QStringLiteral("get_all_channels")),
        kChannelsTimeout, priority);

    StalkerSyncResult result;
    QHash<QString, QString> genreNames;
    QSet<QString> adultGenres;
    forEachListed(jsOf(genresAnswer), [&](const Json &entry, const QString &id) {
        const QString name = textOr(entry, "title", QStringLiteral("Other"));
        const bool adult = adultFlags(entry);
        genreNames.insert(id, name);
        if (adult)
            adultGenres.insert(id);
        result.liveCategories.append(
            IptvCategory{id, name, IptvCategoryKind::live, std::nullopt, source.id, adult});
    });

    const Json &js = jsOf(channelsAnswer);
    const Json *channels = &js;
    if (const Json *data = json::find(js, "data"); data && data->is_array())
        channels = data;
    if (channels->is_array()) {
        Stopwatch slice;
        for (const Json &entry : *channels) {
            if (!entry.is_object())
                continue;
            const QString id = stalkerText(entry, "id");
            if (id.isEmpty())
                continue;
            const QString genreId = stalkerText(entry, "tv_genre_id");
            const QString group = genreNames.value(genreId, QStringLiteral("Other"));
            MediaItem item(QStringLiteral("stalker-live-") + source.id + QLatin1Char('-') + id,
                           textOr(entry, "name", QStringLiteral("Channel")), stalkerText(entry, "cmd"),
                           MediaKind::live, MediaOrigin::iptvStalker);
            item.subtitle = group;
            item.group = group;
            item.thumbnailUrl = firstNonEmptyOf(entry, {"logo", "logo_url", "icon"});
            item.epgChannelId = firstNonEmptyOf(entry, {"xmltv_id", "epg_id"});
            item.channelId = id;
            item.streamId = id;
            item.sourceId = source.id;
            item.isAdult = adultFlags(entry) || adultGenres.contains(genreId);
            result.liveChannels.append(std::move(item));
            co_await yieldUiIfDue(slice, QStringLiteral("stalker-live-map"));
        }
    }

    result.vodCategories =
        co_await State::fetchCategories(self, session, source, QStringLiteral("vod"), priority);
    result.seriesCategories =
        co_await State::fetchCategories(self, session, source, QStringLiteral("series"), priority);
    co_return result;
}

QCoro::Task<QList<MediaItem>> StalkerClient::loadCategoryStreams(IptvSource source, IptvCategory category,
                                                                 WorkPriority priority) {
    QList<MediaItem> items;
    if (category.kind == IptvCategoryKind::live)
        co_return items;
    auto self = m_state;
    const bool series = category.kind == IptvCategoryKind::series;
    const StalkerSession session = co_await State::sessionFor(self, source, priority);
    const std::vector<Json> rows = co_await State::fetchOrderedList(
        self, session, category.id, series ? QStringLiteral("series") : QStringLiteral("vod"), priority);
    Stopwatch slice;
    for (const Json &row : rows) {
        std::optional<MediaItem> item = series ? mapSeries(source, row, category.name, category.isAdult)
                                               : mapVod(source, row, category.name, category.isAdult);
        if (item)
            items.append(std::move(*item));
        co_await yieldUiIfDue(slice, QStringLiteral("stalker-category-map"));
    }
    co_return items;
}

QCoro::Task<> StalkerClient::forEachOnDemandItem(IptvSource source, std::function<void(MediaItem)> sink,
                                                 WorkPriority priority) {
    auto self = m_state;
    const StalkerSession session = co_await State::sessionFor(self, source, priority);
    const QList<IptvCategory> films =
        co_await State::fetchCategories(self, session, source, QStringLiteral("vod"), priority);
    const QList<IptvCategory> series =
        co_await State::fetchCategories(self, session, source, QStringLiteral("series"), priority);
    Stopwatch slice;
    for (const QList<IptvCategory> *list : {&films, &series}) {
        const bool isSeries = list == &series;
        const QString type = isSeries ? QStringLiteral("series") : QStringLiteral("vod");
        for (const IptvCategory &category : *list) {
            const std::vector<Json> rows =
                co_await State::fetchOrderedList(self, session, category.id, type, priority);
            for (const Json &row : rows) {
                std::optional<MediaItem> item = isSeries ? mapSeries(source, row, category.name, category.isAdult)
                                                         : mapVod(source, row, category.name, category.isAdult);
                if (!item)
                    continue;
                sink(std::move(*item));
                co_await yieldUiIfDue(slice, QStringLiteral("stalker-pack"));
            }
        }
    }
}

QCoro::Task<SeriesInfo> StalkerClient::fetchSeriesInfo(IptvSource source, QString seriesId,
                                                       WorkPriority priority) {
    auto self = m_state;
    const StalkerSession session = co_await State::sessionFor(self, source, priority);
    PortalQuery query = actionQuery(QStringLiteral("series"), QStringLiteral("get_ordered_list"));
    query.append({{QStringLiteral("movie_id"), seriesId.section(QLatin1Char(':'), 0, 0)},
                  {QStringLiteral("page"), QStringLiteral("1")},
                  {QStringLiteral("p"), QStringLiteral("1")}});
    const Json answer =
        co_await State::fetchRetry(self, session, std::move(query), kRequestTimeout, priority);

    SeriesInfo info;
    info.seriesId = seriesId;
    info.name = source.name;
    const Json *data = json::find(jsOf(answer), "data");
    if (!data || !data->is_array())
        co_return info;
    qint64 count = 0;
    for (const Json &row : *data) {
        if (!row.is_object())
            continue;
        ++count;
        const QString seasonId = textOr(row, "id", QString::number(count));
        const QString command = stalkerText(row, "cmd");
        const std::optional<QString> image = firstNonEmptyOf(row, {"screenshot_uri", "cover", "logo"});
        SeriesSeason season;
        season.seasonNumber = count;
        season.name = textOr(row, "name", QStringLiteral("Season ") + QString::number(count));
        season.posterUrl = image;
        if (const Json *numbers = json::find(row, "series"); numbers && numbers->is_array()) {
            for (const Json &element : *numbers) {
                bool ok = false;
                const qint64 number = json::textForm(element).toLongLong(&ok);
                if (!ok || number < 1)
                    continue;
                SeriesEpisode episode;
                episode.id = seasonId + QLatin1Char(':') + QString::number(number);
                episode.episodeNumber = number;
                episode.seasonNumber = count;
                episode.title = QStringLiteral("Episode ") + QString::number(number);
                episode.extension = QStringLiteral("ts");
                episode.thumbnailUrl = image;
                episode.playUrl = command;
                season.episodes.append(std::move(episode));
            }
        }
        info.seasons.append(std::move(season));
    }
    co_return info;
}

QCoro::Task<QString> StalkerClient::createLink(IptvSource source, QString command,
                                               std::optional<qint64> episode, bool live,
                                               WorkPriority priority) {
    command = command.trimmed();
    if (command.isEmpty())
        throw UserFacingError(QStringLiteral("Stalker stream command is empty — re-sync the source"));
    auto self = m_state;
    const StalkerSession session = co_await State::sessionFor(self, source, priority);
    const PortalQuery query{{QStringLiteral("type"), live ? QStringLiteral("itv") : QStringLiteral("vod")},
                            {QStringLiteral("action"), QStringLiteral("create_link")},
                            {QStringLiteral("cmd"), command},
                            {QStringLiteral("series"), QString::number(episode.value_or(0))},
                            {QStringLiteral("forced_storage"), QStringLiteral("0")},
                            {QStringLiteral("disable_ad"), QStringLiteral("0")},
                            {QStringLiteral("download"), QStringLiteral("0")},
                            {QStringLiteral("force_ch_link_check"), QStringLiteral("0")}};
    const Json answer = co_await State::fetchRetry(self, session, query, kRequestTimeout, priority);
    const Json &js = jsOf(answer);
    QString link = js.is_object() ? stalkerText(js, "cmd") : QString();
    if (link.isEmpty())
        throw UserFacingError(QStringLiteral("No stream URL returned from portal"));
    co_return finishLink(link, session.portal);
}

QString StalkerClient::finishLink(QString link, const QString &portal) {
    static const QRegularExpression ffmpeg(QStringLiteral("^ffmpeg\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression localhost(QStringLiteral("localhost(:\\d+)?"));
    static const QRegularExpression loopback(QStringLiteral("127\\.0\\.0\\.1(:\\d+)?"));
    link = link.trimmed();
    if (const auto match = ffmpeg.match(link); match.hasMatch())
        link = link.mid(match.capturedLength()).trimmed();
    if (link.contains(QLatin1String("localhost")) || link.contains(QLatin1String("127.0.0.1"))) {
        const std::optional<Uri> uri = Uri::parse(portal.trimmed());
        QString host = uri ? uri->host() : QString();
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        if (!host.isEmpty()) {
            link.replace(localhost, host);
            link.replace(loopback, host);
        }
    }
    if (!link.startsWith(QLatin1String("http://")) && !link.startsWith(QLatin1String("https://")))
        throw UserFacingError(QStringLiteral("Portal returned a non-HTTP stream: ") + link);
    return link;
}

} // namespace kivo
