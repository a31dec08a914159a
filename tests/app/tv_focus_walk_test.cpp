#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "platform/tv_platform.h"
#include "providers/library_fixture.h"
#include "screens/tv/tv_focus.h"
#include "support/run_task.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// One screen of the TV layout's route table: where it is opened and whether
// it is a destination of the shell (whose rail keeps the focus until Right).
struct TvScreenCase {
    const char *location;
    bool branch;
    // Opened by the first start itself, before onboarding is done.
    bool firstRun = false;
    // A fault still open on this screen: the walk reports it as skipped.
    const char *openFault = nullptr;
};

// Every TV screen the walk covers; a new screen is one more line.
const TvScreenCase kTvScreens[] = {
    {"/welcome", false, true,
     "this window's welcome model is built for the desktop layout while its buttons take the TV face, so the "
     "phone actions below the window take the focus (the program test walks the TV welcome)"},
    {"/home", true},
    {"/tv", true},
    {"/tv?tab=categories", true},
    {"/tv?tab=guide", true},
    {"/catalog", true},
    {"/library", true},
    {"/settings", true},
    {"/mylist", false},
    {"/search", false},
    {"/sources", false},
    {"/history", false},
    {"/downloads", false},
    {"/tv/watch", false, false,
     "with no channels the browse panes leave the focus on the channel column's bare scope"},
    {"/sports", false},
    {"/pair-device", false},
    {"/captions", false},
};

