/*
 * Builds playback request headers in layers, each overriding the one before: the inherited
 * headers, one header object from the document, then a separate user agent field. User agents go
 * through their own setter, so spellings that differ in case cannot pile up.
 */
#include "models/catalog_playback_headers.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kUserAgent = QStringLiteral("User-Agent");

// Replaces the value in place when the name matches exactly, case included; otherwise the header
// goes to the end.
void setHeader(StringMap &headers, const QString &name, const QString &value) {
    for (auto &entry : headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// Removes the user agent in whatever case it was inherited or read, then appends it under the one
// spelling.
void setUserAgent(StringMap &headers, const QString &value) {
    headers.removeIf(
        [](const auto &entry) { return entry.first.compare(kUserAgent, Qt::CaseInsensitive) == 0; });
    headers.append({kUserAgent, value});
}

} // namespace

StringMap catalogPlaybackHeadersFromJson(const Json &object, const StringMap &inherit) {
    StringMap headers = inherit;
    if (!object.is_object())
        return headers;
    for (const char *key : {"httpHeaders", "headers", "playHeaders", "playHttpHeaders"}) {
        const Json *value = json::find(object, key);
        if (!value || value->is_null())
            continue;
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                const QString name = json::toQString(it.key()).trimmed();
                const QString text = json::textForm(it.value()).trimmed();
                // A blank value does not erase anything: an inherited header of that name stays.
                if (name.isEmpty() || text.isEmpty())
                    continue;
                if (name.compare(kUserAgent, Qt::CaseInsensitive) == 0)
                    setUserAgent(headers, text);
                else
                    setHeader(headers, name, text);
            }
        }
        // The first key with a non-null value decides; header sets under later keys are not merged
        // in.
        break;
    }
    // Comes last so that the dedicated field beats a user agent from the header object or from
    // inherit.
    if (const std::optional<QString> userAgent = catalogUserAgentFieldFromJson(object))
        setUserAgent(headers, *userAgent);
    return headers;
}

std::optional<QString> catalogUserAgentFieldFromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    for (const char *key : {"userAgent", "user-agent", "ua", "User-Agent"}) {
        const Json *value = json::find(object, key);
        if (!value || !value->is_string())
            continue;
        const QString text = json::toQString(value->get_ref<const std::string &>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace kivo
