#include "core/errors.h"
#include "models/iptv_source.h"
#include "services/iptv/xtream/xtream_client.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace kivo;

// A panel's answers other than the stream lists: the login
// ("player_api.php" alone), "get_vod_info", "get_series_info",
// "get_short_epg" / "get_simple_data_table" and a category list, each read
// as the client reads it, and a film's details laid over its row.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Json answer = Json::parse(reinterpret_cast<const char *>(data),
                                    reinterpret_cast<const char *>(data) + size, nullptr, false);
    if (answer.is_discarded())
        return 0;
    try {
        checkXtreamLoginAnswer(answer);
    } catch (const UserFacingError &) {
    }
    if (answer.is_object()) {
        MediaItem film;
        film.id = QStringLiteral("xtream:fuzz:vod:1");
        film.title = QStringLiteral("Film");
        XtreamClient::applyVodInfo(film, xtreamVodInfoFrom(answer));
        xtreamSeriesInfoFrom(QStringLiteral("7"), answer);
    }
    const QList<EpgProgram> guide = xtreamGuideFrom(answer, QStringLiteral("42"));
    XtreamClient::mergeEpgPrograms(guide, guide);
    std::vector<Json> rows;
    if (answer.is_array())
        for (const Json &row : answer)
            if (row.is_object())
                rows.push_back(row);
    for (const IptvCategoryKind kind :
         {IptvCategoryKind::live, IptvCategoryKind::vod, IptvCategoryKind::series})
        xtreamCategoriesFrom(rows, kind, QStringLiteral("fuzz"));
    return 0;
}
