/*
 * Runs the general settings tab and the update dialog against a real update provider, locale
 * controller and preference file, first as bare models and then inside a QML window. A TLS server
 * on loopback answers with a manifest built from fields the tests change between checks. What the
 * provider finds reaches the tab's subtitles and then either a dialog in the modal host or a note
 * in the messenger. Installing, quitting and opening links end in recorders, so nothing leaves the
 * test process. Preferences must be loaded before a provider or controller is built on them.
 */
#include "l10n/texts.h"
#include "providers/locale_controller.h"
#include "screens/settings/settings_general_tab_model.h"
#include "screens/settings/update_dialog.h"
#include "services/network/platform_http_client.h"
#include "services/platform/external_launch.h"
#include "platform/tv_platform.h"
#include "services/platform/desktop_tray_service.h"
#include "services/platform/external_player.h"
#include "services/storage/preference_store.h"
#include "services/update/update_provider.h"
#include "support/tls_test_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/widget_gallery_fixture.h"
#include "compat/detach.h"

#include <QQuickItem>

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The installer's test double: records each install.
class RecordingInstaller : public UpdateInstaller {
public:
    QStringList packages;
    // Starts nothing and reports helperStarted, after which the download test expects the quit
    // hook to have run once. The second argument is ignored.
    QCoro::Task<UpdateInstallOutcome> install(QString packagePath, QString) override {
        packages << packagePath;
        co_return UpdateInstallOutcome::helperStarted;
    }
};

// The launcher's test double: records each address the browser hands over.
class RecordingLauncher : public UrlOpener {
public:
    QList<QUrl> opened;
    // Answers true for every address, so a link that must be refused has to be stopped before it
    // gets here; the links test checks that by finding the list empty.
    bool openUrl(const QUrl &url) override {
        opened << url;
        return true;
    }
};

// The update server on loopback over TLS: the dev channel's manifest and
// one package; `manifest` replaces the manifest's answer when set.
struct UpdateServer {
    TempDir dir;
    // Empty when the certificates could not be made. Server and client then stay null and the
    // fixture skips its tests, so base() may be called only when this is set.
    std::optional<TestPki> pki;
    QString why;
    std::unique_ptr<TlsTestServer> server;
    std::shared_ptr<HttpClient> client;
    // The manifest's hash is computed from these bytes on each request, so a changed package still
    // matches its manifest.
    QByteArray package = QByteArray(3'000'000, 'k');
    QString versionName = "1.3.0";
    // Compared with the fixture's build number 1234: 1300 is offered as an update, while 1000
    // means the user is on the latest build.
    int versionCode = 1300;
    // Raw JSON members placed just before "packages", so a value that is not empty must end with a
    // comma, as in "force":true, with the comma included.
    QString extra;
    int manifestStatus = 200;

    UpdateServer() {
        pki = TestPki::create(dir.path(), {"IP:127.0.0.1"}, &why);
        if (!pki)
            return;
        // The handler captures this object's address, so the server struct must stay where it was
        // built; the fixture holds it as a plain member.
        server = std::make_unique<TlsTestServer>(*pki, [this](const TlsRequest &r) { return answer(r); });
        PlatformHttpClientOptions options;
        // The certificates come from the test's own authority, which no system store knows;
        // without it here the TLS handshake would fail.
        options.caCertificatesPem = {pki->caPem};
        client = createPlatformHttpClient(options);
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(server->port()); }
    // Reads the fields when a request arrives, not when the server starts, so a test can change
    // the version, status or extra members and simply check again.
    QByteArray answer(const TlsRequest &r) {
        if (r.requestLine.startsWith("GET /dev/latest.json")) {
            if (manifestStatus != 200)
                return TlsTestServer::answer(manifestStatus, "{}");
            const QString sha =
                QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
            // The last arg call fills %3 to %6 in one pass, so a percent sign inside the extra
            // JSON or the address is not taken for another placeholder.
            return TlsTestServer::answer(
                200, QStringLiteral(R"({"versionName":"%1","versionCode":%2,%3"packages":{"%4":{"url":"%5","sha256":"%6","kind":"zip"}}})")
                         .arg(versionName)
                         .arg(versionCode)
                         .arg(extra, hostUpdatePackageKeys().first(), base() + "/kivo.zip", sha)
                         .toUtf8());
        }
        if (r.requestLine.startsWith("GET /kivo.zip"))
            return TlsTestServer::answer(200, package);
        // Any other path gets a 404, so a request to a wrong channel or file name shows up as a
        // failed check or download.
        return TlsTestServer::answer(404, "{}");
    }
};

