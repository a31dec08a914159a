#include "services/deep_links/deep_link_kinds.h"
#include "services/deep_links/launch_link.h"
#include "services/deep_links/link_channel.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QLocalSocket>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace kivo;

TEST(DeepLinkKinds, Table) {
    const struct {
        const char *link;
        bool add, pair, media, external;
    } cases[] = {
        {"kivo://add?type=m3u&url=http%3A%2F%2Fa", true, false, false, true},
        {"KIVO://ADD", true, false, false, true},
        {"kivo://x/some/add/", true, false, false, true},
        {"kivo://pair?h=1&p=2&t=3", false, true, false, true},
        {"kivo://plex-auth?code=1", false, false, false, true},
        {"https://kivo.app/add?x=1", true, false, false, true},
        {"https://www.kivo.app/pair", false, true, false, true},
        {"https://www.kivo.app/PAIR", false, false, true, true}, // the pair path is case-sensitive
        {"https://example.com/add", false, false, true, true},   // another site: a media link
        {"/add?type=m3u", true, false, false, true},
        {"pair", false, true, false, true},
        {"magnet:?xt=urn:btih:abc", false, false, true, true},
        {"file:///tmp/a.mkv", false, false, true, true},
        {"content://media/1", false, false, true, true},
        {"ftp://example.com/a", false, false, false, false},
        {"/search", false, false, false, false},
        {"http:///nohost", false, false, false, false},
    };
    for (const auto &c : cases) {
        const auto uri = Uri::parse(QString::fromUtf8(c.link));
        ASSERT_TRUE(uri) << c.link;
        EXPECT_EQ(isKivoAddSourceLink(*uri), c.add) << c.link;
        EXPECT_EQ(isKivoPairLink(*uri), c.pair) << c.link;
        EXPECT_EQ(isExternalMediaScheme(*uri), c.media) << c.link;
        EXPECT_EQ(isExternalDeepLink(QString::fromUtf8(c.link)), c.external) << c.link;
    }
}

TEST(LaunchLink, FirstQualifyingArgument) {
    test::TempDir dir;
    const QString movie = dir.filePath(QStringLiteral("movie.mkv"));
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        QStringList args;
        std::optional<QString> link;
    } cases[] = {
        {{}, std::nullopt},
        {{QStringLiteral("--fullscreen"), QStringLiteral("  ")}, std::nullopt},
        {{QStringLiteral(" kivo://add?x=1 "), QStringLiteral("magnet:?xt=a")},
         QStringLiteral("kivo://add?x=1")},
        {{QStringLiteral("ftp://x/y"), QStringLiteral("magnet:?xt=a")}, QStringLiteral("magnet:?xt=a")},
        {{QStringLiteral("ftp://x/y.torrent")}, std::nullopt}, // "://" but no link: skipped
        {{movie}, Uri::fromFilePath(movie).toString()},
        {{dir.filePath(QStringLiteral("missing.mkv"))}, std::nullopt},
        {{dir.filePath(QStringLiteral("later.TORRENT"))},
         Uri::fromFilePath(dir.filePath(QStringLiteral("later.TORRENT"))).toString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LaunchLink::fromArguments(c.args), c.link) << c.args.join(u' ').toStdString();

    LaunchLink::captureLaunchArgs({QStringLiteral("kivo://pair?h=1")});
    EXPECT_TRUE(LaunchLink::hasInitialLink());
    EXPECT_EQ(LaunchLink::takeInitialLink(), QStringLiteral("kivo://pair?h=1"));
    EXPECT_FALSE(LaunchLink::hasInitialLink());
    EXPECT_EQ(LaunchLink::takeInitialLink(), std::nullopt);
}

TEST(SingleInstanceLinkChannel, ASecondLaunchHandsItsLinkOver) {
    test::TempDir dir;
    const QString name = SingleInstanceLinkChannel::socketNameFor(dir.path());
    EXPECT_EQ(name, SingleInstanceLinkChannel::socketNameFor(dir.path()));
    EXPECT_NE(name, SingleInstanceLinkChannel::socketNameFor(dir.filePath(QStringLiteral("other"))));
    EXPECT_FALSE(
        SingleInstanceLinkChannel::forwardToRunningInstance(name, QStringLiteral("kivo://add"), 200));

    SingleInstanceLinkChannel first(name);
    ASSERT_TRUE(first.listen()) << first.error().toStdString();
    SingleInstanceLinkChannel second(name);
    EXPECT_FALSE(second.listen()); // the name is taken while the first runs

    QStringList calls;
    int activations = 0;
    first.setHandler(
        [&](const QString &method, const QVariant &arg) { calls << method + u' ' + arg.toString(); });
    QObject::connect(&first, &SingleInstanceLinkChannel::activationRequested, [&] { ++activations; });

    // The client blocks while it writes, so it runs on another thread.
    auto forward = [&](const QString &link) {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread client([&] {
            ok = SingleInstanceLinkChannel::forwardToRunningInstance(name, link);
            done = true;
        });
        for (int i = 0; i < 3000 && !done; ++i) // hang guard only
            test::spinFor(std::chrono::milliseconds(10));
        client.join();
        return ok;
    };
    EXPECT_TRUE(forward(QStringLiteral("kivo://add?url=a\nb")));
    EXPECT_TRUE(forward(QString()));
    for (int i = 0; i < 200 && (calls.isEmpty() || activations == 0); ++i)
        test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, QStringList{QStringLiteral("onLink kivo://add?url=a b")});
    EXPECT_EQ(activations, 1);
}
