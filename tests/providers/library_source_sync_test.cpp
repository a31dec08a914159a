/*
 * Runs source syncs from end to end: playlists from local files or a loopback server go through
 * syncSource into the live and on-demand databases, and the tests then check the stored rows, the
 * source list, the status and the log lines. A sync is a coroutine that starts at once and runs to
 * its first suspension, so a test can hold the task, look at or change the library in the middle
 * of a run, and finish it with runTask. Manual syncs rethrow their errors while soft ones end
 * quietly, so failures are checked through the first kind or through the recorded status. Some
 * tests lower the playlist cap, replace the live row writer or rebuild the library to reach states
 * a plain sync does not.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_live_rows.h"

#include "providers/library/vod/library_vod.h"

#include "compat/frame_scheduler.h"
#include "core/errors.h"
#include "services/database/database_error.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/iptv/live_ingest_plan.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace kivo;
using namespace kivo::test;

namespace {

// "#EXTM3U" with `live` channels in 20 groups and `films` on-demand entries.
QByteArray playlist(int live, int films = 0, const QByteArray &header = {}) {
    // The header attributes belong on the #EXTM3U line itself, which is where a playlist names its
    // guide address.
    QByteArray out = "#EXTM3U" + (header.isEmpty() ? QByteArray() : " " + header) + "\n";
    // A rough size per channel that saves regrowing the buffer for large lists. Films are not
    // counted, so the array may still grow.
    out.reserve(live * 110 + 64);
    for (int i = 0; i < live; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Groups repeat every 20 channels: channel 25 gets the tvg-id "ch25" and lands in "Group
        // 5".
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 20) +
               "\",Channel " + n + "\nhttp://streams.example/live/" + n + ".ts\n";
    }
    for (int i = 0; i < films; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1 group-title=\"Movies\",Film " + n + " (2001)\nhttp://streams.example/movie/" + n +
               ".mp4\n";
    }
    return out;
}

// The live part's own rows, except that writing a packed plan fails as a
// full disk does.
class PackedWriteFailsLiveRows final : public SourceLiveRows {
public:
    // Wraps the library's real live part and passes the other calls on to it, so a sync behaves
    // normally up to the packed write.
    explicit PackedWriteFailsLiveRows(SourceLiveRows &live) : m_live(live) {}
    QCoro::Task<> replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) override {
        return m_live.replaceSourceLiveRows(std::move(items), std::move(sourceId));
    }
    QCoro::Task<> replaceSourceLiveRowsFromPlan(LiveIngestPlan, QString) override {
        throw DatabaseError(QStringLiteral("disk I/O error"));
        // Never reached, but it makes this function a coroutine. The error is then stored in the
        // task and appears when the sync awaits it, not at the call.
        co_return;
    }
    QCoro::Task<bool> shouldRefreshSourceLive(IptvSource source, std::int64_t channelCount) override {
        return m_live.shouldRefreshSourceLive(std::move(source), channelCount);
    }
    QCoro::Task<> prefetchSourceLiveCategories(IptvSource source) override {
        return m_live.prefetchSourceLiveCategories(std::move(source));
    }
    QCoro::Task<> rebuildLiveIndexAfterSync() override { return m_live.rebuildLiveIndexAfterSync(); }
    void keepSourceLiveDump(const QString &sourceId) override { m_live.keepSourceLiveDump(sourceId); }
    void renewSourceLiveDump(const QString &sourceId) override { m_live.renewSourceLiveDump(sourceId); }
    QCoro::Task<> reloadPinnedChannels() override { return m_live.reloadPinnedChannels(); }
    void forgetSource(const QString &sourceId) override { m_live.forgetSource(sourceId); }
    void dropSourceListCaches() override { m_live.dropSourceListCaches(); }
    QCoro::Task<> refreshLiveSourceIds() override { return m_live.refreshLiveSourceIds(); }

private:
    // Not owned. The wrapped part belongs to a library, so the wrapper must not be called once
    // that library is gone.
    SourceLiveRows &m_live;
};

// Fixture for sync tests. Its helpers build a library around a source list, write playlists, and
// read results back from outside the library.
class LibrarySourceSync : public LibraryFixture {
protected:
    // Puts the list in place without syncing anything. A test may call this more than once, and
    // each call makes a further library.
    LibraryProvider &libraryWith(std::vector<IptvSource> list) {
        LibraryProvider &lib = makeLibrary();
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return lib;
    }
    static IptvSource m3u(const QString &id, const QString &address) {
        IptvSource s = source(id);
        s.type = IptvSourceType::m3u;
        s.playlistUrl = address;
        return s;
    }
    // Writing to a name already used truncates the old file, which is how tests change a playlist
    // between two syncs. The file closes on return, so the bytes are on disk before the caller
    // goes on.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // rethrowErrors lets the failure reach the caller, which syncError depends on to return a
    // message.
    static SourceSyncOptions manual() {
        SourceSyncOptions o;
        o.reason = QStringLiteral("manual");
        o.rethrowErrors = true;
        return o;
    }
    // Leaves rethrowErrors at its default. A failing or skipped sync then ends without an
    // exception, so a test must look at the status, the log or the rows instead.
    static SourceSyncOptions soft(const QString &reason) {
        SourceSyncOptions o;
        o.reason = reason;
        return o;
    }
    // What the sqlite3 program reads from the profile's live channel database.
    QString sqlite(const QString &query) {
        // Opens the database file with a separate program, so the checks see what was really
        // committed and not what the library holds in memory.
        const QString path = runTask(AppDocuments::profileFilePath(LiveChannelDb::kFileName, kProfileId));
        QProcess tool;
        tool.start(findProgram(QStringLiteral("sqlite3")), {path, query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        // sqlite3 prints columns separated by "|" and one row per line, the form the expected
        // strings use. Trimming removes the final line break.
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // Returns the message a sync throws, or an empty string when nothing is thrown. With soft
    // options a failed sync therefore also gives an empty string.
    static QString syncError(LibraryProvider &lib, const QString &id, SourceSyncOptions options) {
        try {
            runTask(lib.sources().syncSource(id, std::move(options)));
        } catch (const UserFacingError &e) {
            return e.message();
        } catch (const std::exception &e) {
            // Other exceptions, such as the database error of the failing live rows, have no user
            // message and are reported by their what() text.
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // The playlist read piece by piece, the pieces joined into `into` when given.
    static QCoro::Task<qint64> readPlaylist(LibraryProvider &lib, QString address, QByteArray *into = nullptr,
                                            std::function<void(qint64)> progress = {}) {
        // The callback holds only the pointer, so the caller's array has to live until the read
        // ends. It never suspends, so pieces are appended in the order they arrive.
        std::function<QCoro::Task<>(QByteArray)> each = [into](QByteArray piece) -> QCoro::Task<> {
            if (into)
                into->append(piece);
            co_return;
        };
        return lib.sources().readM3uPlaylist(std::move(address), std::move(each), std::move(progress));
    }
    FakeHttpServer server;
};

TEST_F(LibrarySourceSync, LocalAndRemotePlaylistsOfTenThousandChannelsFillTheLiveDatabase) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    const QByteArray body = playlist(10'000);
    server.route("GET", QStringLiteral("/list.m3u"), FakeResponse::text(body, 200, "audio/x-mpegurl"));
    const QString local = writeFile(QStringLiteral("local.m3u"), body);
    LibraryProvider &lib = libraryWith(
        {m3u(QStringLiteral("local"), local), m3u(QStringLiteral("remote"), server.url("/list.m3u"))});

    runTask(lib.sources().syncSource(QStringLiteral("local"), manual()));
    // A soft sync that still rethrows: it takes the soft path, but a failure breaks the test here
    // instead of passing unnoticed.
    SourceSyncOptions remote = soft(QStringLiteral("add-m3u"));
    remote.rethrowErrors = true;
    runTask(lib.sources().syncSource(QStringLiteral("remote"), remote));

    EXPECT_EQ(sqlite(QStringLiteral(
                  "SELECT source_id, COUNT(*) FROM live_channels GROUP BY source_id ORDER BY 1;")),
              QStringLiteral("local|10000\nremote|10000"));
    EXPECT_EQ(server.lastRequest(QStringLiteral("/list.m3u"))->header("Accept"), QByteArray("*/*"));
    for (const IptvSource &s : *lib.sources().list()) {
        EXPECT_EQ(s.channelCount, 10'000) << s.id.toStdString();
        EXPECT_EQ(s.vodCount, 0);
        EXPECT_TRUE(s.lastSyncedAt.has_value());
        EXPECT_TRUE(s.lastVodSyncedAt.has_value()); // a playlist always knows its VOD count
    }
    // One line for each of the two sources. The same goes for the next two counts.
    EXPECT_EQ(linesContaining(QStringLiteral("sync done in ")), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("live=10000 vod=0 blockUi=false")), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("phase=source-done type=m3u")), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("catalogTouched=false")), 4); // done and phase lines
    EXPECT_TRUE(lib.liveDbActive);
    // Nothing of the run may linger: a leftover id would make the next sync of that source look as
    // if it were already running.
    EXPECT_TRUE(lib.syncingSourceIds.isEmpty());
    EXPECT_FALSE(lib.sources().status().syncStatusFor(QStringLiteral("local")).has_value());
    EXPECT_FALSE(lib.uiQuiet());
    // The "add-m3u" sync is a soft one, and a slot it failed to return would leave later soft
    // syncs waiting.
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 0);

    // The counts were saved.
    const QList<IptvSource> saved = runTask(storeFor().loadSources());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].channelCount, 10'000);
}

