/*
 * Turns the system's request to end the program into one call of onEnd. On Windows a native event
 * filter catches the session messages and calls it directly. Elsewhere a signal handler writes the
 * signal number into a socket pair, and a notifier on the other end picks it up on the event loop,
 * where ordinary code may run. The socket pair and the signal actions belong to the whole process,
 * so only one watcher can be installed there at a time.
 */
#include "platform/session_end.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kivo {

#if defined(Q_OS_WIN)

// WM_QUERYENDSESSION is answered yes; WM_ENDSESSION (the session does end)
// runs the quit before the message returns.
class SessionEndWatcher::NativeFilter final : public QAbstractNativeEventFilter {
public:
    explicit NativeFilter(SessionEndWatcher *owner) : m_owner(owner) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override {
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            if (result)
                *result = TRUE;
            return true;
        }
        // wParam is zero when the end of the session was called off, and the program then carries
        // on.
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            m_owner->deliver(QStringLiteral("end of session"));
            if (result)
                *result = 0;
            return true;
        }
        return false;
    }

private:
    SessionEndWatcher *m_owner;
};

SessionEndWatcher::SessionEndWatcher(std::function<void(const QString &)> onEnd, QObject *parent)
    : QObject(parent), m_onEnd(std::move(onEnd)) {}

SessionEndWatcher::~SessionEndWatcher() {
    if (m_filter) {
        // The application object may already be gone, and with it the list the filter was in.
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(m_filter);
        delete m_filter;
    }
}

bool SessionEndWatcher::install(QString *error) {
    if (m_installed)
        return true;
    auto *app = QCoreApplication::instance();
    if (!app) {
        if (error)
            *error = QStringLiteral("no application object");
        return false;
    }
    m_filter = new NativeFilter(this);
    app->installNativeEventFilter(m_filter);
    m_installed = true;
    return true;
}

#else

namespace {

// The handler's end of the pipe, and the one read on the event loop.
int g_signalFds[2] = {-1, -1};
SessionEndWatcher *g_watcher = nullptr;

// A signal can interrupt any code, so the handler does only what is allowed there: write is
// async-signal-safe, while Qt calls and memory allocation are not. errno is put back because the
// interrupted code may be about to read it.
extern "C" void onSessionSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    errno = saved;
}

} // namespace

class SessionEndWatcher::NativeFilter {};

SessionEndWatcher::SessionEndWatcher(std::function<void(const QString &)> onEnd, QObject *parent)
    : QObject(parent), m_onEnd(std::move(onEnd)) {}

SessionEndWatcher::~SessionEndWatcher() {
    if (!m_installed)
        return;
    // The default actions come back first, so that no signal can reach the handler once the
    // descriptors are closed.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // Deleted by hand because the base class would delete this child only after its descriptor had
    // been closed.
    delete m_notifier;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
    g_watcher = nullptr;
}

bool SessionEndWatcher::install(QString *error) {
    if (m_installed)
        return true;
    if (g_watcher) {
        if (error)
            *error = QStringLiteral("another watcher is installed");
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A burst of signals never blocks the handler.
    ::fcntl(g_signalFds[0], F_SETFL, ::fcntl(g_signalFds[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // One byte is one signal; bytes left over make the notifier fire again.
        if (::read(g_signalFds[1], &byte, 1) != 1)
            return;
        // The handler is installed for these two signals only, so a byte other than SIGHUP means
        // SIGTERM.
        deliver(byte == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM"));
    });
    struct sigaction action {};
    action.sa_handler = onSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGHUP, &action, nullptr) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        delete m_notifier;
        m_notifier = nullptr;
        ::close(g_signalFds[0]);
        ::close(g_signalFds[1]);
        g_signalFds[0] = g_signalFds[1] = -1;
        return false;
    }
    g_watcher = this;
    m_installed = true;
    return true;
}

#endif

// Runs the callback at most once in the life of the watcher, however many requests arrive.
void SessionEndWatcher::deliver(const QString &what) {
    if (m_delivered)
        return;
    m_delivered = true;
#if !defined(Q_OS_WIN)
    // A second signal while this quit runs ends the process at once.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
    if (m_onEnd)
        m_onEnd(what);
}

} // namespace kivo
