/*
 * Checks what adding to the local media list leaves behind, for playlists, direct addresses, radio
 * streams, magnet links, torrent files, picked videos and external links. For most adds a helper
 * compares the library before and after and turns the difference into an Outcome: a new source, a
 * new entry or a failure message. Table-driven tests then compare it with the expected Outcome
 * field by field. The library is created on first use and shared for the rest of the test, with
 * source syncing replaced by an empty task, so entries pile up from case to case.
 */
#include "library_fixture.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "services/iptv/source_content_sniff.h"
#include "support/fake_http_server.h"
#include "support/icecast_stream.h"

#include <QFile>
#include <QUuid>

using namespace kivo;
using namespace kivo::test;

namespace {

// This channel list and the HLS playlist in kHls both open with #EXTM3U, so the first line cannot
// tell them apart; the #EXT-X- tags are what mark kHls as a single stream cut into segments.
const QByteArray kLinkPlaylist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\",One\nhttp://a.example/1.ts\n"
                                 "#EXTINF:-1,Two\nhttp://a.example/2.ts\n";
const QByteArray kLinkCatalog =
    R"({"name":"Films","version":1,"items":[{"id":"a","title":"A","url":"http://a.example/a.mp4"}]})";
const QByteArray kHls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg0.ts\n";
const QByteArray kHtml = "<!DOCTYPE html><html><head><title>Player</title></head><body>Hi</body></html>";
// The start of a bencoded torrent file.
const QByteArray kTorrentFile = "d4:infod6:lengthi1e4:name5:a.mkv12:piece lengthi16384eee";

// What an add left behind: a source, a local-media entry, or a failure.
struct Outcome {
    // Fields left unset or empty take part in the comparison too, so an entry where a source was
    // expected fails on both sides.
    std::optional<IptvSourceType> sourceType;
    QString sourceName;
    QString sourceAddress;
    std::optional<MediaKind> kind;
    std::optional<MediaOrigin> origin;
    QString title;
    QString subtitle;
    QString group;
    QString playUrl;
    QString failure;
};

// Each of the three builders fills one side of an Outcome and leaves the rest at its defaults,
// just as outcomeOf does for the lists that did not grow.
Outcome sourceOutcome(IptvSourceType type, QString name, QString address) {
    Outcome o;
    o.sourceType = type;
    o.sourceName = std::move(name);
    o.sourceAddress = std::move(address);
    return o;
}

Outcome itemOutcome(MediaKind kind, MediaOrigin origin, QString title, QString subtitle, QString group,
                    QString playUrl) {
    Outcome o;
    o.kind = kind;
    o.origin = origin;
    o.title = std::move(title);
    o.subtitle = std::move(subtitle);
    o.group = std::move(group);
    o.playUrl = std::move(playUrl);
    return o;
}

Outcome failureOutcome(QString message) {
    Outcome o;
    o.failure = std::move(message);
    return o;
}

class LibraryLocalMediaTest : public LibraryFixture {
protected:
    LibraryProvider &library() {
        if (!m_library) {
            // The hook is in place before a caller gets the library, so adding a source through it
            // ends in the empty task instead of a real sync.
            m_library = &makeLibrary();
            // Adds run their checks and store the source; the sync itself is not under test.
            m_library->sources().syncSourceHook = [](QString, SourceSyncOptions) -> QCoro::Task<> {
                co_return;
            };
            m_library->lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
        }
        return *m_library;
    }
    LibraryLocalMedia &local() { return library().downloads().localMedia(); }