TEST_F(LibrarySourceSync, ASecondCallForARunningSourceIsSkipped) {
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(50));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    // Held, not awaited. The call has already marked the source as syncing by the time it first
    // suspends, which the next check relies on.
    QCoro::Task<> first =
        lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("idle-source-sync")));
    EXPECT_TRUE(lib.syncingSourceIds.contains(QStringLiteral("a")));
    // The same collision has two outcomes: a manual call gets an error for the user, while the
    // soft call below only leaves a log line.
    EXPECT_EQ(syncError(lib, QStringLiteral("a"), manual()), QStringLiteral("Source is already syncing"));
    runTask(lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("swr"))));
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip already-running id=a reason=swr blockUi=false")), 1);
    runTask(std::move(first));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start id=a")), 1);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 50);

    EXPECT_EQ(syncError(lib, QStringLiteral("missing"), manual()), QStringLiteral("Source not found"));
    // A missing source is an error for a manual sync, but a soft one must return without throwing.
    runTask(lib.sources().syncSource(QStringLiteral("missing"), soft(QStringLiteral("swr"))));
}

TEST_F(LibrarySourceSync, AFailedSyncKeepsTheOldRowsAndStampsAndBacksOff) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    server.route("GET", QStringLiteral("/list.m3u"), FakeResponse::text(playlist(30)));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), server.url("/list.m3u"))});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    // Copied by value, because the next sync replaces the entry in the list.
    const IptvSource before = *lib.sources().sourceById(QStringLiteral("a"));

    server.route("GET", QStringLiteral("/list.m3u"), FakeResponse::withStatus(500));
    // Moves the clock on, so that a stamp wrongly written by the failing sync would differ from
    // the one saved above.
    advance(1000);
    EXPECT_EQ(syncError(lib, QStringLiteral("a"), manual()), QStringLiteral("Failed to fetch M3U (500)"));
    // The rows of the first sync must survive a failed download, so the source keeps working with
    // its 30 channels.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = 'a';")),
              QStringLiteral("30"));
    const IptvSource after = *lib.sources().sourceById(QStringLiteral("a"));
    EXPECT_EQ(after.lastSyncedAt, before.lastSyncedAt); // not shown as freshly synced
    EXPECT_EQ(after.channelCount, 30);
    // The same message reaches three places: the thrown error, the library's error field and the
    // failure record used for the back-off.
    EXPECT_EQ(lib.error, QStringLiteral("Failed to fetch M3U (500)"));
    EXPECT_FALSE(lib.sources().status().syncStatusFor(QStringLiteral("a")).has_value());
    const auto failure = lib.sources().status().lastSourceSyncFailure(QStringLiteral("a"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, QStringLiteral("Failed to fetch M3U (500)"));
    EXPECT_EQ(failure->consecutive, 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sync failed after ")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("type=m3u reason=manual blockUi=false phase=connecting")), 1);

    // Idle syncs wait for the back-off; the user's own sync does not.
    const int requests = server.requestCount(QStringLiteral("/list.m3u"));
    // One failure means a wait of 60 seconds and no time has passed since, so this idle sync must
    // stop before it sends a request.
    runTask(lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("idle-source-sync"))));
    EXPECT_EQ(server.requestCount(QStringLiteral("/list.m3u")), requests);
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip backoff id=a reason=idle-source-sync failures=1")),
              1);
    // Exactly the wait for one failure; reaching the limit is enough to let the idle sync through.
    // The server still answers 500, so the count goes to two.
    advance(60'000);
    runTask(lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("idle-source-sync"))));
    EXPECT_EQ(server.requestCount(QStringLiteral("/list.m3u")), requests + 1);
    EXPECT_EQ(lib.sources().status().lastSourceSyncFailure(QStringLiteral("a"))->consecutive, 2);

    server.route("GET", QStringLiteral("/list.m3u"), FakeResponse::text(playlist(10)));
    // Two failures would hold an idle sync back for 120 seconds, yet the manual one goes through
    // at once. Its success removes the failure record, so the next failure starts again at one.
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    EXPECT_FALSE(lib.sources().status().lastSourceSyncFailure(QStringLiteral("a")).has_value());
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 10);
}

