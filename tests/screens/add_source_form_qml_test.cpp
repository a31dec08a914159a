/*
 * Drives the add and edit source sheets with real mouse and key events in a QQuickWindow and
 * checks both what is on screen and what reaches a recording library. The fixture loads a small
 * window whose modal layer is bound to the same modals object that the sheet context carries, so a
 * sheet opened from C++ appears in that window. A test starts the sheet task, lets the event loop
 * settle, finds items by object name, acts on them, and finishes by running the task to its end.
 * The sheet has to be closed by a save, a cancel or Escape before that last step, since the task
 * completes with the sheet.
 */
#include "screens/sources/source_sheets.h"

#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "recording_source_library.h"
#include "screens/sources/add_source_form_model.h"
#include "screens/sources/local_file_picker.h"
#include "support/run_task.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/controls_theme_environment.h"
#include "widgets/lock_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>

// Once per test binary: registers the Kivo QML module for every test in it.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;
using namespace kivo::test;

namespace {

// Answers at once with no file, as if the user had dismissed the picker, so no native dialog can
// open during a test.
class NoFiles : public LocalFilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QStringList) override { co_return std::nullopt; }
};

// The form in a real window under the offscreen platform, opened through its
// sheet opener; any QML warning fails the test.
class AddSourceFormQml : public LockFixture {
protected:
    // The order matters: the language and the warning hook are in place before the component is
    // built, so its texts are English and warnings from loading are caught too.
    void SetUp() override {
        LockFixture::SetUp();
        // Fixed because the tests compare literal English texts such as "Add M3U playlist".
        texts.setLanguageCode(QStringLiteral("en"));
        makeParental();
        applyControlsTheme();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Warnings are gathered here and judged in TearDown, so one run reports them together,
        // including those raised while the window is being destroyed.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        modals.setFormOverride(AppModalForm::dialog);
        // The root declares host as a required property, so creation fails unless it is passed in
        // the initial properties below.
        const QByteArray text = "import QtQuick\nimport QtQuick.Controls\nimport Kivo\nApplicationWindow {\n"
                                "    id: root\n    width: 1280\n    height: 900\n    visible: true\n"
                                "    required property QtObject host\n"
                                "    AppModalLayer { host: root.host }\n}\n";
        QQmlComponent component(&engine);
        // The URL only gives the inline text a base for relative lookups and a name in error
        // messages; no such file needs to exist.
        component.setData(text, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Form.qml"))));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // The cast gives null when creation fails or the root is not a window, which the next
        // assertion catches. The unique_ptr takes ownership of the created root.
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&modals)}})));
        ASSERT_TRUE(window);
        // Later steps send input to the window and grab its picture, so it has to be exposed
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window goes first, while the engine and modals it refers to still exist. Settling then
    // runs pending deletions, so late warnings are in the list before it is checked. The shell
    // override is cleared here because a failed assertion can leave a test body early.
    void TearDown() override {
        window.reset();
        settle();
        TvPlatform::setShellOverride(std::nullopt);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        LockFixture::TearDown();
    }
    // Hands out raw pointers to fixture members, so a sheet must not outlive the fixture. The
    // library is the recorder that tests inspect through the member of the same name.
    SourceSheetContext context() {
        SourceSheetContext c;
        c.modals = &modals;
        c.messenger = &messenger;
        c.texts = &texts;
        c.parental = parental.get();
        c.library = library;
        c.files = std::make_shared<NoFiles>();
        return c;
    }
    // Runs eight rounds because handling one event can post further ones. It does not wait for
    // events still to come, so anything driven by timers or animation may need several calls; the
    // loops of up to 50 settles exist for that.
    static void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Deferred deletes are sent explicitly because processEvents does not deliver them
            // when no outer event loop is running.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Searches the visual tree depth first and returns the first match, or null. Hidden items are
    // found too, so a null result means the item does not exist, which is stronger than not being
    // visible. Look the item up again after a step that may rebuild the form, as the pointer is
    // not kept valid.
    QQuickItem *item(const QString &name) const {
        // A std::function rather than a plain lambda, because the search has to call itself by
        // name.
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *parent) -> QQuickItem * {
            for (QQuickItem *child : parent->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        // Starts one level higher when the content item has a parent, so that its siblings are
        // searched as well. The starting item itself is not compared.
        return find(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                        : window->contentItem());
    }
    // False for a missing item as well as a hidden one. Visibility here is the effective kind: an
    // item under a hidden parent counts as hidden, while one scrolled out of view can still count
    // as visible.
    bool shows(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // The press goes to a point in the window, not to the item, so whatever lies on top there
    // receives it. A failed assertion leaves this helper but not the calling test.
    void click(const QString &name) {
        window->grabWindow(); // lays out what the last step changed
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        // Scene coordinates match window coordinates: a 100 by 40 item placed at (200, 300) is
        // clicked at (250, 320).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The click gives the field focus; the keys then go to the window and reach whatever has
    // focus. Keys must be Latin-1 characters, and existing text is not cleared first.
    void type(const QString &field, const QString &keys) {
        click(field);
        for (const QChar c : keys)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    }
    // An empty result can mean a missing item as well as an empty text.
    QString textOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }

    Texts texts;
    AppScaffoldMessenger messenger{clock};
    std::shared_ptr<RecordingSourceLibrary> library = std::make_shared<RecordingSourceLibrary>();
    QQmlEngine engine;
    // Declared after the engine so that it is destroyed before it, even if TearDown has not
    // already reset it.
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings;
};

} // namespace

