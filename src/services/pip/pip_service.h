#pragma once

#include "services/pip/pip_channel.h"
#include "services/pip/pip_mini_window.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

// Puts the playing video into a small window: in the desktop layout the
// program's own window becomes the mini window; elsewhere the native side
// of "kivo/pip" is asked. Outside the TV layout the desktop mini window is
// what is used; in the TV layout picture-in-picture is unsupported.
class PipService : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool tvLayout = false;
        // None: the null channel (no native side).
        std::shared_ptr<PipChannel> channel;
        // None: the process's desktop window service.
        std::shared_ptr<PipMiniWindow> window;
    };

    explicit PipService(Options options, QObject *parent = nullptr);
    ~PipService() override;

    bool supported() const { return m_supported; }
    bool active() const { return m_active; }
    bool desktop() const { return m_desktop; }
    // Auto-enter as last sent.
    bool enabled() const { return m_enabled; }
    bool disposed() const { return m_disposed; }
    // The support probe has finished.
    bool ready() const { return m_ready; }
    // How long the shell waits after going to the background before it
    // suspends playback.
    std::chrono::milliseconds backgroundSettleDelay() const {
        return std::chrono::milliseconds(m_enabled ? 800 : 400);
    }

    // Receives the native window's "play" and "pause".
    std::function<void(const QString &action)> onAction;

    QCoro::Task<bool> enter(int aspectX, int aspectY, bool playing);
    QCoro::Task<> setAutoEnter(bool enabled, int aspectX = 16, int aspectY = 9, bool playing = true);
    QCoro::Task<> setAspectRatio(int aspectX, int aspectY);
    QCoro::Task<> setPlaying(bool playing);
    // Leaves the desktop mini window (the earlier window comes back).
    QCoro::Task<> exitDesktopMini();
    void dispose();

signals:
    void changed();

private:
    bool sendsToNative() const { return !m_disposed && m_supported && !m_desktop; }
    QCoro::Task<> sendSoft(QString method, QVariantMap arguments);
    void onIncoming(const QString &method, const QVariant &argument);
    void setActive(bool active);

    Options m_options;
    bool m_supported = false;
    bool m_active = false;
    bool m_desktop = false;
    bool m_enabled = false;
    bool m_disposed = false;
    bool m_ready = false;
};

} // namespace kivo