// Above the old 64 MiB cap: the playlist is parsed as it arrives, the
// server making it only as it is read.
TEST_F(LibrarySourceSync, APlaylistLargerThan64MiBIngestsAsItStreams) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    // Chosen together with the padding below: 32,000 entries with 2,100 padding bytes each make
    // 67,200,000 bytes, just above the 67,108,864 of 64 MiB before any other text is counted.
    static constexpr int kChannels = 32'000;
    struct Made {
        int next = 0;
        qint64 bytes = 0;
    };
    // Shared with the body callback, which is copied into the route, so the test can read the byte
    // count after the sync.
    auto made = std::make_shared<Made>();
    const QByteArray pad(2100, 'p');
    FakeResponse streamed;
    streamed.header("Content-Type", "audio/x-mpegurl");
    streamed.bodySource = [made, pad](qint64) {
        // The playlist header belongs in the first piece only, which is the one made while no
        // channel has been written.
        QByteArray out = made->next == 0 ? QByteArray("#EXTM3U\n") : QByteArray();
        // Each call makes up to 200 channels, so 160 calls produce them all. After that the loop
        // adds nothing and the empty piece ends the body.
        for (const int end = std::min(made->next + 200, kChannels); made->next < end; ++made->next) {
            const QByteArray n = QByteArray::number(made->next);
            out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" x-note=\"" + pad + "\" group-title=\"Group " +
                   QByteArray::number(made->next % 20) + "\",Channel " + n + "\nhttp://streams.example/live/" + n +
                   ".ts\n";
        }
        made->bytes += out.size();
        return out;
    };
    server.route("GET", QStringLiteral("/huge.m3u"), streamed);
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), server.url("/huge.m3u"))});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()), std::chrono::seconds(240));
    // Proves the stream really passed the size in question, so the test cannot succeed with a body
    // that was too small.
    EXPECT_GT(made->bytes, 64LL * 1024 * 1024);
    // Looks for the first and the last channel by name, which shows that neither end of the stream
    // was lost.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*), MIN(title), MAX(title) FROM live_channels "
                                    "WHERE source_id = 'a' AND title IN ('Channel 0', 'Channel 31999');")),
              QStringLiteral("2|Channel 0|Channel 31999"));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = 'a';")),
              QString::number(kChannels));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, kChannels);
}

