/*
 * Answers one-line JSON requests over a local socket with what the running program's window,
 * router and playback hold at that moment. Bytes from a socket gather in m_pending until a line is
 * complete, answer() picks the handler, and the reply goes back on the same socket. Handlers fetch
 * the app through m_app on each request, so the probe can listen before there is an app or a
 * window. Timing works across frames: hookWindow() attaches to the window, eventFilter() stamps
 * keys, checkWatch() finds the watched text, and the next buffer swap stamps when it was shown.
 * watched() then reports those stamps, all on one clock.
 */
#include "app/test_probe.h"

#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QInputEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

namespace {

const QString kTestProbeTag = QStringLiteral("test probe");

// Texts taken from items, the route, titles, track names and playback errors go through here
// before they enter a reply. A new field that can carry user content needs the same call.
QString scrubbed(const QString &text) {
    return LogRedactor::instance().scrub(text);
}

// Text inputs that hide what was typed (any echo mode but normal).
bool hidesText(const QObject *object) {
    // Read by property name, so it works for any item type that has an echoMode. An item without
    // one yields an invalid variant and counts as not hidden; 0 is the normal mode, in which the
    // typed text is shown as it is.
    const QVariant echo = object->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;
}

// A string property of the item, when it has one.
void addText(QJsonObject &out, const QQuickItem *item, const char *name) {
    // A missing property gives an invalid variant, and one of another type fails the same check.
    // Either way the key is left out of the reply instead of being sent empty.
    const QVariant value = item->property(name);
    if (value.typeId() == QMetaType::QString)
        out.insert(QLatin1String(name), scrubbed(value.toString()));
}

// The texts drawn inside the item, in tree order; hidden inputs are left out.
void collectTexts(const QQuickItem *item, QJsonArray &texts) {
    // Only descendants are looked at, never the item's own text; describe() adds that separately.
    // Skipping an invisible or hidden child drops its whole subtree, so text drawn inside a
    // password field can't leak out through its children.
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || hidesText(child))
            continue;
        // Matched by class name, which also accepts types derived from these two and needs none of
        // Qt Quick's private headers.
        if (child->inherits("QQuickText") || child->inherits("QQuickTextInput")) {
            const QString text = child->property("text").toString();
            if (!text.isEmpty())
                texts.append(scrubbed(text));
        }
        // Text items are descended into as well, since they can have children that draw text of
        // their own.
        collectTexts(child, texts);
    }
}

// Walks depth first, parents before children, and goes on below a match, so a named row and a
// named button inside it are both listed. Invisible items are included; callers that care must
// check.
void collectNamed(QQuickItem *item, const QString &prefix, QList<QQuickItem *> &out) {
    for (QQuickItem *child : item->childItems()) {
        // Tested before each child at every level, so a full list unwinds the whole recursion and
        // never holds more than kMaxItems entries. What is cut off is the end of the tree order.
        if (out.size() >= TestProbe::kMaxItems)
            return;
        if (!child->objectName().isEmpty() && child->objectName().startsWith(prefix))
            out << child;
        collectNamed(child, prefix, out);
    }
}

// Whether the item's centre is on screen: inside the window and every
// clipping ancestor (a scrolled list or sheet).
bool centreInView(const QQuickItem *item, const QRectF &rect, const QQuickWindow *window) {
    // Starts from the part inside the window and shrinks it by each clipping ancestor. In a window
    // 600 high, a row at y 580 with height 60 keeps 580 to 600; its centre is at 610, so it isn't
    // in view although a strip of it is.
    QRectF shown = rect.intersected(QRectF(0, 0, window->width(), window->height()));
    for (const QQuickItem *p = item->parentItem(); p && !shown.isEmpty(); p = p->parentItem())
        if (p->clip())
            shown = shown.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    // An empty rectangle contains no point, so a fully clipped or zero-sized item gives false.
    return shown.contains(rect.center());
}

// Whether a page stack holding the item is in a transition: a stack takes
// no press until its transition ends.
bool inBusyStack(const QQuickItem *item) {
    // Goes up through all ancestors, not just the nearest stack: with nested stacks, an outer one
    // in transition blocks the item too.
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickStackView") && p->property("busy").toBool())
            return true;
    return false;
}

