/*
 * Runs the update check against a local HTTP server and a preference file in a temporary folder. A
 * test serves a manifest, runs a check on AppUpdateService and looks at what is announced, raised
 * or remembered. The installed build is 45 in most tests, so a manifest with code 46 stands for a
 * newer one. The UpdateProvider tests go one layer up, where the same answers and errors turn into
 * a status, an error text and a downloaded file. Remembered facts live in the fixture's store, so
 * the order of steps within a test matters.
 */
#include "services/update/app_update_service.h"
#include "services/update/update_provider.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"
#include "services/storage/preference_store.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Builds a manifest with one package. The text in extra lands between two fields and so has to
// bring its own trailing comma: "force":true, gives "versionCode":46,"force":true,"packages". The
// three strings go in through one arg call, which replaces them in a single pass, so a percent
// sign inside one of them is not taken for a marker.
QByteArray manifest(int code, const QString &key = hostUpdatePackageKeys().first(),
                    const QString &sha = "ab12", const QString &extra = {}) {
    return QStringLiteral(
               R"({"versionName":"1.3.0","versionCode":%1,%2"packages":{"%3":{"url":"https://u.example/k.zip","sha256":"%4"}}})")
        .arg(code)
        .arg(extra, key, sha)
        .toUtf8();
}

// One update server and the service's remembered facts in a temporary folder.
struct UpdateFixture {
    FakeHttpServer server;
    // Declared before prefs, whose path is built from it; members are initialised in the order of
    // declaration.
    TempDir dir;
    std::shared_ptr<HttpClient> client = createPlatformHttpClient();
    PreferenceStore prefs{dir.filePath("preferences.json")};

    // The store is loaded here, before a service gets a pointer to it.
    UpdateFixture() { runTask(prefs.load()); }

    // The returned service points at this fixture's store, so the fixture has to outlive it.
    // Calling this also creates the install folder, which the stamp test relies on when it writes
    // a file there.
    AppUpdateService service(const QString &build = "45", const QString &channel = "dev") {
        AppUpdateService::Options o;
        o.client = [c = client] { return c; };
        o.prefs = &prefs;
        o.baseUrl = server.baseUrl();
        o.buildChannel = channel;
        o.version = "1.2.3";
        o.buildNumber = build;
        o.installFolder = dir.filePath("app");
        // A fixed time makes the stored check time predictable.
        o.nowMs = [] { return std::int64_t(1'700'000'000'123); };
        QDir().mkpath(o.installFolder);
        return AppUpdateService(o);
    }
    void serve(const QByteArray &body, int status = 200) {
        // Old routes are dropped first, so a test can swap the answer between two checks of the
        // same service. The path is that of the dev channel, the default of service().
        server.clearRoutes();
        server.route("GET", "/dev/latest.json", FakeResponse::json(body, status));
    }
};

} // namespace

TEST(AppUpdateService, VersionCodesAndUserAgents) {
    // Blanks around the number are ignored. Text that is not a plain number, a negative number and
    // an empty text all give 0.
    const struct {
        const char *build;
        std::int64_t code;
    } codes[] = {{"45", 45}, {" 2045 ", 2045}, {"57a", 0}, {"", 0}, {"-3", 0}};
    for (const auto &c : codes)
        EXPECT_EQ(versionCodeOf(c.build), c.code) << c.build;

    UpdateFixture f;
    EXPECT_EQ(f.service("45", "dev").userAgent(), "KIVO/1.2.3+45 (linux; dev)");
    // Without a build number the plus sign goes as well.
    EXPECT_EQ(f.service("", "stable").userAgent(), "KIVO/1.2.3 (linux; stable)");
    EXPECT_EQ(f.service("2045").currentVersionCode(), 2045);
    // A blank build-time name: the package name decides.
    AppUpdateService::Options o;
    // These options hold neither a client nor a store, since the channel follows from the names
    // alone.
    o.buildChannel = " ";
    o.packageName = "app.kivo.dev";
    EXPECT_EQ(AppUpdateService(o).resolveChannel(), UpdateChannel::dev);
    o.packageName = "app.kivo";
    EXPECT_EQ(AppUpdateService(o).resolveChannel(), UpdateChannel::stable);
    EXPECT_EQ(f.service().manifestUrl(), f.server.baseUrl() + "/dev/latest.json");
}