// Members are destroyed in reverse order, and the order here relies on that: the provider is
// declared after the preferences, server and installer it uses, so it goes first. The preference
// file lies in the temporary folder, so the folder is declared before it.
class UpdateTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, before makeProvider would call base() on a server
        // that does not exist.
        if (!server.pki)
            GTEST_SKIP() << server.why.toStdString();
        runTask(prefs.load());
        texts.setLanguageCode(QStringLiteral("en"));
        makeProvider();
    }
    // Also stands for a restart: a second call builds a fresh provider over the same preferences,
    // so only stored state carries over. Tabs and dialogs keep a raw pointer to the old provider,
    // so they must be gone before it is called again.
    void makeProvider() {
        AppUpdateService::Options o;
        o.client = [c = server.client] { return c; };
        o.prefs = &prefs;
        o.baseUrl = server.base();
        o.buildChannel = "dev";
        o.version = "1.2.3";
        o.buildNumber = "1234";
        o.installFolder = dir.filePath("app");
        o.downloadFolder = dir.filePath("cache/kivo-updates");
        o.target = UpdateInstallTarget::posixZip;
        o.installer = installer;
        UpdateProvider::Hooks hooks;
        // Counts instead of ending the process, which would take the test run with it.
        hooks.quit = [this]() -> QCoro::Task<> {
            ++quits;
            co_return;
        };
        // Returns at once, so a pause the provider takes through this hook costs the tests no
        // time.
        hooks.sleep = [](int) -> QCoro::Task<> { co_return; };
        updates = std::make_unique<UpdateProvider>(o, hooks);
        updates->loadPackageInfo();
    }
    // Library, locale and tray are left unset. The window test depends on that when it expects no
    // tray switch and no history row.
    SettingsServices services() {
        SettingsServices s;
        s.texts = &texts;
        s.updates = updates.get();
        s.messenger = &messenger;
        s.modals = &modals;
        s.browser = &browser;
        return s;
    }
    // The dialog's view model while one is open.
    UpdateDialogModel *dialog() const {
        // Looks only at the topmost modal and gives null when there is none or when its model is
        // of another type, so tests can poll it until the dialog appears.
        if (modals.rowCount() == 0)
            return nullptr;
        return qobject_cast<UpdateDialogModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    bool waitFor(const std::function<bool()> &check) { return runUntil(check, 10s); }

    TempDir dir;
    PreferenceStore prefs{dir.filePath("preferences.json")};
    Texts texts;
    ManualClock clock;
    AppScaffoldMessenger messenger{clock};
    AppModalHost modals;
    RecordingLauncher launcher;
    ExternalBrowser browser{launcher};
    UpdateServer server;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::unique_ptr<UpdateProvider> updates;
    int quits = 0;
};