TEST_F(LibrarySourceSync, APlaylistOverTheCapOrCutOffFailsAndKeepsTheStoredRows) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    server.route("GET", QStringLiteral("/list.m3u"), FakeResponse::text(playlist(30, 4)));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), server.url("/list.m3u"))});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    ASSERT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = 'a';")),
              QStringLiteral("30"));
    // Lowered only after the first sync has stored its rows. With 1 MiB the bodies below can stay
    // small and still pass the cap.
    lib.sources().playlistMaxBytes = 1024 * 1024;

    const QByteArray over = playlist(20'000, 100);
    ASSERT_GT(over.size(), 1024 * 1024);
    // The cut-off answers use a body below the cap, so their failure can only come from the lost
    // connection and not from the size.
    const QByteArray within = playlist(8'000, 100);
    ASSERT_LT(within.size(), 1024 * 1024);
    FakeResponse cut = FakeResponse::text(within);
    cut.pieceSize = 16 * 1024;
    // Closes halfway through the body, when many complete entries have already arrived. The
    // chunked answer below does the same for a body without a declared length.
    cut.closeAfterBodyBytes = within.size() / 2;
    FakeResponse cutChunked = FakeResponse::text(within);
    cutChunked.chunked = true;
    cutChunked.chunkSize = 16 * 1024;
    cutChunked.closeAfterBodyBytes = within.size() / 2;
    struct Case {
        const char *name;
        FakeResponse response;
        QString message;
    };
    const std::vector<Case> cases = {
        {"over the cap", FakeResponse::text(over), QStringLiteral("Playlist is too large")},
        {"cut off", cut, QStringLiteral("Connection closed by 127.0.0.1 before the answer ended")},
        {"cut off chunked", cutChunked, QStringLiteral("Connection closed by 127.0.0.1 before the answer ended")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", QStringLiteral("/list.m3u"), c.response);
        // Sets each attempt apart in time from the one before it.
        advance(2000);
        const QString message = syncError(lib, QStringLiteral("a"), manual());
        EXPECT_EQ(message, c.message);
        // Titles compare as text, so among channels 0 to 29 the greatest is "Channel 9". Rows from
        // the 8,000-channel list would change it to "Channel 999", so this catches replaced rows
        // as well as a wrong count.
        EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*), MAX(title) FROM live_channels WHERE source_id = 'a';")),
                  QStringLiteral("30|Channel 9"));
        EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 30);
        EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->vodCount, 4);
        // The on-demand store is a separate database and has to be checked on its own: its four
        // films must stay too.
        EXPECT_EQ(runTask(lib.vodDb().idsForSource(QStringLiteral("a"))).size(), 4);
    }
}

TEST_F(LibrarySourceSync, BackoffDoublesFromOneMinuteToAnHour) {
    // No failure means no wait. From the first failure on it is 60,000 ms doubled for each further
    // one, so six give 60,000 × 32 = 1,920,000.
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(0), 0);
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(1), 60'000);
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(2), 120'000);
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(6), 1'920'000);
    // Doubling again would give 3,840,000, which is cut to one hour.
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(7), 3'600'000);
    // Doubling 49 times without a limit would not fit in 64 bits, so a long row of failures must
    // still give one hour.
    EXPECT_EQ(LibrarySyncStatus::syncRetryBackoffMs(50), 3'600'000);
}

TEST_F(LibrarySourceSync, PlaylistLoaderFailuresHaveClearMessages) {
    server.route("GET", QStringLiteral("/missing.m3u"), FakeResponse::withStatus(404));
    server.route("GET", QStringLiteral("/empty.m3u"), FakeResponse::text(QByteArray()));
    const QString empty = writeFile(QStringLiteral("empty.m3u"), QByteArray());
    const QString absent = dir.filePath(QStringLiteral("nowhere/list.m3u"));
    LibraryProvider &lib = makeLibrary();
    // Pairs of address and message. The two local failures, the address that is neither a web URL
    // nor a file, and the two remote failures each have their own text. An empty answer counts as
    // a failure even with status 200.
    const std::vector<std::pair<QString, QString>> table = {
        {absent, QStringLiteral("Playlist file not found: ") + absent},
        {empty, QStringLiteral("Playlist file is empty")},
        {QStringLiteral("ftp://example.invalid/list.m3u"),
         QStringLiteral("Enter a valid playlist URL or local .m3u file path")},
        {server.url("/missing.m3u"), QStringLiteral("Failed to fetch M3U (404)")},
        {server.url("/empty.m3u"), QStringLiteral("Playlist URL returned an empty response")},
    };
    for (const auto &[address, message] : table) {
        // Stays empty when nothing is thrown, so a read that wrongly succeeds fails the comparison
        // below.
        QString got;
        try {
            runTask(readPlaylist(lib, address));
        } catch (const UserFacingError &e) {
            got = e.message();
        }
        EXPECT_EQ(got, message) << address.toStdString();
    }
}

TEST_F(LibrarySourceSync, PlaylistLoaderAcceptsExactlyItsCap) {
    // The cap is inclusive: exactly 3 MiB is accepted and one byte more is refused, for files and
    // downloads alike.
    const qint64 limit = 3LL * 1024 * 1024;
    const QByteArray exact(limit, 'x');
    const QString file = writeFile(QStringLiteral("exact.m3u"), exact);
    const QString overFile = writeFile(QStringLiteral("over.m3u"), exact + "x");
    server.route("GET", QStringLiteral("/exact.m3u"), FakeResponse::text(exact));
    server.route("GET", QStringLiteral("/over.m3u"), FakeResponse::text(exact + "x"));
    LibraryProvider &lib = makeLibrary();
    lib.sources().playlistMaxBytes = limit;
    // The same expectations hold for a download and a local file, both in the joined bytes and in
    // the progress reports.
    for (const QString &address : {server.url("/exact.m3u"), file}) {
        std::vector<qint64> reports;
        QByteArray got;
        const qint64 total = runTask(readPlaylist(lib, address, &got, [&](qint64 n) { reports.push_back(n); }),
                                     std::chrono::seconds(120));
        EXPECT_EQ(total, limit);
        EXPECT_EQ(got, exact);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), limit);
        // Reports come at least 256 KiB apart. The last one is left out because it gives the final
        // total and may follow the previous one by less.
        for (std::size_t i = 1; i + 1 < reports.size(); ++i)
            EXPECT_GE(reports[i] - reports[i - 1], 256 * 1024);
    }
    for (const QString &address : {server.url("/over.m3u"), overFile}) {
        QString message;
        try {
            runTask(readPlaylist(lib, address), std::chrono::seconds(120));
        } catch (const UserFacingError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("Playlist is too large")) << address.toStdString();
    }
}