// The item that takes the keys: the name of it or of the nearest named item
// around it, its type and its scene rect.
QJsonObject focusOf(QQuickWindow *window) {
    // When nothing has the focus, or just the window's root item, the reply is an empty object,
    // which a test can tell from a focused item without a name.
    QQuickItem *item = window->activeFocusItem();
    if (!item || item == window->contentItem())
        return {};
    // The name may belong to an ancestor, while the type and rect below are those of the focused
    // item itself. It stays empty when nothing up the tree is named.
    QString name;
    for (const QQuickItem *p = item; p && name.isEmpty(); p = p->parentItem())
        name = p->objectName();
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return {{QStringLiteral("name"), name},
            {QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())},
            {QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

// Gives two sets of coordinates: x and y are in the window's scene, while screenX and screenY are
// the centre on the desktop, where a test can aim a real pointer. For a rotated or scaled item the
// rect is the bounding box in the scene.
QJsonObject describe(QQuickItem *item, QQuickWindow *window) {
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QPoint centre = window->mapToGlobal(rect.center().toPoint());
    QJsonObject out{
        {QStringLiteral("name"), item->objectName()},
        {QStringLiteral("x"), rect.x()},
        {QStringLiteral("y"), rect.y()},
        {QStringLiteral("width"), rect.width()},
        {QStringLiteral("height"), rect.height()},
        {QStringLiteral("screenX"), centre.x()},
        {QStringLiteral("screenY"), centre.y()},
        {QStringLiteral("visible"), item->isVisible()},
        {QStringLiteral("inView"), centreInView(item, rect, window)},
        {QStringLiteral("enabled"), item->isEnabled()},
        {QStringLiteral("activeFocus"), item->hasActiveFocus()},
        {QStringLiteral("busy"), inBusyStack(item)},
    };
    // For an input that hides its text, the text, the label and the inner texts are all withheld,
    // and the reply carries just the flag.
    if (hidesText(item)) {
        out.insert(QStringLiteral("hidden"), true);
    } else {
        addText(out, item, "text");
        addText(out, item, "label");
        QJsonArray texts;
        collectTexts(item, texts);
        out.insert(QStringLiteral("texts"), texts);
    }
    // Sent only for items with a boolean property of that name, so a missing key means that the
    // item has no such state, not that it is unselected.
    const QVariant selected = item->property("selected");
    if (selected.isValid() && selected.typeId() == QMetaType::Bool)
        out.insert(QStringLiteral("selected"), selected.toBool());
    return out;
}

// Without a provider the reply is only present = false, so a reader must check that before the
// other keys. The session is read by reference and copied into JSON at once; nothing here is kept
// between requests.
QJsonObject playbackState(const PlaybackProvider *playback) {
    if (!playback)
        return {{QStringLiteral("present"), false}};
    const PlaybackSession &s = playback->session();
    QJsonObject out{
        {QStringLiteral("present"), true},
        {QStringLiteral("title"), s.current ? scrubbed(s.current->title) : QString()},
        {QStringLiteral("isLoading"), playback->isLoading()},
        {QStringLiteral("opening"), s.opening},
        {QStringLiteral("expanded"), playback->isExpanded()},
        {QStringLiteral("minimized"), playback->isMinimized()},
        {QStringLiteral("inPip"), playback->isInPip()},
        {QStringLiteral("playing"), playback->playing()},
        {QStringLiteral("surfaceClaimed"), s.surfaceClaimed},
        {QStringLiteral("engineRevision"), s.engineRevision},
        {QStringLiteral("error"), s.errorText ? scrubbed(*s.errorText) : QString()},
    };
    // The live DVR as the timeline reads it.
    out.insert(QStringLiteral("dvr"),
               QJsonObject{
                   {QStringLiteral("canLiveDvr"), playback->dvr().canLiveDvr()},
                   {QStringLiteral("atLiveEdge"), playback->dvr().isAtLiveEdge()},
                   {QStringLiteral("delayMs"), double(playback->dvr().liveDelay().count())},
                   {QStringLiteral("windowMs"), double(playback->dvr().liveDvrWindow().count())},
                   {QStringLiteral("timeshift"), s.timeshiftStartUs.has_value()},
                   {QStringLiteral("busy"), playback->dvr().liveSeekBusy()},
               });
    // The engine has its own present flag because a provider can exist without one. In that case
    // none of the keys below are sent.
    QJsonObject engine{{QStringLiteral("present"), playback->engine() != nullptr}};
    if (const IPlaybackEngine *e = playback->engine()) {
        const auto position = e->position();
        // A position or duration the engine doesn't know is sent as JSON null, which keeps it
        // apart from a real 0.
        engine.insert(QStringLiteral("positionMs"),
                      position ? QJsonValue(double(position->count())) : QJsonValue());
        const auto duration = e->duration();
        engine.insert(QStringLiteral("durationMs"),
                      duration ? QJsonValue(double(duration->count())) : QJsonValue());
        engine.insert(QStringLiteral("playing"), e->playing());
        engine.insert(QStringLiteral("buffering"), e->buffering());
        engine.insert(QStringLiteral("videoWidth"), e->videoWidth());
        engine.insert(QStringLiteral("videoHeight"), e->videoHeight());
        const EngineTrackSelection selection = e->trackSelection();
        engine.insert(QStringLiteral("audioTrack"), scrubbed(selection.audio));
        engine.insert(QStringLiteral("subtitleTrack"), scrubbed(selection.subtitle));
        engine.insert(QStringLiteral("videoTrack"), scrubbed(selection.video));
        // The caption look, the video choice ("auto" or a track id) and the
        // decoder as the engine holds them.
        if (const std::optional<EngineReadback> readback = e->readback()) {
            QJsonObject captions;
            for (const auto &[name, value] : readback->captionLook)
                captions.insert(name, value);
            engine.insert(QStringLiteral("captions"), captions);
            engine.insert(QStringLiteral("vid"), readback->videoChoice);
            engine.insert(QStringLiteral("hwdec"), readback->hardwareDecoding);
        }
    }
    out.insert(QStringLiteral("engine"), engine);
    return out;
}

// Milliseconds on the system's monotonic clock, which every process shares.
qint64 monotonicMs() {
    // A timer that was never started has no valid reference, so it must be started before its
    // reference time is read.
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

QJsonObject failure(const QString &text) {
    return {{QStringLiteral("error"), text}};
}

} // namespace

// An unset and an empty variable both leave the probe off. A failed listen is logged and also
// gives null, so the caller has one case to handle and a start-up never stops on it.
std::unique_ptr<TestProbe> TestProbe::fromEnvironment(AppSource app) {
    const QString folder = qEnvironmentVariable(kVariable);
    if (folder.isEmpty())
        return nullptr;
    auto probe = std::make_unique<TestProbe>(folder, std::move(app));
    QString error;
    if (!probe->listen(&error)) {
        KivoLog::w(kTestProbeTag, QStringLiteral("not listening"), error);
        return nullptr;
    }
    KivoLog::i(kTestProbeTag, QStringLiteral("listening"));
    return probe;
}

// Only stores its arguments. The folder and the socket are made by listen(), which can report an
// error.
TestProbe::TestProbe(QString folder, AppSource app, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_app(std::move(app)) {}

// Members are destroyed in reverse order of declaration, so m_pending would be gone before
// m_server. The explicit reset here runs the disconnect handlers while m_pending is still alive.
TestProbe::~TestProbe() {
    // The server deletes its open sockets, whose disconnect handlers use
    // this object's members: it goes while they still exist.
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

QString TestProbe::socketPath() const {
    return QDir(m_folder).absoluteFilePath(QStringLiteral("probe.socket"));
}

bool TestProbe::listen(QString *error) {
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create the folder");
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    // The access option takes effect when the socket is created, so it has to be set before
    // listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A run that crashed leaves its socket file behind, and listening on that path would then fail
    // as already in use. Because the path is cleared first, each running program needs a folder of
    // its own.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        *error = m_server->errorString();
        // Dropped on failure, so that a non-null m_server means one that listens.
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &TestProbe::onConnection);
    return true;
}

void TestProbe::onConnection() {
    // One signal can stand for several waiting connections, so the queue is drained. The
    // disconnect handler removes the buffer, since the map is keyed by pointer and a later socket
    // could get the same address. It uses deleteLater() because the socket is still emitting its
    // signal at that point.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestProbe::onReadable(QLocalSocket *socket) {
    // Reads don't follow line borders. If '{"ask":"gr' arrives first, it waits here; when 'ab"}'
    // and a newline follow, the whole line is answered.
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    qsizetype end;
    // A client may send several requests at once; they are answered one by one, in the order sent.
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        socket->write(QJsonDocument(answer(line)).toJson(QJsonDocument::Compact) + '\n');
        // Sent in this turn, not the next: a reply's delay is the loop's.
        socket->flush();
    }
    // Complete lines are already taken out, so this measures just the unfinished rest. It bounds
    // the memory a client can hold by never sending a newline; exactly kMaxRequestBytes is still
    // accepted.
    if (buffer.size() > kMaxRequestBytes) {
        socket->write(
            QJsonDocument(failure(QStringLiteral("request too long"))).toJson(QJsonDocument::Compact) + '\n');
        // The buffer variable refers into this map entry and must not be used after this line. The
        // disconnect waits until the error reply has been written.
        m_pending.remove(socket);
        socket->disconnectFromServer();
    }
}

// Every outcome is an object: a bad line or an unknown ask gives an error reply, and the
// connection stays open.
QJsonObject TestProbe::answer(const QByteArray &line) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return failure(QStringLiteral("a request is one JSON object per line"));
    const QJsonObject request = doc.object();
    // A missing ask, or one that isn't a string, reads as empty and ends as an unknown request.
    const QString ask = request.value(QStringLiteral("ask")).toString();
    if (ask == QLatin1String("state"))
        return state(request.value(QStringLiteral("items")).toString());
    if (ask == QLatin1String("grab"))
        return grab();
    if (ask == QLatin1String("watch"))
        return watch(request.value(QStringLiteral("items")).toString(),
                     request.value(QStringLiteral("text")).toString());
    if (ask == QLatin1String("watched")) {
        // Key presses are stamped from the first ask on, watch or not.
        hookWindow();
        return watched();
    }
    if (ask == QLatin1String("frames")) {
        // Counted from the first ask that hooks the window on.
        hookWindow();
        // The count is never reset, so a rate comes from two answers: 120 frames at 5000 ms and
        // 180 at 6000 ms make 60 frames in one second.
        return {{QStringLiteral("frames"), double(m_framesSwapped.load())},
                {QStringLiteral("nowMs"), double(monotonicMs())}};
    }
    if (ask == QLatin1String("push"))
        return push(request.value(QStringLiteral("location")).toString(),
                    request.value(QStringLiteral("extra")));
    return failure(QStringLiteral("unknown request"));
}

// A missing extra becomes an invalid QVariant, the same as passing none. The route in the reply is
// read right after the push, so a test sees where the router says it is now.
QJsonObject TestProbe::push(const QString &location, const QJsonValue &extra) {
    KivoApp *app = m_app ? m_app() : nullptr;
    if (!app || !app->router())
        return failure(QStringLiteral("no router yet"));
    if (!location.startsWith(QLatin1Char('/')))
        return failure(QStringLiteral("a location starts with /"));
    app->router()->pushLocation(location, extra.toVariant());
    return {{QStringLiteral("route"), scrubbed(app->router()->location())}};
}

// Degrades step by step: without an app only ready = false is sent, and without a window the
// window and items keys are missing while route and playback are still reported.
QJsonObject TestProbe::state(const QString &prefix) const {
    KivoApp *app = m_app ? m_app() : nullptr;
    if (!app)
        return {{QStringLiteral("ready"), false}};
    QJsonObject out{{QStringLiteral("ready"), true}};
    out.insert(QStringLiteral("route"), app->router() ? scrubbed(app->router()->location()) : QString());
    QQuickWindow *window = app->window();
    if (window) {
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        // The window id is sent as text because a JSON number, read as a double, is exact only up
        // to 2^53.
        out.insert(QStringLiteral("window"),
                   QJsonObject{{QStringLiteral("id"), QString::number(window->winId())},
                               {QStringLiteral("x"), origin.x()},
                               {QStringLiteral("y"), origin.y()},
                               {QStringLiteral("width"), window->width()},
                               {QStringLiteral("height"), window->height()},
                               {QStringLiteral("exposed"), window->isExposed()},
                               {QStringLiteral("visible"), window->isVisible()},
                               {QStringLiteral("active"), window->isActive()},
                               {QStringLiteral("onTop"), window->flags().testFlag(Qt::WindowStaysOnTopHint)},
                               {QStringLiteral("title"), scrubbed(window->title())},
                               {QStringLiteral("focus"), focusOf(window)}});
        QJsonArray items;
        // Without a prefix the list stays empty, which keeps a plain state request from walking
        // the item tree.
        if (!prefix.isEmpty()) {
            QList<QQuickItem *> named;
            collectNamed(window->contentItem(), prefix, named);
            for (QQuickItem *item : named)
                items.append(describe(item, window));
        }
        out.insert(QStringLiteral("items"), items);
    }
    out.insert(QStringLiteral("playback"), playbackState(app->playback()));
    // The callbacks run on each state request, so what they capture must live as long as the
    // probe. They are inserted last: a key equal to a built-in one replaces it.
    for (const auto &[key, state] : m_states)
        out.insert(key, state());
    return out;
}

QJsonObject TestProbe::grab() {
    KivoApp *app = m_app ? m_app() : nullptr;
    QQuickWindow *window = app ? app->window() : nullptr;
    if (!window)
        return failure(QStringLiteral("no window"));
    const QImage image = window->grabWindow();
    if (image.isNull())
        return failure(QStringLiteral("the window could not be grabbed"));
    // The number goes up before the save, so a failed save uses one up and the next grab gets a
    // new name. It starts again at 1 in each run, and a folder used twice has its old grabs
    // overwritten.
    const QString file = QDir(m_folder).absoluteFilePath(QStringLiteral("grab-%1.png").arg(++m_grabs));
    if (!image.save(file))
        return failure(QStringLiteral("the grab could not be saved"));
    return {{QStringLiteral("file"), file},
            {QStringLiteral("width"), image.width()},
            {QStringLiteral("height"), image.height()}};
}

QJsonObject TestProbe::watch(const QString &prefix, const QString &text) {
    if (prefix.isEmpty() || text.isEmpty())
        return failure(QStringLiteral("a watch names an item prefix and a text"));
    // Comes before anything is changed: if there is no window to watch, the error leaves an
    // earlier watch as it was.
    hookWindow();
    if (!m_hookedWindow)
        return failure(QStringLiteral("no window"));
    // There is one watch at a time, and a new one replaces the old. The stamps go back to -1,
    // which watched() reads as not happened yet.
    m_watchPrefix = prefix;
    m_watchText = text;
    m_watchSeen = false;
    m_watchPending = false;
    m_watchShownMs = -1;
    m_lastKeyMs = -1;
    m_lastKeyEventMs = -1;
    return {{QStringLiteral("armed"), true}, {QStringLiteral("nowMs"), double(monotonicMs())}};
}

// A stamp still at -1 is left out. With keyStruckMs 1000, keyMs 1012 and shownMs 1040, the key
// waited 12 ms for the UI thread and the text was on screen 28 ms later, 40 ms in all.
QJsonObject TestProbe::watched() const {
    QJsonObject out{{QStringLiteral("nowMs"), double(monotonicMs())},
                    {QStringLiteral("seen"), m_watchShownMs.load() >= 0}};
    if (m_lastKeyMs >= 0)
        out.insert(QStringLiteral("keyMs"), double(m_lastKeyMs));
    if (m_lastKeyEventMs >= 0)
        out.insert(QStringLiteral("keyStruckMs"), double(m_lastKeyEventMs));
    if (m_watchShownMs.load() >= 0)
        out.insert(QStringLiteral("shownMs"), double(m_watchShownMs.load()));
    return out;
}

void TestProbe::hookWindow() {
    KivoApp *app = m_app ? m_app() : nullptr;
    QQuickWindow *window = app ? app->window() : nullptr;
    // Safe to call on every request: a second connection to the same window would count each frame
    // twice. The pointer clears itself when the window is destroyed, so a window made later is
    // hooked in turn.
    if (!window || window == m_hookedWindow)
        return;
    m_hookedWindow = window;
    // On the application, so that a key a filter there takes (Return on a
    // button) is stamped too; installed last, it sees the key first.
    QCoreApplication::instance()->removeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
    // Checked on the UI thread after the frame's animations and polish, right
    // before the scene is handed to the renderer.
    connect(window, &QQuickWindow::afterAnimating, this, &TestProbe::checkWatch);
    // Emitted on the render thread once the frame is on screen.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            // The direct connection runs this on the emitting thread, so it may touch nothing but
            // atomics. The exchange takes the flag and clears it in one step, so that one hit
            // stamps one swap and later frames leave the time alone.
            ++m_framesSwapped;
            if (m_watchPending.exchange(false))
                m_watchShownMs = monotonicMs();
        },
        Qt::DirectConnection);
}

