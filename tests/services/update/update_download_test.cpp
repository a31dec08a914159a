/*
 * Follows an update package from its manifest entry to an unpacked folder. The download tests
 * serve bodies over TLS on loopback and check that a file remains only when address, status,
 * redirect and checksum are all in order. The unpack tests write small ZIP files, then check which
 * folder holds the program and which archives are refused. Failures are compared by their message,
 * which messageOf gets out of the thrown error, and filesBelow shows what was left on disk.
 */
#include "services/update/app_update_io.h"
#include "services/update/update_package_unpack.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"
#include "services/update/app_update_service.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"
#include "zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The package is filed under the host's first key, and code 46 is what later gives the file name
// kivo-46.zip.
AppUpdateInfo manifestFor(const QString &url, std::optional<QString> sha, const QString &kind = "zip") {
    AppUpdateInfo info;
    info.versionName = "1.3.0";
    info.versionCode = 46;
    info.packages.append({hostUpdatePackageKeys().first(), AppUpdatePackage{url, sha, kind}});
    return info;
}

// Returns the message of whatever standard or user-facing error run throws; an empty text means
// that it threw nothing. UserFacingError is caught first so that its own message is used and not
// what().
QString messageOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QStringList filesBelow(const QString &folder) {
    QStringList out;
    // Hidden files are listed too, so a leftover partial file under a dot name would show. Empty
    // folders do not appear.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so sorting keeps the comparisons stable.
    out.sort();
    return out;
}

// An update server over TLS on loopback, trusted through a test authority.
struct TlsUpdateServer {
    TempDir dir;
    std::optional<TestPki> pki;
    // Holds the reason when the certificates could not be made.
    QString why;
    std::unique_ptr<TlsTestServer> server;
    // Looked up at each request, so a test can set it after construction, but it has to do so
    // before the first request.
    std::function<QByteArray(const TlsRequest &)> answer;
    std::shared_ptr<HttpClient> client;

    // When the certificates cannot be made, server and client stay null. A test therefore has to
    // check pki and skip before it calls url or uses the client. The handler captures this, so the
    // object has to stay where it was built.
    TlsUpdateServer() {
        // The certificate names the same loopback address that url builds, or the host check would
        // fail.
        pki = TestPki::create(dir.path(), {"IP:127.0.0.1"}, &why);
        if (!pki)
            return;
        server = std::make_unique<TlsTestServer>(*pki, [this](const TlsRequest &r) { return answer(r); });
        PlatformHttpClientOptions options;
        options.caCertificatesPem = {pki->caPem};
        client = createPlatformHttpClient(options);
    }
    QString url(const QString &path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server->port()).arg(path);
    }
};

} // namespace

TEST(UpdatePackage, KindComesFromTheManifestOrTheAddressPath) {
    // An .exe at the end of the address path wins over a manifest that says zip, in either case.
    // The query does not count, so k.zip?name=setup.exe stays a zip. Where the path tells nothing,
    // the manifest's kind decides, and exe and Installer both mean an installer.
    const struct {
        const char *url;
        const char *kind;
        UpdatePackageKind expected;
    } cases[] = {
        {"https://u.example/k.zip", "zip", UpdatePackageKind::zip},
        {"https://u.example/KIVO-SETUP.EXE", "zip", UpdatePackageKind::installer},
        {"https://u.example/setup.exe?x=1", "zip", UpdatePackageKind::installer},
        {"https://u.example/k.zip?name=setup.exe", "zip", UpdatePackageKind::zip},
        {"https://u.example/download?id=7", "exe", UpdatePackageKind::installer},
        {"https://u.example/download?id=7", "Installer", UpdatePackageKind::installer},
    };
    for (const auto &c : cases)
        EXPECT_EQ(updatePackageKindOf(AppUpdatePackage{c.url, "ab", c.kind}), c.expected)
            << c.url << " " << c.kind;
    EXPECT_EQ(updatePackageFileName(46, UpdatePackageKind::installer), "kivo-46.exe");
    EXPECT_EQ(updatePackageFileName(46, UpdatePackageKind::zip), "kivo-46.zip");
    EXPECT_EQ(updateInstallTargetText(UpdateInstallTarget::windowsZip), "UpdateInstallTarget.windowsZip");
    EXPECT_EQ(updateDownloadLabel(UpdateInstallTarget::windowsZip), "windowsZip package");
}