TEST_F(UpdateTabTest, ManualCheckOpensTheDialogFromSettingsWithWholeBuildNumbers) {
    SettingsGeneralTabModel tab(services());
    EXPECT_EQ(tab.versionTitle(), u"Version 1.2.3 (1234) · dev");
    EXPECT_EQ(tab.distributionSubtitle(), u"Distribution: Windows · Dev");
    EXPECT_TRUE(tab.installLabel().isEmpty());
    // The check runs on after this call returns. The two expectations below read the state in
    // between, before the event loop has had a chance to deliver the server's answer.
    tab.checkForUpdates();
    EXPECT_EQ(tab.updateSubtitle(), u"Checking for updates…");
    EXPECT_TRUE(tab.updateChecking());
    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
    UpdateDialogModel *d = dialog();
    EXPECT_EQ(d->title(), u"Update available");
    // A dialog opened from settings says Close; the prompt at start-up says Later for the same
    // button.
    EXPECT_EQ(d->dismissLabel(), u"Close");
    EXPECT_TRUE(d->secondaryShown());
    EXPECT_EQ(d->bodyLine(), u"KIVO 1.3.0 (1300) is available.\nYou have 1.2.3 (1234) · dev.");
    EXPECT_EQ(d->primaryLabel(), u"Download & install");
    EXPECT_TRUE(d->notesHtml().isEmpty()) << "no notes, no box";
    EXPECT_EQ(tab.updateSubtitle(), u"Update 1.3.0 available — tap to review");
    EXPECT_EQ(tab.installLabel(), u"Install 1.3.0");
    EXPECT_EQ(messenger.count(), 0);
    d->dismiss();
    ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 0; }));
}