void TestProbe::checkWatch() {
    // Runs for every frame of the hooked window, so it returns at once when there is no watch or
    // the text was already found.
    if (m_watchText.isEmpty() || m_watchSeen || !m_hookedWindow)
        return;
    // The pointer is held as a plain QObject, but hookWindow() is the only place that sets it, and
    // to a QQuickWindow, so the cast holds.
    auto *window = static_cast<QQuickWindow *>(m_hookedWindow.data());
    QList<QQuickItem *> named;
    // Looked up again for each frame, because items can be created, renamed or destroyed between
    // two frames.
    collectNamed(window->contentItem(), m_watchPrefix, named);
    for (QQuickItem *item : named) {
        if (!item->isVisible())
            continue;
        QJsonArray texts;
        collectTexts(item, texts);
        // Compares whole strings, not parts: a watch for "Play" doesn't match "Play all". The
        // texts are those drawn by items inside the named one, after redaction, so the watched
        // text must be given in its redacted form.
        if (texts.contains(m_watchText)) {
            // The first flag ends the search; the second hands over to the swap handler, which
            // records the time once a frame is out.
            m_watchSeen = true;
            m_watchPending = true;
            // The frame may need no render at all; ask for one.
            window->update();
            return;
        }
    }
}

bool TestProbe::eventFilter(QObject *watched, QEvent *event) {
    // A key a shortcut takes reaches the focused item as an override only.
    const auto *item = qobject_cast<QQuickItem *>(watched);
    // Installed on the application, this sees events for all kinds of objects, so the target is
    // checked against the hooked window. Both accepted types are key events, which makes the cast
    // to QInputEvent below valid. One key press can match more than once; the last match sets the
    // stamps.
    const bool taken = (watched == m_hookedWindow && event->type() == QEvent::KeyPress) ||
                       (event->type() == QEvent::ShortcutOverride &&
                        (watched == m_hookedWindow || (item && item->window() == m_hookedWindow)));
    if (taken) {
        m_lastKeyMs = monotonicMs();
        // The X server stamps its events with its monotonic clock in ms, cut
        // to 32 bits: the moment the key was struck, however long the event
        // waited for this thread.
        const quint32 lag = quint32(m_lastKeyMs) - quint32(static_cast<QInputEvent *>(event)->timestamp());
        // Unsigned subtraction survives the 32-bit wrap: with the clock's low bits at 5 and a
        // stamp of 4294967290, the lag is 11 ms. A lag of a minute or more means the stamp isn't
        // from this clock, or is missing, so the struck time is marked unknown and watched()
        // leaves it out.
        m_lastKeyEventMs = lag < 60'000 ? m_lastKeyMs - qint64(lag) : -1;
    }
    // The base class returns false, so the key goes on to its target: it is timed here, never
    // consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace kivo
