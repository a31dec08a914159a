/*
 * Drives UpdateProvider through check, download and install against a local TLS server, and
 * watches its statuses, progress, files and events. The server builds each answer from its fields
 * at the time of the request, so a test can change the package or its checksum between two steps.
 * Quitting and sleeping are hooks that add a line to a shared event list, which shows their order
 * without ending or delaying the test. Installs go either to a recording double or to the real
 * installer with its helper start recorded. The last test covers the window title and sends no
 * request.
 */
#include "services/update/update_provider.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The installer's test double: records each install and answers as told.
class RecordingInstaller : public UpdateInstaller {
public:
    QList<QPair<QString, QString>> calls;
    // Tests replace this to choose the outcome, or to throw as a failing installer would.
    std::function<UpdateInstallOutcome()> answer = [] { return UpdateInstallOutcome::helperStarted; };

    QCoro::Task<UpdateInstallOutcome> install(QString packagePath, QString sha256) override {
        // Noted before the answer is asked for, so an install that throws is recorded as well.
        calls.append({packagePath, sha256});
        co_return answer();
    }
};

// An update server over TLS: the dev channel's manifest and one package.
struct UpdateServer {
    TempDir dir;
    // Empty when the certificates could not be made; the reason is then in the next field. The
    // tests that use the server skip themselves in that case.
    std::optional<TestPki> pki;
    QString why;
    std::unique_ptr<TlsTestServer> server;
    std::shared_ptr<HttpClient> client;
    QByteArray package;
    QString packagePath = "/kivo-1.3.0.zip";
    QString packageKind = "zip";
    // When unset, the manifest carries the real checksum of the package. Setting it makes the
    // manifest disagree with what is served.
    std::optional<QString> manifestSha;
    // When false, the answer leaves out its length, so the client cannot work out a percentage.
    bool sendLength = true;
    // Its initial value uses dir, so it has to stay declared after it.
    PreferenceStore prefs{dir.filePath("preferences.json")};
    QStringList events;

    UpdateServer() {
        runTask(prefs.load());
        // The certificate is issued for the address that base() uses; with another one the TLS
        // host check would fail.
        pki = TestPki::create(dir.path(), {"IP:127.0.0.1"}, &why);
        // The server and client stay null from here, and base() and options() must not be called,
        // as both need the port of the server.
        if (!pki)
            return;
        server = std::make_unique<TlsTestServer>(*pki, [this](const TlsRequest &r) { return answer(r); });
        PlatformHttpClientOptions options;
        // The client has to trust the test's own authority, or it would reject the server's
        // certificate.
        options.caCertificatesPem = {pki->caPem};
        client = createPlatformHttpClient(options);
    }

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(server->port()); }

    QByteArray answer(const TlsRequest &r) {
        if (r.requestLine.startsWith("GET /dev/latest.json")) {
            const QString sha = manifestSha.value_or(sha256Hex(package));
            // The four values are filled in with one call of arg(), so a percent sign inside one
            // of them is not taken for another placeholder.
            return TlsTestServer::answer(
                200,
                QStringLiteral(
                    R"({"versionName":"1.3.0","versionCode":46,"packages":{"%1":{"url":"%2","sha256":"%3","kind":"%4"}}})")
                    .arg(hostUpdatePackageKeys().first(), base() + packagePath, sha, packageKind)
                    .toUtf8());
        }
        if (r.requestLine.startsWith("GET " + packagePath.toUtf8())) {
            if (sendLength)
                return TlsTestServer::answer(200, package);
            // Without a Content-Length the end of the body is marked by closing the connection.
            return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + package;
        }
        return TlsTestServer::answer(404, "{}");
    }

    // The options hold a plain pointer to prefs, so the UpdateServer has to outlive the provider.
    // The tests declare it first for that reason to hold.
    AppUpdateService::Options options(std::shared_ptr<UpdateInstaller> installer,
                                      const QString &channel = "dev") {
        AppUpdateService::Options o;
        o.client = [c = client] { return c; };
        o.prefs = &prefs;
        o.baseUrl = base();
        o.buildChannel = channel;
        o.version = "1.2.3";
        // One below the versionCode 46 in the manifest, which is what makes the update newer than
        // the running build.
        o.buildNumber = "45";
        o.installFolder = dir.filePath("app");
        o.downloadFolder = dir.filePath("cache/kivo-updates");
        o.target = UpdateInstallTarget::posixZip;
        o.installer = std::move(installer);
        return o;
    }
    UpdateProvider::Hooks hooks() {
        UpdateProvider::Hooks h;
        h.quit = [this]() -> QCoro::Task<> {
            events << "quit";
            co_return;
        };
        h.sleep = [this](int ms) -> QCoro::Task<> {
            events << QStringLiteral("sleep %1").arg(ms);
            co_return;
        };
        return h;
    }
};