TEST_F(UpdateTabTest, ManualCheckWithoutAnUpdateOrWithAFailureShowsASnackBar) {
    // 1000 is below the installed build 1234, so the manifest is valid but offers nothing.
    server.versionCode = 1000;
    {
        SettingsGeneralTabModel tab(services());
        runTask(tab.runUpdateCheck());
        EXPECT_EQ(messenger.text(), u"You’re on the latest KIVO build");
        EXPECT_EQ(tab.updateSubtitle(), u"You’re on the latest build");
        EXPECT_EQ(modals.rowCount(), 0);
    }
    server.manifestStatus = 500;
    SettingsGeneralTabModel tab(services());
    runTask(tab.runUpdateCheck());
    // The messenger runs on the manual clock, which moves only when told to. The block above left
    // its own note there, so time is advanced before the failure note is read.
    clock.advanceMs(1000);
    EXPECT_TRUE(messenger.text().startsWith(u"Update check failed: ")) << messenger.text().toStdString();
    EXPECT_EQ(tab.updateSubtitle(), updates->errorText().value_or(QString()));
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(UpdateTabTest, LeavingDuringACheckShowsNothing) {
    // The tab goes before the server has answered.
    auto tab = std::make_unique<SettingsGeneralTabModel>(services());
    tab->checkForUpdates();
    // The event loop has not run since the check began, so the answer is certain to arrive after
    // the tab is gone.
    tab.reset();
    // The provider outlives the tab and finishes the check on its own; only the tab's reaction
    // must be missing.
    ASSERT_TRUE(waitFor([&] { return updates->status() == UpdateStatus::available; }));
    // The condition is never true, so this just runs the event loop for the full 100 ms and gives
    // a late dialog or note time to appear. The result is ignored on purpose.
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_EQ(messenger.count(), 0);
}

TEST_F(UpdateTabTest, StartUpPromptSaysLaterAndARequiredUpdateOffersNeitherButton) {
    ASSERT_TRUE(runTask(updates->check({.force = true})));
    // The last argument tells who opened the dialog: false for the start-up prompt, true for the
    // settings tab.
    UpdateDialogModel prompt(updates.get(), &texts, &browser, false);
    EXPECT_EQ(prompt.dismissLabel(), u"Later");
    EXPECT_EQ(prompt.ignoreLabel(), u"Ignore this version");
    EXPECT_TRUE(prompt.secondaryShown());

    server.extra = R"("force":true,)";
    // The same dialog model is kept across this second check, which shows that an open prompt
    // turns into a required one without being rebuilt.
    ASSERT_TRUE(runTask(updates->check({.force = true})));
    ASSERT_TRUE(updates->required());
    EXPECT_EQ(prompt.title(), u"Update required");
    EXPECT_FALSE(prompt.secondaryShown());
}

TEST_F(UpdateTabTest, DownloadProgressLabelsReachAHundredThenInstallAndRestart) {
    ASSERT_TRUE(runTask(updates->check({.manual = true})));
    UpdateDialogModel d(updates.get(), &texts, &browser, true);
    QStringList labels, captions;
    // A label is stored only when it differs from the one before. Repeated change signals thus
    // collapse, and the strict comparison of percentages further down can hold.
    QObject::connect(&d, &UpdateDialogModel::changed, [&] {
        if (labels.isEmpty() || labels.last() != d.primaryLabel())
            labels << d.primaryLabel();
        if (d.progressShown() && (captions.isEmpty() || captions.last() != d.progressCaption()))
            captions << d.progressCaption();
        if (d.busy())
            EXPECT_FALSE(d.secondaryShown());
    });
    runTask(updates->download());
    // Three is the least a full run can give: the label without a number, at least one percentage,
    // and the install label.
    ASSERT_GE(labels.size(), 3) << labels.join(" | ").toStdString();
    EXPECT_EQ(labels.first(), u"Downloading…");
    EXPECT_TRUE(labels.contains(u"Downloading 100%")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(captions.contains(u"Downloading 100%"));
    EXPECT_EQ(labels.last(), u"Install & restart");
    // The percentages only go up.
    int last = -1;
    for (const QString &label : labels) {
        if (!label.startsWith(u"Downloading ") || label.endsWith(u"…"))
            continue;
        // "Downloading " is 12 characters long, so "Downloading 45%" becomes "45%" after mid and
        // "45" after chopped.
        const int n = label.mid(12).chopped(1).toInt();
        EXPECT_GT(n, last);
        last = n;
    }
    // Install & restart hands the downloaded package to the installer.
    d.primary();
    // The quit hook is the last step waited for; by then the installer must have received the
    // package exactly once.
    ASSERT_TRUE(waitFor([&] { return quits == 1; }));
    ASSERT_EQ(installer->packages.size(), 1);
    EXPECT_EQ(installer->packages.first(), updates->downloadedFile().value_or(QString()));
}

TEST_F(UpdateTabTest, IgnoreHidesTheVersionFromTheStartUpPromptButNotFromAManualCheck) {
    {
        // The block ends the tab's life before makeProvider replaces the provider it points to.
        SettingsGeneralTabModel tab(services());
        tab.checkForUpdates();
        ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
        dialog()->ignore();
        ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 0; }));
        EXPECT_TRUE(tab.installLabel().isEmpty()) << "the install button goes with the skipped version";
    }
    // The skip is stored as the version code in text form, not as the version name, so a later
    // build with another code is a different version to it.
    EXPECT_EQ(prefs.getString(QStringLiteral("app_update_skipped_version_code")), u"1300");
    // A new run: the start-up check stays quiet, the manual one finds it.
    makeProvider();
    // Force does not override a skipped version; only a check marked manual does, as the next
    // lines show.
    EXPECT_FALSE(runTask(updates->check({.force = true})));
    SettingsGeneralTabModel tab(services());
    tab.checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->bodyLine().section('\n', 0, 0), u"KIVO 1.3.0 (1300) is available.");
}

