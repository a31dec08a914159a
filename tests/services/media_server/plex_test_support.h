/*
 * Builds the sources, service addresses and clients the Plex tests share, and runs coroutines
 * beside a test. For the hosted services, servicesOf points a client at a FakePlexCloud and
 * fastSource supplies the matching source. A task begun with start reports through Running, whose
 * error messageOf turns into text.
 */
#pragma once

#include "core/errors.h"
#include "services/media_server/plex_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_plex_server.h"

#include <QUrlQuery>
#include <exception>
#include <memory>
#include <optional>

namespace kivo::test {

// Leaving out the token gives the one the fake server knows, while std::nullopt gives a source
// without a password.
inline IptvSource plexSource(const QString &serverUrl,
                             std::optional<QString> token = QString::fromLatin1(FakePlexServer::kToken)) {
    IptvSource source(QStringLiteral("s1"), QStringLiteral("Living room"), IptvSourceType::plex, DateTime());
    source.serverUrl = serverUrl;
    source.password = std::move(token);
    return source;
}

inline PlexWebServices servicesOf(const FakePlexCloud &cloud) {
    PlexWebServices services = PlexWebServices::defaults();
    services.epgProvider = cloud.epgBase();
    services.cloudVod = cloud.vodBase();
    services.discover = cloud.discoverBase();
    services.webApp = cloud.webBase();
    return services;
}

inline IptvSource fastSource(const FakePlexCloud &cloud) {
    IptvSource source(QStringLiteral("fast1"), QStringLiteral("Plex Live TV"), IptvSourceType::plex,
                      DateTime());
    source.serverUrl = cloud.epgBase();
    source.password = QString::fromLatin1(FakePlexCloud::kToken);
    return source;
}

// The identifier has to be set before the client is used, as authenticate refuses to run without
// one.
inline std::shared_ptr<PlexClient> makePlexClient(PlexWebServices services = PlexWebServices::defaults(),
                                                  Clock *clock = nullptr) {
    auto client = std::make_shared<PlexClient>(createPlatformHttpClient(), std::move(services), clock);
    client->setClientIdentifier(QStringLiteral("0c5b3a1e-profile-client"));
    return client;
}

// After done turns true, either value or error is set. Before that, both can still be empty.
template <typename T> struct Running {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Starts a task without waiting for it, for tests that move a manual clock.
template <typename T> std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    // Caller and coroutine share the state, so it stays valid whichever of them finishes first.
    auto state = std::make_shared<Running<T>>();
    // Task and state are parameters, not captures: the lambda object is gone once this statement
    // ends, while parameters live on in the coroutine frame.
    [](QCoro::Task<T> t, std::shared_ptr<Running<T>> s) -> QCoro::Task<> {
        try {
            s->value = co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

// Handlers are tried in order, so the general one stands last. A null pointer means the task did
// not fail.
inline QString messageOf(const std::exception_ptr &error) {
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return QStringLiteral("network: ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The decoded query of an address, in order.
inline QList<QPair<QString, QString>> queryOf(const QString &url) {
    // The query is split while still encoded and decoded per item, so "a=1%262&b=3" gives a =
    // "1&2" and b = "3" instead of breaking at the encoded ampersand.
    return QUrlQuery(QUrl(url).query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
}

} // namespace kivo::test
