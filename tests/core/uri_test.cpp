/*
 * Checks a URI type that splits text into parts, lets them be edited and joins them again. Parsing
 * checks the structure but leaves percent escapes in the path and query as written; decoding
 * happens when segments or query items are asked for. There are two encodings, one for single
 * components and one for form queries, and the decoder has to be told which one it gets. File
 * paths are converted to file URIs and back, Windows drive and share paths included.
 */
#include "core/uri.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct ParseCase {
    const char *text;
    const char *scheme;
    const char *userInfo;
    const char *host;
    int port; // -1: none
    const char *path;
    const char *query;    // nullptr: none
    const char *fragment; // nullptr: none
};

} // namespace

TEST(Uri, ParsesComponents) {
    const ParseCase cases[] = {
        {"http://example.com", "http", "", "example.com", -1, "", nullptr, nullptr},
        {"HTTP://User:Pw@Example.COM:8080/a/B?x=1#frag", "http", "User:Pw", "example.com", 8080, "/a/B", "x=1", "frag"},
        {"https://h/?", "https", "", "h", -1, "/", "", nullptr},
        {"https://h:/p", "https", "", "h", -1, "/p", nullptr, nullptr},
        {"http://[::1]:9000/x", "http", "", "::1", 9000, "/x", nullptr, nullptr},
        {"http://a@b@host/x", "http", "a@b", "host", -1, "/x", nullptr, nullptr},
        {"magnet:?xt=urn:btih:abc", "magnet", "", "", -1, "", "xt=urn:btih:abc", nullptr},
        {"file:///home/me/a%20b.mkv", "file", "", "", -1, "/home/me/a%20b.mkv", nullptr, nullptr},
        {"playlist.m3u", "", "", "", -1, "playlist.m3u", nullptr, nullptr},
        {"/abs/path?q", "", "", "", -1, "/abs/path", "q", nullptr},
        {"//host/x", "", "", "host", -1, "/x", nullptr, nullptr},
        {"C:\\Media\\List.m3u", "", "", "", -1, "C:\\Media\\List.m3u", nullptr, nullptr},
        {"d:/media/list.m3u", "", "", "", -1, "d:/media/list.m3u", nullptr, nullptr},
        {"http://h/a b?c d#e f", "http", "", "h", -1, "/a b", "c d", "e f"},
        {"", "", "", "", -1, "", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto uri = Uri::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(uri->scheme(), QLatin1String(c.scheme));
        EXPECT_EQ(uri->userInfo(), QLatin1String(c.userInfo));
        EXPECT_EQ(uri->host(), QLatin1String(c.host));
        EXPECT_EQ(uri->port().value_or(-1), c.port);
        EXPECT_EQ(uri->path(), QLatin1String(c.path));
        EXPECT_EQ(uri->hasQuery(), c.query != nullptr);
        if (c.query) {
            EXPECT_EQ(uri->query(), QLatin1String(c.query));
        }
        EXPECT_EQ(uri->hasFragment(), c.fragment != nullptr);
        if (c.fragment) {
            EXPECT_EQ(uri->fragment(), QLatin1String(c.fragment));
        }
    }
}

TEST(Uri, RejectsBrokenStructure) {
    // 65536 is one past the largest port. Brackets have to close and hold an IPv6 address. What
    // stands before the first colon has to be a valid scheme, so a leading digit, a space or
    // nothing at all fails.
    const char *bad[] = {"http://host:80a/", "http://host:65536/", "http://ho st/", "http://[::1/x",
                         "http://[zz]/",     "1http://host/",     "my file:x",    "://host",
                         "http://host\\x"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uri::parse(QString::fromLatin1(text)).has_value());
    }
}

TEST(Uri, RebuildsAndEditsComponents) {
    // These are already in normal form; text with capitals in the scheme or host would come back
    // changed, as the next case shows.
    const char *same[] = {"http://user:pw@host:8080/a/b?x=1&y#f", "magnet:?xt=urn:btih:abc", "file:///tmp/x",
                          "http://[::1]:9000/x", "rel/path?q=1"};
    for (const char *text : same) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Uri::parse(QString::fromLatin1(text))->toString(), QString::fromLatin1(text));
    }
    auto uri = *Uri::parse(u"HTTP://Host/live/u/p/1.ts?a=1#x");
    EXPECT_EQ(uri.toString(), QStringLiteral("http://host/live/u/p/1.ts?a=1#x"));
    EXPECT_EQ(uri.rawPathSegments(), (QStringList{"live", "u", "p", "1.ts"}));
    uri.setRawPathSegments({"live", "1.ts"}, true);
    // Items are written in form style: the space becomes + and the & inside a value becomes %26,
    // so it cannot pass for a separator. An empty value is written without its equals sign.
    uri.setQueryItems({{"a b", "c&d"}, {"e", ""}});
    uri.setFragment(std::nullopt);
    EXPECT_EQ(uri.toString(), QStringLiteral("http://host/live/1.ts?a+b=c%26d&e"));
    // An empty list removes the query together with its question mark.
    uri.setQueryItems({});
    EXPECT_EQ(uri.toString(), QStringLiteral("http://host/live/1.ts"));
    // The leading slash adds no segment, but a trailing slash adds an empty one, which keeps
    // "/a/b/" distinct from "/a/b".
    EXPECT_EQ(Uri::parse(u"/a/b/")->rawPathSegments(), (QStringList{"a", "b", ""}));
    // The path is split before it is decoded, so %2F becomes a slash inside one segment and does
    // not create another.
    EXPECT_EQ(Uri::parse(u"/a%2Fb/c%20d")->pathSegments(), (QStringList{"a/b", "c d"}));
}