TEST_F(AddSourceFormQml, AddsAPlaylistWithTheMouseAndKeys) {
    auto sheet = showAddSourceSheet(context());
    settle();
    ASSERT_TRUE(shows(QStringLiteral("typePicker")));
    EXPECT_TRUE(shows(QStringLiteral("typeTile:xtream")));
    // Looks the tile up rather than asking for visibility: it must not exist at all.
    EXPECT_FALSE(item(QStringLiteral("typeTile:plex")));

    // Into the M3U fields and back with Escape; the kind is chosen again with the mouse.
    click(QStringLiteral("typeTile:m3u"));
    EXPECT_EQ(textOf(QStringLiteral("formTitle")), u"Add M3U playlist");
    click(QStringLiteral("nameField"));
    // From the fields, Escape goes back one step to the type picker and leaves the sheet open.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(shows(QStringLiteral("typePicker")));
    click(QStringLiteral("typeTile:m3u"));

    // File mode shows the empty file line; URL mode brings the typed address back.
    type(QStringLiteral("playlistField:input"), QStringLiteral("http://h/p.m3u"));
    click(QStringLiteral("mode:playlist:file"));
    EXPECT_EQ(textOf(QStringLiteral("path:playlist")), u"No file selected");
    EXPECT_TRUE(shows(QStringLiteral("pick:playlist")));
    click(QStringLiteral("mode:playlist:url"));
    EXPECT_EQ(textOf(QStringLiteral("playlistField:input")), u"http://h/p.m3u");

    type(QStringLiteral("nameField"), QStringLiteral("Den"));
    click(QStringLiteral("saveButton"));
    // The task gives true after a save; the tests that leave without saving expect false.
    EXPECT_TRUE(runTask(std::move(sheet)));
    ASSERT_EQ(library->calls.size(), 1u);
    EXPECT_EQ(library->calls[0].op, u"addM3uSource");
    // Compares just the first two arguments, name and address, so the others are left unchecked.
    EXPECT_EQ(library->calls[0].args.mid(0, 2),
              (QStringList{QStringLiteral("Den"), QStringLiteral("http://h/p.m3u")}));
    settle();
    EXPECT_FALSE(item(QStringLiteral("addSourceForm")));
}

