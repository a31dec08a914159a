/*
 * Carries out the choices on the first-run screen. Each invokable starts a detached coroutine that
 * opens another screen or loads the demo through a WelcomeActions function, waits for it, and
 * moves on only if it succeeded. m_busy lets one action run at a time, and the mount number
 * captured at its start tells whether the same showing of the screen is still up when it resumes.
 * Since the model may be destroyed during a wait, coroutines check a QPointer before using members
 * again.
 */
#include "screens/welcome/welcome_screen_model.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/pin_entry_model.h"

namespace kivo {

namespace {
const QString kWelcomeScreenModelTag = QStringLiteral("welcome");
} // namespace

// Marks the model busy for one action; clears it when the action ends,
// unless the model went away meanwhile.
class WelcomeScreenModel::Run {
public:
    // Callers must test m_busy first: a nested Run would clear the flag on its own end while the
    // outer action still ran. As a local of a coroutine it lives across every co_await, so busy
    // covers the whole wait.
    explicit Run(WelcomeScreenModel *model) : m_model(model) {
        m_model->m_busy = true;
        emit m_model->busyChanged();
    }
    ~Run() {
        if (m_model) {
            m_model->m_busy = false;
            emit m_model->busyChanged();
        }
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

private:
    QPointer<WelcomeScreenModel> m_model;
};

WelcomeScreenModel::WelcomeScreenModel(WelcomeActions actions, bool tvShell, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_tvShell(tvShell) {}

void WelcomeScreenModel::attach() {
    if (m_attached)
        return;
    m_attached = true;
    // Counting both ways tells two showings apart. An action begun at mount 0 sees 1 after detach
    // and 2 after a new attach, so mounted(0) stays false although the screen is attached again. A
    // new model starts out attached, so a first attach changes nothing.
    ++m_mount;
}

void WelcomeScreenModel::detach() {
    if (!m_attached)
        return;
    m_attached = false;
    ++m_mount;
}

void WelcomeScreenModel::addSource() {
    // The namespace must be spelled out, because inside the class plain detach means the member
    // function that ends a showing.
    kivo::detach(addSourceTask(), kWelcomeScreenModelTag);
}
void WelcomeScreenModel::addSourceManual() {
    kivo::detach(addSourceManualTask(), kWelcomeScreenModelTag);
}
void WelcomeScreenModel::pairDevice() {
    kivo::detach(pairDeviceTask(), kWelcomeScreenModelTag);
}
void WelcomeScreenModel::restoreFromSync() {
    kivo::detach(restoreFromSyncTask(), kWelcomeScreenModelTag);
}
void WelcomeScreenModel::tryDemo() {
    kivo::detach(tryDemoTask(), kWelcomeScreenModelTag);
}
void WelcomeScreenModel::skip() {
    kivo::detach(finishTask(), kWelcomeScreenModelTag);
}

QCoro::Task<> WelcomeScreenModel::addSourceTask() {
    // Returns the chosen task without taking the busy flag, as that task tests and sets it itself.
    // A TV without a pairing opener falls back to the form.
    if (m_tvShell && m_actions.openPairing)
        return pairDeviceTask();
    return addSourceManualTask();
}

QCoro::Task<> WelcomeScreenModel::addSourceManualTask() {
    if (m_busy || !m_actions.openAddSourceForm)
        co_return;
    QPointer<WelcomeScreenModel> self(this);
    const int mount = m_mount;
    Run run(this);
    // The copy lives in this coroutine's frame. If the opener is a lambda coroutine, its captures
    // thus last until it finishes, even if the model and m_actions are destroyed meanwhile.
    auto open = m_actions.openAddSourceForm;
    auto opening = open();
    const bool saved = co_await opening;
    if (!self || !self->mounted(mount) || !saved)
        co_return;
    auto finishing = self->finish();
    co_await finishing;
}

QCoro::Task<> WelcomeScreenModel::pairDeviceTask() {
    if (m_busy || !m_actions.openPairing)
        co_return;
    QPointer<WelcomeScreenModel> self(this);
    const int mount = m_mount;
    Run run(this);
    auto open = m_actions.openPairing;
    auto opening = open();
    const std::optional<bool> result = co_await opening;
    if (!self || !self->mounted(mount))
        co_return;
    // A source pushed from the phone counts even when the screen was left without a result.
    const QPointer<LibraryProvider> library = self->m_actions.library;
    // The list may be null as well as empty, and neither counts. With no result but one source the
    // flow finishes; with false and no sources the user stays on the welcome screen.
    const bool hasSources = library && library->sources().list() && !library->sources().list()->empty();
    if (result.value_or(false) || hasSources) {
        auto finishing = self->finish();
        co_await finishing;
    }
}

QCoro::Task<> WelcomeScreenModel::restoreFromSyncTask() {
    if (m_busy || !m_actions.openSyncRestore)
        co_return;
    QPointer<WelcomeScreenModel> self(this);
    const int mount = m_mount;
    Run run(this);
    auto open = m_actions.openSyncRestore;
    auto opening = open();
    const bool restored = co_await opening;
    if (!self || !self->mounted(mount) || !restored)
        co_return;
    // The restore itself marks onboarding complete.
    const WelcomeActions &a = self->m_actions;
    // Both functions must be set before the question is asked. The offer takes the place of
    // goHome, since the prompt itself leads on.
    if (a.needsTrackerDeviceLink && a.offerTrackerLink && a.needsTrackerDeviceLink()) {
        auto offer = a.offerTrackerLink;
        auto offering = offer();
        co_await offering;
        co_return;
    }
    self->goHome();
}

QCoro::Task<> WelcomeScreenModel::tryDemoTask() {
    if (m_busy || !m_actions.loadDemoCatalog)
        co_return;
    QPointer<WelcomeScreenModel> self(this);
    const int mount = m_mount;
    Run run(this);
    // Errors from the load and from finish() are both kept here and handled after the try, once
    // the model and the showing have been checked.
    std::exception_ptr failure;
    try {
        auto load = m_actions.loadDemoCatalog;
        auto loading = load();
        co_await loading;
        if (!self || !self->mounted(mount))
            co_return;
        auto finishing = self->finish();
        co_await finishing;
    } catch (...) {
        failure = std::current_exception();
    }
    // An error that arrives after the screen has gone is neither logged nor shown.
    if (!failure || !self || !self->mounted(mount))
        co_return;
    KivoLog::w(kWelcomeScreenModelTag, QStringLiteral("demo load failed: ") + PinInput::failureText(failure));
    if (AppScaffoldMessenger *messenger = self->m_actions.messenger) {
        messenger->clearSnackBars();
        messenger->showText(
            textTableOf(self->m_actions.texts).couldNotLoadDemo(PinInput::failureText(failure)));
    }
}

QCoro::Task<> WelcomeScreenModel::finishTask() {
    // For use from outside only: the other actions already hold the busy flag and would be turned
    // away here, so they call finish() directly.
    if (m_busy)
        co_return;
    Run run(this);
    auto finishing = finish();
    co_await finishing;
}

QCoro::Task<> WelcomeScreenModel::finish() {
    QPointer<WelcomeScreenModel> self(this);
    const QPointer<LibraryProvider> library = m_actions.library;
    if (library) {
        auto completing = library->lifecycle().completeOnboarding();
        co_await completing;
    }
    // Unlike the callers, this asks only whether the model exists, not whether the screen is still
    // mounted, so a detach during the wait doesn't stop the step onward. A null library skips the
    // marking but not the navigation.
    if (!self)
        co_return;
    if (self->m_actions.endOfFrame) {
        auto frame = self->m_actions.endOfFrame;
        auto waiting = frame();
        co_await waiting;
        if (!self)
            co_return;
    }
    // The root navigator outlives the screen: the step goes on once onboarding is marked.
    const WelcomeActions &a = self->m_actions;
    if (a.needsTrackerDeviceLink && a.offerTrackerLink && a.needsTrackerDeviceLink()) {
        auto offer = a.offerTrackerLink;
        auto offering = offer();
        co_await offering;
        co_return;
    }
    self->goHome();
}

void WelcomeScreenModel::goHome() {
    if (m_actions.go)
        m_actions.go(QStringLiteral("/home"));
}

} // namespace kivo
