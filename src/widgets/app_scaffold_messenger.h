#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class SignalLatch;

// One transient message: a text and at most one action. Bars never persist:
// each times out, also with an action.
struct SnackBar {
    QString text;
    QString actionLabel;
    std::function<void()> onAction;
    std::int64_t durationMs = 4000;
};

enum class SnackBarClosedReason { timeout, action, hide, dismiss, remove };

// The handle of one shown bar: close it, or wait until it has closed.
class SnackBarController : public QObject {
    Q_OBJECT
public:
    explicit SnackBarController(QObject *parent = nullptr);
    ~SnackBarController() override;

    bool isClosed() const { return m_closed; }
    SnackBarClosedReason reason() const { return m_reason; }
    // Completes with the reason once the bar is gone from the screen (or was
    // removed before it showed).
    QCoro::Task<SnackBarClosedReason> closed();

signals:
    void finished(kivo::SnackBarClosedReason reason);

private:
    friend class AppScaffoldMessenger;
    void complete(SnackBarClosedReason reason);

    bool m_closed = false;
    SnackBarClosedReason m_reason = SnackBarClosedReason::timeout;
    std::shared_ptr<SignalLatch> m_latch;
};

// The app's one messenger. Bars show one at a time: a new bar drops every
// queued bar and sends the bar on screen away, then shows once that bar has
// left. Texts pass through the log redactor before they are shown.
class AppScaffoldMessenger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(bool exiting READ exiting NOTIFY currentChanged)
    Q_PROPERTY(int exitMs READ exitMs CONSTANT)
    Q_PROPERTY(bool barOnScreen READ barOnScreen NOTIFY barOnScreenChanged)

public:
    static constexpr std::int64_t kExitMs = 250;

    explicit AppScaffoldMessenger(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AppScaffoldMessenger() override;

    // Shows a bar. Its handle is deleted soon after the bar has closed: keep
    // it in a QPointer, or await closed() at once.
    SnackBarController *showSnackBar(SnackBar bar);
    Q_INVOKABLE void showText(const QString &text) { showSnackBar(SnackBar{text, {}, {}}); }

    // The toolkit's operations: hide the bar on screen (with its exit), and
    // drop every queued bar while hiding the one on screen.
    Q_INVOKABLE void hideCurrentSnackBar();
    Q_INVOKABLE void clearSnackBars();
    // The bar's action was tapped: it runs once and the bar leaves.
    Q_INVOKABLE void triggerAction();
    // Whether the bar on screen was swiped away.
    Q_INVOKABLE void dismissCurrent();

    // Bars shown through showSnackBar, and whether one of them is on screen.
    int count() const { return m_count; }
    bool barOnScreen() const { return m_barOnScreen; }

    QString text() const;
    QString actionLabel() const;
    bool showing() const { return m_current != nullptr; }
    bool exiting() const { return m_exiting; }
    int exitMs() const { return int(kExitMs); }
    int queued() const { return int(m_queue.size()); }

signals:
    void currentChanged();
    void barOnScreenChanged();

private:
    struct Item {
        SnackBar bar;
        QPointer<SnackBarController> controller;
    };
    void showNext();
    void startExit(SnackBarClosedReason reason);
    void finishExit();
    void setBarOnScreen(bool value);

    Clock &m_clock;
    std::deque<Item> m_queue;
    std::unique_ptr<Item> m_current;
    bool m_exiting = false;
    SnackBarClosedReason m_exitReason = SnackBarClosedReason::hide;
    Clock::Timer m_timer;
    int m_count = 0;
    bool m_barOnScreen = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