// Collects the statuses announced while run() works, without the part up to the first dot. Repeats
// in a row count once, because progress also arrives through the changed signal: downloading,
// downloading, readyToInstall becomes two entries. The status before the first signal is not
// included.
QStringList statusesDuring(UpdateProvider &provider, const std::function<void()> &run) {
    QStringList out;
    QObject::connect(&provider, &UpdateProvider::changed, &provider, [&] {
        const QString status = updateStatusText(provider.status()).section('.', 1);
        if (out.isEmpty() || out.last() != status)
            out << status;
    });
    run();
    // The function connected above refers to a local list, so it must not stay connected. This
    // call removes all connections from this signal to the provider, including those a test made
    // itself with the provider as receiver.
    QObject::disconnect(&provider, &UpdateProvider::changed, &provider, nullptr);
    return out;
}

} // namespace

TEST(UpdateProviderInstall, DownloadsThenHandsOverToTheHelperAndQuitsOnce) {
    UpdateServer s;
    if (!s.pki)
        GTEST_SKIP() << s.why.toStdString();
    s.package = QByteArray();
    const QString zip = s.dir.filePath("made.zip");
    ASSERT_TRUE(writeZip(zip, {{"kivo-1.3.0/kivo", "#!/bin/sh\n", 0100755},
                               {"kivo-1.3.0/lib.txt", QByteArray(300'000, 'l')}}));
    QFile made(zip);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    s.package = made.readAll();
    // The installer refuses a program folder it cannot write to, so the folder has to exist. The
    // program file itself is not needed.
    QDir().mkpath(s.dir.filePath("app"));
    QDir().mkpath(s.dir.filePath("tmp"));

    // The real installer, whose helper start is recorded instead of run.
    DesktopUpdateInstallerOptions install;
    install.target = UpdateInstallTarget::posixZip;
    install.executablePath = s.dir.filePath("app/kivo");
    install.tempFolder = s.dir.filePath("tmp");
    install.pid = 4242;
    install.processStartTime = "99";
    install.nowMs = [] { return std::int64_t(1'700'000'000'000); };
    install.startDetached = [&](const QString &program, const QStringList &arguments, const QString &) {
        s.events << program + " " + arguments.join(' ');
    };
    install.sleep = [](int) -> QCoro::Task<> { co_return; };
    auto installer = std::make_shared<DesktopUpdateInstaller>(install);
    UpdateProvider provider(s.options(installer), s.hooks());

    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());
    EXPECT_EQ(provider.status(), UpdateStatus::available);

    std::vector<double> progress;
    // Connected before the download to catch its first value. statusesDuring() removes this
    // connection when it ends, so the install adds nothing to the list.
    QObject::connect(&provider, &UpdateProvider::changed, &provider, [&] {
        if (provider.status() == UpdateStatus::downloading)
            progress.push_back(provider.progress());
    });
    QString file;
    const QStringList downloading = statusesDuring(provider, [&] { file = runTask(provider.download()); });
    EXPECT_EQ(downloading, (QStringList{"downloading", "readyToInstall"}));
    // The name is built from the version code and the package kind, not from the last part of the
    // address.
    EXPECT_EQ(file, s.dir.filePath("cache/kivo-updates/kivo-46.zip"));
    EXPECT_EQ(provider.downloadedFile(), file);
    EXPECT_EQ(provider.progress(), 1.0);
    EXPECT_EQ(provider.service().cachedDownloadedPackage(46), file);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.0);
    // Progress must not run backwards, as a bar on the screen would jump.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.back(), 0.0);

    const QStringList installing = statusesDuring(provider, [&] { runTask(provider.install()); });
    // The status stays at installing, since after the handover the program is about to quit.
    EXPECT_EQ(installing, QStringList{"installing"});
    EXPECT_EQ(provider.status(), UpdateStatus::installing);
    const QString script = s.dir.filePath("tmp/kivo-update-1700000000000.sh");
    // The order matters: the helper is started first, then comes a pause of 200 ms, then the quit.
    // Quitting first would leave nothing to start the helper.
    EXPECT_EQ(s.events, (QStringList{"/bin/sh " + script, "sleep 200", "quit"}));
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly));
    const QByteArray body = scriptFile.readAll();
    // The id and start time from the options must reach the script, as the helper finds the
    // program by them.
    EXPECT_TRUE(body.contains("KIVO_PID=4242\nKIVO_START='99'\n"));
    EXPECT_TRUE(body.contains(("SHA='" + sha256Hex(s.package) + "'").toUtf8()));
    // The file was packed under kivo-1.3.0 with mode 0100755. It is unpacked without that folder
    // and keeps its right to run.
    EXPECT_TRUE(QFileInfo(s.dir.filePath("tmp/kivo-update-1700000000000/kivo")).isExecutable());

    // A second install hands over again but never quits twice.
    runTask(provider.install());
    EXPECT_EQ(s.events.count("quit"), 1);
}

TEST(UpdateProviderInstall, AnInstallerStartsAndTheProgramGoesOn) {
    UpdateServer s;
    if (!s.pki)
        GTEST_SKIP() << s.why.toStdString();
    s.package = "MZ setup";
    // The address gives no usable file name, so the extension .exe expected below has to come from
    // the kind in the manifest.
    s.packagePath = "/download?id=7";
    s.packageKind = "exe";
    auto installer = std::make_shared<RecordingInstaller>();
    installer->answer = [] { return UpdateInstallOutcome::installerStarted; };
    UpdateProvider provider(s.options(installer), s.hooks());
    ASSERT_TRUE(runTask(provider.check({.manual = true})).has_value());
    // Installing without a package downloads it first.
    const QStringList statuses = statusesDuring(provider, [&] { runTask(provider.install()); });
    // An installer runs on its own while the program goes on, so the status returns to
    // readyToInstall and the package can be started again.
    EXPECT_EQ(statuses, (QStringList{"downloading", "readyToInstall", "installing", "readyToInstall"}));
    ASSERT_EQ(installer->calls.size(), 1);
    EXPECT_EQ(installer->calls[0].first, s.dir.filePath("cache/kivo-updates/kivo-46.exe"));
    EXPECT_EQ(installer->calls[0].second, sha256Hex(s.package));
    // Neither the pause nor the quit may happen here; they belong to the handover to the helper.
    EXPECT_TRUE(s.events.isEmpty());
}

TEST(UpdateProviderInstall, FailuresEndInAStatusTheScreensShow) {
    UpdateServer s;
    if (!s.pki)
        GTEST_SKIP() << s.why.toStdString();
    s.package = QByteArray(5000, 'p');
    auto installer = std::make_shared<RecordingInstaller>();
    UpdateProvider provider(s.options(installer), s.hooks());

    try {
        runTask(provider.download());
        FAIL() << "downloaded";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message().toStdString(), "No update available");
    }
    // A download asked for before any check is refused without turning the status into an error.
    EXPECT_EQ(provider.status(), UpdateStatus::idle);

    // A checksum mismatch leaves no file.
    s.manifestSha = QString(64, 'a');
    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());
    EXPECT_THROW(runTask(provider.download()), UserFacingError);
    EXPECT_EQ(provider.status(), UpdateStatus::error);
    EXPECT_EQ(provider.errorText().value_or("").toStdString(),
              "posixZip package checksum mismatch (expected " + std::string(64, 'a') + ", got " +
                  sha256Hex(s.package).toStdString() + ")");
    EXPECT_TRUE(QDir(s.dir.filePath("cache/kivo-updates")).isEmpty());

    // A failed install keeps the package at hand.
    s.manifestSha.reset();
    // A new check is needed to fetch the corrected checksum, and it has to work from the error
    // status.
    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());
    runTask(provider.download());
    installer->answer = []() -> UpdateInstallOutcome {
        throw UserFacingError("the helper could not be started");
    };
    EXPECT_THROW(runTask(provider.install()), UserFacingError);
    // The package is still on disk, so the user can try again without a download; the error text
    // is kept next to that status.
    EXPECT_EQ(provider.status(), UpdateStatus::readyToInstall);
    EXPECT_EQ(provider.errorText(), "the helper could not be started");
    EXPECT_TRUE(s.events.isEmpty());

    // A package that failed its check before install is gone: downloaded anew next time.
    const QString file = *provider.downloadedFile();
    // Removes the file before throwing, as DesktopUpdateInstaller does on a mismatch. With the
    // package gone the provider cannot go back to readyToInstall and has to forget the path, in
    // memory and in the preferences.
    installer->answer = [file]() -> UpdateInstallOutcome {
        QFile::remove(file);
        throw UserFacingError("posixZip package checksum mismatch");
    };
    EXPECT_THROW(runTask(provider.install()), UserFacingError);
    EXPECT_EQ(provider.status(), UpdateStatus::error);
    EXPECT_FALSE(provider.downloadedFile().has_value());
    EXPECT_FALSE(provider.service().cachedDownloadedPackage(46).has_value());
    EXPECT_FALSE(s.prefs.containsKey(AppUpdateService::kCachedPathKey));
}

