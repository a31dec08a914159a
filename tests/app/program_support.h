#pragma once

#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace kivo::test {

// Hang guard of one step a user takes; each normally takes a few seconds.
constexpr int kProgramStepMs = 90'000;

// A private X server on a free display, for the tests that show the real window.
// Xvfb's keyboard has no keys for a remote's channel buttons, and xdotool then
// maps a spare key for each press and takes it back at once: a busy program
// reads the mapping after it was taken back and gets a key of no symbol. The
// display keeps these keysyms on unused keys instead, before anything starts
// (the server runs with -noreset, or it would drop them as this client leaves).
inline bool bindRemoteKeysyms(const QString &display, QString *why) {
    // XF86ChannelUp and XF86ChannelDown.
    const xcb_keysym_t wanted[] = {0x10081192, 0x10081193};
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        *why = QStringLiteral("no connection to ") + display;
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, quint8(count)), nullptr);
    if (!map) {
        xcb_disconnect(c);
        *why = QStringLiteral("no keyboard mapping on ") + display;
        return false;
    }
    const int perKey = map->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    std::vector<xcb_keysym_t> row(std::size_t(perKey), 0);
    std::size_t next = 0;
    bool bound = true;
    // From the top, where the server's own keys end.
    for (int k = count - 1; k >= 0 && next < std::size(wanted); --k) {
        if (std::any_of(syms + k * perKey, syms + (k + 1) * perKey, [](xcb_keysym_t s) { return s != 0; }))
            continue;
        row[0] = wanted[next++];
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_change_keyboard_mapping_checked(c, 1, xcb_keycode_t(first + k), quint8(perKey), row.data()));
        bound = bound && error == nullptr;
        std::free(error);
    }
    std::free(map);
    xcb_disconnect(c);
    if (!bound || next < std::size(wanted)) {
        *why = QStringLiteral("no spare keys for the remote's keysyms on ") + display;
        return false;
    }
    return true;
}

class XServer {
public:
    explicit XServer(QString screen = QStringLiteral("1600x900x24")) : m_screen(std::move(screen)) {}

    bool start(QString *why) {
        const QString xvfb = findProgram(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        // Its messages go to a file: a pipe nobody reads would stop the
        // server once it filled.
        m_errors = QDir::temp().filePath(QStringLiteral("kivo-xvfb-%1-%2.log")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(quintptr(this), 0, 16));
        m_process.setStandardErrorFile(m_errors);
        m_process.start(xvfb,
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), m_screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         // The keys bound below stay when their client leaves.
                         QStringLiteral("-noreset")});
        if (!m_process.waitForStarted(10'000)) {
            *why = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return false;
        }
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(30'000);
        const QString number = QString::fromLatin1(m_process.readLine()).trimmed();
        if (number.isEmpty()) {
            QFile errors(m_errors);
            *why = QStringLiteral("Xvfb gave no display: ") +
                   (errors.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(errors.readAll()) : QString());
            return false;
        }
        m_display = QLatin1Char(':') + number;
        return bindRemoteKeysyms(m_display, why);
    }
    ~XServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10'000);
        }
        if (!m_errors.isEmpty())
            QFile::remove(m_errors);
    }
    const QString &display() const { return m_display; }
    qint64 processId() const { return m_process.processId(); }

private:
    QString m_screen;
    QProcess m_process;
    QString m_display;
    QString m_errors;
};

// A home, data and config folder of its own, so no user file is touched.
inline QProcessEnvironment isolatedEnvironment(const TempDir &dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = dir.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), path);
    }
    env.remove(QStringLiteral("KIVO_UI"));
    env.remove(QStringLiteral("SteamDeck"));
    // No session bus: secrets go to the encrypted file store under this home,
    // never into the user's keyring.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// The program's test probe: one JSON line asked, one JSON line answered.
class ProgramProbe {
public:
    explicit ProgramProbe(QString socketPath) : m_path(std::move(socketPath)) {}