TEST_F(UpdateTabTest, NotesLinksOpenOnlyOverHttp) {
    // The x delimiter is needed because the text itself contains a closing bracket followed by a
    // quote, which would end a plain raw string. The \n stays as two characters here and becomes a
    // line break when the JSON is parsed.
    server.extra = R"x("changelog":"## What's new\n- [Notes](https://kivo.app/notes) and [this](file:///etc/passwd)",)x";
    ASSERT_TRUE(runTask(updates->check({.manual = true})));
    UpdateDialogModel d(updates.get(), &texts, &browser, true);
    const QString html = d.notesHtml();
    EXPECT_TRUE(html.contains(u"https://kivo.app/notes")) << html.toStdString();
    // Accepts the apostrophe either as it is or as an HTML entity, since both display the same.
    EXPECT_TRUE(html.contains(u"What's new") || html.contains(u"What&#x27;s new")) << html.toStdString();
    EXPECT_FALSE(d.openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(d.openLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(d.openLink(QString()));
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_TRUE(d.openLink(QStringLiteral("https://kivo.app/notes")));
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first(), QUrl("https://kivo.app/notes"));
}

// The content languages row and picker against the real locale controller.
class ContentLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        runTask(prefs.load());
        texts.setLanguageCode(QStringLiteral("en"));
        LocaleController::Options o;
        o.prefs = &prefs;
        // A fixed system locale keeps the results independent of the machine that runs the tests.
        o.systemLocaleName = [] { return QStringLiteral("en_US"); };
        locale = std::make_unique<LocaleController>(o);
        // Loading is asynchronous; without this wait a test could read or change the choices
        // before the stored ones are in.
        runTask(locale->whenLoaded());
    }
    SettingsServices services() {
        SettingsServices s;
        s.texts = &texts;
        s.locale = locale.get();
        return s;
    }
    TempDir dir;
    PreferenceStore prefs{dir.filePath("preferences.json")};
    Texts texts;
    std::unique_ptr<LocaleController> locale;
};

TEST_F(ContentLanguagesTest, SubtitleNamesOneLanguageCountsTwoAndFollowsTheDeviceForNone) {
    SettingsGeneralTabModel tab(services());
    int changes = 0;
    QObject::connect(&tab, &SettingsGeneralTabModel::changed, [&] { ++changes; });
    EXPECT_EQ(tab.contentLanguagesSubtitle(), u"Follow device languages");
    EXPECT_EQ(tab.appLanguageSubtitle(), u"System default");
    // With one language chosen the row shows that language's own name; from the second on it shows
    // a count.
    runTask(locale->togglePreferredContentLocale(QStringLiteral("de")));
    EXPECT_EQ(tab.contentLanguagesSubtitle(), u"Deutsch");
    EXPECT_GT(changes, 0) << "the tab follows the controller";
    runTask(locale->togglePreferredContentLocale(QStringLiteral("fr")));
    EXPECT_EQ(tab.contentLanguagesSubtitle(), u"2 languages");
    // The picker's rows: fixed order, checked by the chosen codes.
    const QVariantList rows = tab.contentLanguageRows();
    ASSERT_EQ(rows.size(), 19);
    EXPECT_EQ(rows[2].toMap().value("code").toString(), u"de");
    EXPECT_TRUE(rows[2].toMap().value("selected").toBool());
    EXPECT_FALSE(rows[0].toMap().value("selected").toBool());
    // Picked and unpicked again: as before.
    runTask(locale->togglePreferredContentLocale(QStringLiteral("ja")));
    // The second toggle removes only the code it added and leaves the order of the others alone.
    runTask(locale->togglePreferredContentLocale(QStringLiteral("ja")));
    EXPECT_EQ(locale->preferredContentLocalesOverride(), (QStringList{"de", "fr"}));
    // Follow device languages empties the list and the stored preference.
    tab.followDeviceLanguages();
    ASSERT_TRUE(runUntil([&] { return locale->preferredContentLocalesOverride().isEmpty(); }, 5s));
    // The key itself must go, not just its value. The tab's call is not awaited, so both the list
    // and the file's state are polled.
    ASSERT_TRUE(runUntil([&] { return !prefs.containsKey(LocaleController::kContentLocalesKey); }, 5s));
    EXPECT_EQ(tab.contentLanguagesSubtitle(), u"Follow device languages");
    EXPECT_TRUE(tab.contentFollowsDevice());
}

