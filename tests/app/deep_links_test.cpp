/*
 * Checks how links get into the program: which texts count as add, pair, media or external links,
 * which launch argument is taken, how a second launch passes its link to the first, and how an add
 * link becomes a source request. Most tests walk a table and print the link on failure. The launch
 * link and the socket name are reached through static calls, so the order of the steps in those
 * two tests matters. The channel test needs this thread's events to keep running while a client
 * blocks on another thread.
 */
#include "services/deep_links/deep_link_kinds.h"
#include "services/deep_links/launch_link.h"
#include "services/deep_links/link_channel.h"
#include "services/deep_links/source_add_link.h"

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
    // An empty file is enough, since only its existence makes the path qualify.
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

    // Taking the link also clears it, so it is delivered once: the first take returns it and the
    // second gives nullopt. The state is static, and the test leaves it empty.
    LaunchLink::captureLaunchArgs({QStringLiteral("kivo://pair?h=1")});
    EXPECT_TRUE(LaunchLink::hasInitialLink());
    EXPECT_EQ(LaunchLink::takeInitialLink(), QStringLiteral("kivo://pair?h=1"));
    EXPECT_FALSE(LaunchLink::hasInitialLink());
    EXPECT_EQ(LaunchLink::takeInitialLink(), std::nullopt);
}

TEST(SingleInstanceLinkChannel, ASecondLaunchHandsItsLinkOver) {
    test::TempDir dir;
    // The name follows from the directory alone: the same path gives the same name again, and
    // another path gives a different one. Two launches therefore meet only if they use the same
    // directory.
    const QString name = SingleInstanceLinkChannel::socketNameFor(dir.path());
    EXPECT_EQ(name, SingleInstanceLinkChannel::socketNameFor(dir.path()));
    EXPECT_NE(name, SingleInstanceLinkChannel::socketNameFor(dir.filePath(QStringLiteral("other"))));
    // Nobody listens under the name yet, so the forward must report false instead of claiming
    // delivery.
    EXPECT_FALSE(
        SingleInstanceLinkChannel::forwardToRunningInstance(name, QStringLiteral("kivo://add"), 200));

    SingleInstanceLinkChannel first(name);
    ASSERT_TRUE(first.listen()) << first.error().toStdString();
    SingleInstanceLinkChannel second(name);
    EXPECT_FALSE(second.listen()); // the name is taken while the first runs

    QStringList calls;
    int activations = 0;
    // Method and argument are joined into one text, so the comparison at the end checks both.
    first.setHandler(
        [&](const QString &method, const QVariant &arg) { calls << method + u' ' + arg.toString(); });
    QObject::connect(&first, &SingleInstanceLinkChannel::activationRequested, [&] { ++activations; });

    // The client blocks while it writes, so it runs on another thread.
    auto forward = [&](const QString &link) {
        // The waiting loop reads done while the client thread writes it, so it is atomic. The
        // plain ok is read only after the join, which orders the two threads.
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread client([&] {
            ok = SingleInstanceLinkChannel::forwardToRunningInstance(name, link);
            done = true;
        });
        // The listening side lives on this thread, so its events must run for the client to
        // finish. The limit is 3000 rounds of 10 ms, about 30 s.
        for (int i = 0; i < 3000 && !done; ++i) // hang guard only
            test::spinFor(std::chrono::milliseconds(10));
        client.join();
        return ok;
    };
    // The line break inside the link arrives as a blank: a, newline, b is received as "a b".
    EXPECT_TRUE(forward(QStringLiteral("kivo://add?url=a\nb")));
    // An empty link makes no handler call. The two forwards together give exactly one call and one
    // activation.
    EXPECT_TRUE(forward(QString()));
    // The client can be done before this thread has delivered both effects, so they get up to
    // about 2 s more.
    for (int i = 0; i < 200 && (calls.isEmpty() || activations == 0); ++i)
        test::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, QStringList{QStringLiteral("onLink kivo://add?url=a b")});
    EXPECT_EQ(activations, 1);
}

