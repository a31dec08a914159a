/*
 * Pins down how playlist addresses are sorted into local files and network streams, and how
 * relative entries in a local playlist become full paths. A local address yields a base folder,
 * the path rules join entries onto it, and the resolve calls apply that to whole lists. Both rule
 * sets, Windows and POSIX, are passed in explicitly, so either can be tested on either system.
 * Expected values are written out literally, so a change in any of these rules shows up here.
 */
#include "services/iptv/local_source_path.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

const PathRules &win() {
    return PathRules::windows();
}
const PathRules &posix() {
    return PathRules::posix();
}

// The id is built from the address and the group is fixed, so a test can tell whether resolving an
// entry changes more than its play address.
MediaItem entry(const QString &url) {
    MediaItem item(QStringLiteral("id-") + url, QStringLiteral("T"), url, MediaKind::live,
                   MediaOrigin::iptvM3u);
    item.group = QStringLiteral("G");
    return item;
}

} // namespace

TEST(LocalSourcePath, RemoteAndLocalAddresses) {
    // Case and surrounding blanks are ignored. Only http and https count here: rtmp is refused
    // although isNetworkPlayUrl accepts it, because the two calls answer different questions.
    EXPECT_TRUE(LocalSourcePath::isRemoteUrl(u" HTTPS://host/list.m3u "));
    EXPECT_TRUE(LocalSourcePath::isRemoteUrl(u"http://host"));
    EXPECT_FALSE(LocalSourcePath::isRemoteUrl(u"rtmp://host/a"));
    EXPECT_FALSE(LocalSourcePath::isRemoteUrl(u"/home/a.m3u"));

    // One address with the path expected under each rule set; nullopt means it does not name a
    // local file there.
    struct Case {
        const char16_t *address;
        std::optional<QString> posixPath;
        std::optional<QString> windowsPath;
    };
    const Case cases[] = {
        {u"http://host/list.m3u", std::nullopt, std::nullopt},
        {u"HTTPS://host/list.m3u", std::nullopt, std::nullopt},
        {u"asset:///lists/a.m3u", std::nullopt, std::nullopt},
        {u"plugin://video.addon/list.m3u", std::nullopt, std::nullopt},
        {u"", std::nullopt, std::nullopt},
        {u"   ", std::nullopt, std::nullopt},
        {u"file:///home/me/My%20Lists/tv.m3u", QStringLiteral("/home/me/My Lists/tv.m3u"),
         QStringLiteral("\\home\\me\\My Lists\\tv.m3u")},
        {u"file:///C:/Users/me/tv.m3u", QStringLiteral("/C:/Users/me/tv.m3u"),
         QStringLiteral("C:\\Users\\me\\tv.m3u")},
        {u"file://nas/share/tv.m3u", std::nullopt, QStringLiteral("\\\\nas\\share\\tv.m3u")},
        {u"file://localhost/srv/tv.m3u", QStringLiteral("/srv/tv.m3u"), QStringLiteral("\\srv\\tv.m3u")},
        {u"file:///srv/tv.m3u?x=1", std::nullopt, std::nullopt},
        {u"file:///srv/a%2Fb.m3u", std::nullopt, std::nullopt},
        {u"  C:\\Lists\\tv.m3u ", QStringLiteral("C:\\Lists\\tv.m3u"), QStringLiteral("C:\\Lists\\tv.m3u")},
        {u"d:/lists/tv.m3u", QStringLiteral("d:/lists/tv.m3u"), QStringLiteral("d:/lists/tv.m3u")},
        {u"\\\\nas\\share\\tv.m3u", QStringLiteral("\\\\nas\\share\\tv.m3u"),
         QStringLiteral("\\\\nas\\share\\tv.m3u")},
        {u"/srv/lists/tv", QStringLiteral("/srv/lists/tv"), QStringLiteral("/srv/lists/tv")},
        {u"tv.M3U", QStringLiteral("tv.M3U"), QStringLiteral("tv.M3U")},
        {u"guide.xml.gz", QStringLiteral("guide.xml.gz"), QStringLiteral("guide.xml.gz")},
        {u"my list", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.address).toStdString());
        EXPECT_EQ(LocalSourcePath::tryLocalFilePath(QStringView(c.address), posix()), c.posixPath);
        EXPECT_EQ(LocalSourcePath::tryLocalFilePath(QStringView(c.address), win()), c.windowsPath);
    }
}

