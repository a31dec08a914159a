/*
 * Syncs four kinds of source address from loopback servers, then reads each file in the test's
 * data folder and searches its bytes for the planted credentials. The order of the run matters:
 * the file mask and the journal are set up before anything is written, the sources and the guide
 * are synced, and the libraries are closed and the stores flushed before the folder is read. Along
 * the way the test checks that channels and programmes were really stored, because a scan of empty
 * stores would prove nothing.
 */
#include "library_fixture.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "services/database/epg_program_db.h"
#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/storage/data_folder_access.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// These values are unusual enough that finding one in a file is no accident. A new one must also
// be listed in planted(), or the scan will not look for it.
const QString kXtreamPassword = QStringLiteral("xtreamPlanted77");
const QString kMac = QStringLiteral("00:1A:79:5E:C4:E7");
const QString kM3uUser = QStringLiteral("m3uUserPlanted");
const QString kM3uPassword = QStringLiteral("m3uPassPlanted");
const QString kM3uToken = QStringLiteral("m3uTokenPlanted");
const QString kGuideUser = QStringLiteral("guideUserPlanted");
const QString kGuidePassword = QStringLiteral("guidePassPlanted");

// One channel, whose id is also its display name, with a programme of one hour. The id has to
// equal the tvg-id of the playlist for the guide to belong to its channel.
QByteArray guide(const QString &channel) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv><channel id=\"" + channel.toUtf8() +
           "\"><display-name>" + channel.toUtf8() +
           "</display-name></channel>\n<programme start=\"20261216020000 +0000\" stop=\"20261216030000 "
           "+0000\" channel=\"" +
           channel.toUtf8() + "\"><title>News</title></programme></tv>\n";
}

// lstat does not follow links, so a link is judged by itself. The mask keeps the setuid, setgid
// and sticky bits along with the permissions, so one of those would also break an exact
// comparison. The -1 of a failed call equals no mode and fails the check.
int modeOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

class SecretsAtRest : public LibraryFixture {
protected:
    void SetUp() override {
        // Sets a common, permissive mask and keeps the former one. Owner-only files must then come
        // from restrictNewFileAccess() and not from the environment the test runs in.
        m_umask = ::umask(022);
        // As the program does from its first line.
        restrictNewFileAccess();
        // Comes after the restriction, so files made by the fixture fall under it too.
        LibraryFixture::SetUp();
        // The journal masks what the stores register, as in the program.
        KivoLog::installInstance(nullptr);
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &LogRedactor::instance();
        // Drops the console output; the scan is about the journal's file.
        o.console = [](LogLevel, const QString &) {};
        // This assignment destroys a journal held before. The installed instance was set to null
        // first, so it does not point at a destroyed object in between.
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }
    // The mask belongs to the whole process, so it is put back for later tests, and only after the
    // fixture is done.
    void TearDown() override {
        LibraryFixture::TearDown();
        ::umask(m_umask);
    }

    // Each planted secret as written and as an address carries it.
    static QList<QByteArray> planted() {
        QList<QByteArray> out;
        for (const QString &secret :
             {kXtreamPassword, kMac, kM3uUser, kM3uPassword, kM3uToken, kGuideUser, kGuidePassword}) {
            // Plain, percent-encoded and without colons. Only the hardware address has colons: a
            // part such as "1A:79" becomes "1A%3A79" and "1A79". For the other six values the
            // three forms are equal and are kept once, which makes 6 + 3 = 9 entries.
            for (const QByteArray &form : {secret.toUtf8(), QUrl::toPercentEncoding(secret),
                                           QByteArray(secret.toUtf8()).replace(':', "")})
                if (!out.contains(form))
                    out << form;
        }
        return out;
    }

private:
    mode_t m_umask = 022;
};

} // namespace