TEST(AppUpdateService, AnnouncesOnlyWhatThisInstallationShouldBeToldAbout) {
    // An announcement needs a code above the installed 45 and a package under one of this host's
    // keys. A 404 counts as nothing to announce, not as an error. The last case shows that the
    // fallback key at the end of the host's list is accepted too.
    const struct {
        const char *name;
        QByteArray body;
        int status;
        bool announced;
    } cases[] = {
        {"newer", manifest(46), 200, true},
        {"same build", manifest(45), 200, false},
        {"older", manifest(44), 200, false},
        {"no manifest", "{}", 404, false},
        {"other host only", manifest(46, "macos-arm64"), 200, false},
        {"top-level url only", R"({"versionName":"1.3.0","versionCode":46,"url":"https://u.example/k.zip"})",
         200, false},
        {"host fallback key", manifest(46, hostUpdatePackageKeys().last()), 200, true},
    };
    for (const auto &c : cases) {
        // A new fixture for each case keeps remembered facts from leaking into the next.
        UpdateFixture f;
        f.serve(c.body, c.status);
        AppUpdateService service = f.service();
        const auto info = runTask(service.checkForUpdate(false));
        EXPECT_EQ(info.has_value(), c.announced) << c.name;
        if (info) {
            EXPECT_EQ(info->versionCode, 46) << c.name;
        }
    }
}

TEST(AppUpdateService, SendsOneRequestWithItsHeaders) {
    UpdateFixture f;
    f.serve(manifest(46));
    AppUpdateService service = f.service();
    runTask(service.fetchLatest());
    // Asserted first, because the request is dereferenced below and has to exist.
    ASSERT_EQ(f.server.requestCount("/dev/latest.json"), 1);
    const auto request = f.server.lastRequest("/dev/latest.json");
    EXPECT_EQ(request->header("User-Agent"), "KIVO/1.2.3+45 (linux; dev)");
    EXPECT_EQ(request->header("Accept"), "application/json");
    EXPECT_EQ(request->header("Cache-Control"), "no-cache");
}

TEST(AppUpdateService, ErrorStatusesAndBadManifestsFail) {
    UpdateFixture f;
    AppUpdateService service = f.service();
    // Unlike a 404, a 500 is raised, and the error carries both the status and the address that
    // was asked.
    f.serve("oops", 500);
    try {
        runTask(service.checkForUpdate(false));
        FAIL() << "no error";
    } catch (const UpdateCheckError &e) {
        EXPECT_EQ(e.message(), "Update check failed (500)");
        EXPECT_EQ(e.url(), service.manifestUrl());
    }
    // Three ways to be unusable: valid JSON that is not an object, text that is not JSON, and an
    // object without a version code or packages.
    f.serve("[1,2]");
    EXPECT_THROW(runTask(service.checkForUpdate(false)), DecodeError);
    f.serve("not json");
    EXPECT_THROW(runTask(service.checkForUpdate(false)), DecodeError);
    f.serve(R"({"versionName":"1.3.0"})");
    EXPECT_THROW(runTask(service.checkForUpdate(false)), DecodeError);
}

