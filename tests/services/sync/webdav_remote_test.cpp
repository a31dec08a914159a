/*
 * Checks the WebDAV remote at two levels. The parameterised tests start an Apache or lighttpd
 * server and sync whole devices through it, covering convergence, races and entity tags. The
 * remaining tests use a scripted HTTP server or call the listing parser directly, which pins down
 * the exact requests, headers, error messages and names. Errors are compared as text through
 * messageOf, so a change of wording in the remote shows up here.
 */
#include "services/network/platform_http_client.h"
#include "services/sync/webdav_remote.h"
#include "support/fake_http_server.h"
#include "support/webdav_server.h"
#include "sync_test_device.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kUser = QStringLiteral("kivo");
const QString kDavPassword = QStringLiteral("dav-S3cret-pw");

// The url must parse, since the result is dereferenced unchecked. The constructor can throw for an
// address it refuses, and each call gets an HTTP client of its own.
std::unique_ptr<WebDavRemote> remoteAt(const QString &url, std::optional<QString> user = kUser,
                                       std::optional<QString> password = kDavPassword) {
    return std::make_unique<WebDavRemote>(*Uri::parse(url), std::move(user), std::move(password),
                                          createPlatformHttpClient());
}

// Catches only SyncRemoteException; any other exception reaches the test and fails it. When
// nothing is thrown, the placeholder text differs from each expected message, so a missing error
// shows as a mismatch.
template <typename F> QString messageOf(F &&f) {
    try {
        f();
    } catch (const SyncRemoteException &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// Forwards to a remote; before the first conditional write another device
// writes the document, so the write races it on the server.
class RacingRemote final : public SyncRemote {
public:
    // Keeps references only, so both remotes must outlive this object.
    RacingRemote(SyncRemote &inner, SyncRemote &other) : m_inner(inner), m_other(other) {}
    QCoro::Task<std::optional<QString>> read(QString path) override { return m_inner.read(path); }
    QCoro::Task<RemoteRead> readWithRevision(QString path) override { return m_inner.readWithRevision(path); }
    QCoro::Task<> write(QString path, QString text) override { return m_inner.write(path, text); }
    QCoro::Task<bool> writeIfUnchanged(QString path, QString text, std::optional<QString> expected) override {
        // With races at 1, the first conditional write is raced and the retry finds 0 and passes
        // straight through. Further calls only count below zero.
        if (races-- > 0) {
            const std::optional<QString> current = co_await m_other.read(path);
            // The document must already be on the server, because a missing one leaves no JSON to
            // parse and the parser throws.
            Json doc = Json::parse(current.value_or(QString()).toStdString());
            doc["profileName"] = "Renamed elsewhere";
            // Unconditional, so it succeeds whatever the revision is and leaves the caller's
            // expected revision out of date.
            co_await m_other.write(path, QString::fromStdString(doc.dump()));
        }
        // Passes on the revision the caller read before the other device wrote, which is what
        // makes the server refuse the first attempt.
        co_return co_await m_inner.writeIfUnchanged(path, text, expected);
    }
    QCoro::Task<QStringList> list(QString folder) override { return m_inner.list(folder); }
    QCoro::Task<> probe(bool requireWrite) override { return m_inner.probe(requireWrite); }
    QCoro::Task<> close() override { return m_inner.close(); }

    int races = 1;

private:
    SyncRemote &m_inner;
    SyncRemote &m_other;
};

class WebDavPeer : public ::testing::TestWithParam<WebDavProgram> {
protected:
    // When the server cannot start, for whatever reason it reports, the test is skipped and not
    // failed. Skipping in SetUp keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        server = std::make_unique<WebDavServer>(GetParam(), kUser, kDavPassword);
        const QString why = server->start();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // Adds the server's log only to a test that has already failed, so it never turns a passing
    // test into a failing one.
    void TearDown() override {
        if (HasFailure() && server)
            ADD_FAILURE() << "server log: " << server->log().toStdString();
    }
    std::unique_ptr<WebDavServer> server;
};

} // namespace

// Follows one document through both devices: a pushes, b adopts, b changes one section, a takes
// over just that section, and then both find nothing left to do.
TEST_P(WebDavPeer, TwoDevicesConvergeAndTheListingNamesTheProfile) {
    auto remote = remoteAt(server->baseUrl());
    runTask(remote->probe(true));
    Device a(QStringLiteral("dev-a"), QStringLiteral("correct horse")),
        b(QStringLiteral("dev-b"), QStringLiteral("correct horse"));
    seedData(a);

    // The first write makes kivo and kivo/profiles with MKCOL.
    EXPECT_TRUE(a.sync(*remote).pushed);
    EXPECT_TRUE(QFileInfo(server->diskPath(QStringLiteral("kivo/profiles"))).isDir());
    ASSERT_TRUE(QFileInfo::exists(server->diskPath(kDocPath)));

    // The second device gets a remote of its own, so the two share nothing but the server.
    auto other = remoteAt(server->baseUrl());
    const SyncOutcome adopted = b.sync(*other);
    EXPECT_TRUE(adopted.pulled);
    // The two sources are the ones seedData gave to device a.
    EXPECT_EQ(runTask(b.store.loadSources()).size(), 2);

    runTask(b.store.saveFavoriteChannelIds({QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_TRUE(b.sync(*other).pushed);
    // Only the favourites differ between the devices, so no other section may be reported as
    // changed.
    EXPECT_EQ(a.sync(*remote).changedSections, QStringList{"favoriteChannels"});
    EXPECT_EQ(runTask(a.store.loadFavoriteChannelIds()), (QStringList{"c1", "c2"}));
    // In turns, nothing is rewritten.
    EXPECT_FALSE(b.sync(*other).pushed);
    // Both directions are checked: if either device rewrote an equal document, the two could go on
    // answering each other's writes without end.
    EXPECT_FALSE(a.sync(*remote).pushed);

    // Puts a subfolder beside the document. Neither the profile listing nor the plain listing
    // below may mention it or the file in it.
    runTask(remote->write(QStringLiteral("kivo/profiles/sub/x.json"), QStringLiteral("{}")));
    const QList<RemoteProfileEntry> listed = runTask(ProfileSyncService::listRemoteProfiles(*remote));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].profileId, u"default");
    EXPECT_EQ(listed[0].profileName, u"Main");
    EXPECT_EQ(runTask(remote->list(QStringLiteral("kivo/profiles"))), QStringList{"default.json"});
    // A folder the server does not have lists as empty, as with the folder remote.
    EXPECT_TRUE(runTask(remote->list(QStringLiteral("kivo/none"))).isEmpty());
    runTask(remote->close());
    runTask(other->close());
}

TEST_P(WebDavPeer, AWriteRacingAnotherDeviceIsRefusedAndTheNextAttemptWins) {
    auto remote = remoteAt(server->baseUrl());
    auto other = remoteAt(server->baseUrl());
    Device a(QStringLiteral("dev-a"));
    seedData(a);
    // Stores the first document, which RacingRemote needs in order to have something to edit.
    a.sync(*remote);
    runTask(a.store.saveFavoriteChannelIds({QStringLiteral("c7")}));

    RacingRemote racing(*remote, *other);
    // In order: the other device renames the profile, this device's write fails on its old
    // revision, the service reads and merges again, and the second conditional write goes through.
    const SyncOutcome outcome = a.sync(racing);
    EXPECT_TRUE(outcome.pushed);
    // The log line proves that a refusal took place; pushed alone would also be true if nothing
    // had raced.
    EXPECT_TRUE(syncLines().join('\n').contains(QLatin1String(" cas=retry")));
    // The next attempt merged over the other device's document and stored this one's change.
    const QString stored = *runTask(other->read(kDocPath));
    EXPECT_TRUE(stored.contains(QLatin1String("\"c7\"")));
    EXPECT_FALSE(stored.contains(QLatin1String("Renamed elsewhere")));
}

// Takes a file through create, refused create, update and refused update, with each step relying
// on the tag the server gave for the step before.
TEST_P(WebDavPeer, ConditionalWritesFollowTheServersTags) {
    auto remote = remoteAt(server->baseUrl());
    const QString path = QStringLiteral("kivo/profiles/p.json");
    EXPECT_FALSE(runTask(remote->read(path)));
    EXPECT_TRUE(runTask(remote->writeIfUnchanged(path, QString::fromUtf8("{\"é\":1}"), std::nullopt)));
    // None expects the file to be absent.
    EXPECT_FALSE(runTask(remote->writeIfUnchanged(path, QStringLiteral("{}"), std::nullopt)));
    const RemoteRead first = runTask(remote->readWithRevision(path));
    EXPECT_EQ(first.text, QString::fromUtf8("{\"é\":1}"));
    // Fatal, because the lines below dereference the revision.
    ASSERT_TRUE(first.revision);
    // Accepts strong tags ("...") and weak ones (W/"..."), as servers may send either. A
    // fingerprint starts with a digit, so this also shows that the remote did not fall back to
    // one.
    EXPECT_TRUE(first.revision->startsWith('"') || first.revision->startsWith(QLatin1String("W/\"")))
        << first.revision->toStdString();
    EXPECT_TRUE(runTask(remote->writeIfUnchanged(path, QStringLiteral("{\"n\":2}"), first.revision)));
    // The revision read before that write is stale now.
    EXPECT_FALSE(runTask(remote->writeIfUnchanged(path, QStringLiteral("{\"n\":3}"), first.revision)));
    EXPECT_EQ(runTask(remote->read(path)), QStringLiteral("{\"n\":2}"));

    // Same user, wrong password: even a probe without a write test must report the rejected
    // credentials.
    auto intruder = remoteAt(server->baseUrl(), kUser, QStringLiteral("wrong"));
    EXPECT_EQ(messageOf([&] { runTask(intruder->probe(false)); }), u"WebDAV rejected these credentials.");
}

// Runs each WebDavPeer test once per server. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Servers, WebDavPeer,
                         ::testing::Values(WebDavProgram::apache, WebDavProgram::lighttpd),
                         [](const auto &info) { return std::string(WebDavServer::name(info.param)); });

TEST(WebDavRemote, AServerWithoutTagsOnGetIsWrittenThroughItsListingTag) {
    FakeHttpServer server;
    // content and tag are the server's whole state. The handlers hold them by reference, so a
    // successful PUT changes what the next GET and PROPFIND return.
    QByteArray content = "{\"v\":1}";
    QByteArray tag = "\"t1\"";
    // Answers without an ETag header, so the remote has to ask for the tag separately through
    // PROPFIND.
    server.route("GET", "/dav/f.json", [&](const RecordedRequest &) { return FakeResponse::json(content); });
    server.route("PROPFIND", "/dav/f.json", [&](const RecordedRequest &) {
        return FakeResponse::text("<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response>"
                                  "<d:href>/dav/f.json</d:href><d:propstat><d:prop><d:getetag>" +
                                      tag + "</d:getetag></d:prop></d:propstat></d:response></d:multistatus>",
                                  207, "application/xml; charset=utf-8");
    });
    server.route("PUT", "/dav/f.json", [&](const RecordedRequest &req) {
        // A stale or missing tag gets 412, and the content stays as it was.
        if (req.header("if-match") != tag)
            return FakeResponse::withStatus(412);
        content = req.body;
        tag = "\"t2\"";
        return FakeResponse::withStatus(204);
    });
    auto remote = remoteAt(server.url("/dav"));
    const RemoteRead read = runTask(remote->readWithRevision(QStringLiteral("f.json")));
    EXPECT_EQ(read.revision, u"\"t1\"");
    // Sends "t1", which still matches; the handler then stores the body and moves the tag to "t2".
    EXPECT_TRUE(runTask(
        remote->writeIfUnchanged(QStringLiteral("f.json"), QStringLiteral("{\"v\":2}"), read.revision)));
    EXPECT_EQ(content, "{\"v\":2}");
    // Sends "t1" again, now out of date. The 412 comes back as false, and the content stays at
    // version 2.
    EXPECT_FALSE(runTask(
        remote->writeIfUnchanged(QStringLiteral("f.json"), QStringLiteral("{\"v\":3}"), read.revision)));
    // One file path: no MKCOL.
    for (const RecordedRequest &r : server.requests())
        EXPECT_NE(r.method, "MKCOL");

    // Without any tag, the content's fingerprint is the revision.
    server.route("PROPFIND", "/dav/f.json", FakeResponse::withStatus(405));
    // Routed without a tag as well, so neither GET, PROPFIND nor HEAD offers one.
    server.route("HEAD", "/dav/f.json", FakeResponse::withStatus(200));
    // The refused write left version 2 in place, so the fingerprint is that of its seven code
    // units and starts with "7-".
    EXPECT_EQ(runTask(remote->readWithRevision(QStringLiteral("f.json"))).revision, fingerprint("{\"v\":2}"));
}

TEST(WebDavRemote, RequestsAddressHeadersAndStatuses) {
    FakeHttpServer server;
    server.route("MKCOL", "/dav/kivo", FakeResponse::withStatus(405)); // already there
    server.route("MKCOL", "/dav/kivo/profiles", FakeResponse::withStatus(201));
    server.route("PUT", "/dav/kivo/profiles/a.json", FakeResponse::withStatus(201));
    // "/dav/", "/dav" and doubled slashes name the same files.
    for (const char *base : {"/dav/", "/dav", "//dav//"}) {
        // Drops the requests of the previous round, so the count of three below belongs to this
        // base address alone.
        server.clearRequests();
        auto remote = remoteAt(server.url(QString::fromLatin1(base)), kUser, std::nullopt);
        runTask(remote->write(QStringLiteral("kivo/profiles/a.json"), QStringLiteral("{}")));
        const QList<RecordedRequest> got = server.requests();
        // Parents are made from the outside in, one MKCOL for each level, before the PUT. The 405
        // for kivo counts as already present and does not stop the write.
        ASSERT_EQ(got.size(), 3) << base;
        EXPECT_EQ(got[0].method + ' ' + got[0].path.toUtf8(), "MKCOL /dav/kivo");
        EXPECT_EQ(got[1].method + ' ' + got[1].path.toUtf8(), "MKCOL /dav/kivo/profiles");
        EXPECT_EQ(got[2].method + ' ' + got[2].path.toUtf8(), "PUT /dav/kivo/profiles/a.json");
        EXPECT_EQ(got[2].header("content-type"), "application/json; charset=utf-8");
        // A user name with no password: "kivo:" in base64.
        EXPECT_EQ(got[2].header("authorization"), "Basic a2l2bzo=");
        // A plain write carries no condition and replaces whatever is there.
        EXPECT_FALSE(got[2].hasHeader("if-match"));
    }
    // A password without a user name sends no credentials.
    server.clearRequests();
    runTask(remoteAt(server.url("/dav"), std::nullopt, kDavPassword)
                ->write(QStringLiteral("kivo/profiles/a.json"), {}));
    EXPECT_FALSE(server.lastRequest()->hasHeader("authorization"));

    // Conditional headers: tags as the server sent them, bare ones quoted.
    auto remote = remoteAt(server.url("/dav"));
    struct Case {
        std::optional<QString> revision;
        QByteArray header, value;
    };
    // A missing revision turns into If-None-Match with "*", which lets the PUT succeed only if the
    // file does not exist. The weak tag keeps its W/ prefix.
    for (const Case &c :
         {Case{QStringLiteral("\"abc\""), "if-match", "\"abc\""},
          Case{QStringLiteral("W/\"abc\""), "if-match", "W/\"abc\""},
          Case{QStringLiteral("abc"), "if-match", "\"abc\""}, Case{std::nullopt, "if-none-match", "*"}}) {
        runTask(remote->writeIfUnchanged(QStringLiteral("kivo/profiles/a.json"), QStringLiteral("{}"),
                                         c.revision));
        // Looks up the last request by path, so that a MKCOL for a parent folder cannot be taken
        // for the PUT.
        EXPECT_EQ(server.lastRequest(QStringLiteral("/dav/kivo/profiles/a.json"))->header(c.header), c.value)
            << c.value.constData();
    }

    // Conflicts are results; other failures name the operation and status.
    server.route("PUT", "/dav/kivo/profiles/a.json", FakeResponse::withStatus(409));
    // A 409 on a conditional write means false, just like a failed tag comparison.
    EXPECT_FALSE(runTask(
        remote->writeIfUnchanged(QStringLiteral("kivo/profiles/a.json"), {}, QStringLiteral("\"x\""))));
    // The parent kivo still answers 405, which counts as existing, so the error that surfaces is
    // the PUT's own 500.
    server.route("PUT", "/dav/kivo/b.json", FakeResponse::withStatus(500));
    // From here on the folder cannot be made, so the write to a.json names kivo/profiles and 507
    // and not the 409 of its PUT.
    server.route("MKCOL", "/dav/kivo/profiles", FakeResponse::withStatus(507));
    server.route("GET", "/dav/kivo/profiles/a.json", FakeResponse::withStatus(500));
    server.route("PROPFIND", "/dav/bad", FakeResponse::text("not xml", 207));
    // Well-formed XML, but %zz is not a valid percent escape, so the listing counts as unreadable
    // and the name is not passed on half decoded.
    server.route("PROPFIND", "/dav/bad2", FakeResponse::text("<a><href>x%zz</href></a>", 207, "text/xml"));
    // Unlike the 502 below, a 404 means that the folder is absent and gives an empty list.
    server.route("PROPFIND", "/dav/gone", FakeResponse::withStatus(404));
    server.route("PROPFIND", "/dav/fail", FakeResponse::withStatus(502));
    const QStringList messages = {
        messageOf([&] { runTask(remote->write(QStringLiteral("kivo/profiles/a.json"), {})); }),
        messageOf([&] { runTask(remote->write(QStringLiteral("kivo/b.json"), {})); }),
        messageOf([&] { runTask(remote->read(QStringLiteral("kivo/profiles/a.json"))); }),
        messageOf([&] { runTask(remote->list(QStringLiteral("bad"))); }),
        messageOf([&] { runTask(remote->list(QStringLiteral("bad2"))); }),
        messageOf([&] { runTask(remote->list(QStringLiteral("fail"))); }),
    };
    EXPECT_EQ(messages,
              (QStringList{"WebDAV could not create kivo/profiles (507)", "WebDAV write failed (500)",
                           "WebDAV read failed (500)", "WebDAV returned an unreadable listing.",
                           "WebDAV returned an unreadable listing.", "WebDAV list failed (502)"}));
    EXPECT_TRUE(runTask(remote->list(QStringLiteral("gone"))).isEmpty());

    // The probe names the address without its user information.
    server.route("PROPFIND", "/dav", FakeResponse::withStatus(500));
    // Puts the user name and password into the address itself, the form in which a message that
    // quotes the address could leak them.
    auto withUserInfo = remoteAt(server.url("/dav").replace("http://", "http://kivo:" + kDavPassword + "@"));
    const QString probe = messageOf([&] { runTask(withUserInfo->probe(true)); });
    EXPECT_EQ(probe, QStringLiteral("WebDAV returned 500 for %1").arg(server.url("/dav")));
    // Covers the earlier failures too: no message may contain the password, whichever operation
    // failed.
    for (const QString &m : messages + QStringList{probe})
        EXPECT_FALSE(m.contains(kDavPassword)) << m.toStdString();
    // A 403 is reported as rejected credentials, while the 500 above was reported by its number
    // and address.
    server.route("PROPFIND", "/dav", FakeResponse::withStatus(403));
    EXPECT_EQ(messageOf([&] { runTask(remote->probe(false)); }), u"WebDAV rejected these credentials.");
}

// Feeds listing bodies straight to the parser and expects the last path segment of each href, in
// document order.
TEST(WebDavRemote, ListingNames) {
    struct Case {
        const char *name;
        QByteArray xml;
        QStringList names;
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    // The first case drops hrefs ending in a slash, both the folder itself and sub, trims spaces,
    // decodes %20 and %C3%A9, and keeps "+" as a plus sign. In the second the folder has no final
    // slash, so the parser cannot tell it from a file and returns "profiles". The third joins
    // plain text and CDATA into one href.
    for (const Case &c : {
             Case{"self skipped, escapes decoded",
                  head + "<D:response><D:href>/dav/kivo/profiles/</D:href></D:response>"
                         "<D:response><D:href> /dav/kivo/profiles/a%20b%C3%A9.json </D:href></D:response>"
                         "<D:response><D:href>/dav/kivo/profiles/a+b.json</D:href></D:response>"
                         "<D:response><D:href>/dav/kivo/profiles/sub/</D:href></D:response></D:multistatus>",
                  {QString::fromUtf8("a bé.json"), "a+b.json"}},
             Case{"folder without a slash, no namespace",
                  "<multistatus><response><href>http://h/dav/kivo/profiles</href></response>"
                  "<response><href>http://h/dav/kivo/profiles/x.json</href></response></multistatus>",
                  {"profiles", "x.json"}},
             Case{"text split by markup",
                  head + "<D:href>/a/<![CDATA[b.json]]></D:href></D:multistatus>",
                  {"b.json"}},
         })
        EXPECT_EQ(WebDavRemote::parseHrefNames(c.xml, "utf-8"), c.names) << c.name;
    // With no charset given, escaped bytes are still read as UTF-8: C3 A9 becomes é.
    EXPECT_EQ(WebDavRemote::parseHrefNames("<a><href>/x/%C3%A9.json</href></a>", {}),
              QStringList{QString::fromUtf8("é.json")});
}

TEST(WebDavRemote, PlainHttpToAPublicHostIsRefused) {
    // The constructor itself throws, so the refusal comes before any request could carry the
    // credentials.
    EXPECT_EQ(messageOf([] { remoteAt(QStringLiteral("http://dav.example.com/kivo")); }),
              u"WebDAV over plain http is only allowed for addresses on this computer or your local network; "
              u"use an "
              "https:// address for dav.example.com");
    EXPECT_NO_THROW(remoteAt(QStringLiteral("http://192.168.1.4/dav")));
    EXPECT_NO_THROW(remoteAt(QStringLiteral("https://dav.example.com/kivo")));
}