TEST_F(AddSourceFormQml, TabAndTheArrowsReachEveryTypeTileAndEnterChoosesIt) {
    auto sheet = showAddSourceSheet(context());
    settle();
    ASSERT_TRUE(shows(QStringLiteral("typePicker")));
    const QStringList order{QStringLiteral("typeTile:xtream"), QStringLiteral("typeTile:stalker"),
                            QStringLiteral("typeTile:m3u"), QStringLiteral("typeTile:custom"),
                            QStringLiteral("typeTile:xmltv")};
    const auto focused = [&] {
        QQuickItem *f = window->activeFocusItem();
        return f ? f->objectName() : QString();
    };
    // Tab reaches the first tile; Down walks every tile in order, Up walks back.
    for (int i = 0; i < 6 && focused() != order.first(); ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        settle();
    }
    // The loop above stops after six Tabs at the latest; if the first tile was not reached, the
    // failure names the item that has focus instead.
    ASSERT_EQ(focused(), order.first()) << focused().toStdString();
    // Starts at 1 because the first tile already has focus: five tiles take four presses of Down,
    // then four of Up from index 3 to 0.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(window.get(), Qt::Key_Down);
        settle();
        EXPECT_EQ(focused(), order[i]);
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        QTest::keyClick(window.get(), Qt::Key_Up);
        settle();
        EXPECT_EQ(focused(), order[i]);
    }
    // Tab reaches each one too.
    QStringList tabbed;
    // Focus starts on the first tile, so Tab leaves it and it is counted only when focus comes
    // round again. Twelve presses leave room for stops that are not tiles. The order of arrival is
    // not checked here.
    for (int i = 0; i < 12 && tabbed.size() < order.size(); ++i) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        settle();
        if (order.contains(focused()) && !tabbed.contains(focused()))
            tabbed << focused();
    }
    EXPECT_EQ(tabbed.size(), order.size()) << tabbed.join(' ').toStdString();
    // Enter on a tile chooses its kind.
    item(QStringLiteral("typeTile:m3u"))->forceActiveFocus(Qt::TabFocusReason);
    // Key_Enter is the keypad key in Qt; the main one is Key_Return.
    QTest::keyClick(window.get(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("formTitle")), u"Add M3U playlist");
    // "&" in a label stays a character: the button's text escapes it.
    QQuickItem *saveButton = item(QStringLiteral("saveButton"));
    ASSERT_TRUE(saveButton);
    QQuickItem *save = nullptr;
    for (QQuickItem *child : saveButton->childItems())
        if (child->objectName() == u"appActionButtonMaterial")
            save = child;
    ASSERT_TRUE(save);
    const QString label = saveButton->property("label").toString();
    // Without an ampersand in the label the comparison below would hold even with no escaping.
    ASSERT_TRUE(label.contains(u'&')) << label.toStdString();
    // Qt Quick Controls treat a single "&" as a mnemonic marker, so a label "A & B" has to arrive
    // as "A && B".
    EXPECT_EQ(save->property("text").toString(),
              QString(label).replace(QStringLiteral("&"), QStringLiteral("&&")));
    // The first Escape returns from the fields to the type picker and the second closes the sheet,
    // which lets the task finish.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    runTask(std::move(sheet));
}

