/*
 * Google Test cases for the library provider's proxy routing, its saving of settings and its
 * one-time prompts. The network cases put one recording server on the test LAN as the destination
 * and another on loopback as the proxy, so the body that comes back shows which route a request
 * took. The settings cases call a saver, let a frame pass, and read the value back through the
 * store. A parameterised suite starts two saves before the same frame and checks that the newer
 * value is the one kept. Change callbacks and signal spies count notifications, so where a counter
 * or spy is set up relative to a save matters.
 */
#include "library_fixture.h"

#include "compat/frame_scheduler.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "services/download/download_manager.h"
#include "services/network/http_client.h"
#include "services/network/proxy_probe.h"
#include "support/test_netns.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace kivo;
using namespace kivo::test;

namespace {

// Answers every request with `status` and its own name, and records the
// request targets (absolute URLs when it serves as an HTTP proxy).
class RecordingServer : public QTcpServer {
public:
    RecordingServer(const QString &address, QByteArray name, int status = 200)
        : m_name(std::move(name)), m_status(status) {
        // Port 0 lets the system choose a free port; tests read the real one from serverPort().
        listen(QHostAddress(address), 0);
    }
    // Kept in order of arrival. A direct request is recorded as a path such as "/iptv", a proxied
    // one as a full URL, which is why the tests compare proxy entries with endsWith.
    QStringList targets;

protected:
    // Takes the raw descriptor itself, so connections are handled here and not through the
    // server's pending-connection queue.
    void incomingConnection(qintptr handle) override {
        // Parented to the server, so a socket still open when the server goes out of scope is
        // destroyed with it.
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // Shared by copy into the lambda because a request can arrive over several readyRead
        // signals and its bytes must survive between them.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The blank line ends the HTTP headers. Until it arrives the request may be
            // incomplete, so nothing is recorded or answered yet.
            if (!buffer->contains("\r\n\r\n"))
                return;
            // The request line "GET /iptv HTTP/1.1" splits at the spaces into three parts and
            // index 1 is the target. value() gives an empty array for a malformed line instead of
            // reading out of range.
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            targets.append(QString::fromLatin1(first.value(1)));
            buffer->clear();
            // Only 407 gets its own reason phrase and a challenge header, which HTTP requires with
            // that status; other codes are all sent with "OK".
            QByteArray head =
                "HTTP/1.1 " + QByteArray::number(m_status) +
                (m_status == 407
                     ? " Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"k\"\r\n"
                     : " OK\r\n");
            socket->write(head + "Content-Length: " + QByteArray::number(m_name.size()) +
                          "\r\nConnection: close\r\n\r\n" + m_name);
            // Closes only after the queued reply has been written, so the client still receives
            // the whole body.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_name;
    int m_status;
};

// Adds a direct destination server and helpers for building proxy settings and fetching through a
// given client.
class LibraryNetwork : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Requests to loopback never take the proxy: the targets listen on a
        // LAN of the test's own network namespace.
        if (!onTheTestLan()) {
            // target stays null on this path, so each test has to check the flag and return before
            // it uses urlFor() or target.
            outside = true;
            return;
        }
        address = testLanAddress();
        target = std::make_unique<RecordingServer>(address, "direct");
    }
    // Builds enabled settings with torrent routing off; each test then turns on the one scope it
    // wants to see proxied.
    ProxySettings proxyOn(quint16 port) const {
        ProxySettings s;
        s.enabled = true;
        s.type = ProxyType::http;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.routeTorrents = false;
        return s;
    }
    // The format supplies the slash before the path, so callers pass "iptv" and not "/iptv".
    QUrl urlFor(const QString &path) const {
        return QUrl(QStringLiteral("http://%1:%2/%3").arg(address).arg(target->serverPort()).arg(path));
    }
    // Returns the body, "direct" or a proxy's name. A failed request comes out as an exception,
    // which the refused-proxy test relies on.
    QString fetch(const std::shared_ptr<HttpClient> &client, const QString &path) {
        return runTask(client->get(urlFor(path))).text();
    }