// The download reads at the network's pace: it reports its progress but
// neither asks for a frame nor waits for one, while frames never come.
// The download holds its HTTP client: an answer that comes after the library
// went ends the read without touching the library.
TEST_F(LibrarySourceSync, APlaylistAnswerThatComesAfterTheLibraryWentEndsTheRead) {
    FakeResponse late = FakeResponse::text(playlist(50), 200, "audio/x-mpegurl");
    // The server takes the request but keeps its answer back until releaseHeld.
    late.held = true;
    server.route("GET", QStringLiteral("/late.m3u"), late);
    LibraryProvider &lib = makeLibrary();
    QCoro::Task<qint64> reading = readPlaylist(lib, server.url("/late.m3u"));
    // Waits until the request has reached the server, so the library goes away while the download
    // is really waiting and not before it began.
    ASSERT_TRUE(runUntil([this] { return server.heldCount() == 1; }, std::chrono::seconds(30)));
    // Destroys the library, so lib must not be used from here on. The read has to finish with what
    // it holds itself.
    libraries.clear();
    EXPECT_EQ(server.releaseHeld(), 1);
    ASSERT_TRUE(runUntil([&] { return reading.isReady(); }, std::chrono::seconds(30)));
    try {
        runTask(std::move(reading));
        // A normal return would hide the cancellation from the caller, so it counts as a failure
        // here.
        ADD_FAILURE() << "the read ended as if the library were there";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Playlist download cancelled"));
    }
}

TEST_F(LibrarySourceSync, PlaylistDownloadWaitsForNoFrame) {
    // This scheduler gives no frame by itself, so a download that waited for one would run into
    // the timeout below.
    ManualFrameScheduler frames;
    FrameScheduler *previous = FrameScheduler::install(&frames);
    const QByteArray body = playlist(60'000);
    // More than 4 MiB, which leaves room for the 16 reports expected below when each stands for at
    // least 256 KiB.
    ASSERT_GT(body.size(), 16 * 256 * 1024);
    FakeResponse chunked = FakeResponse::text(body, 200, "audio/x-mpegurl");
    chunked.chunked = true;
    chunked.chunkSize = 64 * 1024;
    server.route("GET", QStringLiteral("/large.m3u"), chunked);
    LibraryProvider &lib = makeLibrary();
    std::vector<qint64> reports;
    QByteArray got;
    runTask(readPlaylist(lib, server.url("/large.m3u"), &got, [&](qint64 n) { reports.push_back(n); }),
            std::chrono::seconds(60));
    // The scheduler is global and frames is a local, so the old one must be back before the test
    // returns.
    FrameScheduler::install(previous);
    EXPECT_EQ(got, body);
    // Not waiting is not enough: the download must not even have asked for a frame.
    EXPECT_EQ(frames.frameRequests(), 0);
    ASSERT_GE(reports.size(), 16u);
    EXPECT_EQ(reports.back(), body.size());
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(reports[i] - reports[i - 1], 256 * 1024);
}

TEST_F(LibrarySourceSync, OnDemandEntriesGoToTheVodDatabaseAndLeaveWithTheirPlaylist) {
    const QString path = writeFile(QStringLiteral("mixed.m3u"), playlist(0, 5));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->vodCount, 5);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 0);
    EXPECT_EQ(runTask(lib.vodDb().idsForSource(QStringLiteral("a"))).size(), 5);
    // The library's in-memory set of sources with on-demand items has to follow the database.
    EXPECT_TRUE(lib.vod().state().sourceIds.contains(QStringLiteral("a")));
    EXPECT_EQ(linesContaining(QStringLiteral("ui=\"Indexing")), 0); // no live channels, no live status

    // The same file now holds channels and no films. The sync must remove the five old films and
    // not just leave them because nothing replaces them.
    writeFile(QStringLiteral("mixed.m3u"), playlist(3, 0));
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    EXPECT_EQ(runTask(lib.vodDb().idsForSource(QStringLiteral("a"))).size(), 0);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->vodCount, 0);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 3);
}

TEST_F(LibrarySourceSync, AResyncKeepsTheStoredFilmsUntilItsPlaylistGivesOthers) {
    const QString path = writeFile(QStringLiteral("films.m3u"), playlist(2, 5));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    // The ids themselves are kept, not just their number, so that films written anew under other
    // ids would be noticed.
    const QSet<QString> films = runTask(lib.vodDb().idsForSource(QStringLiteral("a")));
    ASSERT_EQ(films.size(), 5);

    // The file turns into noise: the sync fails and the films and channels stay.
    QByteArray noise(64 * 1024, '\0');
    // A fixed pattern, so each run gets the same noise. 131 is odd, so the bytes go through all
    // 256 values before repeating; the first three are 7, 138 and 13.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    writeFile(QStringLiteral("films.m3u"), noise);
    EXPECT_THROW(runTask(lib.sources().syncSource(QStringLiteral("a"), manual())), UserFacingError);
    EXPECT_EQ(runTask(lib.vodDb().idsForSource(QStringLiteral("a"))), films);
    EXPECT_EQ(runTask(lib.liveDb().countChannels(QStringLiteral("a"))), 2);

    // The same playlist again changes nothing; a shorter one replaces the films.
    writeFile(QStringLiteral("films.m3u"), playlist(2, 5));
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    // Equal ids show that a film keeps its identity over a resync of the same playlist.
    EXPECT_EQ(runTask(lib.vodDb().idsForSource(QStringLiteral("a"))), films);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->vodCount, 5);
    writeFile(QStringLiteral("films.m3u"), playlist(2, 3));
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    const QSet<QString> fewer = runTask(lib.vodDb().idsForSource(QStringLiteral("a")));
    EXPECT_EQ(fewer.size(), 3);
    // A subset test: the three remaining films must keep the ids they had before, not get new
    // ones.
    EXPECT_TRUE(films.contains(fewer));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->vodCount, 3);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 2);
}

