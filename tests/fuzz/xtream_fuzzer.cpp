#include "core/errors.h"
#include "core/json_answer.h"
#include "models/iptv_source.h"
#include "services/iptv/xtream/xtream_list_reader.h"
#include "services/iptv/xtream_catalog_rows.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

using namespace kivo;

namespace {

const IptvSource &panel() {
    static const IptvSource source = [] {
        IptvSource s(QStringLiteral("fuzz"), QStringLiteral("Fuzz"), IptvSourceType::xtream, DateTime());
        s.serverUrl = QStringLiteral("http://panel.invalid:8080");
        s.username = QStringLiteral("user");
        s.password = QStringLiteral("pass");
        return s;
    }();
    return source;
}

} // namespace

// A panel's list answer ("get_live_streams", "get_vod_streams",
// "get_series"): read as a stream of entries and whole, each entry mapped
// as a channel (item and database row), a film and a series.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const XtreamCategoryNames names{{QStringLiteral("1"), QStringLiteral("News")}};
    const XtreamAdultCategories adult{QStringLiteral("2")};
    const auto mapEntry = [&](const Json &entry) {
        XtreamRows::mapLive(panel(), entry, names, adult);
        XtreamRows::packLiveSqlRow(panel(), entry, names, adult);
        XtreamRows::mapVod(panel(), entry, names, adult);
        XtreamRows::mapSeries(panel(), entry, names, adult);
        XtreamRows::originalTitleFromRow(entry);
        XtreamRows::tmdbIdFromRow(entry, XtreamRows::text(entry, "name"));
        XtreamRows::yearFromRow(entry.is_object() && entry.contains("year") ? entry.at("year") : entry);
    };
    try {
        std::istringstream in(text);
        readXtreamList(in, [&](Json &&entry) { mapEntry(entry); });
    } catch (const DecodeError &) {
    }
    // The whole-document road: a decoded list's objects.
    const std::optional<Json> decoded = json::tryParseAnswer(text);
    if (decoded && decoded->is_array())
        for (const Json &entry : *decoded)
            if (entry.is_object())
                mapEntry(entry);
    return 0;
}
