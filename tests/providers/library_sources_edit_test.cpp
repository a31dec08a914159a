/*
 * Checks how a source's details and colour are changed through the library's sources part, from
 * the refusal of missing values to the stored result. The tests put a list of sources into a
 * library, run an update as a task, then compare the list in memory, and in places the store, with
 * what was there before. Addresses that must answer are served by a local fake server or a fake
 * panel. The sync that follows a saved edit is caught by a hook and noted in `syncs`, so a test
 * lets pending work settle before it reads that record.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "services/iptv/source_content_sniff.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "support/fake_http_server.h"

#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// The smallest playlist the edits need: a header and one channel. An edit looks at what its new
// address returns, so a saved M3U edit needs content that reads as a playlist.
const QByteArray kEditPlaylist = "#EXTM3U\n#EXTINF:-1,One\nhttp://a.example/1.ts\n";

// Builds a library whose sync is only recorded, and turns the outcome of an edit into a string
// that can be compared.
class LibrarySourcesEdit : public LibraryFixture {
protected:
    LibraryProvider &library(std::vector<IptvSource> list) {
        LibraryProviderOptions o = options();
        // The real client runs over the HTTP client it is handed, so an edit's sign-in truly
        // reaches the fake panel.
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        LibraryProvider &lib = makeLibraryWith(o);
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        // Replaces the real sync: the call is noted and finishes at once. The hook holds `this`,
        // so the fixture must outlive the library's use of it.
        lib.sources().syncSourceHook = [this](QString id, SourceSyncOptions opts) -> QCoro::Task<> {
            syncs.push_back({id, opts.reason, opts.refreshVod});
            co_return;
        };
        return lib;
    }
    // Clears the playlist address that `source()` may have set, so a test starts without one and
    // must supply the addresses its kind needs.
    static IptvSource typed(const QString &id, IptvSourceType type) {
        IptvSource s = source(id);
        s.type = type;
        s.playlistUrl.reset();
        return s;
    }
    // Runs the task to its end and gives back the message of what it threw. Handlers are tried in
    // order, so the two with `message()` stand before `std::exception`, which would otherwise take
    // anything derived from it.
    static QString failureOf(QCoro::Task<> task) {
        try {
            runTask(std::move(task));
        } catch (const SourceKindMismatchException &e) {
            return e.message();
        } catch (const UserFacingError &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        // Reached only when nothing was thrown. The marker makes an unexpected success show up as
        // a readable mismatch.
        return QStringLiteral("<saved>");
    }

    // What one call of the sync hook was given.
    struct Sync {
        QString id;
        QString reason;
        bool refreshVod;
    };
    FakeHttpServer server;
    std::vector<Sync> syncs;
};

} // namespace

TEST_F(LibrarySourcesEdit, MissingValuesAreRefusedAndLeaveTheSourcesAlone) {
    // The sources are filled to different depths: m3u, custom, guide, jellyfin and plex have no
    // address, the portal lacks its MAC, and xtream lacks only its password. Which value is
    // reported missing depends on what is already stored.
    IptvSource m3u = typed(QStringLiteral("m"), IptvSourceType::m3u);
    IptvSource xtream = typed(QStringLiteral("x"), IptvSourceType::xtream);
    xtream.serverUrl = QStringLiteral("http://panel");
    xtream.username = QStringLiteral("user");
    IptvSource stalker = typed(QStringLiteral("s"), IptvSourceType::stalker);
    stalker.serverUrl = QStringLiteral("http://portal/c/");
    IptvSource custom = typed(QStringLiteral("c"), IptvSourceType::custom);
    IptvSource guide = typed(QStringLiteral("g"), IptvSourceType::xmltv);
    IptvSource jellyfin = typed(QStringLiteral("j"), IptvSourceType::jellyfin);
    IptvSource plex = typed(QStringLiteral("p"), IptvSourceType::plex);
    LibraryProvider &lib = library({m3u, xtream, stalker, custom, guide, jellyfin, plex});
    // Taken once before the loop and compared after each case, so a refused edit that still
    // changed the list cannot go unnoticed.
    const auto before = lib.sources().list();

    // Starts from an update with nothing given and lets the lambda set the one field the case is
    // about.
    const auto with = [](auto change) {
        SourceDetailsUpdate d;
        change(d);
        return d;
    };
    // A field that is not given falls back to the stored one, while a blank one counts as given
    // and empty. So "x" with no details passes on its stored server and user name and stops at the
    // password, but with an empty server it stops there first. The order of checks shows too: "s"
    // with an empty portal address is asked for the address, although its MAC address is also
    // missing.
    const struct {
        const char *id;
        SourceDetailsUpdate details;
        const char *message;
    } cases[] = {
        {"nope", {}, "Source not found"},
        {"m", {}, "Enter a playlist URL or local file"},
        {"m", with([](SourceDetailsUpdate &d) { d.playlistUrl = QStringLiteral("  "); }),
         "Enter a playlist URL or local file"},
        {"x", with([](SourceDetailsUpdate &d) { d.serverUrl = QString(); }), "Enter a server URL"},
        {"x", with([](SourceDetailsUpdate &d) { d.username = QStringLiteral(" "); }), "Enter a username"},
        {"x", {}, "Enter a password"}, // nothing stored, nothing given
        {"s", {}, "Enter a MAC address"},
        {"s", with([](SourceDetailsUpdate &d) { d.username = QStringLiteral("00:1A"); }),
         "Enter a valid MAC address (12 hex digits, e.g. 00:1A:79:12:34:56)"},
        {"s", with([](SourceDetailsUpdate &d) { d.serverUrl = QString(); }), "Enter a portal URL"},
        {"c", {}, "Enter a catalog URL or local .json file path"},
        {"g", {}, "Enter an EPG / XMLTV URL or local file"},
        {"j", {}, "Enter a server URL"},
        {"j", with([](SourceDetailsUpdate &d) { d.serverUrl = QStringLiteral("http://jf"); }), "Enter a password"},
        {"p", with([](SourceDetailsUpdate &d) { d.serverUrl = QStringLiteral("http://plex"); }),
         "Enter an X-Plex-Token"},
    };
    for (const auto &c : cases) {
        // The empty name is not what gets refused; in the other tests an empty name simply keeps
        // the old one.
        EXPECT_EQ(failureOf(lib.sources().updateSourceDetails(QString(), QString::fromUtf8(c.id), c.details)),
                  QString::fromUtf8(c.message))
            << c.id;
        EXPECT_EQ(lib.sources().list(), before);
    }
    // A refused edit must not start a sync.
    EXPECT_TRUE(syncs.empty());
}

TEST_F(LibrarySourcesEdit, AnEditKeepsIdentityAndStoredValuesThenResyncs) {
    // Only the new address has a route; the old one is never served, so the edit cannot succeed by
    // reading the old playlist.
    server.route("GET", "/new.m3u", FakeResponse::text(kEditPlaylist));
    server.route("GET", "/catalog.json",
                 FakeResponse::json(
                     R"({"name":"Films","version":1,"items":[{"id":"a","title":"A","url":"http://a/a"}]})"));
    // The fields checked below get recognisable values, with both flags off, so that a source
    // rebuilt from scratch would differ from this one.
    IptvSource old = typed(QStringLiteral("m"), IptvSourceType::m3u);
    old.name = QStringLiteral("Kept name");
    old.playlistUrl = server.url("/old.m3u");
    old.createdAt = DateTime::fromUsSinceEpoch(1'600'000'000'000'000, true);
    old.channelCount = 12;
    old.lastSyncedAt = DateTime::fromUsSinceEpoch(1'700'000'000'000'000, true);
    old.color = QStringLiteral("#43A047");
    old.epgUrl = QStringLiteral("http://g/e.xml");
    old.epgEnabled = false;
    old.enabled = false;
    // A second source shows that the edit replaces one entry and keeps the length and order of the
    // list.
    IptvSource other = typed(QStringLiteral("other"), IptvSourceType::xmltv);
    LibraryProvider &lib = library({old, other});

    SourceDetailsUpdate d;
    // The spaces around the address must be trimmed before it is used and stored.
    d.playlistUrl = QStringLiteral(" ") + server.url("/new.m3u") + QStringLiteral(" ");
    d.epgSourceId = QStringLiteral("  "); // given blank: none; the guide address and flag stay
    // A name of blanks is treated as no new name, so "Kept name" stays.
    runTask(lib.sources().updateSourceDetails(QStringLiteral("  "), QStringLiteral("m"), d));
    ASSERT_EQ(lib.sources().list()->size(), 2u);
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.id, old.id);
    EXPECT_EQ(s.name, QStringLiteral("Kept name"));
    EXPECT_EQ(s.createdAt, old.createdAt);
    EXPECT_EQ(s.playlistUrl, server.url("/new.m3u"));
    EXPECT_EQ(s.channelCount, 12);
    EXPECT_EQ(s.lastSyncedAt, old.lastSyncedAt);
    EXPECT_EQ(s.color, old.color);
    EXPECT_EQ(s.epgUrl, old.epgUrl);
    EXPECT_EQ(s.epgSourceId, std::nullopt);
    EXPECT_FALSE(s.epgEnabled);
    EXPECT_FALSE(s.enabled);
    // Reads the source back from the store, since a change held only in memory would pass the
    // checks above.
    EXPECT_EQ(runTask(storeFor().loadSources()).first().playlistUrl, server.url("/new.m3u"));
    // The sync need not have run when the edit's task ends, so pending work is finished before the
    // record is read.
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].id, QStringLiteral("m"));
    EXPECT_EQ(syncs[0].reason, QStringLiteral("edit"));
    EXPECT_TRUE(syncs[0].refreshVod);

    // The probe's mismatch reaches the caller and changes nothing.
    SourceDetailsUpdate wrong;
    // A JSON catalogue given to an M3U source: the address answers, but with the wrong kind of
    // content.
    wrong.playlistUrl = server.url("/catalog.json");
    EXPECT_EQ(failureOf(lib.sources().updateSourceDetails(QString(), QStringLiteral("m"), wrong)),
              QStringLiteral("This URL looks like a JSON catalog, not an M3U playlist."));
    EXPECT_EQ(lib.sources().list()->front().playlistUrl, server.url("/new.m3u"));
}

TEST_F(LibrarySourcesEdit, AnXtreamEditSignsInAgainAndABlankPasswordKeepsTheStoredOne) {
    FakeXtreamPanel panel(QStringLiteral("user"), QStringLiteral("s3cret-pw"));
    IptvSource old = typed(QStringLiteral("x"), IptvSourceType::xtream);
    // This host name can never resolve, so a sign-in that used the stored address instead of the
    // new one would fail.
    old.serverUrl = QStringLiteral("http://old-panel.invalid");
    old.username = QStringLiteral("user");
    old.password = QStringLiteral("s3cret-pw");
    old.alternateServerUrl = QStringLiteral("http://alt.invalid");
    LibraryProvider &lib = library({old});

    SourceDetailsUpdate d;
    // The password is left out on purpose and must come from the stored source. The blank
    // alternate address is given, so it clears the stored one.
    d.serverUrl = panel.base();
    d.username = QStringLiteral(" user ");
    d.alternateServerUrl = QStringLiteral(" ");
    d.vodEnabled = false;
    runTask(lib.sources().updateSourceDetails(QStringLiteral("Panel"), QStringLiteral("x"), d));
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.name, QStringLiteral("Panel"));
    EXPECT_EQ(s.serverUrl, panel.base());
    EXPECT_EQ(s.username, QStringLiteral("user"));
    EXPECT_EQ(s.password, QStringLiteral("s3cret-pw"));
    EXPECT_EQ(s.alternateServerUrl, std::nullopt);
    EXPECT_FALSE(s.vodEnabled);
    // One edit leads to one such request, not one for each changed field.
    EXPECT_EQ(panel.requestsFor(QString()).size(), 1);

    // A wrong password is the panel's refusal; the stored source stays.
    d.password = QStringLiteral("wrong");
    // The other fields of `d` are still those that were accepted, so the password alone causes the
    // refusal. Its wording is not fixed here, only that nothing was saved.
    EXPECT_NE(failureOf(lib.sources().updateSourceDetails(QString(), QStringLiteral("x"), d)),
              QStringLiteral("<saved>"));
    EXPECT_EQ(lib.sources().list()->front().password, QStringLiteral("s3cret-pw"));
}

TEST_F(LibrarySourcesEdit, ColoursAreSetAndClearedOnce) {
    LibraryProvider &lib = library({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    // Counts appearance changes, so comparing it later shows whether a call was treated as a
    // change.
    const int revision = lib.sourceAppearanceRevision;
    runTask(lib.sources().setSourceColor(QStringLiteral("b"), QStringLiteral(" #1E88E5 ")));
    EXPECT_EQ(lib.sources().list()->back().color, QStringLiteral("#1E88E5"));
    EXPECT_EQ(lib.sourceAppearanceRevision, revision + 1);
    EXPECT_EQ(runTask(storeFor().loadSources()).back().color, QStringLiteral("#1E88E5"));

    // Setting the same colour again and naming an unknown source must both leave this list in
    // place.
    const auto list = lib.sources().list();
    runTask(lib.sources().setSourceColor(QStringLiteral("b"), QStringLiteral("#1E88E5"))); // unchanged
    runTask(lib.sources().setSourceColor(QStringLiteral("nope"), QStringLiteral("#000000")));
    EXPECT_EQ(lib.sources().list(), list);
    runTask(lib.sources().setSourceColor(QStringLiteral("b"), QStringLiteral("  ")));
    EXPECT_EQ(lib.sources().list()->back().color, std::nullopt);
    // Two steps for four calls: one for setting the colour and one for clearing it with blanks.
    // The two calls in between add nothing.
    EXPECT_EQ(lib.sourceAppearanceRevision, revision + 2);
}

// Every kind the form edits keeps what the user did not change: identity,
// counts, sync stamps, colour and ad address; a catalogue keeps its version,
// capabilities and size, and a guide starts its counts again.
TEST_F(LibrarySourcesEdit, AnEditOfEachKindKeepsIdentityCountsStampsColourAndAdAddress) {
    FakeXtreamPanel panel(QStringLiteral("user"), QStringLiteral("pw"));
    server.route("GET", "/new.m3u", FakeResponse::text(kEditPlaylist));
    server.route("GET", "/catalog.json",
                 FakeResponse::json(
                     R"({"name":"Films","version":1,"items":[{"id":"a","title":"A","url":"http://a/a"}]})"));
    server.route("GET", "/guide.xml",
                 FakeResponse::text("<?xml version=\"1.0\"?>\n<tv><channel id=\"a\"><display-name>A</display-name>"
                                    "</channel></tv>\n",
                                    200, "application/xml"));
    // One kind of source, the edit that suits it, and whether its counts survive that edit.
    struct Case {
        IptvSourceType type;
        std::function<void(SourceDetailsUpdate &)> change;
        bool countsKept;
    };
    // Each edit gives just what its kind needs to be accepted. The lambdas refer to the local
    // server and panel, which outlive the loop.
    const Case cases[] = {
        {IptvSourceType::m3u, [&](SourceDetailsUpdate &d) { d.playlistUrl = server.url("/new.m3u"); }, true},
        {IptvSourceType::xtream,
         [&](SourceDetailsUpdate &d) {
             d.serverUrl = panel.base();
             d.username = QStringLiteral("user");
             d.password = QStringLiteral("pw");
         },
         true},
        {IptvSourceType::custom, [&](SourceDetailsUpdate &d) { d.playlistUrl = server.url("/catalog.json"); }, true},
        {IptvSourceType::xmltv, [&](SourceDetailsUpdate &d) { d.epgUrl = server.url("/guide.xml"); }, false},
    };
    for (const Case &c : cases) {
        // Drops the previous round's library and recorded syncs, so that exactly one sync can be
        // expected for each kind.
        libraries.clear();
        syncs.clear();
        IptvSource old = typed(QStringLiteral("s"), c.type);
        old.name = QStringLiteral("Kept");
        old.createdAt = DateTime::fromUsSinceEpoch(1'600'000'000'000'000, true);
        old.lastSyncedAt = DateTime::fromUsSinceEpoch(1'700'000'000'000'000, true);
        old.lastVodSyncedAt = DateTime::fromUsSinceEpoch(1'700'000'100'000'000, true);
        // The counts, stamps and catalogue values all differ from what a fresh source has, so a
        // lost value cannot look like a kept one.
        old.channelCount = 12;
        old.vodCount = 34;
        old.color = QStringLiteral("#43A047");
        old.vastUrl = QStringLiteral("http://ads.invalid/vast.xml");
        old.catalogVersion = 3;
        old.catalogCapabilities = {QStringLiteral("search")};
        old.catalogItemCount = 99;
        LibraryProvider &lib = library({old});
        SourceDetailsUpdate d;
        c.change(d);
        // Names the kind in a failure message, since the rounds share the same checks.
        const std::string kind = kIptvSourceTypeNames.name(c.type).data();
        runTask(lib.sources().updateSourceDetails(QString(), QStringLiteral("s"), d));
        const IptvSource s = lib.sources().list()->front();
        EXPECT_EQ(s.id, old.id) << kind;
        EXPECT_EQ(s.name, u"Kept") << kind;
        EXPECT_EQ(s.createdAt, old.createdAt) << kind;
        EXPECT_EQ(s.lastSyncedAt, old.lastSyncedAt) << kind;
        EXPECT_EQ(s.color, old.color) << kind;
        EXPECT_EQ(s.vastUrl, old.vastUrl) << kind;
        EXPECT_EQ(s.channelCount, c.countsKept ? 12 : 0) << kind;
        EXPECT_EQ(s.vodCount, c.countsKept ? 34 : 0) << kind;
        // A guide loses its VOD stamp along with its counts, while `lastSyncedAt` above stays for
        // all four kinds.
        EXPECT_EQ(s.lastVodSyncedAt.has_value(), c.countsKept) << kind;
        const bool catalogue = c.type == IptvSourceType::custom;
        // Catalogue values survive only on the custom kind: there 3 and 99 stay, while an M3U
        // source given the same values ends with version 1 and no item count.
        EXPECT_EQ(s.catalogVersion, catalogue ? 3 : 1) << kind;
        EXPECT_EQ(s.catalogItemCount, catalogue ? std::optional<std::int64_t>(99) : std::nullopt) << kind;
        settle();
        ASSERT_EQ(syncs.size(), 1u) << kind;
        EXPECT_TRUE(syncs[0].refreshVod) << kind;
    }
}