TEST_F(ContentLanguagesTest, UiLanguageRowsMarkTheCurrentLanguage) {
    SettingsGeneralTabModel tab(services());
    QVariantList rows = tab.uiLanguageRows();
    // One row more than the content picker's 19, because "system" comes first here.
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows[0].toMap().value("code").toString(), u"system");
    EXPECT_TRUE(rows[0].toMap().value("selected").toBool());
    // "in" is the old code for Indonesian. The row that ends up selected carries the current code
    // "id", so the two must be treated as one language.
    runTask(locale->setLocale(QStringLiteral("in")));
    EXPECT_EQ(tab.appLanguageSubtitle(), u"Bahasa Indonesia");
    rows = tab.uiLanguageRows();
    EXPECT_FALSE(rows[0].toMap().value("selected").toBool());
    EXPECT_EQ(rows[7].toMap().value("code").toString(), u"id");
    EXPECT_TRUE(rows[7].toMap().value("selected").toBool());
}

// The General tab inside its frame under the offscreen platform, with the
// update dialog over it; any QML warning fails the test.
class GeneralTabQmlTest : public QmlWindowTestOn<UpdateTabTest> {
protected:
    void TearDown() override {
        // The factory set by a test captures this fixture, so it is removed before the fixture is
        // torn down.
        setSettingsServices({});
        QmlWindowTestOn<UpdateTabTest>::TearDown();
    }
    // Gives the first visible item of that name in a depth-first walk. Null means either absent or
    // hidden, so expecting no item covers both cases.
    QQuickItem *item(const QString &name) const {
        QList<QQuickItem *> all;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            all << i;
            for (QQuickItem *c : i->childItems())
                walk(c);
        };
        walk(window->contentItem());
        for (QQuickItem *i : all)
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    void tap(QQuickItem *target) {
        // A failed assertion leaves only this helper; the calling test goes on and fails at its
        // next wait or check.
        ASSERT_TRUE(target);
        // Layout must have come to rest first, or the centre computed below could belong to an old
        // position and the click would miss.
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
};

TEST_F(GeneralTabQmlTest, TheCheckRowOpensTheDialogAndCloseLeavesIt) {
    // Set before the component is created, because the tab's model is made from QML and cannot be
    // handed its services by the test.
    setSettingsServices([this] { return services(); });
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1280
    height: 1800
    visible: true
    required property QtObject texts
    required property QtObject modals
    SettingsSubpage {
        anchors.fill: parent
        router: null
        texts: root.texts
        title: "General"
        tab: "SettingsGeneralTab"
    }
    AppModalLayer { host: root.modals }
})",
                      QUrl(QStringLiteral("qrc:/test/General.qml")));
    // The root declares both as required properties, so they have to be given at creation; setting
    // them afterwards would be too late and no object would be made.
    QObject *object = component.createWithInitialProperties(
        {{"texts", QVariant::fromValue<QObject *>(&texts)}, {"modals", QVariant::fromValue<QObject *>(&modals)}});
    ASSERT_TRUE(object) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow *>(object));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    ASSERT_TRUE(item("settingsGeneralTab"));
    EXPECT_FALSE(item("settingsCloseToTray")) << "no tray, no switch";
    EXPECT_FALSE(item("settingsInstallUpdate"));
    EXPECT_FALSE(item("settingsClearHistory")) << "no library, no history";
    EXPECT_EQ(item("settingsContentLanguages:subtitle")->property("text").toString(), u"Follow device languages");

    tap(item("settingsCheckForUpdates"));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return item("updateDialogTitle") != nullptr;
    }, 10s));
    EXPECT_EQ(item("updateDialogTitle")->property("text").toString(), u"Update available");
    EXPECT_FALSE(item("updateDialogNotes"));
    QQuickItem *close = item("updateLater");
    ASSERT_TRUE(close);
    tap(close);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return modals.rowCount() == 0;
    }, 10s));
    // Close only puts the dialog away. The version stays on offer, unlike after Ignore, so the
    // install button now shows.
    EXPECT_TRUE(item("settingsInstallUpdate"));
}