    // Runs one add on a library that holds nothing yet and says what it left.
    template <typename Add> Outcome outcomeOf(Add add) {
        LibraryProvider &lib = library();
        // Both lists grow over a test, so only a comparison with the sizes before the add shows
        // what is new.
        const std::size_t sourcesBefore = lib.sources().list()->size();
        const std::size_t itemsBefore = lib.localMedia->size();
        Outcome o;
        // The task is both created and run inside the try, so an error from either step ends up as
        // a message; other exception types go on to the test framework. add is held by value until
        // the task has finished, which a coroutine lambda needs, because its captures live in the
        // closure and not in the coroutine.
        try {
            runTask(add());
        } catch (const SourceKindMismatchException &e) {
            o.failure = e.message();
        } catch (const UserFacingError &e) {
            o.failure = e.message();
        }
        const bool newSource = lib.sources().list()->size() > sourcesBefore;
        const bool newItem = lib.localMedia->size() > itemsBefore;
        EXPECT_FALSE(newSource && newItem) << "an add leaves one thing";
        if (!o.failure.isEmpty()) {
            EXPECT_FALSE(newSource || newItem) << "a failed add leaves nothing";
            return o;
        }
        if (newSource) {
            // New sources are appended while new entries are put in front, hence back here and
            // front below.
            const IptvSource &s = lib.sources().list()->back();
            o.sourceType = s.type;
            o.sourceName = s.name;
            o.sourceAddress = s.playlistUrl.value_or(QString());
        }
        if (newItem) {
            const MediaItem &m = lib.localMedia->front();
            o.kind = m.kind;
            o.origin = m.origin;
            o.title = m.title;
            o.subtitle = m.subtitle.value_or(QString());
            o.group = m.group.value_or(QString());
            o.playUrl = m.playUrl;
            // The id of a new entry is a random (version 4) UUID and is not derived from the
            // address.
            EXPECT_EQ(QUuid::fromString(m.id).version(), QUuid::Random);
        }
        return o;
    }

    static void expectOutcome(const Outcome &got, const Outcome &want) {
        auto text = [](const QString &s) { return s.toStdString(); };
        EXPECT_EQ(text(got.failure), text(want.failure));
        EXPECT_EQ(got.sourceType, want.sourceType);
        EXPECT_EQ(text(got.sourceName), text(want.sourceName));
        EXPECT_EQ(text(got.sourceAddress), text(want.sourceAddress));
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.origin, want.origin);
        EXPECT_EQ(text(got.title), text(want.title));
        EXPECT_EQ(text(got.subtitle), text(want.subtitle));
        EXPECT_EQ(text(got.group), text(want.group));
        EXPECT_EQ(text(got.playUrl), text(want.playUrl));
    }

    QString writeFile(const QString &name, const QByteArray &data) { return dir.write(name, data); }

    FakeHttpServer server;

private:
    LibraryProvider *m_library = nullptr;
};