// Xtream, Stalker, two M3U playlists (user information, token) and a guide
// address with its account, synced against loopback servers: no file the
// program wrote holds one of their secrets in clear, and every file and
// folder is the owner's only.
TEST_F(SecretsAtRest, SyncedSourcesLeaveNoSecretInTheDataFolderOrTheJournal) {
    // The program is needed near the end to count channels, so it is asked for before the long
    // sync starts.
    KIVO_REQUIRE_PROGRAM("sqlite3");
    // The panel offers one live channel and no films or series, so it adds exactly one row to the
    // live database.
    FakeXtreamPanel panel(QStringLiteral("viewer"), kXtreamPassword);
    panel.onAction("get_live_categories", R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction("get_live_streams", R"([{"num":1,"name":"Panel One","stream_type":"live",)"
                                       R"("stream_id":501,"epg_channel_id":"one.panel","category_id":"1"}])");
    panel.onAction("get_vod_categories", "[]");
    panel.onAction("get_vod_streams", "[]");
    panel.onAction("get_series_categories", "[]");
    panel.onAction("get_series", "[]");

    FakeStalkerPortal portal;
    portal.onAction("get_genres", QByteArray(R"({"js":[{"id":"*","title":"All"},{"id":1,"title":"News"}]})"));
    portal.onAction("get_all_channels", QByteArray(R"({"js":{"data":[{"id":"10","name":"Portal One",)"
                                                   R"("cmd":"ffmpeg http://127.0.0.1:9/one.ts",)"
                                                   R"("tv_genre_id":"1","xmltv_id":"one.portal"}]}})"));
    portal.onAction("get_categories", QByteArray(R"({"js":[]})"));

    FakeHttpServer server;
    // Both playlist addresses serve this same text, so each of the two sources brings one channel.
    const QByteArray list = "#EXTM3U\n#EXTINF:-1 tvg-id=\"one.m3u\",List One\nhttp://127.0.0.1:9/1.ts\n";
    server.route("GET", QStringLiteral("/userinfo.m3u"), FakeResponse::text(list, 200, "audio/x-mpegurl"));
    server.route("GET", QStringLiteral("/token.m3u"), FakeResponse::text(list, 200, "audio/x-mpegurl"));
    server.route("GET", QStringLiteral("/xmltv.php"),
                 FakeResponse::text(guide(QStringLiteral("one.m3u")), 200, "application/xml"));
    const QString base = server.baseUrl();
    const QString userInfoList =
        base.left(7) + kM3uUser + ':' + kM3uPassword + '@' + base.mid(7) + QStringLiteral("/userinfo.m3u");
    const QString tokenList = server.url("/token.m3u?token=" + kM3uToken);
    const QString guideUrl = server.url("/xmltv.php?username=" + kGuideUser + "&password=" + kGuidePassword);

    LibraryProviderOptions o = options();
    o.clients.xtream = [](std::shared_ptr<HttpClient> http) { return std::make_shared<XtreamClient>(http); };
    // The portal client runs on the fixture's fake clock, which is why this factory captures the
    // fixture.
    o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
        return std::make_shared<StalkerClient>(http, clock);
    };
    LibraryProvider &lib = makeLibraryWith(o);
    runTask(lib.network().rebuildNetworkClients());
    // The guide address, with its own account, is given along with this playlist.
    runTask(
        lib.sources().addM3uSource(QStringLiteral("Userinfo"), userInfoList, AddM3uSourceOptions{guideUrl}));
    runTask(lib.sources().addM3uSource(QStringLiteral("Token"), tokenList));
    runTask(lib.sources().addXtreamSource(QStringLiteral("Panel"), panel.base(), QStringLiteral("viewer"),
                                          kXtreamPassword, std::nullopt));
    runTask(lib.sources().addStalkerSource(kMac, QStringLiteral("Box"), portal.portalUrl(), std::nullopt));
    ASSERT_EQ(lib.sources().list()->size(), 4u);

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    // A failed sync has to fail the test; if it were swallowed, little would be written and the
    // scan would pass for the wrong reason.
    manual.rethrowErrors = true;
    // Each sync replaces the list.
    const SharedList<IptvSource> added = lib.sources().list();
    // The loop walks its own shared handle, so the list stays alive while the syncs put new ones
    // in its place.
    for (const IptvSource &s : *added) {
        SCOPED_TRACE(s.name.toStdString());
        runTask(lib.sources().syncSource(s.id, manual), std::chrono::seconds(90));
    }
    // The panel's channels come with the live prefetch after the home reveal.
    lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
    // Each poll moves the fake clock by 100 ms. Both conditions are needed: the set of prefetching
    // sources is also empty before the prefetch starts, and the request is seen before its answer
    // is stored.
    EXPECT_TRUE(runUntil([&] {
        clock.advanceMs(100);
        return !panel.requestsFor(QStringLiteral("get_live_streams")).isEmpty() &&
               lib.livePrefetchingSourceIds.isEmpty();
    }));
    runTask(lib.guide().reloadMergedXmltvEpgNow(QStringLiteral("manual")), std::chrono::seconds(90));
    EXPECT_GE(server.requestCount(QStringLiteral("/xmltv.php")), 1);
    // Finding the programme shows that the guide was fetched, parsed and stored, so its address
    // has been through the whole path before the scan.
    EXPECT_EQ(runTask(lib.epgDb().programsForChannel(QStringLiteral("one.m3u"), 0, 1'900'000'000'000)).size(),
              1u);

    // Everything on disk: the stores written, the databases closed, the journal flushed.
    libraries.clear();
    // Lets work left over from closing the libraries finish before the stores and the journal are
    // flushed.
    settle();
    runTask(prefs->flush());
    runTask(log->flush());

    // Every source's channel is in the live database.
    const QString profile = runTask(AppDocuments::profileFolderPath(kProfileId));
    QProcess sqlite;
    sqlite.start(findProgram(QStringLiteral("sqlite3")),
                 {profile + QStringLiteral("/live_channels.db"),
                  QStringLiteral("SELECT COUNT(*) FROM live_channels;")});
    ASSERT_TRUE(sqlite.waitForFinished(20'000));
    // One channel from each of the four sources.
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), "4");

    const QList<QByteArray> secrets = planted();
    int files = 0;
    QSet<QString> seen;
    // Hidden and System bring in dot files and special files, which the default filter would pass
    // over.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const std::string name = path.toStdString();
        // A folder needs the execute bit to be entered, hence 0700 here and 0600 for files. It has
        // no content to search.
        if (info.isDir()) {
            EXPECT_EQ(modeOf(path), 0700) << name;
            continue;
        }
        EXPECT_EQ(modeOf(path), 0600) << name;
        QFile file(path);
        // A file that cannot be opened stops the test, since it would otherwise count as searched.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = file.readAll();
        ++files;
        seen.insert(path);
        for (const QByteArray &secret : secrets)
            EXPECT_FALSE(bytes.contains(secret)) << name << " holds " << secret.toStdString();
    }
    // The set drops repeats, so equal numbers mean that no path was visited twice.
    EXPECT_EQ(files, seen.size());
    // The settings, the journal and both databases must be among the files read; if one were
    // missing or written elsewhere, the scan would have passed without looking at it.
    for (const QString &path :
         {prefs->filePath(), dir.filePath(QStringLiteral("logs/kivo.log")),
          profile + QStringLiteral("/live_channels.db"), profile + QStringLiteral("/epg_programs.db")})
        EXPECT_TRUE(seen.contains(path)) << path.toStdString();
}
