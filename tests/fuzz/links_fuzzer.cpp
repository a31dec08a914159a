#include "services/deep_links/deep_link_kinds.h"
#include "services/deep_links/launch_link.h"
#include "services/deep_links/source_add_link.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// A link any web page or program can hand the program (kivo://add?...,
// the web site's add path, a media address, a launch argument): whether it
// is one the program takes, the source an add link describes and the
// summary shown before it is added.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<KivoSourceAddRequest> request = parseKivoSourceAddLinkText(text)) {
        request->confirmSummary();
        request->defaultDisplayName();
    }
    isExternalDeepLink(text);
    LaunchLink::fromArguments({QStringLiteral("kivo"), text});
    LaunchLink::fromArguments(text.split(QLatin1Char(' ')));
    return 0;
}