TEST_F(LibraryLocalMediaTest, NetworkAddressesAreRoutedByWhatTheyAreAndServe) {
    server.route("GET", "/list.m3u", FakeResponse::text(kLinkPlaylist, 200, "audio/x-mpegurl"));
    server.route("GET", "/more.m3u", FakeResponse::text(kLinkPlaylist, 200, "audio/x-mpegurl"));
    // The address ends in .m3u but the body is a JSON catalogue, and the content decides the type
    // of the source. The name "Films" inside it is not used: the untitled source is called "Custom
    // catalog".
    server.route("GET", "/catalog.m3u", FakeResponse::json(kLinkCatalog));
    server.route("GET", "/hls.m3u", FakeResponse::text(kHls, 200, "application/vnd.apple.mpegurl"));
    server.route("GET", "/page.m3u", FakeResponse::text(kHtml, 200, "text/html"));
    server.route("GET", "/live/index.m3u8", FakeResponse::text(kHls, 200, "application/vnd.apple.mpegurl"));
    server.route("GET", "/films/a.torrent",
                 FakeResponse::text(kTorrentFile, 200, "application/x-bittorrent"));
    // Two real files with the same ending: the first holds a playlist and becomes a source, the
    // second does not and is kept as a network entry titled with its path.
    const QString localList = writeFile(QStringLiteral("mine.m3u"), kLinkPlaylist);
    const QString localNotes = writeFile(QStringLiteral("notes.m3u"), "just some words\n");
    // The plus sign and %20 in dn both stand for a space, which gives the title "Big Buck Bunny".
    const QString magnet =
        QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Big+Buck%20Bunny");
    const QString hlsAddress = server.url("/hls.m3u");
    const QString m3u8Address = server.url("/live/index.m3u8");
    const QString torrentAddress = server.url("/films/a.torrent");

    struct Case {
        const char *what;
        QString title;
        QString url;
        Outcome want;
    };
    // Spaces around titles and addresses are trimmed. An untitled source gets a fixed name, an
    // untitled network entry its own address. An http address ending in .torrent is kept as a
    // direct address, not as a torrent. The web page is the one case refused, and it leaves
    // neither a source nor an entry.
    const std::vector<Case> cases = {
        {"a .m3u address serving a playlist", QStringLiteral(" News "), " " + server.url("/list.m3u") + " ",
         sourceOutcome(IptvSourceType::m3u, QStringLiteral("News"), server.url("/list.m3u"))},
        {"a .m3u address serving a playlist, untitled", QString(), server.url("/more.m3u"),
         sourceOutcome(IptvSourceType::m3u, QStringLiteral("M3U Source"), server.url("/more.m3u"))},
        {"a .m3u address serving a catalogue", QString(), server.url("/catalog.m3u"),
         sourceOutcome(IptvSourceType::custom, QStringLiteral("Custom catalog"), server.url("/catalog.m3u"))},
        {"a .m3u address serving HLS", QString(), hlsAddress,
         itemOutcome(MediaKind::network, MediaOrigin::url, hlsAddress, QStringLiteral("Direct URL"),
                     QStringLiteral("Network"), hlsAddress)},
        {"a .m3u address serving a web page", QString(), server.url("/page.m3u"),
         failureOutcome(mismatchMessageFor(SourceContentKind::html, SourceContentExpectation::m3uPlaylist))},
        {"a .m3u8 address", QStringLiteral(" Live "), m3u8Address,
         itemOutcome(MediaKind::network, MediaOrigin::url, QStringLiteral("Live"),
                     QStringLiteral("Direct URL"), QStringLiteral("Network"), m3u8Address)},
        {"a local playlist file", QString(), localList,
         sourceOutcome(IptvSourceType::m3u, QStringLiteral("M3U Source"), localList)},
        {"a local file that is no playlist", QString(), localNotes,
         itemOutcome(MediaKind::network, MediaOrigin::url, localNotes, QStringLiteral("Direct URL"),
                     QStringLiteral("Network"), localNotes)},
        {"a magnet link", QString(), " " + magnet,
         itemOutcome(MediaKind::vod, MediaOrigin::torrent, QStringLiteral("Big Buck Bunny"),
                     QStringLiteral("Magnet"), QStringLiteral("Torrents"), magnet)},
        {"an http address ending .torrent", QString(), torrentAddress,
         itemOutcome(MediaKind::network, MediaOrigin::url, torrentAddress, QStringLiteral("Direct URL"),
                     QStringLiteral("Network"), torrentAddress)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectOutcome(
            outcomeOf([&] { return local().addNetworkUrl(c.title, c.url, LinkCaller::thisDevice); }), c.want);
    }

    // A .m3u8 address is never tried as an M3U source: routing reads it once.
    EXPECT_EQ(server.requestCount(QStringLiteral("/live/index.m3u8")), 1);
    // What was added is stored at once.
    EXPECT_EQ(runTask(storeFor().loadLocalMedia()).size(), library().localMedia->size());
    // Of the ten cases four leave a source, five an entry and one nothing, and the store must hold
    // just as many.
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), int(library().sources().list()->size()));
}

