/*
 * Puts one input through the custom catalogue client as text, with a remote and a local location
 * and two client profiles, then, if it is JSON, through the key helpers and a CatalogItemReader.
 * The results are dropped; a fault shows as a crash or an escaping exception. Each guarded read
 * has its own readQuietly, so a refusal in one does not keep the later ones from running.
 */
#include "core/errors.h"
#include "models/catalog_playback_headers.h"
#include "services/catalog/custom_catalog_client.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivo;

namespace {

// Takes the two exceptions as an ordinary refusal of the input. Any other type leaves the fuzz
// target and ends the process, which the fuzzer reports.
void readQuietly(const auto &read) {
    try {
        read();
    } catch (const DecodeError &) {
    } catch (const UserFacingError &) {
    }
}

} // namespace

// A catalogue server's answers: the root document (served and read from a
// local file), a browse or search page, an item and an episodes answer, and
// the error and guide keys of any of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The raw bytes are kept beside the text because fromUtf8 replaces invalid sequences, while
    // the JSON parse further down takes the bytes as they came.
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const CatalogClientProfile desktop = catalogClientProfileForDevice(QStringLiteral("2.4.1"));
    const CatalogClientProfile tv =
        catalogClientProfileForDevice(QStringLiteral("2.4.1"), {CatalogHostKind::tizen, true, false});
    const QString url = QStringLiteral("https://catalog.invalid/c/catalog.json");

    CustomCatalogClient client;
    readQuietly([&] {
        const CustomCatalogParseResult root =
            client.parse(text, QStringLiteral("2.4.1"), desktop, QStringLiteral("src"),
                         CatalogDocumentLocation::remote(url));
        // Both need a parsed root, so they are skipped when parse throws.
        resolveCatalogEpgUrl(root.epgUrl, url);
        packCustomCatalogVod(root, QStringLiteral("src"));
    });
    readQuietly([&] {
        client.parse(text, std::nullopt, tv, std::nullopt,
                     CatalogDocumentLocation::localFile(QStringLiteral("/tmp/c/cat.json")));
    });
    readQuietly([&] {
        client.parsePage(text, {}, {}, QStringLiteral("q"), QStringLiteral("src"),
                         CatalogDocumentLocation::remote(url));
    });

    // With exceptions turned off, bad JSON comes back as a discarded value.
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return 0;
    // These four run outside readQuietly, so even a DecodeError from them would end the process.
    if (json.is_object()) {
        catalogErrorMessage(json);
        catalogEpgUrlFromJson(json);
        parseCatalogItemPopularity(json);
        catalogSegmentsFromJson(json);
    }
    CatalogItemReader reader;
    // One reader serves the calls below, so begin comes first. For a document such as [1] the
    // headers are read from an empty object.
    reader.begin({}, desktop, catalogPlaybackHeadersFromJson(json.is_object() ? json : Json::object(), {}),
                 CatalogDocumentLocation::remote(url));
    readQuietly([&] {
        if (json.is_object())
            reader.parseItem(json, QStringLiteral("src"));
    });
    // Unlike parseItem, these get the document whatever its JSON type.
    readQuietly([&] { reader.parseEpisodeList(json, 1, QStringLiteral("series"), {}); });
    readQuietly([&] { reader.parseSeasons(json, QStringLiteral("series"), {}); });
    readQuietly([&] { CatalogItemReader::parseCast(json); });
    readQuietly([&] { reader.subtitlesFromJson(json); });
    readQuietly([&] { reader.audioTracksFromJson(json); });
    return 0;
}
