#include "services/playback/playback_headers.h"

#include "models/media_hints.h"

namespace kivo {
namespace {

bool isUserAgent(const QString &name) {
    return name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0;
}

bool holdsLineBreak(const QString &text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

EngineHeaders withoutDrmHint(const EngineHeaders &headers) {
    EngineHeaders out;
    out.reserve(headers.size());
    for (const auto &header : headers)
        if (!isDrmPseudoHeader(header.first))
            out.append(header);
    return out;
}

} // namespace

EngineHeaders headersForPlayUrl(const QString &url, const EngineHeaders &itemHeaders) {
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return playbackHeaders(itemHeaders);
    return withoutDrmHint(itemHeaders);
}

EngineHeaders playbackHeaders(const EngineHeaders &itemHeaders) {
    EngineHeaders out{{QStringLiteral("User-Agent"), QStringLiteral("KIVO")},
                      {QStringLiteral("Accept"), QStringLiteral("*/*")}};
    for (const auto &[name, value] : withoutDrmHint(itemHeaders)) {
        bool replaced = false;
        for (qsizetype i = 0; i < out.size(); ++i) {
            // The two defaults give way to the item's header of any letter case.
            auto &entry = out[i];
            if (entry.first.compare(name, i < 2 ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) {
                entry = {name, value};
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.append({name, value});
    }
    return out;
}

EngineHeaderFields engineHeaderFields(const EngineHeaders &headers) {
    EngineHeaderFields out;
    for (const auto &[name, value] : headers) {
        if (name.trimmed().isEmpty() || holdsLineBreak(name) || holdsLineBreak(value) ||
            isDrmPseudoHeader(name))
            continue;
        if (isUserAgent(name)) {
            if (out.userAgent.isEmpty() && !value.trimmed().isEmpty())
                out.userAgent = value;
            continue;
        }
        out.fields.append(name + QStringLiteral(": ") + value);
    }
    if (out.userAgent.isEmpty())
        out.userAgent = QStringLiteral("KIVO");
    return out;
}

} // namespace kivo
