/*
 * Tries the input first as typed text, through the two normalizers and finishLink, and then as a
 * JSON answer whose rows go to mapRow. The text comes first because input that is not JSON ends
 * the run. The typed reads and finishLink may refuse with UserFacingError, but an exception from
 * mapVod or mapSeries ends the process.
 */
#include "core/errors.h"
#include "models/iptv_source.h"
#include "services/iptv/stalker_client.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivo;

namespace {

// Built on the first call and shared by later runs. It sets serverUrl, which the value() calls in
// this file rely on.
const IptvSource &portal() {
    static const IptvSource source = [] {
        IptvSource s(QStringLiteral("fuzz"), QStringLiteral("Fuzz"), IptvSourceType::stalker, DateTime());
        s.serverUrl = QStringLiteral("http://portal.invalid/c/");
        return s;
    }();
    return source;
}

void mapRow(const Json &row) {
    StalkerClient::mapVod(portal(), row, QStringLiteral("Films"), false);
    StalkerClient::mapSeries(portal(), row, QStringLiteral("Series"), true);
    // Here cmd points to the row itself, not to its "cmd" key, and is null for a row that is no
    // object. The is_string check keeps get from throwing a type error.
    if (const Json *cmd = row.is_object() ? &row : nullptr;
        cmd && cmd->contains("cmd") && cmd->at("cmd").is_string()) {
        try {
            StalkerClient::finishLink(QString::fromStdString(cmd->at("cmd").get<std::string>()),
                                      portal().serverUrl.value());
        } catch (const UserFacingError &) {
        }
    }
}

} // namespace

// A portal's answer ({"js": {"data": [...]}} pages of films and series, a
// create_link answer), and the portal address and MAC a user types.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const QString typed = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Each refuses what it cannot read with a message for the user.
    for (QString (*read)(const QString &) : {&StalkerClient::normalizeMac, &StalkerClient::normalizePortal}) {
        try {
            read(typed);
        } catch (const UserFacingError &) {
        }
    }
    try {
        StalkerClient::finishLink(typed, portal().serverUrl.value());
    } catch (const UserFacingError &) {
    }

    const Json answer = Json::parse(text, nullptr, false);
    if (answer.is_discarded())
        return 0;
    // The whole answer is tried as a row too, so a bare {"cmd": "x"} reaches finishLink without a
    // list around it.
    mapRow(answer);
    const Json *js = answer.is_object() && answer.contains("js") ? &answer.at("js") : nullptr;
    // {"js": {"data": [a, b]}} gives rows a and b, and {"js": [a]} gives a, since js is then the
    // list itself. {"js": {"cmd": "x"}} leaves an object here, which the array check skips.
    const Json *list = js && js->is_object() && js->contains("data") ? &js->at("data") : js;
    if (list && list->is_array())
        for (const Json &row : *list)
            mapRow(row);
    return 0;
}