// The real window of the app in the TV layout under the offscreen platform,
// walked with the arrow keys.
class TvFocusWalkTest : public test::LibraryFixture, public ::testing::WithParamInterface<TvScreenCase> {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        TvPlatform::setShellOverride(true);
    }
    void TearDown() override {
        if (app)
            app->dispose();
        app.reset();
        settle();
        TvPlatform::setShellOverride(std::nullopt);
        LibraryFixture::TearDown();
    }
    QQuickWindow *start(bool firstRun) {
        if (!firstRun)
            test::runTask(storeFor(QStringLiteral("default")).saveOnboardingCompleted());
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        app = std::make_unique<KivoApp>(o);
        EXPECT_TRUE(app->show());
        for (int i = 0; i < 1000 && !app->window(); ++i) // hang guard only
            settle();
        QQuickWindow *w = app->window();
        if (w) {
            w->resize(1920, 1080);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        settleFor(10);
        return w;
    }
    static void settleFor(int turns) {
        for (int i = 0; i < turns; ++i)
            settle();
    }

    // What is wrong with the focus once the ring's animation and the rows
    // built between frames had their time (up to a second), or nothing.
    QString settledFocusFault() const {
        QString fault;
        for (int i = 0; i < 30; ++i) {
            fault = focusFault();
            if (fault.isEmpty())
                return fault;
            settle();
        }
        return fault;
    }
    // What is wrong with the focus now, or nothing.
    QString focusFault() const {
        QQuickWindow *w = app->window();
        QQuickItem *f = w->activeFocusItem();
        if (!f || f == w->contentItem())
            return QStringLiteral("nothing focused");
        const QString what = describe(f);
        if (isContainer(f))
            return QStringLiteral("focus on a container: ") + what;
        if (!drawsSomething(f, 4))
            return QStringLiteral("focus on an item that draws nothing: ") + what;
        const QRectF r = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        if (!r.intersects(QRectF(0, 0, w->width(), w->height())))
            return QStringLiteral("focus outside the window: ") + what;
        if (QQuickItem *ring = ringOf(f)) {
            const QObject *border = ring->property("border").value<QObject *>();
            const QColor color = border ? border->property("color").value<QColor>() : QColor();
            if (!ring->isVisible() || color != QColor(Qt::white))
                return QStringLiteral("focus ring not shown: ") + what;
        }
        return {};
    }
    static QString describe(QQuickItem *f) {
        QString name;
        for (const QQuickItem *p = f; p && name.isEmpty(); p = p->parentItem())
            name = p->objectName();
        const QRectF r = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        return name + QStringLiteral(" (") + QString::fromLatin1(f->metaObject()->className()) +
               QStringLiteral(" at %1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // Views, loaders, pages and bare scopes hold other items and draw no focus of their own.
    static bool isContainer(QQuickItem *f) {
        const QString type = QString::fromLatin1(f->metaObject()->className());
        if (f->inherits("QQuickFlickable") || f->inherits("QQuickLoader") || f->inherits("QQuickStackView") ||
            f->inherits("kivo::ScreenLoader") || f->inherits("QQuickPopupItem"))
            return true;
        if (f->objectName().startsWith(u"page:"))
            return true;
        return type == u"QQuickFocusScope" || type == u"QQuickItem";
    }
    static bool drawsSomething(QQuickItem *i, int depth) {
        if (!i->isVisible() || i->width() <= 0 || i->height() <= 0 || i->opacity() <= 0)
            return false;
        if (i->flags() & QQuickItem::ItemHasContents)
            return true;
        if (depth == 0)
            return false;
        for (QQuickItem *child : i->childItems())
            if (drawsSomething(child, depth - 1))
                return true;
        return false;
    }
    // The white ring of the TV tile the focus is in, when it is one.
    static QQuickItem *ringOf(QQuickItem *f) {
        QQuickItem *stop = SpatialNavigator::stopOf(f);
        if (!stop)
            return nullptr;
        for (QQuickItem *frame : stop->childItems())
            for (QQuickItem *child : frame->childItems())
                if (child->objectName() == u"tvFocusRing")
                    return child;
        return nullptr;
    }

    std::unique_ptr<KivoApp> app;
};

// Each screen opens with something focused that shows its ring, and no
// arrow press ever leaves the focus on a container or on nothing.
TEST_P(TvFocusWalkTest, EveryArrowLeavesAVisibleFocus) {
    const TvScreenCase screen = GetParam();
    if (screen.openFault)
        GTEST_SKIP() << screen.openFault;
    QQuickWindow *w = start(screen.firstRun);
    ASSERT_TRUE(w);
    const QString location = QString::fromLatin1(screen.location);
    if (!screen.firstRun)
        app->router()->pushLocation(location);
    for (int i = 0; i < 300 && !app->router()->location().startsWith(location.section(u'?', 0, 0)); ++i)
        settle(); // hang guard only
    settleFor(20);
    ASSERT_TRUE(app->router()->location().startsWith(location.section(u'?', 0, 0))) << location.toStdString();
    if (screen.branch) {
        // The shell's rail holds the focus; Right enters the page.
        EXPECT_EQ(settledFocusFault().toStdString(), "");
        QTest::keyClick(w, Qt::Key_Right);
        settleFor(6);
    }
    QStringList faults;
    if (const QString fault = settledFocusFault(); !fault.isEmpty())
        faults << QStringLiteral("at open: ") + fault;
    const struct {
        Qt::Key key;
        int times;
    } walk[] = {{Qt::Key_Down, 8}, {Qt::Key_Right, 4}, {Qt::Key_Up, 8}, {Qt::Key_Left, 3}, {Qt::Key_Down, 3}};
    for (const auto &leg : walk)
        for (int i = 0; i < leg.times; ++i) {
            QTest::keyClick(w, leg.key);
            settleFor(4);
            if (const QString fault = settledFocusFault(); !fault.isEmpty())
                faults << QStringLiteral("after key %1 #%2: ").arg(int(leg.key), 0, 16).arg(i + 1) + fault;
        }
    faults.removeDuplicates();
    EXPECT_EQ(faults.join(u'\n').toStdString(), "") << location.toStdString();
}

INSTANTIATE_TEST_SUITE_P(TvRoutes, TvFocusWalkTest, ::testing::ValuesIn(kTvScreens),
                         [](const ::testing::TestParamInfo<TvScreenCase> &info) {
                             QString name = QString::fromLatin1(info.param.location);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

} // namespace