TEST(UpdateDownload, KeepsOnlyAVerifiedPackageFetchedOverHttps) {
    TlsUpdateServer tls;
    if (!tls.pki)
        GTEST_SKIP() << tls.why.toStdString();
    // 200,003 bytes in all, a total that the last progress report has to reach.
    const QByteArray body = QByteArray(200'000, 'z') + "end";
    const QString sha = sha256Hex(body);
    // The path picks the answer: /missing fails, /to-http redirects away from TLS, and the rest
    // gets the body, sent in chunks when the request line asks for it.
    tls.answer = [&](const TlsRequest &r) {
        if (r.requestLine.startsWith("GET /missing"))
            return TlsTestServer::answer(500, "down");
        if (r.requestLine.startsWith("GET /to-http"))
            return QByteArray(
                "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/k.zip\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n");
        return TlsTestServer::answer(200, body, r.requestLine.contains("chunked"));
    };
    // Offers the very same body, so the plain http case carries a correct checksum and can fail on
    // its address alone.
    FakeHttpServer plain;
    plain.route("GET", "/k.zip", FakeResponse::text(body));

    const struct {
        const char *name;
        QString url;
        std::optional<QString> sha;
        QString error; // empty: the package is kept
    } cases[] = {
        {"verified", tls.url("/k.zip"), sha, {}},
        {"checksum in capitals", tls.url("/k.zip?chunked"), sha.toUpper(), {}},
        {"checksum mismatch", tls.url("/k.zip"), QString(64, 'a'),
         "posixZip package checksum mismatch (expected " + QString(64, 'a') + ", got " + sha + ")"},
        {"no checksum", tls.url("/k.zip"), std::nullopt,
         "posixZip package has no checksum in the update manifest, so it is not downloaded"},
        {"blank checksum", tls.url("/k.zip"), QString("  "),
         "posixZip package has no checksum in the update manifest, so it is not downloaded"},
        {"plain http", plain.url("/k.zip"), sha,
         "posixZip package address is not https (" + plain.url("/k.zip") + ")"},
        {"error status", tls.url("/missing.zip"), sha, "posixZip package download failed (500)"},
        {"redirected to http", tls.url("/to-http.zip"), sha,
         "posixZip package was redirected to an address that is not https (http://127.0.0.1:9/k.zip)"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        // Neither folder level exists yet, so the download has to create both.
        const QString folder = dir.filePath("cache/kivo-updates");
        const AppUpdateInfo info = manifestFor(c.url, c.sha);
        std::vector<std::pair<qint64, std::optional<qint64>>> reports;
        UpdateDownloadRequest request;
        // The request holds a pointer, so info has to live until the download is done.
        request.info = &info;
        request.packageKeys = hostUpdatePackageKeys();
        request.userAgent = "KIVO/1.2.3+45 (linux; dev)";
        request.folder = folder;
        request.target = UpdateInstallTarget::posixZip;
        request.onProgress = [&](qint64 received, std::optional<qint64> total) {
            reports.push_back({received, total});
        };
        QString path;
        // Counted before the call, because the server is shared by all cases and only the
        // difference tells whether this one asked it.
        const qsizetype asked = tls.server->requests().size();
        const QString error = messageOf([&] { path = runTask(downloadUpdatePackage(*tls.client, request)); });
        EXPECT_EQ(error.toStdString(), c.error.toStdString()) << c.name;
        // Packages without a checksum are never fetched.
        if (!c.sha || c.sha->trimmed().isEmpty()) {
            EXPECT_EQ(tls.server->requests().size(), asked) << c.name;
        }
        if (c.error.isEmpty()) {
            EXPECT_EQ(path, QDir(folder).filePath("kivo-46.zip")) << c.name;
            // Exactly one file: a partial download left beside the package would fail here.
            EXPECT_EQ(filesBelow(folder), QStringList{"kivo-46.zip"}) << c.name;
            EXPECT_EQ(sha256OfPath(path), sha) << c.name;
            ASSERT_FALSE(reports.empty()) << c.name;
            EXPECT_EQ(reports.back().first, body.size()) << c.name;
        } else {
            // A failed download must leave no file behind, not even the body that arrived with the
            // wrong checksum.
            EXPECT_TRUE(filesBelow(folder).isEmpty())
                << c.name << ": " << filesBelow(folder).join(",").toStdString();
        }
    }
    // A plain http address is never asked.
    EXPECT_EQ(plain.requestCount(), 0);
}

TEST(UpdateDownload, ReportsProgressAndReplacesAnEarlierFile) {
    TlsUpdateServer tls;
    if (!tls.pki)
        GTEST_SKIP() << tls.why.toStdString();
    QByteArray body = QByteArray(100'000, 'a');
    bool withLength = true;
    QByteArray agent;
    // body and withLength are captured by reference, so changing them below changes what the next
    // download gets.
    tls.answer = [&](const TlsRequest &r) {
        Q_UNUSED(r);
        if (withLength)
            return TlsTestServer::answer(200, body);
        // No length: the body ends when the connection closes.
        return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + body;
    };
    TempDir dir;
    const auto download = [&] {
        // The checksum is taken from the current body, so both downloads pass verification.
        const AppUpdateInfo info = manifestFor(tls.url("/k.zip"), sha256Hex(body));
        std::vector<std::pair<qint64, std::optional<qint64>>> reports;
        UpdateDownloadRequest request;
        request.info = &info;
        request.packageKeys = hostUpdatePackageKeys();
        request.userAgent = "KIVO/1.2.3 (linux; dev)";
        request.folder = dir.path();
        request.onProgress = [&](qint64 received, std::optional<qint64> total) {
            reports.push_back({received, total});
        };
        const QString path = runTask(downloadUpdatePackage(*tls.client, request));
        return std::make_pair(path, reports);
    };
    auto [first, sized] = download();
    ASSERT_FALSE(sized.empty());
    for (const auto &[received, total] : sized)
        EXPECT_EQ(total, body.size());
    EXPECT_EQ(sized.back().first, body.size());

    // Shorter than the first body on purpose. Both downloads use the same file name, and bytes
    // left over from the earlier 100,000 would show up in the checksum.
    body = QByteArray(50'000, 'b');
    withLength = false;
    auto [second, unsized] = download();
    EXPECT_EQ(second, first);
    EXPECT_EQ(sha256OfPath(second), sha256Hex(body));
    ASSERT_FALSE(unsized.empty());
    // Without a length from the server, each report carries the bytes received but no total.
    for (const auto &[received, total] : unsized)
        EXPECT_FALSE(total.has_value());
}

TEST(UpdateUnpack, FindsThePayloadFolder) {
    const QByteArray exe = "#!/bin/sh\n";
    // A folder shared by all entries is cut off, so kivo-1.3/kivo lands directly in staging and
    // the payload is ".". A __MACOSX entry is a second top name, so nothing is cut, although that
    // folder itself is not unpacked. Of several programs the one with the fewest folders above it
    // wins: c/kivo over a/b/kivo.
    const struct {
        const char *name;
        std::vector<ZipEntry> entries;
        QString payload; // relative to the staging folder
    } cases[] = {
        {"one top folder is cut off",
         {{"kivo-1.3/", {}, {}, true}, {"kivo-1.3/kivo", exe, 0100755}, {"kivo-1.3/lib/a.so", "so"}},
         "."},
        {"Windows separators", {{"kivo-1.3\\kivo", exe}, {"kivo-1.3\\lib\\a.so", "so"}}, "."},
        {"__MACOSX keeps the top folder",
         {{"kivo-1.3/kivo", exe}, {"__MACOSX/kivo-1.3/._kivo", "meta"}},
         "kivo-1.3"},
        {"shallowest of several", {{"a/b/kivo", exe}, {"c/kivo", exe}, {"readme.txt", "r"}}, "c"},
        {"dot entries", {{"./", {}, {}, true}, {"./kivo", exe}}, "."},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeZip(dir.filePath("u.zip"), c.entries)) << c.name;
        const QString staging = dir.mkdir("staging");
        const QString payload = unpackUpdateZipSync(dir.filePath("u.zip"), staging, "kivo");
        EXPECT_EQ(QDir(staging).relativeFilePath(payload), c.payload) << c.name;
        // Most entries give no file mode, yet the program has to be executable in every case.
        EXPECT_TRUE(QFileInfo(QDir(payload).filePath("kivo")).isExecutable()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(staging).filePath("__MACOSX"))) << c.name;
    }
    // The answer is the shared first folder with its slash, or nothing as soon as a second top
    // name appears.
    EXPECT_EQ(detectZipRoot({"k/", "k/kivo", "k/lib/a"}), "k/");
    EXPECT_EQ(detectZipRoot({"k/kivo", "__MACOSX/k/._kivo"}), std::nullopt);
    EXPECT_EQ(detectZipRoot({"k/kivo", "j/kivo"}), std::nullopt);
    // A lone file counts as its own top folder, which no entry then sits in.
    EXPECT_EQ(detectZipRoot({"kivo"}), "kivo/");
}

TEST(UpdateUnpack, RefusesUnsafeArchivesBeforeWritingAnything) {
    const QByteArray exe = "#!/bin/sh\n";
    // In the refused-entry cases a good entry comes first. An unpacker that checked each entry
    // just before writing it would already have written kivo when it met the bad one, so the whole
    // list has to be checked beforehand. k/../../evil shows that the check also covers steps
    // behind a shared top folder, and C:\evil that drive letters count as absolute on this system
    // too. Mode 0120777 marks a symbolic link, whose target is the entry's content.
    const struct {
        const char *name;
        std::vector<ZipEntry> entries;
        const char *error;
    } cases[] = {
        {"parent step",
         {{"kivo", exe}, {"../evil", "x"}},
         "The update package holds an entry with a \"..\" step (../evil); nothing was unpacked"},
        {"parent step inside the top folder",
         {{"k/kivo", exe}, {"k/../../evil", "x"}},
         "The update package holds an entry with a \"..\" step (k/../../evil); nothing was unpacked"},
        {"absolute",
         {{"kivo", exe}, {"/tmp/evil", "x"}},
         "The update package holds an entry with an absolute path (/tmp/evil); nothing was unpacked"},
        {"drive letter",
         {{"kivo", exe}, {"C:\\evil", "x"}},
         "The update package holds an entry with an absolute path (C:\\evil); nothing was unpacked"},
        {"link",
         {{"kivo", exe}, {"lib", "/etc", 0120777}},
         "The update package holds a link (lib); nothing was unpacked"},
        {"control character",
         {{"kivo", exe}, {"a\nb", "x"}},
         "The update package holds an entry with control characters (a\nb); nothing was unpacked"},
        {"no program", {{"k/readme.txt", "r"}}, "Update package did not contain kivo"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeZip(dir.filePath("u.zip"), c.entries)) << c.name;
        const QString staging = dir.mkdir("deep/staging");
        const QString error = messageOf([&] { unpackUpdateZipSync(dir.filePath("u.zip"), staging, "kivo"); });
        EXPECT_EQ(error.toStdString(), c.error) << c.name;
        // The archive without a program passes the entry checks and fails later, so nothing is
        // asked here about files it may leave. The name is turned into a QString because comparing
        // two char pointers would compare addresses.
        if (QString::fromUtf8(c.name) != "no program") {
            EXPECT_EQ(filesBelow(dir.path()), QStringList{"u.zip"}) << c.name;
        }
    }
    TempDir dir;
    dir.write("u.zip", "not a zip");
    // Only the start of the message is compared, which leaves room for a detail after it.
    EXPECT_TRUE(messageOf([&] {
                    unpackUpdateZipSync(dir.filePath("u.zip"), dir.mkdir("s"), "kivo");
                }).startsWith("The update package is not a readable ZIP archive"));
}