// A tray without a desktop: nothing but the prevent-close switch is recorded.
class QuietTrayIo final : public TrayIo {
public:
    // Values in call order, so the last entry is the state the window was left in.
    QList<bool> preventClose;
    void initTray(const QString &, const QString &, Handlers) override {}
    void setTrayMenu(const std::vector<TrayMenuItem> &) override {}
    void showWindow() override {}
    void hideWindow() override {}
    void popUpContextMenu() override {}
    void setPreventClose(bool prevent) override { preventClose << prevent; }
    void destroyTray() override {}
    void removeTrayListeners() override {}
    void exitApp() override {}
};

TEST(SettingsCloseToTray, TheSwitchShowsAtOnceAndStoresThroughTheTray) {
    QuietTrayIo io;
    QList<bool> stored;
    DesktopTrayService::Options o;
    o.io = &io;
    o.loadCloseToTray = [] { return std::optional<bool>(false); };
    o.storeCloseToTray = [&stored](bool on) -> QCoro::Task<> {
        stored << on;
        co_return;
    };
    DesktopTrayService tray(o);
    // The tray counts as available to the tab only once it has been started, so this comes before
    // the model is built.
    runTask(tray.start({}, {}));
    SettingsServices services;
    services.tray = &tray;
    SettingsGeneralTabModel tab(services);
    ASSERT_TRUE(tab.trayAvailable());
    EXPECT_FALSE(tab.closeToTray());
    // Changes only what the switch displays, so it moves at once; the tray and the stored value
    // follow with runCloseToTray.
    tab.closeToTrayImmediate(true);
    EXPECT_TRUE(tab.closeToTray());
    EXPECT_TRUE(stored.isEmpty()) << "stored only when the switch reports its change";
    runTask(tab.runCloseToTray(true));
    EXPECT_EQ(stored, (QList<bool>{true}));
    EXPECT_TRUE(tray.closeToTray());
    EXPECT_EQ(io.preventClose.last(), true);
    // The tray's value wins after the call.
    tab.closeToTrayImmediate(false);
    // Now the tray holds true while the tab still displays false; the next call has to bring the
    // tab back in line with the tray.
    runTask(tray.setCloseToTray(true));
    runTask(tab.runCloseToTray(true));
    EXPECT_TRUE(tab.closeToTray());
}

// The TV layout's dialog: the primary button takes the focus; with the
// secondary buttons hidden the arrows are consumed and keep it there.
TEST_F(GeneralTabQmlTest, TvDialogFocusesThePrimaryButtonAndArrowsMoveBetweenTheButtons) {
    TvPlatform::setShellOverride(true);
    // The override is process-wide. The guard clears it even when an assertion returns early, so
    // later tests do not run in the TV shell.
    const auto reset = qScopeGuard([] { TvPlatform::setShellOverride(std::nullopt); });
    ASSERT_TRUE(runTask(updates->check({.manual = true})));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1280
    height: 720
    visible: true
    required property QtObject modals
    AppModalLayer { host: root.modals }
})",
                      QUrl(QStringLiteral("qrc:/test/TvDialog.qml")));
    QObject *object = component.createWithInitialProperties({{"modals", QVariant::fromValue<QObject *>(&modals)}});
    ASSERT_TRUE(object) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow *>(object));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Left to run on its own instead of being awaited, because the dialog has to stay open while
    // the test presses keys.
    detach(showUpdateDialog(modals, *updates, texts, &browser, false), QStringLiteral("test"));
    const auto focusedIn = [&](const char *name) {
        QQuickItem *target = item(QString::fromLatin1(name));
        QQuickItem *focus = window->activeFocusItem();
        // Focus may sit on an item inside the named button, so an ancestor match counts as well.
        return target && focus && (focus == target || target->isAncestorOf(focus));
    };
    ASSERT_TRUE(runUntil([&] {
        settle();
        return focusedIn("updatePrimaryTv");
    }, 10s));
    // The five key presses trace this path from the primary button: Left to Later, Right to
    // Ignore, Right to the primary, Up to Later, Down back to the primary.
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_TRUE(focusedIn("updateLaterTv"));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_TRUE(focusedIn("updateIgnoreTv"));
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_TRUE(focusedIn("updatePrimaryTv"));
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_TRUE(focusedIn("updateLaterTv"));
    QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_TRUE(focusedIn("updatePrimaryTv"));

    // Required: no secondary buttons, and the arrows leave the focus where it is.
    server.extra = R"("force":true,)";
    // The dialog stays open during this check and must drop its secondary buttons while it is on
    // screen.
    ASSERT_TRUE(runTask(updates->check({.force = true})));
    settle();
    EXPECT_FALSE(item("updateLaterTv"));
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(window.get(), key);
        EXPECT_TRUE(focusedIn("updatePrimaryTv")) << key;
    }
}