TEST(LocalSourcePath, BaseFolders) {
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"/srv/lists/tv.m3u", posix()), QStringLiteral("/srv/lists"));
    // A file directly under the root gives the root itself, not an empty text, which the resolve
    // calls would take as "no base folder".
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"/tv.m3u", posix()), QStringLiteral("/"));
    // A bare file name gives the current folder, so its entries can still be joined.
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"tv.m3u", posix()), QStringLiteral("."));
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"C:\\Lists\\tv.m3u", win()), QStringLiteral("C:\\Lists"));
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"C:/Lists/tv.m3u", win()), QStringLiteral("C:/Lists"));
    // The drive root keeps its backslash, because "C:" alone means the current folder of that
    // drive on Windows.
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"C:\\tv.m3u", win()), QStringLiteral("C:\\"));
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"\\\\nas\\share\\tv.m3u", win()),
              QStringLiteral("\\\\nas\\share\\"));
    // A file address is turned into a path first, so the folder comes out with backslashes, unlike
    // the C:/Lists case above.
    EXPECT_EQ(LocalSourcePath::localBaseDir(u"file:///C:/Lists/tv.m3u", win()), QStringLiteral("C:\\Lists"));
    EXPECT_FALSE(LocalSourcePath::localBaseDir(u"http://h/tv.m3u", posix()).has_value());
}

TEST(LocalSourcePath, JoinAndNormalise) {
    EXPECT_EQ(posix().joinNormalized(QStringLiteral("/srv/lists"), QStringLiteral("../media/./a.ts")),
              QStringLiteral("/srv/media/a.ts"));
    // Climbing stops at the root: both ".." steps have nothing left to remove and are dropped.
    EXPECT_EQ(posix().joinNormalized(QStringLiteral("/"), QStringLiteral("../../a.ts")),
              QStringLiteral("/a.ts"));
    EXPECT_EQ(posix().joinNormalized(QStringLiteral("."), QStringLiteral("sub//a.ts")),
              QStringLiteral("sub/a.ts"));
    // A relative base has no root to stop at, so the ".." steps add up instead of vanishing.
    EXPECT_EQ(posix().joinNormalized(QStringLiteral(".."), QStringLiteral("../a.ts")),
              QStringLiteral("../../a.ts"));
    // Backslashes are no separators on POSIX.
    EXPECT_EQ(posix().joinNormalized(QStringLiteral("/srv"), QStringLiteral("a\\b.ts")),
              QStringLiteral("/srv/a\\b.ts"));
    // Windows rules split at both separators and write backslashes: Lists is removed by "..", then
    // Media and a.ts are appended.
    EXPECT_EQ(win().joinNormalized(QStringLiteral("C:\\Lists"), QStringLiteral("..\\Media/a.ts")),
              QStringLiteral("C:\\Media\\a.ts"));
    EXPECT_EQ(win().joinNormalized(QStringLiteral("C:/Lists/"), QStringLiteral("sub/./a.ts")),
              QStringLiteral("C:\\Lists\\sub\\a.ts"));
    // Server and share together form the root, so ".." cannot climb out of \\nas\share.
    EXPECT_EQ(win().joinNormalized(QStringLiteral("\\\\nas\\share"), QStringLiteral("..\\..\\a.ts")),
              QStringLiteral("\\\\nas\\share\\a.ts"));
    // A path that starts with a backslash but names no drive replaces the folders of the base and
    // keeps its drive.
    EXPECT_EQ(win().joinNormalized(QStringLiteral("D:\\Lists"), QStringLiteral("\\Media\\a.ts")),
              QStringLiteral("D:\\Media\\a.ts"));
}