    QString address;
    std::unique_ptr<RecordingServer> target;
    // Ran again inside the namespace, which reported its outcome.
    bool outside = false;
};

TEST_F(LibraryNetwork, OnlyTheRoutedScopeGoesThroughTheProxy) {
    if (outside)
        return;
    RecordingServer proxy(QStringLiteral("127.0.0.1"), "proxied");
    LibraryProvider &library = makeLibrary();
    // Counts calls whatever the flag's value, so one save that notified twice would show up.
    int syncable = 0;
    library.onSyncableChange = [&](bool) { ++syncable; };
    ProxySettings settings = proxyOn(proxy.serverPort());
    settings.routeMetadata = true;
    runTask(library.settings().saveProxySettings(settings));
    EXPECT_TRUE(library.network().ownedProxyHttpClient());
    EXPECT_EQ(syncable, 1);
    EXPECT_EQ(runTask(storeFor().loadProxySettings()).port, settings.port);

    const LibraryHttpClients &http = library.network().http();
    EXPECT_EQ(fetch(http.metadata, QStringLiteral("metadata")), QStringLiteral("proxied"));
    // Looking the client up by scope must lead to the same route as the metadata member above.
    EXPECT_EQ(fetch(library.network().httpClientFor(ProxyTrafficScope::metadata), QStringLiteral("tmdb")),
              QStringLiteral("proxied"));
    EXPECT_EQ(fetch(http.sources, QStringLiteral("iptv")), QStringLiteral("direct"));
    EXPECT_EQ(fetch(http.catalogs, QStringLiteral("catalogs")), QStringLiteral("direct"));
    EXPECT_EQ(fetch(http.mediaServers, QStringLiteral("media")), QStringLiteral("direct"));
    EXPECT_EQ(fetch(library.downloads().manager().httpClient(), QStringLiteral("downloads")),
              QStringLiteral("direct"));
    // An assertion that stops the test, since the next lines index into the list.
    ASSERT_EQ(proxy.targets.size(), 2);
    EXPECT_TRUE(proxy.targets[0].endsWith(QStringLiteral("/metadata")));
    EXPECT_TRUE(proxy.targets[1].endsWith(QStringLiteral("/tmdb")));
    // The two metadata requests are absent here: the proxy answered them itself and passed nothing
    // on.
    EXPECT_EQ(target->targets, (QStringList{"/iptv", "/catalogs", "/media", "/downloads"}));
    // Artwork is metadata traffic.
    EXPECT_EQ(runTask(imageCache.load(urlFor(QStringLiteral("art")).toString())), QByteArray("proxied"));
    ASSERT_EQ(proxy.targets.size(), 3);
    EXPECT_TRUE(proxy.targets[2].endsWith(QStringLiteral("/art")));

    // Off again: every scope direct, no proxy client.
    runTask(library.settings().saveProxySettings(ProxySettings{}));
    EXPECT_FALSE(library.network().ownedProxyHttpClient());
    EXPECT_EQ(fetch(library.network().http().metadata, QStringLiteral("metadata")), QStringLiteral("direct"));
    // A new path, so a result kept from loading "art" could not satisfy this request.
    EXPECT_EQ(runTask(imageCache.load(urlFor(QStringLiteral("art2")).toString())), QByteArray("direct"));
    EXPECT_EQ(proxy.targets.size(), 3);
}