// The pickers and the clear confirmation load and act in the real window.
TEST_F(GeneralTabQmlTest, PickersAndTheClearConfirmationActThroughTheirSheets) {
    LocaleController::Options o;
    o.prefs = &prefs;
    o.systemLocaleName = [] { return QStringLiteral("en_US"); };
    LocaleController locale(o);
    runTask(locale.whenLoaded());
    // Adds the local locale controller to the fixture's services. It is captured by reference, so
    // the model in the window and this test act on the same controller.
    setSettingsServices([this, &locale] {
        SettingsServices s = services();
        s.locale = &locale;
        return s;
    });
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1280
    height: 1800
    visible: true
    required property QtObject texts
    required property QtObject modals
    SettingsGeneralTab {
        id: tab
        objectName: "tabUnderTest"
        anchors.fill: parent
        texts: root.texts
    }
    AppModalLayer { host: root.modals }
})",
                      QUrl(QStringLiteral("qrc:/test/Pickers.qml")));
    QObject *object = component.createWithInitialProperties(
        {{"texts", QVariant::fromValue<QObject *>(&texts)}, {"modals", QVariant::fromValue<QObject *>(&modals)}});
    ASSERT_TRUE(object) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow *>(object));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    // Polls for up to 10 seconds and lets the window settle on each pass, since sheets appear only
    // after the event loop has run.
    const auto shown = [&](const char *name) {
        return runUntil([&] {
            settle();
            return item(QString::fromLatin1(name)) != nullptr;
        }, 10s);
    };

    tap(item("settingsAppLanguage"));
    ASSERT_TRUE(shown("languageRow:de"));
    tap(item("languageRow:de"));
    // Choosing an app language does two things, setting the locale and closing the sheet, and each
    // is waited for separately.
    ASSERT_TRUE(runUntil([&] { return locale.localeCode() == u"de"; }, 10s));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return modals.rowCount() == 0;
    }, 10s));

    tap(item("settingsContentLanguages"));
    ASSERT_TRUE(shown("contentLanguageRow:fr"));
    tap(item("contentLanguageRow:fr"));
    tap(item("contentLanguageRow:ja"));
    // The codes are kept in the order they were tapped.
    EXPECT_EQ(locale.preferredContentLocalesOverride(), (QStringList{"fr", "ja"}));
    EXPECT_EQ(modals.rowCount(), 1) << "the sheet stays open";
    tap(item("contentLanguageFollowDevice"));
    EXPECT_TRUE(locale.preferredContentLocalesOverride().isEmpty());
    // Picking content languages does not close this sheet, so the test closes it through the host
    // before opening the next one.
    modals.dismiss(modals.topModalId());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return modals.rowCount() == 0;
    }, 10s));

    // The confirmation alone (the tab has no library here): Cancel closes with false.
    auto *model = item("tabUnderTest")->property("model").value<SettingsGeneralTabModel *>();
    ASSERT_TRUE(model);
    // Called on the model directly, because without a library the tab has no visible row to tap
    // for it.
    model->confirmClearHistory();
    ASSERT_TRUE(shown("clearHistoryCancel"));
    tap(item("clearHistoryCancel"));
    ASSERT_TRUE(runUntil([&] {
        settle();
        return modals.rowCount() == 0;
    }, 10s));
}

} // namespace