// On a remote the URL/File toggle is a stop between the name and the address:
// Down reaches it, Left and Right move along it, OK picks a half, and each
// focused half shows the white ring; Up from the name reaches the back button.
TEST_F(AddSourceFormQml, OnARemoteTheLocationToggleIsAStopBetweenTheNameAndTheAddress) {
    TvPlatform::setShellOverride(true);
    // The layer moves the focus by direction in the TV shell, as the window's does.
    QQuickItem *layer = item(QStringLiteral("appModalLayer"));
    ASSERT_TRUE(layer);
    layer->setProperty("tvShell", true);
    SourceSheetContext c = context();
    // This flag is set in addition to the platform override and the layer's property; all three
    // are in place before the sheet opens.
    c.tvShell = true;
    auto sheet = showAddSourceSheet(c);
    settle();
    click(QStringLiteral("typeTile:m3u"));
    // Focus may sit on an unnamed inner item, so this climbs to the nearest ancestor with a name.
    const auto focused = [&] {
        for (QQuickItem *f = window->activeFocusItem(); f; f = f->parentItem())
            if (!f->objectName().isEmpty())
                return f->objectName();
        return QString();
    };
    // Looks at direct children only; a missing item or a missing ring counts as not shown.
    const auto ringShown = [&](const QString &name) {
        QQuickItem *toggle = item(name);
        if (!toggle)
            return false;
        for (QQuickItem *child : toggle->childItems())
            if (child->objectName() == u"tvFocusRing")
                return child->isVisible();
        return false;
    };
    // Sends one key, then waits until focus arrives at the expected item or 50 settles have
    // passed, since the move may take more than one pass of the event loop. Returns whether it
    // arrived.
    const auto press = [&](Qt::Key key, const QString &then) {
        window->grabWindow(); // lays out what the last step changed
        QTest::keyClick(window.get(), key);
        for (int i = 0; i < 50 && focused() != then; ++i) // hang guard only
            settle();
        return focused() == then;
    };
    // No key is sent here: choosing the tile must by itself put focus on the name field.
    for (int i = 0; i < 50 && focused() != u"nameField"; ++i) // hang guard only
        settle();
    ASSERT_EQ(focused(), u"nameField");
    const QString url = QStringLiteral("mode:playlist:url");
    const QString file = QStringLiteral("mode:playlist:file");
    ASSERT_TRUE(press(Qt::Key_Down, url)) << focused().toStdString();
    EXPECT_TRUE(ringShown(url));
    EXPECT_FALSE(ringShown(file));
    ASSERT_TRUE(press(Qt::Key_Right, file)) << focused().toStdString();
    EXPECT_TRUE(ringShown(file));
    EXPECT_FALSE(ringShown(url));
    // OK picks the file half: the file line and its pick button replace the address.
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    window->grabWindow();
    EXPECT_TRUE(shows(QStringLiteral("pick:playlist")));
    EXPECT_FALSE(shows(QStringLiteral("playlistField")));
    // Works from the file half, which keeps focus after being picked.
    ASSERT_TRUE(press(Qt::Key_Left, url)) << focused().toStdString();
    // Uses Key_Select where the file half was picked with Key_Return, so both keys are shown to
    // act as OK.
    QTest::keyClick(window.get(), Qt::Key_Select);
    settle();
    window->grabWindow();
    EXPECT_TRUE(shows(QStringLiteral("playlistField")));
    // On down to the address, and back up through the toggle to the name.
    EXPECT_TRUE(press(Qt::Key_Down, QStringLiteral("playlistField:input"))) << focused().toStdString();
    EXPECT_TRUE(press(Qt::Key_Up, url)) << focused().toStdString();
    EXPECT_TRUE(press(Qt::Key_Up, QStringLiteral("nameField"))) << focused().toStdString();
    // Above the name, the back button is a stop with its ring; OK returns to the type picker.
    ASSERT_TRUE(press(Qt::Key_Up, QStringLiteral("backButton"))) << focused().toStdString();
    EXPECT_TRUE(ringShown(QStringLiteral("backButton")));
    // The pictures are for a person to look at; the test itself checks only that they can be
    // written.
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/add-source-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        // A resize may take effect later, so this waits for the new width; the extra settle after
        // it lets the layout follow.
        for (int i = 0; i < 50 && window->width() != size.width(); ++i) // hang guard only
            settle();
        settle();
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("add-source-back-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    // Focus has stayed on the back button through both resizes, so Return presses it.
    QTest::keyClick(window.get(), Qt::Key_Return);
    for (int i = 0; i < 50 && !shows(QStringLiteral("typeTile:m3u")); ++i) // hang guard only
        settle();
    EXPECT_TRUE(shows(QStringLiteral("typeTile:m3u")));
    EXPECT_FALSE(shows(QStringLiteral("nameField")));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    runTask(std::move(sheet));
}

TEST_F(AddSourceFormQml, AMismatchShowsItsActionsAndTheCloseButtonGivesFalse) {
    // Queues a single failure: an M3U playlist was expected and Xtream codes content was found.
    // The failed call is still recorded, which is why the count is 1 further down.
    library->failures = {std::make_exception_ptr(SourceKindMismatchException(
        SourceContentExpectation::m3uPlaylist, SourceContentKind::xtreamCodes, true))};
    // A parsed link opens the sheet directly on the filled-in fields, without the type picker.
    auto sheet = showAddSourceSheet(context(), parseKivoSourceAddLinkText(QStringLiteral(
                                                   "kivo://add?type=m3u&url=http://panel/get.php")));
    settle();
    ASSERT_TRUE(shows(QStringLiteral("credentialsForm")));
    EXPECT_EQ(textOf(QStringLiteral("playlistField:input")), u"http://panel/get.php");
    click(QStringLiteral("saveButton"));
    EXPECT_TRUE(shows(QStringLiteral("errorLine")));
    EXPECT_TRUE(shows(QStringLiteral("mismatchSwitch")));
    EXPECT_TRUE(shows(QStringLiteral("continueAsM3u")));
    click(QStringLiteral("mismatchSwitch"));
    EXPECT_EQ(textOf(QStringLiteral("formTitle")), u"Add Xtream source");
    EXPECT_FALSE(shows(QStringLiteral("errorLine")));
    // Still the one failed attempt: switching the kind changes the form and clears the error but
    // does not save again.
    EXPECT_EQ(library->calls.size(), 1u);

    click(QStringLiteral("backButton"));
    click(QStringLiteral("addSourceClose"));
    // The result is false although a save was attempted, because nothing was added.
    EXPECT_FALSE(runTask(std::move(sheet)));
}

TEST_F(AddSourceFormQml, ALockedParentalGuardThatIsNotUnlockedShowsNoForm) {
    // The PIN is set on one guard and that guard is then replaced, so the sheet meets one that has
    // a PIN but has not been unlocked.
    runTask(parental->setPin(kParentalPin));
    makeParental(); // a fresh start is locked again
    auto sheet = showAddSourceSheet(context());
    settle();
    EXPECT_FALSE(item(QStringLiteral("addSourceForm")));
    ASSERT_TRUE(item(QStringLiteral("pinCancel")));
    click(QStringLiteral("pinCancel"));
    EXPECT_FALSE(runTask(std::move(sheet)));
    settle();
    // Checked again after the task has ended, in case cancelling the PIN prompt let the form open
    // late.
    EXPECT_FALSE(item(QStringLiteral("addSourceForm")));
}

TEST_F(AddSourceFormQml, AnEditShowsTheGuidePickerAndSavesAPickedColourAtOnce) {
    IptvSource source(QStringLiteral("src-1"), QStringLiteral("Den"), IptvSourceType::m3u,
                      DateTime::fromUsSinceEpoch(0, true));
    source.playlistUrl = QStringLiteral("http://h/p.m3u");
    // An edit has its kind already, so it opens on the fields under its own title.
    auto sheet = showEditSourceSheet(context(), source);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("formTitle")), u"Edit source");
    EXPECT_TRUE(shows(QStringLiteral("liveEpgSourcePicker")));
    EXPECT_TRUE(shows(QStringLiteral("sourceColorField")));
    click(QStringLiteral("sourceColorSwatch2"));
    // The colour reaches the library on the click, with no press of Save.
    ASSERT_EQ(library->calls.size(), 1u);
    EXPECT_EQ(library->calls[0].op, u"setSourceColor");
    EXPECT_EQ(library->calls[0].args.first(), u"src-1");
    click(QStringLiteral("backButton"));
    // Back ends an edit, as there is no type picker to return to. The colour already stored does
    // not turn the result into true.
    EXPECT_FALSE(runTask(std::move(sheet)));
}

