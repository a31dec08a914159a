/*
 * Shows transient messages one at a time. A bar moves from the queue to current, stays until its
 * timer, its action or a call starts the exit, and after the exit delay its controller completes
 * and the next bar is taken. One timer serves both the showing and the exit, and the first reason
 * to start an exit is the one reported.
 */
#include "widgets/app_scaffold_messenger.h"

#include "compat/signal_latch.h"
#include "services/diagnostics/log_redactor.h"

namespace kivo {

SnackBarController::SnackBarController(QObject *parent)
    : QObject(parent), m_latch(std::make_shared<SignalLatch>()) {}

SnackBarController::~SnackBarController() {
    complete(SnackBarClosedReason::remove);
}

QCoro::Task<SnackBarClosedReason> SnackBarController::closed() {
    // The controller may be deleted during the wait, so the latch is held here and a lost
    // controller reads as `remove`.
    std::shared_ptr<SignalLatch> latch = m_latch;
    QPointer<SnackBarController> self(this);
    co_await latch->wait();
    co_return self ? self->m_reason : SnackBarClosedReason::remove;
}

void SnackBarController::complete(SnackBarClosedReason reason) {
    // The destructor calls this too; for a bar already closed it changes nothing.
    if (m_closed)
        return;
    m_closed = true;
    m_reason = reason;
    emit finished(reason);
    m_latch->open();
    // A messenger's bar handle goes once its bar has closed.
    if (qobject_cast<AppScaffoldMessenger *>(parent()))
        deleteLater();
}

AppScaffoldMessenger::AppScaffoldMessenger(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

AppScaffoldMessenger::~AppScaffoldMessenger() {
    *m_alive = false;
    m_timer.cancel();
}

SnackBarController *AppScaffoldMessenger::showSnackBar(SnackBar bar) {
    clearSnackBars();
    // Only the latest bar may clear the flag: if bar 2 arrives while bar 1 is leaving, bar 1 finds
    // the count at 2 and leaves it on.
    const int number = ++m_count;
    setBarOnScreen(true);

    bar.text = LogRedactor::instance().scrub(bar.text);
    auto *controller = new SnackBarController(this);
    std::weak_ptr<bool> alive = m_alive;
    connect(controller, &SnackBarController::finished, this, [this, alive, number] {
        if (!alive.expired() && m_count == number)
            setBarOnScreen(false);
    });
    m_queue.push_back(Item{std::move(bar), controller});
    // If a bar is still leaving, finishExit brings the new one up instead.
    if (!m_current)
        showNext();
    return controller;
}

void AppScaffoldMessenger::hideCurrentSnackBar() {
    startExit(SnackBarClosedReason::hide);
}

void AppScaffoldMessenger::clearSnackBars() {
    std::deque<Item> dropped;
    // Emptied before completing, so a bar shown by a listener does not land in the queue being
    // walked.
    dropped.swap(m_queue);
    for (Item &item : dropped)
        if (item.controller)
            item.controller->complete(SnackBarClosedReason::remove);
    startExit(SnackBarClosedReason::hide);
}

void AppScaffoldMessenger::triggerAction() {
    if (!m_current || m_exiting || m_current->bar.actionLabel.isEmpty())
        return;
    // Taken first: the action may show another bar.
    std::function<void()> action = std::move(m_current->bar.onAction);
    startExit(SnackBarClosedReason::action);
    if (action)
        action();
}

void AppScaffoldMessenger::dismissCurrent() {
    startExit(SnackBarClosedReason::dismiss);
}

QString AppScaffoldMessenger::text() const {
    return m_current ? m_current->bar.text : QString();
}

QString AppScaffoldMessenger::actionLabel() const {
    return m_current ? m_current->bar.actionLabel : QString();
}

void AppScaffoldMessenger::showNext() {
    if (m_current || m_queue.empty())
        return;
    m_current = std::make_unique<Item>(std::move(m_queue.front()));
    m_queue.pop_front();
    m_exiting = false;
    // A negative duration counts as zero.
    m_timer = m_clock.callAfter(std::max<std::int64_t>(m_current->bar.durationMs, 0), this,
                                [this] { startExit(SnackBarClosedReason::timeout); });
    emit currentChanged();
}

void AppScaffoldMessenger::startExit(SnackBarClosedReason reason) {
    if (!m_current || m_exiting)
        return;
    m_exiting = true;
    m_exitReason = reason;
    // Stops the pending timeout before the timer is reused for the exit.
    m_timer.cancel();
    m_timer = m_clock.callAfter(kExitMs, this, [this] { finishExit(); });
    // The current bar stays set, so its text remains readable while it leaves.
    emit currentChanged();
}

void AppScaffoldMessenger::finishExit() {
    // Cleared before the signals, so a listener can show a bar at once; showNext below then finds
    // it current and returns.
    std::unique_ptr<Item> done = std::move(m_current);
    m_exiting = false;
    emit currentChanged();
    if (done && done->controller)
        done->controller->complete(m_exitReason);
    showNext();
}

void AppScaffoldMessenger::setBarOnScreen(bool value) {
    if (m_barOnScreen == value)
        return;
    m_barOnScreen = value;
    emit barOnScreenChanged();
}

} // namespace kivo
