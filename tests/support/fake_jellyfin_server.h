#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kivo::test {

// A loopback Jellyfin server; in Emby mode it names itself an Emby server
// (both speak one API). Sign-in at "/Users/AuthenticateByName" gives a token
// bound to the device id of the request, and revokes the tokens that device
// had before, as the servers do. Every request but artwork and streams must
// carry the client's authorisation header; after sign-in it must name the
// token, also sent as "X-Emby-Token", for the device it was issued to, and
// paths under "/Users/<id>" must name the signed-in user. Artwork under
// "/Items/<id>/Images/" wants the token header and refuses "api_key" in its
// address; streams under "/Videos/" want "api_key". Ids in paths are single
// percent-encoded segments. Every broken rule is answered 400 or 401 and
// listed in violations().
class FakeJellyfinServer {
public:
    static constexpr const char *kUser = "alice";
    static constexpr const char *kPassword = "pass word";
    // Awkward on purpose: a client must encode it as one path segment.
    static constexpr const char *kUserId = "user/1 a";

    explicit FakeJellyfinServer(bool emby = false);

    bool isEmby() const { return m_emby; }
    // The "ServerName" of the sign-in answer; empty leaves it out.
    void setServerName(const QString &name);
    void setSignInStatus(int status);
    // A sign-in answer of its own instead of the token and user.
    void setSignInAnswer(const Json &answer);

    void setViews(const Json &items);
    // The entries of a library, paged by StartIndex and Limit; `reportTotal`
    // off leaves out "TotalRecordCount".
    void setLibraryItems(const QString &libraryId, std::vector<Json> items, bool reportTotal = true);
    // The answer of a search, whatever the term.
    void setSearchResults(std::vector<Json> items);
    // An item, answered at "/Users/<user>/Items/<id>".
    void setItem(const QString &id, const Json &item);
    // The children of a series or season (requests with Recursive=false).
    void setChildren(const QString &parentId, std::vector<Json> children);
    void setChildrenStatus(const QString &parentId, int status);

    // The answer of "/LiveStreams/Open" (an empty object by default).
    void setLiveOpenAnswer(const Json &answer, int status = 200);
    void setLiveChannels(const Json &items, int status = 200);
    void setPrograms(const Json &items, int status = 200);
    void setRecordings(const Json &items, int status = 200);
    // The answer of "/MediaSegments/<id>", as given (a list or an object).
    void setSegments(const QString &itemId, const Json &answer, int status = 200);
    // Library pages wait until server.releaseHeld() lets them go.
    void holdLibraryPages(bool hold);
    // So do search answers.
    void holdSearch(bool hold);
    // Any path but sign-in answers this status.
    void failEverythingWith(int status);

    // Live stream ids closed, in order.
    QStringList closedLiveStreams() const;
    // Device ids of every signed request, in order.
    QStringList deviceIds() const;
    // Tokens issued and still valid.
    QStringList validTokens() const;
    QStringList violations() const;
    // Requests whose path is `path` (decoded), in order.
    QList<RecordedRequest> requestsTo(const QString &path) const;

    QString baseUrl() const { return server.baseUrl(); }
    static QByteArray pngBytes();

    FakeHttpServer server;

private:
    struct State;
    bool m_emby;
    std::shared_ptr<State> m_state;
};

} // namespace kivo::test