TEST(UpdateProviderInstall, ProgressIsThinnedAndUnknownLengthsStayAtZero) {
    UpdateServer s;
    if (!s.pki)
        GTEST_SKIP() << s.why.toStdString();
    // Large enough to arrive in many pieces: one percent is 30,000 bytes.
    s.package = QByteArray(3'000'000, 'x');
    UpdateProvider::Hooks hooks = s.hooks();
    std::int64_t now = 0;
    // The clock is read by reference but never moved on, so elapsed time gives no reason to
    // notify.
    hooks.monotonicMs = [&now] { return now; };
    UpdateProvider provider(s.options(std::make_shared<RecordingInstaller>()), hooks);
    ASSERT_TRUE(runTask(provider.check({.force = true})).has_value());

    for (const bool length : {true, false}) {
        s.sendLength = length;
        std::vector<double> seen;
        QObject::connect(&provider, &UpdateProvider::changed, &provider, [&] {
            if (provider.status() == UpdateStatus::downloading)
                seen.push_back(provider.progress());
        });
        runTask(provider.download());
        // The list lives for one round of the loop, so the function that fills it has to be
        // disconnected before the next round.
        QObject::disconnect(&provider, &UpdateProvider::changed, &provider, nullptr);
        // A finished download counts as complete even when its length was never known.
        EXPECT_EQ(provider.progress(), 1.0);
        ASSERT_FALSE(seen.empty());
        // The clock stands still: only a new percentage notifies.
        EXPECT_LE(seen.size(), 102u) << length;
        if (length) {
            EXPECT_GT(seen.back(), 0.9);
        } else {
            // Without a length there is no percentage to report, so the value stays at zero during
            // the download and hardly anything is notified.
            EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 0.0);
            EXPECT_LE(seen.size(), 2u);
        }
    }
}

TEST(UpdateProviderInstall, TitlesTheWindowWithTheVersion) {
    UpdateServer s;
    const struct {
        const char *channel;
        bool refuse;
        const char *title;
    } cases[] = {{"dev", false, "KIVO 1.2.3 (dev)"}, {"stable", false, "KIVO 1.2.3"}, {"dev", true, ""}};
    for (const auto &c : cases) {
        QString title;
        UpdateProvider::Hooks hooks;
        hooks.setWindowTitle = [&](const QString &t) {
            if (c.refuse)
                throw UserFacingError("no window");
            title = t;
        };
        AppUpdateService::Options o;
        o.buildChannel = c.channel;
        o.version = "1.2.3";
        o.buildNumber = "45";
        UpdateProvider provider(o, hooks);
        provider.loadPackageInfo();
        EXPECT_EQ(title.toStdString(), c.title) << c.channel;
        // The label has to be filled in even when setting the title failed.
        EXPECT_NE(provider.currentLabel(), "…");
    }
}
