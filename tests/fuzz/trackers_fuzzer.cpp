#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/errors.h"
#include "models/simkl_records.h"
#include "models/trakt_records.h"
#include "services/betaseries/betaseries_client.h"
#include "services/metadata/tmdb_mapping.h"
#include "services/network/http_client.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "services/simkl/simkl_enricher.h"
#include "services/trakt/trakt_client.h"
#include "services/trakt/trakt_enricher.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace kivo;

namespace {

void readQuietly(const auto &read) {
    try {
        read();
    } catch (const DecodeError &) {
    } catch (const UserFacingError &) {
    }
}

std::vector<Json> objectsOf(const Json &json) {
    std::vector<Json> out;
    if (json.is_array())
        for (const Json &element : json)
            if (element.is_object())
                out.push_back(element);
    return out;
}

} // namespace

// Answers of the tracker and metadata services (SIMKL, Trakt, TMDB,
// BetaSeries, Serializd): lists, playbacks, activities, details, episodes,
// people, search hits and token answers, each read the way its client reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const Clock &clock = Clock::system();

    // SIMKL.
    readQuietly([&] {
        parseSimklStatusList(text, QStringLiteral("shows"), QStringLiteral("show"),
                             QStringLiteral("watching"));
    });
    readQuietly(
        [&] { parseSimklStatusList(text, QStringLiteral("movies"), QStringLiteral("movie"), QString()); });
    // BetaSeries.
    BetaseriesClient::firstErrorCode(BetaseriesClient::decodeBody(text));
    // Serializd.
    readQuietly([&] {
        HttpResult result;
        result.status = 200;
        result.body = QByteArray::fromStdString(bytes);
        SerializdClient::decodeMap(result, QStringLiteral("lists"));
    });

    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return 0;
    const std::vector<Json> entries = objectsOf(json);

    static SimklClient simkl(nullptr);
    static SerializdClient serializd(nullptr);
    readQuietly([&] { SimklEnricher::mapEpisodes(entries, simkl); });
    readQuietly([&] { TraktEnricher::mapEpisodes(entries, 1); });
    readQuietly([&] { TraktEnricher::mapPeople(&json); });
    for (const Json &entry : entries) {
        readQuietly([&] { SimklPlayback::fromApiEntry(entry); });
        readQuietly([&] { TraktIdHit::fromApiEntry(entry, QStringLiteral("movie")); });
        readQuietly([&] { TraktPlayback::fromApiEntry(entry); });
        readQuietly([&] {
            tmdb::readHit(entry, QStringLiteral("movie"), QStringLiteral("https://img.invalid/t/p"));
        });
        readQuietly([&] { serializd.hitFromMap(entry, TrackerStatusKind::watching); });
        readQuietly([&] { TraktEnricher::mediaObject(entry); });
    }
    if (!json.is_object())
        return 0;
    readQuietly([&] { SimklActivities::fromApi(json); });
    readQuietly([&] { TraktLastActivities::fromApi(json); });
    readQuietly([&] { TraktTokenResult::fromJson(json); });
    for (const char *kind : {"movie", "tv", "anime"})
        readQuietly([&] {
            SimklEnricher::mapDetails(json, QString::fromLatin1(kind), QStringLiteral("i"), simkl, clock);
        });
    readQuietly([&] { SimklEnricher::mapCast(json, simkl); });
    for (const char *type : {"movie", "show"})
        readQuietly([&] {
            TraktEnricher::mapDetails(json, QString::fromLatin1(type), QStringLiteral("i"), &json, clock);
        });
    const tmdb::DetailsContext context{603, QStringLiteral("i"), QStringLiteral("en-US"),
                                       QStringLiteral("https://img.invalid/t/p"), &clock};
    readQuietly([&] { tmdb::mapMovie(json, context); });
    readQuietly([&] { tmdb::mapTv(json, context); });
    return 0;
}
