#include "models/iptv_source.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using namespace kivo;

// A sources file a user imports ("kivo-sources.json", written by another
// installation or by anyone): decoded, written and read back (a file the
// program wrote is one it can read, with as many sources), and merged into
// and laid over a small list of existing sources.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SourcesExportDocument> doc = SourcesExportDocument::tryDecode(text);
    if (!doc)
        return 0;
    const std::optional<SourcesExportDocument> again = SourcesExportDocument::tryDecode(doc->encode());
    if (!again || again->sources.size() != doc->sources.size())
        __builtin_trap();

    IptvSource existing(QStringLiteral("s1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    existing.serverUrl = QStringLiteral("http://panel.invalid:8080");
    existing.username = QStringLiteral("user");
    const QList<IptvSource> current{existing};
    for (const SourcesImportMode mode : {SourcesImportMode::replace, SourcesImportMode::merge}) {
        previewSourcesImport(current, doc->sources, mode);
        mergeImportedSources(current, doc->sources, mode);
    }
    return 0;
}