TEST(AppUpdateService, SkippedVersionsWaitForTheSettingsCheckOrARequiredUpdate) {
    UpdateFixture f;
    AppUpdateService service = f.service();
    // The skip holds for code 46 alone. A check with false respects it, while a check with true,
    // the one from the settings, ignores it.
    runTask(service.skipVersion(46));
    EXPECT_EQ(service.skippedVersionCode(), 46);
    f.serve(manifest(46));
    EXPECT_FALSE(runTask(service.checkForUpdate(false)).has_value());
    EXPECT_TRUE(runTask(service.checkForUpdate(true)).has_value());
    f.serve(manifest(46, hostUpdatePackageKeys().first(), "ab12", R"("force":true,)"));
    EXPECT_TRUE(runTask(service.checkForUpdate(false)).has_value());
    // The installed 45 is below this minimum of 46, which makes the update required and overrides
    // the skip just as force does.
    f.serve(manifest(46, hostUpdatePackageKeys().first(), "ab12", R"("minVersionCode":46,)"));
    EXPECT_TRUE(runTask(service.checkForUpdate(false)).has_value());
    // 47 is not the skipped code, so it is announced as usual.
    f.serve(manifest(47));
    EXPECT_TRUE(runTask(service.checkForUpdate(false)).has_value());
}

TEST(AppUpdateService, TheAppliedStampSuppressesItsPackage) {
    UpdateFixture f;
    AppUpdateService service = f.service();
    QFile stamp(QDir(f.dir.filePath("app")).filePath(".kivo-applied-sha256"));
    ASSERT_TRUE(stamp.open(QIODevice::WriteOnly));
    // Blanks and capitals differ from the manifest's ab12 on purpose; the two still have to match.
    stamp.write(" AB12\n");
    stamp.close();
    f.serve(manifest(99, hostUpdatePackageKeys().first(), "ab12"));
    // Neither the much higher code 99 nor the settings check gets past a matching stamp.
    EXPECT_FALSE(runTask(service.checkForUpdate(true)).has_value());
    f.serve(manifest(99, hostUpdatePackageKeys().first(), "cd34"));
    EXPECT_TRUE(runTask(service.checkForUpdate(true)).has_value());
    // A package without a checksum never counts as applied.
    f.serve(manifest(99, hostUpdatePackageKeys().first(), ""));
    EXPECT_TRUE(runTask(service.checkForUpdate(true)).has_value());
}

TEST(AppUpdateService, RemembersTheCheckAndTheDownloadedPackage) {
    UpdateFixture f;
    AppUpdateService service = f.service();
    runTask(service.markCheckedNow());
    EXPECT_EQ(f.prefs.getString(AppUpdateService::kLastCheckKey), "1700000000123");

    const QString file = f.dir.filePath("kivo-46.zip");
    QFile package(file);
    // An empty file is enough, as the lookup asks for the remembered code and an existing file,
    // not for its contents.
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.close();
    runTask(service.rememberDownloadedPackage(file, 46));
    EXPECT_EQ(service.cachedDownloadedPackage(46), file);
    EXPECT_FALSE(service.cachedDownloadedPackage(47).has_value());
    // The entry is still remembered here, but without its file it gives nothing.
    QFile::remove(file);
    EXPECT_FALSE(service.cachedDownloadedPackage(46).has_value());
    // The file is put back so that the empty answer below has to come from the cleared entry, not
    // from a missing file.
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.close();
    runTask(service.clearDownloadedPackage());
    EXPECT_FALSE(service.cachedDownloadedPackage(46).has_value());
    EXPECT_FALSE(f.prefs.containsKey(AppUpdateService::kCachedPathKey));
}

namespace {

// The provider builds its own service, so it takes options instead of a finished service. They
// point into the fixture, which has to outlive the provider. The time source stays at its default
// and the install folder is not created.
AppUpdateService::Options providerOptions(UpdateFixture &f) {
    AppUpdateService::Options o;
    o.client = [c = f.client] { return c; };
    o.prefs = &f.prefs;
    o.baseUrl = f.server.baseUrl();
    o.buildChannel = "dev";
    o.version = "1.2.3";
    o.buildNumber = "45";
    o.installFolder = f.dir.filePath("app");
    return o;
}

} // namespace

