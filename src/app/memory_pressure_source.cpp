/*
 * Registers a stall trigger with the Linux kernel's pressure stall information (PSI) and turns its
 * wakeups into the pressure() signal. The constructor does all the setup, and a failure there is
 * only logged and leaves the object inactive, so callers check active(). On other platforms
 * nothing is opened and it stays inactive.
 */
#include "app/memory_pressure_source.h"

#include "services/diagnostics/kivo_log.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kivo {

namespace {

const QString kPressureTag = QStringLiteral("memory");

class PsiMemoryPressureSource final : public MemoryPressureSource {
public:
    PsiMemoryPressureSource(const QString &path, int stallUs, int windowUs) : m_windowMs(windowUs / 1000) {
#ifdef Q_OS_LINUX
        const QByteArray file = path.toLocal8Bit();
        m_fd = ::open(file.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            KivoLog::i(kPressureTag, QStringLiteral("no memory pressure trigger (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // A stallUs of 150000 with a windowUs of 1000000 gives "some 150000 1000000".
        const QByteArray trigger = QByteArrayLiteral("some ") + QByteArray::number(stallUs) + ' ' +
                                   QByteArray::number(windowUs);
        // The kernel wants the terminating null with the text.
        if (::write(m_fd, trigger.constData(), std::size_t(trigger.size()) + 1) < 0) {
            KivoLog::i(kPressureTag, QStringLiteral("no memory pressure trigger (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
            ::close(m_fd);
            // Keeps active() false and stops the destructor closing the descriptor twice.
            m_fd = -1;
            return;
        }
        // PSI triggers report events as POLLPRI, which Qt delivers as Exception, not Read.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (m_last.isValid() && m_last.elapsed() < m_windowMs)
                return;
            m_last.restart();
            emit pressure();
        });
#else
        Q_UNUSED(path);
        Q_UNUSED(stallUs);
#endif
    }
    ~PsiMemoryPressureSource() override {
#ifdef Q_OS_LINUX
        // Deleted by hand because QObject would destroy this child only after the descriptor was
        // closed.
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    bool active() const override { return m_fd >= 0; }

private:
    // The kernel drops the trigger when this descriptor closes, so it stays open for the object's
    // lifetime.
    int m_fd = -1;
    qint64 m_windowMs;
    QSocketNotifier *m_notifier = nullptr;
    QElapsedTimer m_last;
};

} // namespace

std::unique_ptr<MemoryPressureSource> makePsiMemoryPressureSource(const QString &path, int stallUs, int windowUs) {
    return std::make_unique<PsiMemoryPressureSource>(path, stallUs, windowUs);
}

} // namespace kivo