namespace {

// Climbs from the item itself upwards and returns the first one with the name, or null when there
// is none or the item is null.
QQuickItem *enclosing(QQuickItem *item, const QString &name) {
    while (item && item->objectName() != name)
        item = item->parentItem();
    return item;
}

} // namespace

TEST_F(AddSourceFormQml, TheXtreamFormWorksByKeysAlone) {
    // Shorter than the 900 pixels the window starts with, so the lower part of the form has less
    // room and scrolling matters.
    window->resize(1280, 720);
    settle();
    const auto focusedIn = [&](const QString &name) { return enclosing(window->activeFocusItem(), name); };
    // Sends no key if focus is already inside the named item, and gives up after 30 Tabs so that
    // an unreachable item fails the test rather than hanging it.
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 30 && !focusedIn(name); ++i) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
            settle();
        }
        return focusedIn(name) != nullptr;
    };
    // Unlike the fixture's type helper this does not click first, which keeps the test free of the
    // mouse.
    const auto typeText = [&](const QString &keys) {
        for (const QChar c : keys)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    };
    // Return in the password field saves; a focused Save is scrolled into view
    // and presses with the keypad's Enter.
    for (const bool fromPassword : {true, false}) {
        SCOPED_TRACE(fromPassword ? "Return in the password field" : "Enter on Save");
        // Both passes share one recorder, so it is emptied to let each expect exactly one call.
        library->calls.clear();
        auto sheet = showAddSourceSheet(context());
        settle();
        ASSERT_TRUE(tabTo(QStringLiteral("typeTile:xtream")));
        QTest::keyClick(window.get(), Qt::Key_Return);
        settle();
        ASSERT_EQ(textOf(QStringLiteral("formTitle")), u"Add Xtream source");
        ASSERT_TRUE(tabTo(QStringLiteral("serverField:input")));
        typeText(QStringLiteral("http://h:8080"));
        ASSERT_TRUE(tabTo(QStringLiteral("usernameField:input")));
        typeText(QStringLiteral("ann"));
        ASSERT_TRUE(tabTo(QStringLiteral("passwordField:input")));
        typeText(QStringLiteral("pw"));
        if (fromPassword) {
            QTest::keyClick(window.get(), Qt::Key_Return);
        } else {
            ASSERT_TRUE(tabTo(QStringLiteral("saveButton")));
            QQuickItem *save = window->activeFocusItem();
            ASSERT_TRUE(save);
            // The modal scrolls the focused button into the window.
            QRectF box;
            // Grabbing the window forces a layout before each measurement. In a window 720 high, a
            // button from 700 to 748 is still cut off; scrolled up by 40 it spans 660 to 708 and
            // passes. The box lives outside the lambda so that a timeout can print the last
            // position.
            EXPECT_TRUE(runUntil(
                [&] {
                    window->grabWindow();
                    box = save->mapRectToScene(QRectF(0, 0, save->width(), save->height()));
                    return box.top() >= 0 && box.bottom() <= window->height();
                },
                std::chrono::seconds(10)))
                << box.top() << " " << box.bottom();
            QTest::keyClick(window.get(), Qt::Key_Enter, Qt::KeypadModifier);
        }
        settle();
        EXPECT_TRUE(runTask(std::move(sheet)));
        ASSERT_EQ(library->calls.size(), 1u);
        EXPECT_EQ(library->calls[0].op, u"addXtreamSource");
        settle();
        // The form has to be gone before the next pass opens a new sheet, or lookups by name could
        // find the old one.
        EXPECT_FALSE(item(QStringLiteral("addSourceForm")));
    }
}