TEST(SourceAddLink, ParsesEachKind) {
    const auto request = [](const char *link) { return parseKivoSourceAddLinkText(QString::fromUtf8(link)); };
    const auto str = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };

    // The type is trimmed and its case ignored, so "M3U8 " selects m3u. The name loses its outer
    // blanks too.
    auto m3u = request("kivo://add?type=M3U8%20&url=http://h/p.m3u&epg=http://h/e.xml&name=%20Mine%20");
    ASSERT_TRUE(m3u);
    EXPECT_EQ(m3u->type, IptvSourceType::m3u);
    EXPECT_EQ(m3u->url, QStringLiteral("http://h/p.m3u"));
    EXPECT_EQ(m3u->displayName, str("Mine"));
    EXPECT_EQ(m3u->epgUrl, str("http://h/e.xml"));
    // The parts of the summary are separated by blank lines, and the trimmed name is the one
    // shown.
    EXPECT_EQ(m3u->confirmSummary(),
              QStringLiteral("Name: Mine\n\nURL: http://h/p.m3u\n\nEPG: http://h/e.xml"));

    // Blanks around the whole link are dropped. A custom source ignores the epg parameter, and
    // without a name displayName stays unset while the summary falls back to a default title.
    auto custom = request("  kivo://add?type=custom&url=http://h/p.m3u&epg=http://h/e.xml  ");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->type, IptvSourceType::custom);
    EXPECT_EQ(custom->epgUrl, std::nullopt);
    EXPECT_EQ(custom->displayName, std::nullopt);
    EXPECT_EQ(custom->confirmSummary(), QStringLiteral("Name: Custom catalog\n\nURL: http://h/p.m3u"));

    // Here server gives the main address and dns2 the alternate one. A plus decodes to a blank, so
    // the second pass becomes a p between two blanks, whereas the user name is trimmed to u.
    auto xtream = request("kivo://add?type=xtream&server=http://h:8080&user=%20u%20&pass=%20p%20"
                          "&dns2=https://alt&pass=+p+");
    ASSERT_TRUE(xtream);
    EXPECT_EQ(xtream->type, IptvSourceType::xtream);
    EXPECT_EQ(xtream->url, QStringLiteral("http://h:8080"));
    EXPECT_EQ(xtream->username, str("u"));
    EXPECT_EQ(xtream->password, str(" p ")); // not trimmed; the last occurrence counts
    EXPECT_EQ(xtream->alternateServerUrl, str("https://alt"));
    // The summary shows the user name but leaves the password out.
    EXPECT_EQ(xtream->confirmSummary(), QStringLiteral("Name: Xtream Source\n\nServer: http://h:8080\n"
                                                       "Alt DNS: https://alt\nUsername: u"));

    // A link without a scheme is accepted. A portal has no account fields of its own: the MAC goes
    // into username and the serial into password.
    auto stalker = request("/add?kind=portal&portal=http://h/c/&username=00:1A:79:00:00:01&sn=SER9");
    ASSERT_TRUE(stalker);
    EXPECT_EQ(stalker->type, IptvSourceType::stalker);
    EXPECT_EQ(stalker->username, str("00:1A:79:00:00:01"));
    EXPECT_EQ(stalker->password, str("SER9"));
    EXPECT_TRUE(stalker->confirmSummary().endsWith(QStringLiteral("\nMAC: 00:1A:79:00:00:01")));
    // The serial is stored as the password and, like one, must not appear in the text shown for
    // confirmation.
    EXPECT_FALSE(stalker->confirmSummary().contains(QStringLiteral("SER9")));
    // A serial of blanks counts as absent, unlike an xtream password of blanks, which is kept.
    EXPECT_EQ(request("kivo://add?type=mag&url=http://h&mac=m&serial=%20")->password, std::nullopt);
}

// Each link has one reason to fail, such as the wrong action, a foreign host, an unknown or
// missing type, an address that is not http or has no host, or a missing credential. An unusable
// alternate address rejects the whole link, although leaving it out would be allowed.
TEST(SourceAddLink, RejectsUnusableLinks) {
    const char *links[] = {
        "   ",
        "kivo://pair?type=m3u&url=http://h/p",
        "https://another-host/add?type=m3u&url=http://h/p",
        "kivo://add?type=radio&url=http://h/p",
        "kivo://add?url=http://h/p",
        "kivo://add?type=m3u&url=ftp://h/p",
        "kivo://add?type=m3u&url=http:///nohost",
        "kivo://add?type=xtream&url=&server=http://h&user=u&pass=p", // the empty url shadows server
        "kivo://add?type=xtream&url=http://h&user=&pass=p",
        "kivo://add?type=xtream&url=http://h&user=u",
        "kivo://add?type=xtream&url=http://h&user=u&pass=p&alt=ftp://h",
        "kivo://add?type=stalker&url=http://h/c/",
    };
    for (const char *link : links)
        EXPECT_EQ(parseKivoSourceAddLinkText(QString::fromUtf8(link)), std::nullopt) << link;

    // A password of blanks counts; an empty alternate gives none.
    const auto blanks =
        parseKivoSourceAddLinkText(QStringLiteral("kivo://add?type=xc&url=http://h&user=u&pass=%20%20&alt="));
    ASSERT_TRUE(blanks);
    EXPECT_EQ(blanks->password, std::optional<QString>(QStringLiteral("  ")));
    EXPECT_EQ(blanks->alternateServerUrl, std::nullopt);
    // Neither the scheme nor the leading slash is required.
    EXPECT_TRUE(parseKivoSourceAddLinkText(QStringLiteral("add?type=m3u&url=http://h/p")));
    // Segments before the final add are ignored, and catalog is accepted as the address of a json
    // source.
    EXPECT_TRUE(parseKivoSourceAddLinkText(QStringLiteral("kivo://x/y/add/?type=json&catalog=https://h/c")));
}