TEST_F(LibraryNetwork, RefusedProxyRecordsTheFailureAndNotifiesOnce) {
    if (outside)
        return;
    RecordingServer proxy(QStringLiteral("127.0.0.1"), "denied", 407);
    LibraryProvider &library = makeLibrary();
    ProxySettings settings = proxyOn(proxy.serverPort());
    settings.routeIptv = true;
    runTask(library.settings().saveProxySettings(settings));
    // Created after the save so that notifications from saving are not counted.
    Spy spy(&library, &LibraryProvider::changed);
    // Ten refusals in a row must lead to a single change notification.
    for (int i = 0; i < 10; ++i)
        EXPECT_ANY_THROW(fetch(library.network().http().sources, QStringLiteral("iptv")));
    settle();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(library.settings().state().proxyFailureHost, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(library.settings().state().proxyFailureIsAuth);
    // Without the fallback flag, a refused request must not reach the destination by the direct
    // route.
    EXPECT_TRUE(target->targets.isEmpty());

    // With direct fallback the request is sent again directly.
    settings.allowDirectFallback = true;
    runTask(library.settings().saveProxySettings(settings));
    // Saving settings has cleared the earlier failure, so the one checked below must come from the
    // next fetch.
    EXPECT_FALSE(library.settings().state().proxyFailureMessage);
    EXPECT_EQ(fetch(library.network().http().sources, QStringLiteral("iptv")), QStringLiteral("direct"));
    // The fallback delivers the content but still records that the proxy refused.
    EXPECT_TRUE(library.settings().state().proxyFailureMessage);
}

using LibrarySettings = LibraryFixture;

TEST_F(LibrarySettings, SaversWriteAfterTheFrameAndSkipUnchangedValues) {
    LibraryProvider &library = makeLibrary();
    int syncable = 0;
    library.onSyncableChange = [&](bool) { ++syncable; };
    // Lets the started saver reach its wait and the frame pass before running it to completion. It
    // takes the task by value, so the lambda owns it until it is done.
    auto finish = [&](QCoro::Task<> task) {
        settle();
        advance(64);
        runTask(std::move(task));
    };
    finish(library.settings().saveCastServerTranscodeFallback(true));
    finish(library.settings().saveCastServerTranscodeFallback(true));
    EXPECT_TRUE(runTask(storeFor().loadCastServerTranscodeFallback()));
    // This setting is stored without reporting a syncable change, even when its value is new.
    EXPECT_EQ(syncable, 0);

    // The standard speeds in another order normalise to the current list.
    QList<double> shuffled = library.playbackSettings().cyclePlaybackSpeeds();
    std::reverse(shuffled.begin(), shuffled.end());
    // Run without finish(), unlike the changing save below, because an unchanged list has nothing
    // to write.
    runTask(library.settings().setCyclePlaybackSpeeds(shuffled));
    EXPECT_EQ(syncable, 0);
    finish(library.settings().setCyclePlaybackSpeeds({2.0, 1.0}));
    // The list is kept in ascending order: {2.0, 1.0} comes back as {1.0, 2.0}.
    EXPECT_EQ(library.playbackSettings().cyclePlaybackSpeeds(), (QList<double>{1.0, 2.0}));
    EXPECT_EQ(syncable, 1);

    DownloadSettings downloads;
    downloads.wifiOnly = true;
    finish(library.downloads().saveDownloadSettings(downloads));
    EXPECT_FALSE(library.downloads().manager().wifiOnly()); // desktop layout
    // One more than before: the download settings report a syncable change although the desktop
    // layout does not apply the flag to the manager.
    EXPECT_EQ(syncable, 2);
}

// One saver given two values within one frame, and whether the store holds
// the second once both finished.
struct SaverCase {
    // Becomes the test's name suffix, so it must be unique and valid in a Google Test name.
    const char *name;
    // Called with false for the older value and then with true for the newer one.
    std::function<QCoro::Task<>(LibraryProvider &, bool second)> save;
    std::function<bool(LibraryStore)> holdsSecond;
};

// Runs the test below once for each SaverCase.
class SavedTwiceWithinAFrame : public LibraryFixture, public ::testing::WithParamInterface<SaverCase> {};

// A fresh library whose preference file is not loaded yet: the first write
// loads it while the second waits.
TEST_P(SavedTwiceWithinAFrame, TheStoreHoldsTheNewerValue) {
    ManualFrameScheduler frames;
    // install() hands back the scheduler it replaces, which is kept for restoring at the end.
    FrameScheduler *previous = FrameScheduler::install(&frames);
    LibraryProvider &library = makeLibrary();
    // QCoro tasks start at the call, so both saves are under way before the frame runs and the
    // second overlaps the first.
    auto first = GetParam().save(library, false);
    auto second = GetParam().save(library, true);
    // A single frame has to serve both saves.
    frames.runFrame();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(GetParam().holdsSecond(storeFor()));
    // frames is a local object, so it must not stay installed once the test returns.
    FrameScheduler::install(previous);
}

// Gives a for the older save and b for the newer: with "de" and "fr", the store must end up with
// "fr".
template <typename T> T pick(bool second, T a, T b) {
    return second ? b : a;
}

INSTANTIATE_TEST_SUITE_P(
    Savers, SavedTwiceWithinAFrame,
    ::testing::Values(
        SaverCase{"TrackLanguages",
                  [](LibraryProvider &l, bool second) {
                      TrackLanguageSettings s;
                      s.subtitleLanguage = pick(second, QStringLiteral("de"), QStringLiteral("fr"));
                      return l.settings().saveTrackLanguageSettings(s);
                  },
                  [](LibraryStore s) {
                      return runTask(s.loadTrackLanguageSettings()).subtitleLanguage == QStringLiteral("fr");
                  }},
        SaverCase{"Display",
                  [](LibraryProvider &l, bool second) {
                      DisplaySettings s;
                      s.layoutMode = pick(second, LayoutModePreference::desktop, LayoutModePreference::tv);
                      return l.settings().saveDisplaySettings(s);
                  },
                  [](LibraryStore s) {
                      return runTask(s.loadDisplaySettings()).layoutMode == LayoutModePreference::tv;
                  }},
        SaverCase{"Skip",
                  [](LibraryProvider &l, bool second) {
                      // The two saves set different flags, so the check below can tell replacement
                      // from merging: the older autoSkipIntro must be gone, not combined with
                      // autoSkipRecap.
                      SkipSegmentSettings s;
                      (second ? s.autoSkipRecap : s.autoSkipIntro) = true;
                      return l.settings().saveSkipSettings(s);
                  },
                  [](LibraryStore s) {
                      const SkipSegmentSettings stored = runTask(s.loadSkipSettings());
                      return stored.autoSkipRecap && !stored.autoSkipIntro;
                  }},
        SaverCase{"CycleSpeeds",
                  [](LibraryProvider &l, bool second) {
                      // Both lists are already ascending, so sorting does not alter what is
                      // compared.
                      return l.settings().setCyclePlaybackSpeeds(
                          pick(second, QList<double>{1.0, 2.0}, QList<double>{1.0, 1.5}));
                  },
                  [](LibraryStore s) {
                      return runTask(s.loadCyclePlaybackSpeeds()) == (QList<double>{1.0, 1.5});
                  }},
        SaverCase{"CastTranscodeFallback",
                  [](LibraryProvider &l, bool second) {
                      // Inverted, so true is saved first and false must remain.
                      return l.settings().saveCastServerTranscodeFallback(!second);
                  },
                  [](LibraryStore s) { return !runTask(s.loadCastServerTranscodeFallback()); }},
        SaverCase{
            "SoftwareDecoder",
            [](LibraryProvider &l, bool second) { return l.settings().saveSoftwareVideoDecoder(!second); },
            [](LibraryStore s) { return !runTask(s.loadSoftwareVideoDecoder()); }},
        SaverCase{"Downloads",
                  [](LibraryProvider &l, bool second) {
                      DownloadSettings s;
                      // Saves 3 and then 4, so 4 must be stored.
                      s.downloadAheadCount = pick(second, 3, 4);
                      return l.downloads().saveDownloadSettings(s);
                  },
                  [](LibraryStore s) { return runTask(s.loadDownloadSettings()).downloadAheadCount == 4; }},
        SaverCase{"StreamQuality",
                  [](LibraryProvider &l, bool second) {
                      return l.sources().mediaServers().saveMediaServerStreamQuality(
                          pick(second, MediaServerStreamQuality::low, MediaServerStreamQuality::medium));
                  },
                  [](LibraryStore s) {
                      return runTask(s.loadMediaServerStreamQuality()) == MediaServerStreamQuality::medium;
                  }},
        SaverCase{
            "LiveQualityMode",
            [](LibraryProvider &l, bool second) {
                return l.live().setLiveQualityMode(
                    pick(second, LiveQualityMode::ask, LiveQualityMode::automatic));
            },
            [](LibraryStore s) { return runTask(s.loadLiveQualityMode()) == LiveQualityMode::automatic; }},
        SaverCase{"LiveScrubMode",
                  [](LibraryProvider &l, bool second) {
                      return l.live().setLiveScrubMode(
                          pick(second, LiveScrubMode::program, LiveScrubMode::timeline));
                  },
                  [](LibraryStore s) {
                      // The argument is the older value, so merely getting it back would fail the
                      // comparison with timeline.
                      return runTask(s.loadLiveScrubMode(LiveScrubMode::program)) == LiveScrubMode::timeline;
                  }}),
    [](const ::testing::TestParamInfo<SaverCase> &info) { return std::string(info.param.name); });

TEST_F(LibrarySettings, TheTvLayoutFollowsTheWifiOnlySetting) {
    LibraryProviderOptions o = options();
    o.tvLayout = true;
    LibraryProvider &library = makeLibraryWith(o);
    DownloadSettings downloads;
    downloads.wifiOnly = true;
    auto task = library.downloads().saveDownloadSettings(downloads);
    // Checked before the frame advances: the manager takes the new value at the call, ahead of the
    // finished save.
    EXPECT_TRUE(library.downloads().manager().wifiOnly());
    advance(64);
    runTask(std::move(task));
    // No scrub mode was saved here, so this is what the TV layout starts with.
    EXPECT_EQ(library.liveSettings().liveScrubMode(), LiveScrubMode::program);
}

TEST_F(LibrarySettings, TheTorrentTipIsAskedUntilSeen) {
    LibraryProvider &library = makeLibrary();
    EXPECT_TRUE(runTask(library.settings().maybePromptTorrentVpnTip())); // no hook
    int asked = 0;
    library.torrentVpnTipPrompt = [&]() -> QCoro::Task<bool> {
        // Counts how often the prompt is really shown; its false answer is passed back to the
        // caller.
        ++asked;
        co_return false;
    };
    EXPECT_FALSE(runTask(library.settings().maybePromptTorrentVpnTip()));
    runTask(library.settings().markTorrentVpnTipSeen());
    // Marking the tip a second time must be harmless.
    runTask(library.settings().markTorrentVpnTipSeen());
    EXPECT_TRUE(runTask(storeFor().loadTorrentVpnTipSeen()));
    // Once seen, the answer is true without calling the hook, so asked stays at 1.
    EXPECT_TRUE(runTask(library.settings().maybePromptTorrentVpnTip()));
    EXPECT_EQ(asked, 1);
}

TEST_F(LibrarySettings, AProxyTestRecordsAndClearsTheFailure) {
    LibraryProvider &library = makeLibrary();
    Spy spy(&library, &LibraryProvider::changed);
    // Inactive settings always pass: nothing recorded, nothing notified.
    EXPECT_TRUE(runTask(library.settings().testProxyConnection(ProxySettings{})).passed());
    EXPECT_EQ(spy.count(), 0);
    // Planted by hand so that the next passing test has a failure to clear.
    library.settings().state().proxyFailureMessage = QStringLiteral("refused");
    EXPECT_TRUE(runTask(library.settings().testProxyConnection(ProxySettings{})).passed());
    EXPECT_FALSE(library.settings().state().proxyFailureMessage);
    // Only the run that cleared a failure notified; the first one changed nothing.
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