TEST_F(LibrarySourceSync, PlaylistGuideAddressesAreTakenOnlyWhenSafe) {
    struct Case {
        const char *header;
        bool local;
        std::optional<QString> expected;
    };
    // A remote playlist may name an http or https guide, but a path or file address on this
    // machine is ignored. A local playlist may name a local path.
    const std::vector<Case> table = {
        {"url-tvg=\"http://guide.example/epg.xml\"", false, QStringLiteral("http://guide.example/epg.xml")},
        {"x-tvg-url=\"https://guide.example/e.xml.gz\"", false,
         QStringLiteral("https://guide.example/e.xml.gz")},
        {"url-tvg=\"/etc/guide.xml\"", false, std::nullopt},
        {"url-tvg=\"file:///etc/guide.xml\"", false, std::nullopt},
        {"url-tvg=\"/data/guide.xml\"", true, QStringLiteral("/data/guide.xml")},
    };
    int n = 0;
    for (const Case &c : table) {
        // Each case gets its own id and address, so no guide or route from an earlier case can
        // answer for a later one.
        const QString id = QStringLiteral("s%1").arg(n++);
        const QByteArray body = playlist(2, 0, c.header);
        QString address;
        if (c.local) {
            address = writeFile(id + QStringLiteral(".m3u"), body);
        } else {
            server.route("GET", QStringLiteral("/") + id, FakeResponse::text(body));
            address = server.url(QStringLiteral("/") + id);
        }
        LibraryProvider &lib = libraryWith({m3u(id, address)});
        runTask(lib.sources().syncSource(id, manual()));
        EXPECT_EQ(lib.sources().sourceById(id)->epgUrl, c.expected) << c.header;
        // A guide reload is scheduled only when an address was taken from the header.
        if (c.expected)
            EXPECT_EQ(pendingGuideReloads(lib),
                      (QList<QPair<QString, QString>>{{id, QStringLiteral("manual-sync:m3u")}}));
        else
            EXPECT_TRUE(pendingGuideReloads(lib).isEmpty());
    }
}

TEST_F(LibrarySourceSync, ASourceWithItsOwnGuideKeepsIt) {
    const QString path =
        writeFile(QStringLiteral("g.m3u"), playlist(2, 0, "url-tvg=\"http://guide.example/header.xml\""));
    IptvSource s = m3u(QStringLiteral("a"), path);
    // The source's own address wins over the one in the playlist header, and the reload is
    // scheduled all the same.
    s.epgUrl = QStringLiteral("http://guide.example/own.xml");
    LibraryProvider &lib = libraryWith({s});
    runTask(lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("add-m3u"))));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->epgUrl,
              QStringLiteral("http://guide.example/own.xml"));
    EXPECT_EQ(pendingGuideReloads(lib),
              (QList<QPair<QString, QString>>{{QStringLiteral("a"), QStringLiteral("soft-sync:m3u")}}));
}

TEST_F(LibrarySourceSync, SwitchesMadeDuringTheRunAreKeptAndARemovedSourceIsNotBroughtBack) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(20));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path), m3u(QStringLiteral("b"), path)});

    // The sync is suspended with its own view of the source while the list below changes. At its
    // end it must add its counts to the current entry, because writing back the older copy would
    // switch the source on again.
    QCoro::Task<> running = lib.sources().syncSource(QStringLiteral("a"), manual());
    IptvSource disabled = *lib.sources().sourceById(QStringLiteral("a"));
    disabled.enabled = false;
    lib.sources().setList(
        makeSharedList<IptvSource>({disabled, *lib.sources().sourceById(QStringLiteral("b"))}));
    runTask(std::move(running));
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("a"))->enabled);
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 20);

    running = lib.sources().syncSource(QStringLiteral("b"), manual());
    // Drops "b" in the middle of its run. The sync has to notice that, leave no channel rows
    // behind and not add the source to the list again.
    lib.sources().setList(makeSharedList<IptvSource>({*lib.sources().sourceById(QStringLiteral("a"))}));
    runTask(std::move(running));
    EXPECT_EQ(lib.sources().list()->size(), 1u);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = 'b';")),
              QStringLiteral("0"));
    EXPECT_EQ(linesContaining(QStringLiteral("sync stop source-removed id=b")), 1);
    // The one done line belongs to "a"; the stopped run of "b" must not be reported as finished.
    EXPECT_EQ(linesContaining(QStringLiteral("sync done in ")), 1);
}