TEST(LocalSourcePath, ResolveEntries) {
    auto items = std::make_shared<const std::vector<MediaItem>>(std::vector<MediaItem>{
        entry(QStringLiteral(" a.ts ")), entry(QStringLiteral("../b.ts")), entry(QStringLiteral("/abs/c.ts")),
        entry(QStringLiteral("C:\\d.ts")), entry(QStringLiteral("rtmp://h/e")),
        entry(QStringLiteral("udp://@239.0.0.1:1234")), entry(QStringLiteral("magnet:?xt=urn:btih:abc")),
        entry(QStringLiteral("plugin://x/f")), entry(QString())});
    // Without a base folder: the very same list, untrimmed.
    EXPECT_EQ(LocalSourcePath::resolveEntryUrls(items, std::nullopt, posix()), items);
    // An empty base folder counts as none. Shared pointers compare by address, so equality here
    // means that no copy was made, not just that the contents match.
    EXPECT_EQ(LocalSourcePath::resolveEntryUrls(items, QString(), posix()), items);

    const auto resolved = LocalSourcePath::resolveEntryUrls(items, QStringLiteral("/srv/lists"), posix());
    // The input list is const and may be shared, so changed addresses have to arrive in a new
    // list.
    ASSERT_NE(resolved, items);
    QStringList urls;
    for (const MediaItem &item : *resolved)
        urls << item.playUrl;
    // Blanks are trimmed before joining. C:\d.ts counts as absolute even under POSIX rules, and
    // the magnet link is kept although it has no "//". The plugin address is not taken for a
    // stream, so it is joined like a relative path and its double slash collapses to one. An empty
    // address stays empty instead of turning into the base folder.
    EXPECT_EQ(urls, (QStringList{"/srv/lists/a.ts", "/srv/b.ts", "/abs/c.ts", "C:\\d.ts", "rtmp://h/e",
                                 "udp://@239.0.0.1:1234", "magnet:?xt=urn:btih:abc", "/srv/lists/plugin:/x/f",
                                 ""}));
    EXPECT_EQ(resolved->at(1).id, items->at(1).id);
    EXPECT_EQ(resolved->at(1).group, QStringLiteral("G"));

    const auto onWindows = LocalSourcePath::resolveEntryUrls(items, QStringLiteral("C:\\Lists"), win());
    EXPECT_EQ(onWindows->at(0).playUrl, QStringLiteral("C:\\Lists\\a.ts"));
    EXPECT_EQ(onWindows->at(1).playUrl, QStringLiteral("C:\\b.ts"));
}

TEST(LocalSourcePath, ResolvePackedRows) {
    auto rows = std::make_shared<const std::vector<Json>>(
        std::vector<Json>{Json{{"id", "a"}, {"play_url", " a.ts"}}, Json{{"id", "b"}},
                          Json{{"id", "c"}, {"play_url", "http://h/c"}}});
    // As with the item lists, no base folder means that the same pointer comes back.
    EXPECT_EQ(LocalSourcePath::resolvePackedPlayUrls(rows, std::nullopt, posix()), rows);
    const auto out = LocalSourcePath::resolvePackedPlayUrls(rows, QStringLiteral("/srv"), posix());
    EXPECT_EQ(out->at(0), (Json{{"id", "a"}, {"play_url", "/srv/a.ts"}}));
    // A row without play_url gains an empty one once the rows are rewritten, so code that compares
    // rows must expect the extra key.
    EXPECT_EQ(out->at(1), (Json{{"id", "b"}, {"play_url", ""}}));
    EXPECT_EQ(out->at(2)["play_url"], "http://h/c");
}

TEST(LocalSourcePath, NetworkEntries) {
    // The scheme is matched without regard to case and after leading blanks; magnet is accepted
    // without "//".
    for (const char16_t *url :
         {u"http://h/a", u"HTTPS://h/a", u"rtsp://h/a", u"rtmp://h/a", u"udp://@1.2.3.4:5",
          u"rtp://1.2.3.4:5", u"mms://h/a", u"srt://h:9000", u"  RtmpTE://h/a", u"magnet:?xt=urn:btih:x"})
        EXPECT_TRUE(LocalSourcePath::isNetworkPlayUrl(QStringView(url)))
            << QString::fromUtf16(url).toStdString();
    // Paths of every form are refused, and so are schemes that are not on the list. The match must
    // cover the whole scheme: rtmptes is one letter longer than the accepted rtmpte, and a
    // non-ASCII digit or letter inside or after a known name also fails. A lone "http" or an empty
    // scheme is no address.
    for (const char16_t *url :
         {u"file:///etc/passwd", u"/etc/passwd", u"C:\\Windows\\win.ini", u"\\\\host\\share\\a",
          u"../../secret.ts", u"a.ts", u"content://x", u"plugin://x", u"javascript:alert(1)",
          u"rtmptes://h/a", u"http", u"ht\u0660p://h", u"https\u00e9://h", u"://h"})
        EXPECT_FALSE(LocalSourcePath::isNetworkPlayUrl(QStringView(url)))
            << QString::fromUtf16(url).toStdString();
}