    // The answer, or nothing while the program does not answer yet.
    std::optional<QJsonObject> ask(const QJsonObject &request) {
        const QByteArray line = askRaw(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        if (line.isEmpty())
            return std::nullopt;
        return QJsonDocument::fromJson(line).object();
    }

    QByteArray askRaw(const QByteArray &request) {
        if (m_socket.state() != QLocalSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToServer(m_path);
            if (!m_socket.waitForConnected(2'000))
                return {};
        }
        m_socket.write(request);
        if (!m_socket.waitForBytesWritten(10'000))
            return {};
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(30'000))
                return {};
        }
        const QByteArray line = m_socket.readLine().trimmed();
        m_seen += line;
        return line;
    }

    std::optional<QJsonObject> state(const QString &items) {
        return ask({{"ask", "state"}, {"items", items}});
    }

    // Every answer so far, for the check that no secret was reported.
    const QByteArray &seen() const { return m_seen; }

private:
    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_seen;
};

// Polls until the check holds; false when the deadline passed first.
inline bool pollUntil(const std::function<bool()> &check, int deadlineMs = kProgramStepMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(150);
    }
    return true;
}

inline QList<QJsonObject> itemsOf(const QJsonObject &state) {
    QList<QJsonObject> out;
    for (const QJsonValue &v : state.value("items").toArray())
        out << v.toObject();
    return out;
}

inline QStringList textsOf(const QJsonObject &item) {
    QStringList out;
    for (const QJsonValue &v : item.value("texts").toArray())
        out << v.toString();
    return out;
}

// Asks the window to close as a window manager does when the user closes it.
inline bool closeWindowLikeAUser(const QString &display, quint32 window) {
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto atom = [c](const char *name) {
        const auto cookie = xcb_intern_atom(c, 0, quint16(std::strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
        const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return out;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so a window that no longer exists is a failure, not a silent no-op.
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event)));
    const bool sent = error == nullptr;
    std::free(error);
    xcb_disconnect(c);
    return sent;
}

// Where every thread of a running process stands, from gdb, for the report
// of a program that does not end.
inline QString threadsOf(qint64 pid) {
    const QString gdb = findProgram(QStringLiteral("gdb"));
    if (gdb.isEmpty() || pid <= 0)
        return {};
    QProcess trace;
    trace.setProcessChannelMode(QProcess::MergedChannels);
    trace.start(gdb, {"-batch", "-p", QString::number(pid), "-ex", "thread apply all bt 25"});
    if (!trace.waitForFinished(60'000)) {
        trace.kill();
        trace.waitForFinished();
    }
    return QString::fromLocal8Bit(trace.readAll()).right(20'000);
}

// Real X input through xdotool, as a user's mouse and keyboard.
class XInput {
public:
    explicit XInput(QString display) : m_display(std::move(display)) {}

    bool run(const QStringList &args) {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(findProgram("xdotool"), args);
        if (!xdotool.waitForFinished(30'000)) {
            xdotool.kill();
            xdotool.waitForFinished();
            return false;
        }
        return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }
    bool click(const QJsonObject &item) {
        return run({"mousemove", "--sync", QString::number(item.value("screenX").toInt()),
                    QString::number(item.value("screenY").toInt()), "click", "1"});
    }
    bool type(const QString &text) { return run({"type", "--delay", "15", text}); }
    // One key by its X name ("Escape", "Return").
    bool key(const QString &name) { return run({"key", name}); }
    bool focusWindow(const QString &id) { return run({"windowfocus", id}); }
    // From the screen's top left corner (the window opens centred).
    bool resizeWindow(const QString &id, int width, int height) {
        return run({"windowmove", id, "0", "0"}) &&
               run({"windowsize", "--sync", id, QString::number(width), QString::number(height)});
    }

private:
    QString m_display;
};

// What a grab shows inside a rectangle: the 0-255 mean of the pixels' largest
// colour component, and how many distinct colours there are.
struct AreaLook {
    double brightness = 0;
    int colours = 0;
};

inline AreaLook lookOf(const QImage &image, const QRect &area) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return {};
    double sum = 0;
    int count = 0;
    QSet<QRgb> colours;
    for (int y = inside.top(); y <= inside.bottom(); y += 3)
        for (int x = inside.left(); x <= inside.right(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            sum += std::max({c.red(), c.green(), c.blue()});
            colours.insert(c.rgb());
            ++count;
        }
    return {sum / count, int(colours.size())};
}

// An item's rectangle in the window, from the probe's geometry.
inline QRect rectOf(const QJsonObject &item) {
    return QRectF(item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
                  item.value("height").toDouble())
        .toAlignedRect();
}

using ItemMatch = std::function<bool(const QJsonObject &)>;

inline ItemMatch named(const QString &name) {
    return [name](const QJsonObject &item) { return item.value("name").toString() == name; };
}

// The real program under a private X server, driven as a user drives it. The
// data folder belongs to the caller, so a second launch finds what the first
// one left.
class DrivenProgram {
public:
    explicit DrivenProgram(const TempDir &home, QString screen = QStringLiteral("1600x900x24"))
        : m_home(home), m_x(std::move(screen)) {}
    ~DrivenProgram() { stop(); }

    // Starts the X server; false with the reason when it cannot run here.
    bool startDisplay(QString *why) {
        if (!m_x.start(why))
            return false;
        m_input = std::make_unique<XInput>(m_x.display());
        return true;
    }

    // Starts the program; it owns the window once the probe answers.
    bool launch() {
        QProcessEnvironment env = environment();
        for (const char *name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(name));
        const QString probeDir = m_home.filePath("probe");
        // The start-up update check asks a closed loopback port unless a
        // test serves the manifests.
        if (!env.contains("KIVO_UPDATE_BASE_URL"))
            env.insert("KIVO_UPDATE_BASE_URL", "http://127.0.0.1:9");
        env.insert("KIVO_TEST_PROBE", probeDir);
        // Test machines have no sound card, and a player without an audio
        // device reports it before playback starts: the player's null audio
        // output keeps real time instead. ALSA's null device stands in for
        // anything else that opens a sound device.
        env.insert("KIVO_TEST_NULL_AUDIO", "1");
        const QString alsaConfig = m_home.filePath("asound.conf");
        QFile conf(alsaConfig);
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("pcm.!default {\n    type null\n}\n");
        conf.close();
        env.insert("ALSA_CONFIG_PATH", alsaConfig);

        ++m_launches;
        // KIVO_TEST_LOGS keeps the program's output in that folder.
        const QString logs = qEnvironmentVariable("KIVO_TEST_LOGS");
        // Numbered across the whole test process, so a repeated test keeps
        // the output of every launch.
        static int launchesInProcess = 0;
        ++launchesInProcess;
        m_output = logs.isEmpty() ? m_home.filePath(QStringLiteral("program-%1.log").arg(m_launches))
                                  : QDir(logs).filePath(QStringLiteral("program-%1-%2.log")
                                                            .arg(QCoreApplication::applicationPid())
                                                            .arg(launchesInProcess));
        m_program = std::make_unique<QProcess>();
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        m_program->setStandardOutputFile(m_output);
        m_program->setProcessEnvironment(env);
        // KIVO_TEST_GDB=1 runs it under gdb, whose backtrace of a crash lands in the output.
        if (qEnvironmentVariable("KIVO_TEST_GDB") == QLatin1String("1"))
            m_program->start(QStringLiteral("gdb"), {"-batch", "-ex", "run", "-ex", "thread apply all bt 30",
                                                     "--args", kivoExecutable()});
        else
            m_program->start(kivoExecutable(), arguments);
        m_probe = std::make_unique<ProgramProbe>(QDir(probeDir).filePath("probe.socket"));
        m_windowId.clear();
        m_noWindow.clear();
        return m_program->waitForStarted(10'000);
    }

    // The environment of a launch on this display: isolated, no proxies.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = isolatedEnvironment(m_home);
        for (const char *name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(name));
        env.insert("DISPLAY", m_x.display());
        for (const QString &name : extraEnvironment.keys())
            env.insert(name, extraEnvironment.value(name));
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // Starts the program again with `args`, as a user does while it runs;
    // true once that launch ended by itself with exit code 0.
    bool launchAgain(const QStringList &args) {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(kivoExecutable(), args);
        if (!again.waitForFinished(kProgramStepMs)) {
            again.kill();
            again.waitForFinished(10'000);
            return false;
        }
        return again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0;
    }

    // Closes the window as a user does; true once the program ended by itself.
    bool quit() {
        quitFailure.clear();
        if (!running())
            return false;
        // The window the program shows now, which need not be the first one.
        if (!waitForWindow()) {
            quitFailure = QStringLiteral("no window to close");
            return false;
        }
        if (!closeWindowLikeAUser(m_x.display(), m_windowId.toUInt())) {
            quitFailure = QStringLiteral("the close request was refused for window ") + m_windowId;
            return false;
        }
        const bool ended = m_program->waitForFinished(kProgramStepMs);
        m_probe.reset();
        if (!ended)
            quitFailure = QStringLiteral("still running\n") + threadsOf(m_program->processId());
        else if (m_program->exitStatus() != QProcess::NormalExit)
            quitFailure = QStringLiteral("crashed");
        else if (m_program->exitCode() != 0)
            quitFailure = QStringLiteral("exit code %1").arg(m_program->exitCode());
        return quitFailure.isEmpty();
    }

    // Waits for the program to end by itself; true once it did with exit code 0.
    bool waitForExit() {
        quitFailure.clear();
        const bool ended = m_program && m_program->waitForFinished(kProgramStepMs);
        m_probe.reset();
        if (!ended)
            quitFailure = QStringLiteral("still running\n") + threadsOf(m_program ? m_program->processId() : 0);
        else if (m_program->exitStatus() != QProcess::NormalExit)
            quitFailure = QStringLiteral("crashed");
        else if (m_program->exitCode() != 0)
            quitFailure = QStringLiteral("exit code %1").arg(m_program->exitCode());
        return quitFailure.isEmpty();
    }

    // Sends `signal` (SIGTERM, SIGHUP) as a logout does; true once the program
    // ended by itself with exit code 0.
    bool endWithSignal(int signal) {
        if (!running() || ::kill(static_cast<pid_t>(m_program->processId()), signal) != 0)
            return false;
        const bool ended = m_program->waitForFinished(kProgramStepMs);
        m_probe.reset();
        return ended && m_program->exitStatus() == QProcess::NormalExit && m_program->exitCode() == 0;
    }

    // Ends the program at once with SIGKILL, as a crash or a power cut does.
    bool killAbruptly() {
        if (!running() || ::kill(static_cast<pid_t>(m_program->processId()), SIGKILL) != 0)
            return false;
        const bool ended = m_program->waitForFinished(kProgramStepMs);
        m_probe.reset();
        return ended;
    }

    void stop() {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->terminate();
            if (!m_program->waitForFinished(20'000)) {
                m_program->kill();
                m_program->waitForFinished();
            }
        }
    }

    bool running() const { return m_program && m_program->state() == QProcess::Running; }
    qint64 programPid() const { return running() ? m_program->processId() : 0; }
    ProgramProbe &probe() { return *m_probe; }
    XInput &input() { return *m_input; }
    const QString &windowId() const { return m_windowId; }
    const QString &display() const { return m_x.display(); }

    // Waits for the window to show and takes the input focus to it.
    bool waitForWindow() {
        const bool shown = pollUntil([&] {
            const auto s = stateOf(QStringLiteral("-"));
            if (!s || !s->contains("window") || !s->value("window").toObject().value("exposed").toBool())
                return false;
            m_windowId = s->value("window").toObject().value("id").toString();
            return m_input->focusWindow(m_windowId);
        });
        // Where a program that never shows its window is stuck, for the report.
        // A start stuck connecting to the display also needs the X server's
        // side and whoever else holds a connection to it.
        if (!shown) {
            m_noWindow = running() ? QStringLiteral("no window; threads:\n") + threadsOf(m_program->processId())
                                   : QStringLiteral("no window; the program ended with code %1")
                                         .arg(m_program ? m_program->exitCode() : -1);
            m_noWindow += QStringLiteral("\nX server threads:\n") + threadsOf(m_x.processId());
            QProcess ps;
            ps.setProcessChannelMode(QProcess::MergedChannels);
            ps.start(QStringLiteral("ps"), {"-eo", "pid,ppid,stat,etime,wchan:24,args"});
            if (ps.waitForFinished(10'000))
                m_noWindow += QStringLiteral("\nprocesses:\n") + QString::fromLocal8Bit(ps.readAll()).right(20'000);
        }
        return shown;
    }

    // The probe's answer (kept for the failure report).
    std::optional<QJsonObject> stateOf(const QString &prefix) {
        if (!running())
            return std::nullopt;
        auto s = m_probe->state(prefix);
        if (s)
            last = *s;
        return s;
    }

    // Waits for a visible item (of a name starting with `prefix`) that `match`
    // accepts and that stays in place over three answers, outside a page
    // transition, so that a click does not land where a sliding sheet or page
    // was a moment before, nor on a stack that takes no press yet.
    bool waitForItem(const QString &prefix, const ItemMatch &match, QJsonObject *found = nullptr,
                     int deadlineMs = kProgramStepMs) {
        QRectF previous;
        int still = 0;
        QJsonObject seen;
        const bool ok = pollUntil(
            [&] {
                const auto s = stateOf(prefix);
                if (!s)
                    return false;
                for (const QJsonObject &item : itemsOf(*s))
                    if (item.value("visible").toBool() && !item.value("busy").toBool() &&
                        item.value("width").toDouble() > 0 && match(item)) {
                        const QRectF rect(item.value("x").toDouble(), item.value("y").toDouble(),
                                          item.value("width").toDouble(), item.value("height").toDouble());
                        still = rect == previous ? still + 1 : 0;
                        previous = rect;
                        seen = item;
                        return still >= 2;
                    }
                still = 0;
                return false;
            },
            deadlineMs);
        if (ok && found)
            *found = seen;
        return ok;
    }

    bool waitForRoute(const QString &prefix, int deadlineMs = kProgramStepMs) {
        return pollUntil(
            [&] {
                const auto s = stateOf(QStringLiteral("-"));
                return s && s->value("route").toString().startsWith(prefix);
            },
            deadlineMs);
    }

    // Waits for the named item, turning the mouse wheel over the window's
    // middle (as a user scrolls a sheet) until the item lies inside the window.
    bool waitForItemInView(const QString &prefix, const ItemMatch &match, QJsonObject *found) {
        for (int turn = 0; turn < 40; ++turn) {
            if (!waitForItem(prefix, match, found))
                return false;
            if (found->value("inView").toBool())
                return true;
            const QJsonObject window = last.value("window").toObject();
            const double top = found->value("y").toDouble();
            const int height = window.value("height").toInt();
            const QString x = QString::number(window.value("x").toInt() + window.value("width").toInt() / 2);
            const QString y = QString::number(window.value("y").toInt() + height / 2);
            if (!m_input->run({"mousemove", "--sync", x, y, "click", top < 0 ? "4" : "5"}))
                return false;
        }
        return false;
    }

    // Waits for the named item and clicks it.
    bool click(const QString &name) { return click(name, named(name)); }
    bool click(const QString &prefix, const ItemMatch &match) {
        QJsonObject item;
        return waitForItemInView(prefix, match, &item) && m_input->click(item);
    }

    // Clicks a text field, waits for its focus, types, and waits until it shows `shown`.
    bool typeInto(const QString &field, const QString &text, const QString &shown = {}) {
        QJsonObject item;
        if (!waitForItemInView(field, named(field), &item) || !m_input->click(item))
            return false;
        if (!waitForItem(field, [&](const QJsonObject &i) {
                return i.value("name").toString() == field && i.value("activeFocus").toBool();
            }))
            return false;
        if (!m_input->type(text))
            return false;
        const QString expected = shown.isEmpty() ? text : shown;
        return waitForItem(field, [&](const QJsonObject &i) {
            return i.value("name").toString() == field &&
                   (i.value("hidden").toBool() || i.value("text").toString() == expected);
        });
    }

    // Where the program's output of its last launch goes.
    const QString &outputFile() const { return m_output; }

    // A grab of the window, as a file path.
    QString grab() {
        const auto answer = m_probe->ask({{"ask", "grab"}});
        return answer ? answer->value("file").toString() : QString();
    }

    // The last answer and the tail of the program's output, for a failed step.
    std::string dump() const {
        QFile log(m_output);
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly)) {
            // Frame timings left out.
            for (const QByteArray &line : log.readAll().split('\n'))
                if (!line.contains("/jank:") && !line.contains("/hitch:"))
                    tail += line + '\n';
            tail = tail.right(8000);
        }
        return QJsonDocument(last).toJson().toStdString() + "\nprogram output:\n" + tail.toStdString() +
               (m_noWindow.isEmpty() ? std::string() : "\n" + m_noWindow.toStdString());
    }

    QJsonObject last;
    // Variables every launch sets on top of the isolated environment.
    QProcessEnvironment extraEnvironment;
    // The command line of the next launch.
    QStringList arguments;
    // Why the last quit() failed.
    QString quitFailure;

private:
    const TempDir &m_home;
    XServer m_x;
    std::unique_ptr<XInput> m_input;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<ProgramProbe> m_probe;
    QString m_output;
    QString m_windowId;
    QString m_noWindow;
    int m_launches = 0;
};

// Polls window grabs until the middle of the video surface `surface` (inside
// any bars of the aspect layout) is bright on the whole and more than a flat
// fill; `seen` keeps the last look.
inline bool pictureIsDrawn(DrivenProgram &p, const QRect &surface, AreaLook *seen) {
    const QRect area = surface.marginsRemoved(
        QMargins(surface.width() / 4, surface.height() / 4, surface.width() / 4, surface.height() / 4));
    return pollUntil([&] {
        *seen = lookOf(QImage(p.grab()), area);
        return seen->brightness > 40 && seen->colours > 4;
    });
}

// The first-run road at 1280x720: the welcome screen adds an M3U playlist
// named `name` from `playlistUrl`.
inline bool addPlaylistFromWelcome(DrivenProgram &p, const QString &name, const QString &playlistUrl) {
    return p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
           p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
           p.click("typeTile:m3u") && p.typeInto("nameField", name) &&
           p.typeInto("playlistField:input", playlistUrl) && p.click("saveButton");
}

// From the welcome screen at 1280x720, a hosted catalogue source by its root address.
inline bool addCatalogFromWelcome(DrivenProgram &p, const QString &rootUrl) {
    return p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
           p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
           p.click("typeTile:", named("typeTile:custom")) && p.typeInto("catalogField:input", rootUrl) &&
           p.click("saveButton");
}

// The rail's item labelled `label` (in English).
inline bool clickRailItem(DrivenProgram &p, const QString &label) {
    return p.click("railItem:",
                   [label](const QJsonObject &i) { return i.value("label").toString() == label; });
}

// Home, where a saved first source lands, or through the rail.
inline bool openHome(DrivenProgram &p, int deadlineMs = kProgramStepMs) {
    return p.waitForRoute("/home", deadlineMs) ||
           (clickRailItem(p, QStringLiteral("Home")) && p.waitForRoute("/home"));
}

// The rail's Settings, then the destination `path` unless the branch still shows it.
inline bool openSettingsDestination(DrivenProgram &p, const QString &path) {
    if (!clickRailItem(p, QStringLiteral("Settings")))
        return false;
    QString route;
    if (!pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            route = s ? s->value("route").toString() : QString();
            return route == u"/settings" || route == path;
        }))
        return false;
    return route == path || (p.click(QStringLiteral("settingsDestination:") + path) && p.waitForRoute(path));
}

// The smallest row of the guide grid's channel column whose cell is in view,
// or -1.
inline int firstGuideRowInView(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("epgGuideChannel:"));
    int first = -1;
    if (s)
        for (const QJsonObject &i : itemsOf(*s)) {
            const int row = i.value("name").toString().section(':', 1).toInt();
            if (i.value("visible").toBool() && i.value("inView").toBool() && (first < 0 || row < first))
                first = row;
        }
    return first;
}

// addPlaylistFromWelcome with "Loopback TV", then the rail opens TV.
inline bool addPlaylistAndOpenTv(DrivenProgram &p, const QString &playlistUrl) {
    return addPlaylistFromWelcome(p, QStringLiteral("Loopback TV"), playlistUrl) &&
           clickRailItem(p, QStringLiteral("TV")) && p.waitForRoute("/tv");
}

} // namespace kivo::test