TEST_F(LibraryLocalMediaTest, AnEndlessMp3StreamIsRecognisedByItsIcyHeaders) {
    IcecastStream stream(QStringLiteral("/live"), QStringLiteral("Loopback FM"));
    if (const QString why = stream.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Neither an audio ending nor "radio" in the host: only the answer tells.
    struct Case {
        const char *what;
        QString title;
        QString wantTitle;
        QString wantSubtitle;
    };
    // The station name fills the free place: it is the title when none was given, otherwise the
    // subtitle below "Morning Tone". Both cases add the same address and each gets an entry, so
    // addNetworkUrl does not merge equal addresses here.
    const std::vector<Case> cases = {
        {"untitled: the station's name", QString(), QStringLiteral("Loopback FM"), QStringLiteral("Radio")},
        {"titled: the name below it", QStringLiteral(" Morning Tone "), QStringLiteral("Morning Tone"),
         QStringLiteral("Loopback FM")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome got =
            outcomeOf([&] { return local().addNetworkUrl(c.title, stream.url(), LinkCaller::thisDevice); });
        expectOutcome(got, itemOutcome(MediaKind::live, MediaOrigin::url, c.wantTitle, c.wantSubtitle,
                                       QStringLiteral("Radio"), stream.url()));
        EXPECT_EQ(library().localMedia->front().tags, QStringList{QStringLiteral("audio-only")})
            << stream.log().toStdString();
    }
}

TEST_F(LibraryLocalMediaTest, APeerOnTheNetworkGivesOnlyWebAddressesAndMagnetLinks) {
    server.route("GET", "/clip", FakeResponse::text("plain words", 200, "text/plain"));
    // Both files exist, so the refusals below come from who is asking and not from a missing file;
    // the same playlist is accepted from this device at the end.
    const QString localList = writeFile(QStringLiteral("peer.m3u"), kLinkPlaylist);
    const QString localTorrent = writeFile(QStringLiteral("film.torrent"), kTorrentFile);
    const QString refusal =
        QStringLiteral("Only http(s) addresses and magnet links can be added from another device");
    // These are ways to name something that is neither a web address nor a magnet link: Unix and
    // Windows paths with either slash, a file URL, network shares, a bare file name and another
    // scheme.
    const QStringList refused = {
        localList,
        QStringLiteral("file://") + localList,
        QStringLiteral("C:\\Users\\me\\list.m3u"),
        QStringLiteral("c:/Users/me/list.m3u"),
        QStringLiteral("\\\\server\\share\\list.m3u"),
        QStringLiteral("//server/share/list.m3u"),
        localTorrent,
        QStringLiteral("notes.json"),
        QStringLiteral("rtsp://cam.example/stream"),
    };
    for (const QString &address : refused) {
        SCOPED_TRACE(address.toStdString());
        expectOutcome(
            outcomeOf([&] { return local().addNetworkUrl(QString(), address, LinkCaller::lanPeer); }),
            failureOutcome(refusal));
        // addTorrent is a second way in, so it has to refuse the same addresses with the same
        // message, even those that do not look like torrents.
        expectOutcome(outcomeOf([&]() -> QCoro::Task<> {
                          co_await local().addTorrent(address, QString(), LinkCaller::lanPeer);
                      }),
                      failureOutcome(refusal));
    }
    EXPECT_TRUE(library().sources().list()->empty());
    EXPECT_TRUE(library().localMedia->empty());

    // Web addresses and magnet links are taken from a peer.
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:fedcba9876543210fedcba9876543210fedcba98");
    expectOutcome(
        outcomeOf([&] { return local().addNetworkUrl(QString(), server.url("/clip"), LinkCaller::lanPeer); }),
        itemOutcome(MediaKind::network, MediaOrigin::url, server.url("/clip"), QStringLiteral("Direct URL"),
                    QStringLiteral("Network"), server.url("/clip")));
    // Without a dn the title is made from the first eight characters of the hash.
    expectOutcome(outcomeOf([&] { return local().addNetworkUrl(QString(), magnet, LinkCaller::lanPeer); }),
                  itemOutcome(MediaKind::vod, MediaOrigin::torrent, QStringLiteral("Torrent fedcba98…"),
                              QStringLiteral("Magnet"), QStringLiteral("Torrents"), magnet));
    // The same local playlist from this device's own screen becomes a source.
    expectOutcome(
        outcomeOf([&] { return local().addNetworkUrl(QString(), localList, LinkCaller::thisDevice); }),
        sourceOutcome(IptvSourceType::m3u, QStringLiteral("M3U Source"), localList));
}

TEST_F(LibraryLocalMediaTest, MagnetLinksAreNamedByTheirDisplayNameOrHash) {
    // A dn value is decoded like a form field: plus and %20 give spaces, %C3%A9 gives é, and the
    // key may be in capitals. If decoding fails, through a bad escape (%zz) or cut-off UTF-8
    // (%E2%82), the raw text is kept whole, plus signs included.
    const struct {
        const char *magnet;
        const char *name;
    } cases[] = {
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=The+Film+%282020%29%20%C3%A9&tr=x",
         "The Film (2020) é"},
        {"magnet:?DN=Upper+Case&xt=urn:btih:0123456789abcdef0123456789abcdef01234567", "Upper Case"},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Broken%zz+Name", "Broken%zz+Name"},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Half%E2%82", "Half%E2%82"},
        {"magnet:?xt=urn:btih:ABCDEF0123456789ABCDEF0123456789ABCDEF01", "Torrent ABCDEF01…"},
        {"magnet:?xt=urn:BTIH:abcdef01", "Torrent abcdef01…"},
        {"magnet:?xt=urn:btih:abc1234", "Torrent"},
        {"magnet:?tr=http://tracker.example", "Torrent"},
    };
    // Without dn the hash gives the name, cut to eight characters with their case kept. abc1234
    // has only seven, so it yields plain "Torrent", as does a link with no hash.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.magnet);
        EXPECT_EQ(LibraryLocalMedia::magnetDisplayName(QString::fromUtf8(c.magnet)),
                  QString::fromUtf8(c.name));
    }
}