TEST(UpdateProvider, ChecksTurnIntoOneStatus) {
    UpdateFixture f;
    UpdateProvider provider(providerOptions(f));
    // Until loadPackageInfo has run, the label is just a placeholder.
    EXPECT_EQ(provider.currentLabel(), "…");
    provider.loadPackageInfo();
    EXPECT_EQ(provider.currentLabel(), "1.2.3 (45) · dev");
    EXPECT_EQ(updateStatusText(provider.status()), "UpdateStatus.idle");
    // With neither force nor manual set, the check is refused with an error and the status does
    // not move.
    EXPECT_THROW(runTask(provider.check({})), UserFacingError);
    EXPECT_EQ(provider.status(), UpdateStatus::idle);

    // The start-up check's failure shows only as the status; the settings
    // check raises it too.
    f.serve("down", 500);
    EXPECT_FALSE(runTask(provider.check({.force = true})).has_value());
    EXPECT_EQ(provider.status(), UpdateStatus::error);
    EXPECT_EQ(provider.errorText(), "Update check failed (500)");
    EXPECT_THROW(runTask(provider.check({.manual = true})), UpdateCheckError);

    // An announced update, whose package an earlier run downloaded.
    const QString file = f.dir.filePath("kivo-46.zip");
    QFile package(file);
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.close();
    // Remembered before the check, so the status goes to readyToInstall and not to available.
    runTask(provider.service().rememberDownloadedPackage(file, 46));
    f.serve(manifest(46));
    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());
    EXPECT_EQ(provider.status(), UpdateStatus::readyToInstall);
    EXPECT_EQ(provider.downloadedFile(), file);
    // A successful check also clears the error text left by the failed ones above.
    EXPECT_FALSE(provider.errorText().has_value());
    EXPECT_TRUE(f.prefs.containsKey(AppUpdateService::kLastCheckKey));

    // Skipped, it is not announced at the next start; nothing to announce
    // forgets the remembered package.
    runTask(provider.skipAvailable());
    EXPECT_EQ(provider.status(), UpdateStatus::idle);
    // Remembered once more after the skip, so the empty lookup below shows that the check itself
    // forgot the package.
    runTask(provider.service().rememberDownloadedPackage(file, 46));
    EXPECT_FALSE(runTask(provider.check({.force = true})).has_value());
    EXPECT_EQ(provider.status(), UpdateStatus::upToDate);
    EXPECT_FALSE(provider.service().cachedDownloadedPackage(46).has_value());
    // The settings check announces it again.
    ASSERT_TRUE(runTask(provider.check({.manual = true})).has_value());
    // The status is available rather than readyToInstall, because the package is no longer
    // remembered.
    EXPECT_EQ(provider.status(), UpdateStatus::available);
}

TEST(UpdateProvider, ARequiredUpdateCannotBeSkipped) {
    UpdateFixture f;
    UpdateProvider provider(providerOptions(f));
    f.serve(manifest(46, hostUpdatePackageKeys().first(), "ab12", R"("force":true,)"));
    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());
    EXPECT_TRUE(provider.required());
    // The call raises nothing, but it has no effect: the status stays and no skipped code is
    // stored.
    runTask(provider.skipAvailable());
    EXPECT_EQ(provider.status(), UpdateStatus::available);
    EXPECT_FALSE(provider.service().skippedVersionCode().has_value());
}

TEST(AppUpdateService, AManifestNestedAMillionDeepFailsWithItsReason) {
    UpdateFixture f;
    AppUpdateService service = f.service();
    // The closing brackets added below balance these, so the manifest is well-formed JSON and the
    // depth alone makes it fail. The limit of 512 levels turns such input into an ordinary
    // DecodeError instead of ever deeper parsing.
    const QByteArray deep(1'000'000, '[');
    f.serve(
        manifest(46, hostUpdatePackageKeys().first(), "ab12",
                 QStringLiteral("\"notes\":%1%2,").arg(QString::fromLatin1(deep), QString(1'000'000, u']'))));
    try {
        runTask(service.checkForUpdate(false));
        FAIL() << "no error";
    } catch (const DecodeError &e) {
        EXPECT_EQ(e.message(), "Update manifest is not usable: the answer nests deeper than 512 levels");
    }
}
