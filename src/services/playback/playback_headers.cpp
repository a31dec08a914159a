/*
 * Prepares HTTP headers for playback as ordered name and value lists. mergePlaybackHeaders lays
 * one list over another, headersForPlayUrl adds defaults for web URLs, and engineHeaderFields
 * splits the result into a user agent and "Name: value" strings. User-Agent is matched in any
 * letter case throughout.
 */
#include "services/playback/playback_headers.h"

#include "models/media_hints.h"

#include <algorithm>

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

// Removes every spelling first, so exactly one entry is left, at the end of the list.
void setUserAgent(StringMap &headers, const QString &value) {
    headers.removeIf([](const auto &entry) { return isUserAgent(entry.first); });
    headers.append({QStringLiteral("User-Agent"), value});
}

} // namespace

StringMap mergePlaybackHeaders(const StringMap &base, const StringMap &overlay,
                               const std::optional<QString> &userAgent) {
    StringMap out = base;
    for (const auto &[rawName, rawValue] : overlay) {
        const QString name = rawName.trimmed();
        const QString value = rawValue.trimmed();
        // A blank overlay value is skipped, so it cannot erase a header of the base list.
        if (name.isEmpty() || value.isEmpty())
            continue;
        if (isUserAgent(name)) {
            setUserAgent(out, value);
            continue;
        }
        // Exact case here: "Referer" and "referer" stay two entries.
        const auto same =
            std::find_if(out.begin(), out.end(), [&name](const auto &e) { return e.first == name; });
        if (same != out.end())
            same->second = value;
        else
            out.append({name, value});
    }
    // Applied last, so an explicit user agent beats those of both lists.
    if (userAgent && !userAgent->trimmed().isEmpty())
        setUserAgent(out, userAgent->trimmed());
    return out;
}

std::optional<QString> userAgentFromHttpHeaders(const StringMap &headers) {
    for (const auto &[name, value] : headers) {
        if (!isUserAgent(name))
            continue;
        // A blank User-Agent doesn't end the search; a later one can still supply the value.
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

EngineHeaders headersForPlayUrl(const QString &url, const EngineHeaders &itemHeaders) {
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return playbackHeaders(itemHeaders);
    // Other URLs, such as file paths, get no default User-Agent or Accept.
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
            // Slots 0 and 1 are the defaults. An item's "user-agent" takes over slot 0 with its
            // own spelling, while "Referer" matches nothing and is appended at index 2; a second
            // "Referer" then overwrites that one.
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
        // A line break would end the header early and turn the rest into another line, so such
        // entries are dropped whole.
        if (name.trimmed().isEmpty() || holdsLineBreak(name) || holdsLineBreak(value) ||
            isDrmPseudoHeader(name))
            continue;
        if (isUserAgent(name)) {
            // The first User-Agent that isn't blank wins; later ones are dropped and never reach
            // fields.
            if (out.userAgent.isEmpty() && !value.trimmed().isEmpty())
                out.userAgent = value;
            continue;
        }
        out.fields.append(name + QStringLiteral(": ") + value);
    }
    // Also covers an item whose blank User-Agent replaced the default in playbackHeaders.
    if (out.userAgent.isEmpty())
        out.userAgent = QStringLiteral("KIVO");
    return out;
}

} // namespace kivo