TEST_F(LibraryLocalMediaTest, TorrentsAreAddedFirstAndStoredWithTheirTitle) {
    LibraryProvider &lib = library();
    // The test creates none of these files, so an add does not depend on the .torrent being there.
    // Untitled entries are named by the last part of the path, after a slash or a backslash, and a
    // title of blanks counts as none. A given title goes before the dn of a magnet link.
    const struct {
        const char *what;
        QString address;
        QString title;
        Outcome want;
    } cases[] = {
        {"a Windows path", QStringLiteral(" C:\\Films\\Night Train.torrent "), QString(),
         itemOutcome(MediaKind::vod, MediaOrigin::torrent, QStringLiteral("Night Train.torrent"),
                     QStringLiteral("Torrent file"), QStringLiteral("Torrents"),
                     QStringLiteral("C:\\Films\\Night Train.torrent"))},
        {"a Unix path", QStringLiteral("/srv/films/day.torrent"), QStringLiteral("  "),
         itemOutcome(MediaKind::vod, MediaOrigin::torrent, QStringLiteral("day.torrent"),
                     QStringLiteral("Torrent file"), QStringLiteral("Torrents"),
                     QStringLiteral("/srv/films/day.torrent"))},
        {"a titled magnet link", QStringLiteral("magnet:?xt=urn:btih:abc&dn=Ignored"),
         QStringLiteral(" Mine "),
         itemOutcome(MediaKind::vod, MediaOrigin::torrent, QStringLiteral("Mine"), QStringLiteral("Magnet"),
                     QStringLiteral("Torrents"), QStringLiteral("magnet:?xt=urn:btih:abc&dn=Ignored"))},
        {"a blank address", QStringLiteral("  "), QStringLiteral("Title"),
         failureOutcome(QStringLiteral("Magnet link or .torrent path is required"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectOutcome(outcomeOf([&]() -> QCoro::Task<> {
                          co_await local().addTorrent(c.address, c.title, LinkCaller::thisDevice);
                      }),
                      c.want);
    }
    const std::vector<MediaItem> saved = runTask(storeFor().loadLocalMedia());
    // Three of the four cases leave an entry; the blank address fails in spite of its title. The
    // newest is first, so Mine, the last one added, leads.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.front().title, QStringLiteral("Mine"));
    EXPECT_EQ(saved.back().title, QStringLiteral("Night Train.torrent"));
    // Torrents take no part in the immediate-write revision.
    EXPECT_EQ(lib.localMediaRevision, 0);
}

TEST_F(LibraryLocalMediaTest, TheSameExternalLinkGivesTheFirstEntryBack) {
    LibraryProvider &lib = library();
    MediaItem first(QStringLiteral("ext-1"), QStringLiteral("Clip"),
                    QStringLiteral("http://media.example/clip.mp4"), MediaKind::network, MediaOrigin::url);
    // The id starts out with a mark in the history tombstones, and adding an item with that id
    // must clear it.
    lib.state().historyTombstones.insert(QStringLiteral("ext-1"), DateTime::nowUtc(clock));
    EXPECT_EQ(runTask(local().upsertExternalMedia(first)).id, QStringLiteral("ext-1"));
    EXPECT_TRUE(lib.state().historyTombstones.isEmpty());
    EXPECT_EQ(lib.localMediaRevision, 1);
    ASSERT_EQ(runTask(storeFor().loadLocalMedia()).size(), 1u);

    // The same address under a new id: the caller gets ext-1 back, the list keeps one entry and
    // the revision stays at 1, so the repeat does not count as a change.
    MediaItem again = first;
    again.id = QStringLiteral("ext-2");
    EXPECT_EQ(runTask(local().upsertExternalMedia(again)).id, QStringLiteral("ext-1"));
    EXPECT_EQ(lib.localMedia->size(), 1u);
    EXPECT_EQ(lib.localMediaRevision, 1);

    // The address counts exactly as written.
    again.playUrl = QStringLiteral("http://media.example/Clip.mp4");
    // clip.mp4 and Clip.mp4 differ in one capital letter and count as two addresses, so this time
    // ext-2 is stored and put in front.
    EXPECT_EQ(runTask(local().upsertExternalMedia(again)).id, QStringLiteral("ext-2"));
    EXPECT_EQ(lib.localMedia->front().id, QStringLiteral("ext-2"));
    EXPECT_EQ(runTask(storeFor().loadLocalMedia()).size(), 2u);
}

TEST_F(LibraryLocalMediaTest, PickedVideoFilesComeFirstInPickingOrder) {
    LibraryProvider &lib = library();
    lib.localMedia = makeSharedList<MediaItem>(
        {item(QStringLiteral("old"), std::nullopt, MediaKind::local, MediaOrigin::localFile)});
    // No value stands for a cancelled choice: the hook still runs once, and the list keeps its one
    // old entry.
    std::optional<std::vector<PickedMediaFile>> pick;
    int picks = 0;
    local().pickVideoFiles = [&]() -> QCoro::Task<std::optional<std::vector<PickedMediaFile>>> {
        ++picks;
        // A copy is returned, because co_return may move from its local and pick is still needed
        // to compare the paths below.
        std::optional<std::vector<PickedMediaFile>> picked = pick;
        co_return picked;
    };

    runTask(local().importLocalFiles()); // cancelled
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(lib.localMedia->size(), 1u);

    // The title is the file name without its ending. ".mp4" stays whole, since cutting it would
    // leave nothing, and "notes" has no ending to cut.
    pick = std::vector<PickedMediaFile>{
        {QStringLiteral("/films/Night Train.MKV"), QStringLiteral("Night Train.MKV")},
        {QStringLiteral("/films/.mp4"), QStringLiteral(".mp4")},
        {QStringLiteral("/films/notes"), QStringLiteral("notes")}};
    runTask(local().importLocalFiles());
    // Three new entries and the old one. Files picked together keep their order, whereas entries
    // added one at a time each go in front of the one before.
    ASSERT_EQ(lib.localMedia->size(), 4u);
    const std::vector<MediaItem> saved = runTask(storeFor().loadLocalMedia());
    ASSERT_EQ(saved.size(), 4u);
    const QStringList titles = {QStringLiteral("Night Train"), QStringLiteral(".mp4"),
                                QStringLiteral("notes")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MediaItem &m = saved[std::size_t(i)];
        EXPECT_EQ(m.title, titles[i]);
        EXPECT_EQ(m.playUrl, pick->at(std::size_t(i)).path);
        EXPECT_EQ(m.kind, MediaKind::local);
        EXPECT_EQ(m.origin, MediaOrigin::localFile);
        EXPECT_EQ(m.subtitle, QStringLiteral("Local file"));
        EXPECT_EQ(m.group, QStringLiteral("Local"));
    }
    EXPECT_EQ(saved.back().id, QStringLiteral("old"));
}

TEST_F(LibraryLocalMediaTest, RemovableItemsAreTheUsersOwnAndLocalOrNetworkSourceItems) {
    // Being removable follows from origin or kind. Address, file, torrent and download origins are
    // the user's own; items from a source qualify when their kind is local or network. The live
    // and vod items of an IPTV source do not.
    const struct {
        MediaKind kind;
        MediaOrigin origin;
        bool shell;
        bool removable;
    } cases[] = {
        {MediaKind::network, MediaOrigin::url, false, true},
        {MediaKind::local, MediaOrigin::localFile, false, true},
        {MediaKind::vod, MediaOrigin::torrent, false, true},
        {MediaKind::local, MediaOrigin::download, false, true},
        {MediaKind::live, MediaOrigin::iptvM3u, false, false},
        {MediaKind::vod, MediaOrigin::iptvXtream, false, false},
        {MediaKind::local, MediaOrigin::customCatalog, false, true},
        {MediaKind::network, MediaOrigin::plex, false, true},
        {MediaKind::vod, MediaOrigin::url, true, false},
        {MediaKind::network, MediaOrigin::jellyfin, true, false},
    };
    for (const auto &c : cases) {
        MediaItem m(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("http://a.example/x"), c.kind,
                    c.origin);
        // A shell has watchlist data but no address to play. Both shell rows are expected not to
        // be removable, although an address origin or a network kind is enough in the rows without
        // one.
        if (c.shell) {
            m.playUrl.clear();
            m.id = QStringLiteral("trakt:movie:1");
            m.tags = {QStringLiteral("trakt-watchlist")};
        }
        // The rows have no label of their own, so the item printed as JSON tells which one failed.
        SCOPED_TRACE(m.toJson().dump());
        EXPECT_EQ(LibraryDownloads::isRemovableLibraryItem(m), c.removable);
    }
}

} // namespace