TEST_F(LibrarySourceSync, ASoftSyncWaitsForASlotAndEndsQuietlyWhenItsSourceWentAway) {
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(5));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path), m3u(QStringLiteral("b"), path)});
    // Takes the slot in another source's name, which is enough to make the next soft sync wait.
    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("other")));

    QCoro::Task<> waitingA =
        lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("rebuild-catalog")));
    // Lets the sync get as far as its wait, so the status below can be seen.
    settle();
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("a")),
              QStringLiteral("Waiting for other sync…"));
    // The library already counts as quiet during the wait, not just once the work begins.
    EXPECT_TRUE(lib.uiQuiet());
    // A second call during the slot wait is skipped, not queued.
    runTask(lib.sources().syncSource(QStringLiteral("a"), soft(QStringLiteral("swr"))));
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip already-running id=a reason=swr")), 1);

    lib.sources().status().releaseSoftSourceSyncSlot();
    runTask(std::move(waitingA));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 5);
    EXPECT_FALSE(lib.uiQuiet());

    runTask(lib.sources().status().acquireSoftSourceSyncSlot(QStringLiteral("other")));
    QCoro::Task<> waitingB =
        lib.sources().syncSource(QStringLiteral("b"), soft(QStringLiteral("rebuild-catalog")));
    settle();
    // Removes "b" while it still waits. When the slot comes free the sync must look up its source
    // again instead of using what it knew at the start.
    lib.sources().setList(makeSharedList<IptvSource>({*lib.sources().sourceById(QStringLiteral("a"))}));
    lib.sources().status().releaseSoftSourceSyncSlot();
    runTask(std::move(waitingB));
    EXPECT_EQ(linesContaining(QStringLiteral("sync start id=b")), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("sync failed")), 0);
    // The slot is granted even though the source is gone, so the early end has to give it back
    // too.
    EXPECT_EQ(lib.sources().status().softSyncSlotsInUse(), 0);
    EXPECT_TRUE(lib.syncingSourceIds.isEmpty());
}

TEST_F(LibrarySourceSync, AGuideSourceIsStampedAndItsReloadScheduled) {
    IptvSource guide = source(QStringLiteral("g"));
    guide.type = IptvSourceType::xmltv;
    guide.playlistUrl.reset();
    // The spaces around the address must not get in the way, while the second source's address of
    // spaces alone counts as missing.
    guide.epgUrl = QStringLiteral(" http://guide.example/all.xml ");
    IptvSource blank = guide;
    blank.id = QStringLiteral("blank");
    blank.epgUrl = QStringLiteral("  ");
    LibraryProvider &lib = libraryWith({guide, blank});

    runTask(lib.sources().syncSource(QStringLiteral("g"), manual()));
    EXPECT_TRUE(lib.sources().sourceById(QStringLiteral("g"))->lastSyncedAt.has_value());
    // A guide source schedules its reload under the "soft-sync" name even when the sync was
    // manual, unlike a playlist source.
    EXPECT_EQ(pendingGuideReloads(lib),
              (QList<QPair<QString, QString>>{{QStringLiteral("g"), QStringLiteral("soft-sync:xmltv")}}));
    EXPECT_EQ(linesContaining(QStringLiteral("ms type=xmltv")), 1); // the step's done line
    // The sync itself has ended, but the status stays because the guide reload is still pending.
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("g")), QStringLiteral("Updating guide…"));

    EXPECT_EQ(syncError(lib, QStringLiteral("blank"), manual()),
              QStringLiteral("EPG / XMLTV URL is missing"));
    // A failed sync leaves no stamp, so the source is not shown as synced.
    EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("blank"))->lastSyncedAt.has_value());
}

// Kinds without a step, and portals of a library built without their client,
// say so in the user's words.
TEST_F(LibrarySourceSync, KindsWithoutAStepFailWithAClearError) {
    const std::vector<std::pair<IptvSourceType, QString>> table = {
        {IptvSourceType::custom,
         QStringLiteral("This version of KIVO can’t sync Custom catalog sources yet.")},
        {IptvSourceType::plex, QStringLiteral("This version of KIVO can’t sync Plex sources yet.")},
        {IptvSourceType::jellyfin, QStringLiteral("This version of KIVO can’t sync Jellyfin sources yet.")},
        {IptvSourceType::emby, QStringLiteral("This version of KIVO can’t sync Emby sources yet.")},
        {IptvSourceType::xtream, QStringLiteral("This version of KIVO can’t sync Xtream sources yet.")},
        {IptvSourceType::stalker, QStringLiteral("This version of KIVO can’t sync Stalker sources yet.")},
    };
    for (const auto &[type, message] : table) {
        IptvSource s = source(QStringLiteral("k"));
        s.type = type;
        // A new library for each kind, so the error checked below cannot be left over from the row
        // before.
        LibraryProvider &lib = libraryWith({s});
        EXPECT_EQ(syncError(lib, QStringLiteral("k"), manual()), message);
        EXPECT_FALSE(lib.sources().sourceById(QStringLiteral("k"))->lastSyncedAt.has_value());
        EXPECT_EQ(lib.error, message);
    }
}

TEST_F(LibrarySourceSync, TheSyncHookRunsTheDriver) {
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(4));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    // The library sets this hook itself while it is being built; the test does not install it.
    ASSERT_TRUE(bool(lib.sources().syncSourceHook));
    runTask(lib.sources().syncSourceHook(QStringLiteral("a"), soft(QStringLiteral("add-m3u"))));
    EXPECT_EQ(lib.sources().sourceById(QStringLiteral("a"))->channelCount, 4);
}