TEST(Uri, DecodesQueryItems) {
    // The empty piece between && is skipped, while "=empty" is kept with an empty name. Only the
    // first equals sign splits, so e gets "a=b". The broken escape %zz stays as it is.
    auto uri = *Uri::parse(u"http://h/?a=1&b=x+y%20z&&flag&=empty&c=%E2%82%AC&d=%zz&e=a=b");
    const QList<QPair<QString, QString>> expected = {
        {"a", "1"}, {"b", "x y z"}, {"flag", ""}, {"", "empty"}, {"c", QStringLiteral("\u20ac")}, {"d", "%zz"},
        {"e", "a=b"}};
    EXPECT_EQ(uri.queryItems(), expected);
}

TEST(Uri, EncodesComponentsAndForms) {
    struct Case {
        QString in;
        const char *component;
        const char *form;
    };
    // Both encodings escape the UTF-8 bytes, so the emoji takes four escapes. They differ in the
    // space, %20 against +, and in !~*'(), which only the form style escapes.
    const Case cases[] = {
        {"abcXYZ019", "abcXYZ019", "abcXYZ019"},
        {"-_.!~*'()", "-_.!~*'()", "-_.%21~%2A%27%28%29"},
        {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
        {"/?#&=:@", "%2F%3F%23%26%3D%3A%40", "%2F%3F%23%26%3D%3A%40"},
        {QStringLiteral("\u00e9\u20ac"), "%C3%A9%E2%82%AC", "%C3%A9%E2%82%AC"},
        {QString::fromUtf16(u"\U0001F600"), "%F0%9F%98%80", "%F0%9F%98%80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(Uri::encodeComponent(c.in), QLatin1String(c.component));
        EXPECT_EQ(Uri::encodeForm(c.in), QLatin1String(c.form));
        EXPECT_EQ(Uri::decode(Uri::encodeComponent(c.in)), c.in);
        // Form text needs the flag, or each + would stay a plus.
        EXPECT_EQ(Uri::decode(Uri::encodeForm(c.in), true), c.in);
    }
    // Without the flag + is kept, and an escape cut off at the end is left as text.
    EXPECT_EQ(Uri::decode(u"a+b%2"), QStringLiteral("a+b%2"));
    EXPECT_EQ(Uri::buildFormQuery({{"q", "a b"}, {"empty", ""}, {"x", "1"}}), QStringLiteral("q=a+b&empty&x=1"));
}

TEST(Uri, PortsAndFilePaths) {
    EXPECT_EQ(Uri::parse(u"https://h")->effectivePort(), 443);
    EXPECT_EQ(Uri::parse(u"http://h")->effectivePort(), 80);
    EXPECT_EQ(Uri::parse(u"http://h:8080")->effectivePort(), 8080);
    // A scheme without a known default port gives no value, so the caller has to handle that.
    EXPECT_FALSE(Uri::parse(u"rtmp://h")->effectivePort().has_value());

    EXPECT_TRUE(Uri::isDriveLetterPath(u"C:"));
    EXPECT_TRUE(Uri::isDriveLetterPath(u"z:\\x"));
    // A letter and colon count alone or before a slash or backslash, but not before other text.
    EXPECT_FALSE(Uri::isDriveLetterPath(u"c:x"));
    EXPECT_FALSE(Uri::isDriveLetterPath(u"http://x"));

    // The # has to be escaped, or the rest of the name would be read as a fragment.
    const Uri unix = Uri::fromFilePath(QStringLiteral("/home/me/a b#1.mkv"));
    EXPECT_EQ(unix.toString(), QStringLiteral("file:///home/me/a%20b%231.mkv"));
    EXPECT_EQ(unix.toFilePath(), QStringLiteral("/home/me/a b#1.mkv"));
    const Uri win = Uri::fromFilePath(QStringLiteral("C:\\Films\\x y.mp4"));
    EXPECT_EQ(win.toString(), QStringLiteral("file:///C:/Films/x%20y.mp4"));
    // Backslashes do not return: the path comes back with forward slashes.
    EXPECT_EQ(win.toFilePath(), QStringLiteral("C:/Films/x y.mp4"));
    EXPECT_EQ(Uri::parse(win.toString())->toFilePath(), QStringLiteral("C:/Films/x y.mp4"));
    // The server of a share path becomes the host of the URI.
    EXPECT_EQ(Uri::fromFilePath(QStringLiteral("\\\\server\\share\\a.mkv")).toString(),
              QStringLiteral("file://server/share/a.mkv"));
    // Other schemes give an empty path, not the path part of the address.
    EXPECT_TRUE(Uri::parse(u"http://h/x")->toFilePath().isEmpty());
}
