/*
 * Exercises adding M3U, XMLTV, Xtream, Stalker and custom catalogue sources to a LibraryProvider,
 * with fake HTTP servers standing in for the remote ends. An add passes its address and options to
 * the provider, which probes the location, then either raises a message for the form or puts the
 * source into the list and the store and kicks a soft sync. The fixture replaces the sync itself
 * with a hook that records the calls, so the tests can check when it fires and with which reason.
 * The sync waits for the home reveal: tests that want it at once start from revealed(), the others
 * from library(). Several tests also read the journal to make sure that addresses, passwords and
 * tokens stay out of it.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/source_content_sniff.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/library/source_probe.h"
#include "support/fake_http_server.h"
#include "support/gzip_data.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// Two channel entries under the #EXTM3U header, enough to be taken for a playlist. The same bytes
// are also served or written where a guide or a JSON catalogue is expected, to provoke the "looks
// like an M3U playlist" messages.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\",One\nhttp://a.example/1.ts\n"
                             "#EXTINF:-1,Two\nhttp://a.example/2.ts\n";
// A one-item catalogue. It is served over HTTP and also written to a local file, so both kinds of
// location are tried with the same content.
const QByteArray kCatalog =
    R"({"name":"Films","version":1,"items":[{"id":"a","title":"A","url":"http://a.example/a.mp4"}]})";
// The JSON answer to an Xtream login. One test has the fake panel return it, another serves it
// from a plain path to show that a catalogue add recognises a panel by its content.
const QByteArray kPanelLogin =
    R"({"user_info":{"auth":1,"username":"user","status":"Active"},"server_info":{"url":"x","port":"80"}})";

// One call of the sync hook, kept with its options so that a test can check the reason and that
// the UI is not blocked.
struct AddSyncCall {
    QString id;
    SourceSyncOptions options;
};

// Fixture for the add tests. It builds the provider on first use, collects the syncs that adds ask
// for, and turns the outcome of an add into a plain string that can be compared.
class LibrarySourcesAdd : public LibraryFixture {
protected:
    // Builds the provider on the first call and returns the same one afterwards, so a test can set
    // up its routes first. The home reveal is still open here, hence adds made through it have
    // their sync deferred.
    LibraryProvider &library() {
        if (!m_library) {
            LibraryProviderOptions o = options();
            // The Xtream and Stalker factories build the real client classes on the HTTP client
            // they are handed, so those adds send requests that the fake panel and portal can
            // answer and count.
            o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
                return std::make_shared<XtreamClient>(http);
            };
            o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
                return std::make_shared<StalkerClient>(http, clock);
            };
            m_library = &makeLibraryWith(o);
            // Takes the place of the real sync. It only records the call and finishes at once, so
            // no test here depends on what a sync would load.
            m_library->sources().syncSourceHook = [this](QString id,
                                                         SourceSyncOptions opts) -> QCoro::Task<> {
                syncs.push_back({id, opts});
                co_return;
            };
        }
        return *m_library;
    }
    // Settles the home reveal before handing out the provider, so that an add syncs with its own
    // reason, such as "add-m3u", instead of "add-deferred".
    LibraryProvider &revealed() {
        library().lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
        return library();
    }
    // Reads the sources back through the store rather than from the provider's list, which shows
    // whether an add was really saved.
    QList<IptvSource> stored() { return runTask(storeFor().loadSources()); }

    // The message of the failure of an add, or "<added>".
    template <typename Task> QString failureOf(Task task) {
        // Only what surfaces while the task is run is caught; the call that creates the task is
        // evaluated by the caller, outside this try.
        try {
            runTask(std::move(task));
        } catch (const SourceKindMismatchException &e) {
            // Handlers are tried in order, so the mismatch has to stand before the broader ones to
            // be kept with its flags. Nothing here clears lastMismatch, so a test with several
            // mismatches resets it between them.
            lastMismatch = e;
            return e.message();
        } catch (const UserFacingError &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<added>");
    }
    // The file is flushed and closed when f goes out of scope, before the caller gets the path.
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &data) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    bool journalHas(const QString &text) const { return linesContaining(text) > 0; }

    // One row of a table of adds. The add is held as a function and not as a task, so it starts in
    // its turn and not while the table is being built.
    struct AddCase {
        const char *what;
        std::function<QCoro::Task<>()> add;
        // The failure's message, or "<added>".
        QString message;
    };
    // Runs each add in turn; a failed one must leave the source list alone.
    // Gives the number of sources added.
    int runAddCases(LibraryProvider &lib, const std::vector<AddCase> &cases) {
        // Counts accepted adds, not growth of the list. The two agree only if each accepted row
        // has an endpoint of its own, since re-adding a known endpoint replaces its source.
        int adds = 0;
        for (const AddCase &c : cases) {
            SCOPED_TRACE(c.what);
            // Taken before c.add() is called, because the add may already begin its work in that
            // call.
            const auto before = lib.sources().list();
            const QString got = failureOf(c.add());
            EXPECT_EQ(got, c.message);
            if (got == QStringLiteral("<added>"))
                ++adds;
            else
                EXPECT_EQ(lib.sources().list(), before);
        }
        return adds;
    }

    // Shared by the tests for playlists, guides and catalogues. Tests that need a second origin or
    // a failing host create another server of their own.
    FakeHttpServer server;
    // Filled by the hook in the order of the calls, which the flush test relies on to check that
    // ids are synced in the order they were kicked.
    std::vector<AddSyncCall> syncs;
    // The last kind mismatch seen by failureOf, kept because its message alone does not tell a
    // soft suggestion from a hard refusal.
    std::optional<SourceKindMismatchException> lastMismatch;

private:
    // Null until library() is first called; this doubles as the mark that the provider has not
    // been built yet.
    LibraryProvider *m_library = nullptr;
};

// Follows one add from the form's raw input to the saved source, then follows its sync through the
// deferral, the reveal and the flush. A second add after the reveal shows the direct path.
TEST_F(LibrarySourcesAdd, M3uAddStoresOneSourceAndDefersItsSoftSyncUntilTheReveal) {
    server.route("GET", "/list.m3u", FakeResponse::text(kPlaylist));
    LibraryProvider &lib = library();
    // The input is padded on purpose. The blank name falls back to "M3U Source", the address and
    // guide URL are trimmed, and the blank guide source id becomes nullopt instead of an empty
    // string.
    runTask(lib.sources().addM3uSource(QStringLiteral("  "),
                                       QStringLiteral("  ") + server.url("/list.m3u") + "  ",
                                       AddM3uSourceOptions{QStringLiteral(" http://g.example/epg.xml "),
                                                           QStringLiteral(" "), false, false}));

    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.name, QStringLiteral("M3U Source"));
    EXPECT_EQ(s.type, IptvSourceType::m3u);
    EXPECT_EQ(s.playlistUrl, server.url("/list.m3u"));
    EXPECT_EQ(s.epgUrl, QStringLiteral("http://g.example/epg.xml"));
    EXPECT_EQ(s.epgSourceId, std::nullopt);
    EXPECT_FALSE(s.epgEnabled);
    // The first source gets this colour and the second add below gets #FB8C00, so a new source
    // does not simply repeat the colour of the one before.
    EXPECT_EQ(s.color, QStringLiteral("#E53935"));
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.vodEnabled);
    EXPECT_EQ(s.catalogVersion, 1);
    EXPECT_FALSE(s.lastSyncedAt);
    EXPECT_EQ(s.id.size(), 36);
    const RecordedRequest peek = *server.lastRequest(QStringLiteral("/list.m3u"));
    // HTTP ranges include both ends, so this asks for the first 4096 bytes: the probe looks at the
    // head of the playlist and does not request all of it.
    EXPECT_EQ(peek.header("Range"), "bytes=0-4095");

    // Saved at once, not write-behind.
    const QList<IptvSource> saved = stored();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().id, s.id);

    // No sync before the home reveal; one deferred flush takes it afterwards.
    settle();
    EXPECT_TRUE(syncs.empty());
    // The id waits in the queue while the flush is already running; the flush is what awaits the
    // reveal. Both have to be back to empty and idle after it.
    EXPECT_EQ(lib.sources().addSoftSync().deferredAddSoftSyncIds(), QStringList{s.id});
    EXPECT_TRUE(lib.sources().addSoftSync().deferredAddSoftSyncFlushRunning());
    EXPECT_TRUE(journalHas(QStringLiteral("defer soft-sync until home reveal id=") + s.id +
                           QStringLiteral(" pending=1 reason=add-m3u")));
    lib.lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].id, s.id);
    EXPECT_FALSE(syncs[0].options.blockUi);
    // The flush gives its own reason, so the "add-m3u" of the original kick is seen only in the
    // journal line about the deferral.
    EXPECT_EQ(syncs[0].options.reason, QStringLiteral("add-deferred"));
    EXPECT_TRUE(journalHas(QStringLiteral("flush deferred soft-sync count=1")));
    EXPECT_FALSE(lib.sources().addSoftSync().deferredAddSoftSyncFlushRunning());
    EXPECT_TRUE(lib.sources().addSoftSync().deferredAddSoftSyncIds().isEmpty());

    // After the reveal an add syncs at once with its own reason.
    server.route("GET", "/other.m3u", FakeResponse::text(kPlaylist));
    runTask(lib.sources().addM3uSource(QStringLiteral("Other"), server.url("/other.m3u")));
    settle();
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1].options.reason, QStringLiteral("add-m3u"));
    EXPECT_EQ(lib.sources().list()->back().color, QStringLiteral("#FB8C00"));
}

// An add whose endpoint is already in the list updates that source in place. Id, creation time,
// counts, colour, ad URL and last sync survive, while the name and the address as typed are taken
// from the new add.
TEST_F(LibrarySourcesAdd, ReAddingTheSameEndpointKeepsIdentityCountsAndColour) {
    LibraryProvider &lib = revealed();
    IptvSource old = source(QStringLiteral("old-id"));
    old.type = IptvSourceType::m3u;
    old.playlistUrl = server.url("/list.m3u");
    // The creation time, counts, colour and sync time are all set to values a fresh add would not
    // produce, so a source rebuilt from scratch could not pass for the kept one.
    old.createdAt = DateTime::fromUsSinceEpoch(1'600'000'000'000'000, true);
    old.channelCount = 120;
    old.vodCount = 7;
    old.color = QStringLiteral("#43A047");
    old.vastUrl = QStringLiteral("https://ads.example/v");
    old.lastSyncedAt = DateTime::fromUsSinceEpoch(1'700'000'000'000'000, true);
    IptvSource other = source(QStringLiteral("other"));
    lib.sources().setList(makeSharedList<IptvSource>({old, other}));

    // Equal after normalisation: host case, default port, trailing slash.
    server.route("GET", "/list.m3u*", FakeResponse::text(kPlaylist));
    // Of the differences that normalisation evens out, only the trailing slash is tried here. The
    // stored playlistUrl keeps it, so normalisation serves the comparison and does not rewrite the
    // address.
    const QString again = server.url("/list.m3u/");
    runTask(lib.sources().addM3uSource(QStringLiteral("Renamed"), again));

    ASSERT_EQ(lib.sources().list()->size(), 2u);
    const IptvSource &s = lib.sources().list()->front();
    EXPECT_EQ(s.id, QStringLiteral("old-id"));
    EXPECT_EQ(s.createdAt, old.createdAt);
    EXPECT_EQ(s.name, QStringLiteral("Renamed"));
    EXPECT_EQ(s.playlistUrl, again);
    EXPECT_EQ(s.channelCount, 120);
    EXPECT_EQ(s.vodCount, 7);
    EXPECT_EQ(s.color, QStringLiteral("#43A047"));
    EXPECT_EQ(s.vastUrl, old.vastUrl);
    EXPECT_EQ(s.lastSyncedAt, old.lastSyncedAt);
    // The neighbour keeps its place behind the updated source: the update neither moves the source
    // to the end nor drops the others.
    EXPECT_EQ(lib.sources().list()->back().id, QStringLiteral("other"));
    EXPECT_EQ(linesContaining(QStringLiteral("upsert existing id=old-id key=")), 1);
    // The address without the slash is a prefix of the one with it, so this single check covers
    // both spellings.
    for (const QString &line : log->recentLines())
        EXPECT_FALSE(line.contains(server.url("/list.m3u"))) << line.toStdString();
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].id, QStringLiteral("old-id"));
    EXPECT_EQ(stored().size(), 2);

    // A source whose endpoint is blank never replaces another.
    IptvSource blank(QStringLiteral("b1"), QStringLiteral("Blank"), IptvSourceType::m3u, DateTime());
    runTask(lib.sources().upsertSourceByDedupe(blank, QStringLiteral("import")));
    blank.id = QStringLiteral("b2");
    const IptvSource second = runTask(lib.sources().upsertSourceByDedupe(blank, QStringLiteral("import")));
    EXPECT_EQ(second.id, QStringLiteral("b2"));
    EXPECT_EQ(lib.sources().list()->size(), 4u);
}

// Xtream addresses typed into the M3U form. An export that really returns a playlist gives a soft
// suggestion the user may override; player API and stream addresses give a hard mismatch. Neither
// kind stores anything.
TEST_F(LibrarySourcesAdd, XtreamAddressesGivenAsPlaylistsRaiseTheKindMismatch) {
    FakeXtreamPanel panel;
    panel.server.route("GET", "/get.php", FakeResponse::text(kPlaylist));
    panel.onAction(QString(), kPanelLogin);
    LibraryProvider &lib = revealed();

    // A playlist export: the form may offer to go on as M3U.
    const QString exportUrl = panel.base() + "/get.php?username=user&password=pass&type=m3u_plus";
    EXPECT_EQ(failureOf(lib.sources().addM3uSource(QString(), exportUrl)),
              QStringLiteral(
                  "This looks like an Xtream Codes URL. Add it as Xtream for categories, VOD, and EPG."));
    // ASSERT and not EXPECT, since the next lines dereference the optional.
    ASSERT_TRUE(lastMismatch);
    EXPECT_TRUE(lastMismatch->softSuggest());
    EXPECT_TRUE(lastMismatch->allowsContinueAsM3u());
    EXPECT_TRUE(lib.sources().list()->empty());
    EXPECT_TRUE(stored().isEmpty());

    // The player API with its JSON answer: a hard mismatch.
    lastMismatch.reset();
    EXPECT_EQ(failureOf(lib.sources().addM3uSource(
                  QString(), panel.base() + "/player_api.php?username=user&password=pass")),
              mismatchMessageFor(SourceContentKind::xtreamCodes, SourceContentExpectation::m3uPlaylist));
    ASSERT_TRUE(lastMismatch);
    EXPECT_FALSE(lastMismatch->softSuggest());

    // A stream path whose peek fails: the player API is asked, then the mismatch raised.
    lastMismatch.reset();
    // The case before has already asked for /player_api.php. Clearing the record makes the count
    // of one below stand for this add alone.
    panel.server.clearRequests();
    EXPECT_EQ(failureOf(lib.sources().addM3uSource(QString(), panel.base() + "/live/user/pass/42.ts")),
              mismatchMessageFor(SourceContentKind::xtreamCodes, SourceContentExpectation::m3uPlaylist));
    ASSERT_TRUE(lastMismatch);
    EXPECT_FALSE(lastMismatch->allowsContinueAsM3u());
    EXPECT_EQ(panel.server.requestCount(QStringLiteral("/player_api.php")), 1);

    // A panel that answers nothing usable: still the Xtream mismatch.
    FakeHttpServer failing;
    const QString deadBase = failing.baseUrl();
    // Each request gets a 502, so neither the peek nor the player API can confirm a panel and the
    // mismatch has to come from the address alone.
    failing.setFallback([](const RecordedRequest &) { return FakeResponse::withStatus(502); });
    lastMismatch.reset();
    EXPECT_EQ(
        failureOf(lib.sources().addM3uSource(QString(), deadBase + "/player_api.php?username=u&password=p")),
        mismatchMessageFor(SourceContentKind::xtreamCodes, SourceContentExpectation::m3uPlaylist));
    EXPECT_TRUE(lastMismatch.has_value());

    // Going on as M3U adds the export.
    runTask(lib.sources().addM3uSource(QString(), exportUrl, AddM3uSourceOptions{{}, {}, true, true}));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    EXPECT_EQ(lib.sources().list()->front().playlistUrl, exportUrl);
    // The account is never journalled.
    for (const QString &line : log->recentLines())
        EXPECT_FALSE(line.contains(QStringLiteral("password=pass"))) << line.toStdString();
}

// Runs M3U and XMLTV adds through a table of good and bad locations and checks the exact message
// for each. Refused rows must leave the list untouched.
TEST_F(LibrarySourcesAdd, ProbeFailuresGiveTheFormsMessages) {
    server.route("GET", "/empty.m3u", FakeResponse::text(""));
    server.route("GET", "/blank.m3u", FakeResponse::text("  \n \n"));
    server.route("GET", "/page",
                 FakeResponse::text("<!DOCTYPE html><html><body>Hi</body></html>", 200, "text/html"));
    // It begins with #EXTM3U like a channel playlist, so the header is not enough to tell them
    // apart; the #EXT-X-TARGETDURATION tag marks a single HLS stream.
    server.route("GET", "/hls.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\na.ts\n"));
    server.route("GET", "/denied.m3u", FakeResponse::withStatus(403));
    server.route("GET", "/gone.m3u", FakeResponse::withStatus(410));
    // Status 416 refuses the requested byte range, not the address itself. The add is therefore
    // accepted, unlike the 403 and 410 above.
    server.route("GET", "/416.m3u", FakeResponse::text(kPlaylist, 416));
    server.route("GET", "/guide.xml",
                 FakeResponse::text("<?xml version=\"1.0\"?><tv><channel id=\"a\"/></tv>"));
    // Neither the path nor the content type hints at a guide, so the add has only the compressed
    // bytes to go by.
    server.route("GET", "/guide", FakeResponse::text(gzipData("<tv></tv>"), 200, "application/octet-stream"));
    server.route("GET", "/empty.xml", FakeResponse::text(""));
    server.route("GET", "/playlist-as-guide.xml", FakeResponse::text(kPlaylist));
    LibraryProvider &lib = revealed();

    const QString emptyFile = writeFile(QStringLiteral("empty.m3u"), {});
    const QString localList = writeFile(QStringLiteral("local.m3u"), kPlaylist);
    // The content is catalogue JSON, given to the M3U form to get the message that names the JSON
    // catalogue.
    const QString jsonFile = writeFile(QStringLiteral("cat.json"), R"({"items":[{"id":"a","title":"A"}]})");
    const QString emptyGuide = writeFile(QStringLiteral("empty.xml"), {});
    // The row with this file expects success although the content is no gzip data: adding a local
    // guide does not require that it can be unpacked.
    const QString localGuide = writeFile(QStringLiteral("guide.xml.gz"), "not really gzip");
    // One byte over the limit here and exactly the limit in the file below. The first is refused
    // and the second accepted, so the limit itself is still allowed. Resizing gives the length
    // without writing the content, and the inner blocks close the files before an add reads them.
    const QString bigGuide = dir.filePath(QStringLiteral("big.xml"));
    {
        QFile f(bigGuide);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kMaxLocalGuideBytes + 1));
    }
    const QString exactGuide = dir.filePath(QStringLiteral("exact.xml"));
    {
        QFile f(exactGuide);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Real guide text at the start, since this file has to pass as a guide; the resize then
        // extends it to the limit.
        f.write("<tv>");
        ASSERT_TRUE(f.resize(kMaxLocalGuideBytes));
    }

    // Returns a function that starts the add when called. The address is copied into it because
    // the parameter is gone by then; the provider is captured by reference and outlives the table.
    auto m3u = [&lib](QString address) {
        return [&lib, address] { return lib.sources().addM3uSource(QString(), address); };
    };
    auto xmltv = [&lib](QString location) {
        return [&lib, location] { return lib.sources().addXmltvSource(location, {}); };
    };
    const QString added = QStringLiteral("<added>");
    // Six rows expect success: the local playlist, the 416, the guide of 32 MiB, the local .gz and
    // the two remote guides. Their endpoints all differ, so none replaces another. Keep that in
    // mind when adding rows.
    const std::vector<AddCase> cases = {
        {"ftp playlist", m3u(QStringLiteral("ftp://h/list.m3u")),
         QStringLiteral("Enter a valid playlist URL or local .m3u file path")},
        {"no address", m3u(QStringLiteral("   ")),
         QStringLiteral("Enter a valid playlist URL or local .m3u file path")},
        {"missing file", m3u(dir.filePath(QStringLiteral("none.m3u"))),
         QStringLiteral("Playlist file not found")},
        {"empty file", m3u(emptyFile), QStringLiteral("Playlist file is empty")},
        {"json file", m3u(jsonFile),
         QStringLiteral("This URL looks like a JSON catalog, not an M3U playlist.")},
        {"local playlist", m3u(localList), added},
        {"empty body", m3u(server.url("/empty.m3u")),
         QStringLiteral("Playlist URL returned an empty response")},
        {"blank body", m3u(server.url("/blank.m3u")),
         QStringLiteral("Playlist URL returned an empty response")},
        {"web page", m3u(server.url("/page")),
         QStringLiteral("This URL returned a web page, not an M3U playlist.")},
        {"hls", m3u(server.url("/hls.m3u8")),
         QStringLiteral("This looks like a single HLS stream. Use Add URL instead of an M3U source.")},
        {"guide as playlist", m3u(server.url("/guide.xml")),
         QStringLiteral("This URL looks like an EPG (XMLTV), not an M3U playlist.")},
        {"403", m3u(server.url("/denied.m3u")),
         QStringLiteral("Catalog auth failed (403) — check the access token")},
        {"410", m3u(server.url("/gone.m3u")), QStringLiteral("URL returned 410")},
        {"416", m3u(server.url("/416.m3u")), added},
        {"blank guide", xmltv(QStringLiteral("  ")),
         QStringLiteral("Enter an EPG / XMLTV URL or local file")},
        {"ftp guide", xmltv(QStringLiteral("ftp://h/g.xml")),
         QStringLiteral("Enter a valid EPG / XMLTV URL or local file path")},
        {"missing guide", xmltv(dir.filePath(QStringLiteral("none.xml"))),
         QStringLiteral("EPG file not found")},
        {"empty guide", xmltv(emptyGuide), QStringLiteral("EPG file is empty")},
        {"guide over 32 MiB", xmltv(bigGuide), QStringLiteral("EPG file is too large")},
        {"guide of 32 MiB", xmltv(exactGuide), added},
        {"local .gz guide", xmltv(localGuide), added},
        {"remote guide", xmltv(server.url("/guide.xml")), added},
        {"remote gzip guide", xmltv(server.url("/guide")), added},
        {"empty remote guide", xmltv(server.url("/empty.xml")),
         QStringLiteral("EPG URL returned an empty response")},
        {"playlist as guide", xmltv(server.url("/playlist-as-guide.xml")),
         QStringLiteral("This URL looks like an M3U playlist, not an EPG / XMLTV guide.")},
    };
    EXPECT_EQ(int(lib.sources().list()->size()), runAddCases(lib, cases));
    // The rows after the remote gzip guide all fail, so that guide is the last in the list. An
    // accepted row added behind it would change what is read here.
    const IptvSource guide = lib.sources().list()->back();
    EXPECT_EQ(guide.type, IptvSourceType::xmltv);
    EXPECT_EQ(guide.name, QStringLiteral("EPG / XMLTV"));
    EXPECT_EQ(guide.epgUrl, server.url("/guide"));
}

// An Xtream add signs in before it stores anything. With the main base down it goes on to the
// alternate; with a wrong password it gives the panel's refusal and leaves the list alone.
TEST_F(LibrarySourcesAdd, XtreamAddSignsInAndStoresTheBaseThatAnswered) {
    FakeXtreamPanel panel(QStringLiteral("user"), QStringLiteral("s3cret-pw"));
    LibraryProvider &lib = revealed();

    // The main base is down; the alternate answers the login.
    FakeHttpServer down;
    down.setFallback([](const RecordedRequest &) { return FakeResponse::withStatus(503); });
    // The alternate is typed with blanks around it and a trailing slash, and the user name with
    // blanks, to show what is trimmed. The last option is the one that turns VOD off.
    runTask(lib.sources().addXtreamSource(
        QString(), down.baseUrl() + "/", QStringLiteral(" user "), QStringLiteral("s3cret-pw"),
        QStringLiteral(" ") + panel.base() + "/ ", AddXtreamSourceOptions{{}, {}, true, false}));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.type, IptvSourceType::xtream);
    EXPECT_EQ(s.name, QStringLiteral("Xtream Source"));
    // The base that answered takes the place of the one typed as main, without its trailing slash.
    // The alternate is only trimmed of blanks and keeps the slash.
    EXPECT_EQ(s.serverUrl, panel.base());
    EXPECT_EQ(s.alternateServerUrl, panel.base() + "/");
    EXPECT_EQ(s.username, QStringLiteral("user"));
    EXPECT_EQ(s.password, QStringLiteral("s3cret-pw"));
    EXPECT_FALSE(s.vodEnabled);
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].options.reason, QStringLiteral("add-xtream"));

    // Wrong password: the panel's refusal, nothing stored.
    const QString message = failureOf(lib.sources().addXtreamSource(
        QStringLiteral("Again"), panel.base(), QStringLiteral("user"), QStringLiteral("wrong"), {}));
    EXPECT_EQ(message, QStringLiteral("Xtream auth failed: Exception: Xtream credentials rejected"));
    EXPECT_EQ(lib.sources().list()->size(), 1u);

    // Covers both the accepted password and the rejected one, as a failed login must not put the
    // typed password into the journal either.
    for (const QString &line : log->recentLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret-pw"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("wrong"))) << line.toStdString();
    }
}

// The MAC is checked before any request goes out. An accepted one is stored in a single form as
// the user name, and the source is added only once the portal has granted a session.
TEST_F(LibrarySourcesAdd, StalkerAddChecksTheMacFirstThenOpensAPortalSession) {
    FakeStalkerPortal portal;
    LibraryProvider &lib = revealed();

    // Five groups make ten hex digits where twelve are needed. The request count of zero below
    // shows that the portal was not asked.
    EXPECT_EQ(failureOf(lib.sources().addStalkerSource(QStringLiteral("00:1A:79:12:34"), QString(),
                                                       portal.portalUrl(), {})),
              QStringLiteral("Enter a valid MAC address (12 hex digits, e.g. 00:1A:79:12:34:56)"));
    EXPECT_EQ(portal.server.requestCount(), 0);

    // Dashes and lower case are accepted and become 00:1A:79:12:34:56. The blank last argument is
    // stored as nullopt, not as a string of spaces.
    runTask(lib.sources().addStalkerSource(QStringLiteral("00-1a-79-12-34-56"), QStringLiteral(" Box "),
                                           QStringLiteral(" ") + portal.portalUrl() + "/c/ ",
                                           QStringLiteral("  ")));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.type, IptvSourceType::stalker);
    EXPECT_EQ(s.name, QStringLiteral("Box"));
    EXPECT_EQ(s.serverUrl, portal.portalUrl() + "/c/");
    EXPECT_EQ(s.username, QStringLiteral("00:1A:79:12:34:56"));
    EXPECT_EQ(s.password, std::nullopt);
    EXPECT_GT(portal.requestsFor(QStringLiteral("handshake")).size(), 0);
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].options.reason, QStringLiteral("add-stalker"));

    FakeStalkerPortal other;
    other.setHandshakeStatus(500);
    // Twelve digits without separators are still a full MAC, so it is the failing handshake that
    // is on trial here. The text of the error is left open; what counts is that the add fails and
    // the first source stays the only one.
    EXPECT_NE(failureOf(lib.sources().addStalkerSource(QStringLiteral("001A79123457"), QString(),
                                                       other.portalUrl(), {})),
              QStringLiteral("<added>"));
    EXPECT_EQ(lib.sources().list()->size(), 1u);
}

// Follows a catalogue's access token: how it is sent, stored, replaced and cleared, and where it
// must not go, namely to remote hosts over plain http, to another origin after a redirect, into
// the journal or into the preferences file.
TEST_F(LibrarySourcesAdd, CatalogueAddStoresACustomSourceWithItsTokenAsPassword) {
    server.route("GET", "/catalog.json*", FakeResponse::json(kCatalog));
    // A second server has its own port and so is another origin, which is what the redirect case
    // at the end needs.
    FakeHttpServer other;
    other.route("GET", "/catalog.json", FakeResponse::json(kCatalog));
    server.route("GET", "/moved",
                 FakeResponse::withStatus(302).header("Location", other.url("/catalog.json").toUtf8()));
    LibraryProvider &lib = revealed();

    const QString address = server.url("/catalog.json");
    runTask(
        lib.sources().addCustomCatalogSource(QStringLiteral("  ") + address + "  ", QStringLiteral(" "),
                                             AddCustomCatalogSourceOptions{QStringLiteral(" tok-s3cret ")}));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource s = lib.sources().list()->front();
    EXPECT_EQ(s.type, IptvSourceType::custom);
    EXPECT_EQ(s.name, QStringLiteral("Custom catalog"));
    EXPECT_EQ(s.playlistUrl, address);
    EXPECT_EQ(s.password, QStringLiteral("tok-s3cret"));
    EXPECT_TRUE(s.epgEnabled);
    EXPECT_EQ(s.vastUrl, std::nullopt);
    EXPECT_EQ(s.color, QStringLiteral("#E53935"));
    const RecordedRequest peek = *server.lastRequest(QStringLiteral("/catalog.json"));
    // The token was typed bare and padded. It is trimmed and gets the "Bearer " prefix only in the
    // header; the stored password stays "tok-s3cret".
    EXPECT_EQ(peek.header("Authorization"), "Bearer tok-s3cret");
    EXPECT_EQ(peek.header("Range"), "bytes=0-4095");
    settle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].id, s.id);
    EXPECT_EQ(syncs[0].options.reason, QStringLiteral("add-custom"));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().password, QStringLiteral("tok-s3cret"));

    // Re-adding the address with a token already in bearer form keeps the
    // source's identity and colour and takes the new name and token.
    IptvSource recoloured = s;
    // A colour other than the default of a first source. Otherwise a newly assigned colour could
    // not be told from a kept one.
    recoloured.color = QStringLiteral("#43A047");
    lib.sources().setList(makeSharedList<IptvSource>({recoloured}));
    runTask(lib.sources().addCustomCatalogSource(
        address + "/", QStringLiteral("Films"),
        AddCustomCatalogSourceOptions{QStringLiteral("bearer Other-tok")}));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource again = lib.sources().list()->front();
    EXPECT_EQ(again.id, s.id);
    EXPECT_EQ(again.createdAt, s.createdAt);
    EXPECT_EQ(again.color, QStringLiteral("#43A047"));
    EXPECT_EQ(again.name, QStringLiteral("Films"));
    // A token that already starts with the scheme is stored and sent as typed, lower case
    // included, and gets no second prefix.
    EXPECT_EQ(again.password, QStringLiteral("bearer Other-tok"));
    // The probe requests the address as typed, so this request is recorded under the path with the
    // trailing slash.
    EXPECT_EQ(server.lastRequest(QStringLiteral("/catalog.json/"))->header("Authorization"),
              "bearer Other-tok");

    // A blank token sends no header and stores none.
    runTask(lib.sources().addCustomCatalogSource(address, QString(),
                                                 AddCustomCatalogSourceOptions{QStringLiteral("  ")}));
    EXPECT_EQ(lib.sources().list()->front().password, std::nullopt);
    EXPECT_FALSE(server.lastRequest(QStringLiteral("/catalog.json"))->hasHeader("Authorization"));

    // A token never goes over plain http to a host outside the local network.
    EXPECT_THROW(runTask(lib.sources().addCustomCatalogSource(
                     QStringLiteral("http://catalog.example.com/c.json"), QString(),
                     AddCustomCatalogSourceOptions{QStringLiteral("tok-s3cret")})),
                 UserFacingError);
    ASSERT_EQ(lib.sources().list()->size(), 1u);

    // The token does not follow a redirect to another origin.
    runTask(lib.sources().addCustomCatalogSource(
        server.url("/moved"), QString(), AddCustomCatalogSourceOptions{QStringLiteral("tok-s3cret")}));
    // Makes sure the redirect was followed. Without a request on the other server, the missing
    // header would prove nothing, and the next line would have no request to look at.
    ASSERT_EQ(other.requestCount(QStringLiteral("/catalog.json")), 1);
    EXPECT_FALSE(other.lastRequest(QStringLiteral("/catalog.json"))->hasHeader("Authorization"));
    EXPECT_EQ(lib.sources().list()->size(), 2u);

    // Neither the journal nor the stored preferences hold the tokens.
    runTask(prefs->flush());
    QFile prefsFile(dir.filePath(QStringLiteral("support/preferences.json")));
    ASSERT_TRUE(prefsFile.open(QIODevice::ReadOnly));
    const QByteArray prefsText = prefsFile.readAll();
    EXPECT_FALSE(prefsText.contains("tok-s3cret"));
    EXPECT_FALSE(prefsText.contains("Other-tok"));
    for (const QString &line : log->recentLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("tok-s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Other-tok"))) << line.toStdString();
    }
}

// The catalogue counterpart of the M3U and XMLTV table: malformed locations, bad files, bad
// answers and wrong content each give their own message. App assets are checked separately at the
// end.
TEST_F(LibrarySourcesAdd, CatalogueLocationsAreCheckedBeforeAnythingIsStored) {
    server.route("GET", "/page",
                 FakeResponse::text("<!DOCTYPE html><html><body>Hi</body></html>", 200, "text/html"));
    server.route("GET", "/list", FakeResponse::text(kPlaylist));
    server.route("GET", "/panel", FakeResponse::json(kPanelLogin));
    server.route("GET", "/empty", FakeResponse::json(""));
    server.route("GET", "/denied", FakeResponse::withStatus(401));
    server.route("GET", "/broken", FakeResponse::withStatus(500));
    server.route("GET", "/range", FakeResponse::text(kCatalog, 416, "application/json"));
    // Leading blanks and items without the usual fields: the add accepts it as JSON and does not
    // insist on a known catalogue layout.
    server.route("GET", "/bare", FakeResponse::json(R"(  [{"id": 1}])"));
    LibraryProvider &lib = revealed();

    const QString localCatalog = writeFile(QStringLiteral("cat.json"), kCatalog);
    const QString emptyFile = writeFile(QStringLiteral("empty.json"), {});
    // Named .json but holding a playlist, to show that the content decides and not the extension.
    const QString playlistFile = writeFile(QStringLiteral("list.json"), kPlaylist);
    const QString invalid = QStringLiteral("Enter a valid catalog URL or local .json file path");
    const QString added = QStringLiteral("<added>");
    auto catalog = [&lib](QString location) {
        return [&lib, location] { return lib.sources().addCustomCatalogSource(location, QString()); };
    };
    // Three rows expect success: the local catalogue, the 416 and the bare array. As their
    // addresses differ, each adds a source of its own.
    const std::vector<AddCase> cases = {
        {"blank", catalog(QStringLiteral("  ")), invalid},
        {"ftp", catalog(QStringLiteral("ftp://h/catalog.json")), invalid},
        {"no host", catalog(QStringLiteral("http:///catalog.json")), invalid},
        {"plain word", catalog(QStringLiteral("catalog")), invalid},
        {"missing file", catalog(dir.filePath(QStringLiteral("none.json"))),
         QStringLiteral("Catalog file not found")},
        {"empty file", catalog(emptyFile), QStringLiteral("Catalog file is empty")},
        {"playlist file", catalog(playlistFile),
         QStringLiteral("This URL looks like an M3U playlist, not a JSON catalog.")},
        {"local catalogue", catalog(localCatalog), added},
        {"web page", catalog(server.url("/page")),
         QStringLiteral("This URL returned a web page, not a JSON catalog.")},
        {"playlist", catalog(server.url("/list")),
         QStringLiteral("This URL looks like an M3U playlist, not a JSON catalog.")},
        {"xtream panel", catalog(server.url("/panel")),
         QStringLiteral("This looks like an Xtream Codes URL, not a JSON catalog.")},
        {"empty body", catalog(server.url("/empty")),
         QStringLiteral("Catalog URL returned an empty response")},
        {"401", catalog(server.url("/denied")),
         QStringLiteral("Catalog auth failed (401) — check the access token")},
        {"500", catalog(server.url("/broken")), QStringLiteral("URL returned 500")},
        {"416", catalog(server.url("/range")), added},
        {"unknown json array", catalog(server.url("/bare")), added},
    };
    EXPECT_EQ(int(lib.sources().list()->size()), runAddCases(lib, cases));
    // New sources go to the end, so the first accepted row, the local catalogue, stays in front.
    EXPECT_EQ(lib.sources().list()->front().playlistUrl, localCatalog);

    // An app asset is taken as it is: no file, no request.
    server.clearRequests();
    runTask(lib.sources().addCustomCatalogSource(QStringLiteral(" asset://demo/catalog.json "),
                                                 QStringLiteral("Demo")));
    EXPECT_EQ(server.requestCount(), 0);
    const IptvSource asset = lib.sources().list()->back();
    EXPECT_EQ(asset.type, IptvSourceType::custom);
    EXPECT_EQ(asset.playlistUrl, QStringLiteral("asset://demo/catalog.json"));
    EXPECT_EQ(asset.name, QStringLiteral("Demo"));
    EXPECT_TRUE(LibrarySourceProbes::isAssetCatalogUrl(u"asset://demo/catalog.json"));
    EXPECT_FALSE(LibrarySourceProbes::isAssetCatalogUrl(u"assets/demo/catalog.json"));
}

// Drives the soft-sync queue directly, without adds: repeated ids, the flush when no reveal ever
// comes, and the silence after dispose.
TEST_F(LibrarySourcesAdd, IdsKickedWhileTheFlushWaitsAreSyncedInOrderAndNothingAfterDispose) {
    LibraryProvider &lib = library();
    // Kicked in the order a, b, a. The second "a" is neither queued again nor moved to the end, so
    // the queue is a, b and two syncs follow.
    lib.sources().addSoftSync().kickSoftSyncAfterHomeReady(QStringLiteral("a"), QStringLiteral("add-m3u"));
    lib.sources().addSoftSync().kickSoftSyncAfterHomeReady(QStringLiteral("b"), QStringLiteral("import"));
    lib.sources().addSoftSync().kickSoftSyncAfterHomeReady(QStringLiteral("a"), QStringLiteral("add-m3u"));
    EXPECT_EQ(lib.sources().addSoftSync().deferredAddSoftSyncIds(), (QStringList{"a", "b"}));
    EXPECT_TRUE(journalHas(QStringLiteral("defer soft-sync until home reveal id=b pending=2 reason=import")));
    settle();
    EXPECT_TRUE(syncs.empty());

    // The reveal wait gives up after 14 s.
    advance(LibraryLifecycle::kHomeRevealTimeoutMs);
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].id, QStringLiteral("a"));
    EXPECT_EQ(syncs[1].id, QStringLiteral("b"));
    for (const AddSyncCall &c : syncs) {
        EXPECT_EQ(c.options.reason, QStringLiteral("add-deferred"));
        EXPECT_FALSE(c.options.blockUi);
    }

    // A separate provider, because dispose ends its work for good. It needs a hook of its own, as
    // the recording one is set only by library().
    LibraryProvider &second = makeLibrary();
    int secondSyncs = 0;
    second.sources().syncSourceHook = [&secondSyncs](QString, SourceSyncOptions) -> QCoro::Task<> {
        ++secondSyncs;
        co_return;
    };
    // One id is queued before dispose and one kicked after it. Even when the reveal timeout has
    // passed, neither may reach the hook.
    second.sources().addSoftSync().kickSoftSyncAfterHomeReady(QStringLiteral("c"), QStringLiteral("add-m3u"));
    second.dispose();
    settle();
    second.sources().addSoftSync().kickSoftSyncAfterHomeReady(QStringLiteral("d"), QStringLiteral("add-m3u"));
    advance(LibraryLifecycle::kHomeRevealTimeoutMs);
    EXPECT_EQ(secondSyncs, 0);
}

} // namespace