TEST_F(LibrarySourceSync, AManualSyncHoldsTheFocusUntilItEnds) {
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(4));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    QCoro::Task<> running = lib.sources().syncSource(QStringLiteral("a"), manual());
    EXPECT_TRUE(lib.sources().status().shouldHoldDesktopFocusForSync());
    // Tries to mark the shell inactive during the sync. The hold must win, so the shell still
    // counts as active afterwards.
    lib.lifecycle().setDesktopShellActive(false);
    EXPECT_TRUE(lib.lifecycle().shell().desktopShellActive);
    runTask(std::move(running));
    // The hold is checked after a short step of the clock, not at the moment the sync ends.
    advance(500);
    EXPECT_FALSE(lib.sources().status().shouldHoldDesktopFocusForSync());
    EXPECT_EQ(linesContaining(QStringLiteral("manual sync focus-hold end source=a")), 1);
}

} // namespace

TEST_F(LibrarySourceSync, ASyncThatEndsBetweenItsTwoWritesStaysMarkedAndIsResumedAtTheNextStart) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    // Channels and films named after the playlist's version.
    const auto versioned = [](const QByteArray &version) {
        // The version is the last word of each title, while the addresses stay the same, so the
        // titles alone tell which playlist a stored row came from.
        QByteArray out = "#EXTM3U\n";
        for (int i = 0; i < 6; ++i) {
            const QByteArray n = QByteArray::number(i);
            out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"News\",Channel " + n + " " + version +
                   "\nhttp://streams.example/live/" + n + ".ts\n";
        }
        for (int i = 0; i < 4; ++i) {
            const QByteArray n = QByteArray::number(i);
            out += "#EXTINF:-1 group-title=\"Movies\",Film " + n + " " + version +
                   "\nhttp://streams.example/movie/" + n + ".mp4\n";
        }
        return out;
    };
    // Gives the stored versions as "channels/films". "v1/v2" means that the channels are still old
    // and the films already new.
    const auto versions = [&](LibraryProvider &lib) {
        QStringList films;
        for (const MediaItem &item : runTask(lib.vodDb().pageItems(VodPageQuery{})))
            films << item.title.section(u' ', -1);
        // One version leaves one entry. A mixture would show as "v1,v2" and fail the comparison.
        films.removeDuplicates();
        films.sort();
        return sqlite(QStringLiteral("SELECT DISTINCT substr(title, -2) FROM live_channels;")) + u'/' +
               films.join(u',');
    };
    const QString path = writeFile(QStringLiteral("a.m3u"), versioned("v1"));
    // Declared outside the block because the library keeps using it through a reference until
    // libraries.clear() below.
    std::optional<PackedWriteFailsLiveRows> failingLiveRows;
    {
        LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
        runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
        EXPECT_EQ(versions(lib), QStringLiteral("v1/v1"));
        EXPECT_TRUE(runTask(storeFor().loadUnfinishedSyncIds()).isEmpty());

        // The films of the new version are written and the channels fail.
        writeFile(QStringLiteral("a.m3u"), versioned("v2"));
        // Put in place after the first sync, so v1 is stored normally and only the channel write
        // of v2 fails.
        lib.sources().setLiveRows(failingLiveRows.emplace(lib.live()));
        EXPECT_EQ(syncError(lib, QStringLiteral("a"), manual()), QStringLiteral("disk I/O error"));
        EXPECT_EQ(versions(lib), QStringLiteral("v1/v2"));
        // The mark is what survives the failure: it records that the two stores may hold different
        // versions of this source.
        EXPECT_EQ(runTask(storeFor().loadUnfinishedSyncIds()), QStringList{QStringLiteral("a")});
    }
    // Stands for the end of the program. The next library knows about the broken sync only through
    // what was stored.
    libraries.clear();
    settle();

    // The next start syncs the marked source again; a mark whose source is gone goes.
    runTask(storeFor().markSyncUnfinished(QStringLiteral("gone"), true));
    LibraryProvider &again = libraryWith({m3u(QStringLiteral("a"), path)});
    // Returns once the sync has been started and not when it is done, which is why the test waits
    // for the syncing ids to become empty.
    runTask(again.sources().idle().resumeUnfinishedSyncs());
    EXPECT_TRUE(again.syncingSourceIds.contains(QStringLiteral("a")));
    ASSERT_TRUE(runUntil([&] { return again.syncingSourceIds.isEmpty(); }, std::chrono::seconds(60)));
    // Covers both marks: that of "a" goes when its sync succeeds, that of "gone" because there is
    // nothing to resume.
    EXPECT_TRUE(runTask(storeFor().loadUnfinishedSyncIds()).isEmpty());
    EXPECT_EQ(versions(again), QStringLiteral("v2/v2"));
    EXPECT_EQ(linesContaining(QStringLiteral("resume unfinished sync id=a")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("resume unfinished sync id=gone")), 0);
}

TEST_F(LibrarySourceSync, ASyncThatWritesNothingLeavesNoMark) {
    const QString path = writeFile(QStringLiteral("a.m3u"), playlist(2, 2));
    LibraryProvider &lib = libraryWith({m3u(QStringLiteral("a"), path)});
    runTask(lib.sources().syncSource(QStringLiteral("a"), manual()));
    // Noise fails before either store is written.
    QByteArray noise(64 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 256);
    writeFile(QStringLiteral("a.m3u"), noise);
    EXPECT_THROW(runTask(lib.sources().syncSource(QStringLiteral("a"), manual())), UserFacingError);
    // Unlike the failure between the two writes, this one leaves the stores in agreement, so there
    // is nothing to resume at the next start.
    EXPECT_TRUE(runTask(storeFor().loadUnfinishedSyncIds()).isEmpty());
    EXPECT_EQ(runTask(lib.liveDb().countChannels(QStringLiteral("a"))), 2);
}
