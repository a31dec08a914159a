#pragma once

// Internal to the Stalker client: its shared state and the operations on it.
#include "services/iptv/stalker_client.h"

#include <QHash>
#include <string_view>
#include <vector>

namespace kivo {

// The trimmed text form of a member; empty when it is absent or null.
QString stalkerText(const Json &object, std::string_view key);

struct StalkerClient::State {
    struct PathEntry {
        QString apiPath;
        QString base;
    };
    struct CachedSession {
        StalkerSession session;
        std::int64_t expiresUs = 0;
    };

    std::shared_ptr<HttpClient> http;
    Clock *clock;
    // Keyed by cacheKey(portal, mac).
    QHash<QString, PathEntry> paths;
    QHash<QString, CachedSession> sessions;

    using Self = std::shared_ptr<State>;

    static QCoro::Task<std::optional<QString>> tryHandshake(Self self, QString apiPath, QString base,
                                                            QString mac, QString portal,
                                                            std::optional<QString> sn, WorkPriority priority);
    static QCoro::Task<> ensureProfile(Self self, StalkerSession session, WorkPriority priority);
    static QCoro::Task<StalkerSession> startSession(Self self, QString key, QString token, QString base,
                                                    QString apiPath, QString portal, QString mac,
                                                    std::optional<QString> sn, WorkPriority priority);
    static QCoro::Task<StalkerSession> open(Self self, QString portal, QString mac, std::optional<QString> sn,
                                            WorkPriority priority);
    static QCoro::Task<StalkerSession> sessionFor(Self self, IptvSource source, WorkPriority priority);
    static QCoro::Task<std::optional<Json>> fetch(Self self, StalkerSession session, PortalQuery query,
                                                  std::chrono::milliseconds timeout, WorkPriority priority);
    static QCoro::Task<Json> fetchRetry(Self self, StalkerSession session, PortalQuery query,
                                        std::chrono::milliseconds timeout, WorkPriority priority);
    static QCoro::Task<QList<IptvCategory>> fetchCategories(Self self, StalkerSession session,
                                                            IptvSource source, QString type,
                                                            WorkPriority priority);
    // The rows of a category's paged list; a failed page fails the list.
    static QCoro::Task<std::vector<Json>> fetchOrderedList(Self self, StalkerSession session,
                                                           QString categoryId, QString type,
                                                           WorkPriority priority);
};

} // namespace kivo
