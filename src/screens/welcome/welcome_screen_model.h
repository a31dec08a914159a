#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppScaffoldMessenger;
class LibraryProvider;
class Texts;

// What the first-run screen calls. The openers of screens that are not part
// of the app yet stay unset; their entries are then hidden.
struct WelcomeActions {
    QPointer<LibraryProvider> library;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<Texts> texts;
    // Replaces the route stack ("/home").
    std::function<void(const QString &)> go;
    // The add source form; true once a source was saved.
    std::function<QCoro::Task<bool>()> openAddSourceForm;
    // The TV pairing screen; true when the user went on after pairing.
    std::function<QCoro::Task<std::optional<bool>>()> openPairing;
    // Profile restore from sync; true when a profile was restored.
    std::function<QCoro::Task<bool>()> openSyncRestore;
    // Adds and syncs the demo catalogue; throws on failure.
    std::function<QCoro::Task<>()> loadDemoCatalog;
    // Whether a tracker link is wanted but not signed in, and the prompt
    // that leads to the link or, declined, home.
    std::function<bool()> needsTrackerDeviceLink;
    std::function<QCoro::Task<>()> offerTrackerLink;
    // Waits for the end of the current frame; none when unset.
    std::function<QCoro::Task<>()> endOfFrame;
};

// The welcome screen's decisions. Every way that succeeds ends in finish:
// onboarding is marked complete, then the tracker link prompt when one is
// wanted, else home. An action started while the screen was shown ends
// quietly once the screen is gone.
class WelcomeScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool pairAvailable READ pairAvailable CONSTANT)
    Q_PROPERTY(bool addAvailable READ addAvailable CONSTANT)
    Q_PROPERTY(bool demoAvailable READ demoAvailable CONSTANT)
    Q_PROPERTY(bool restoreAvailable READ restoreAvailable CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    WelcomeScreenModel(WelcomeActions actions, bool tvShell, QObject *parent = nullptr);

    bool tvShell() const { return m_tvShell; }
    bool pairAvailable() const { return bool(m_actions.openPairing); }
    bool addAvailable() const { return bool(m_actions.openAddSourceForm); }
    bool demoAvailable() const { return bool(m_actions.loadDemoCatalog); }
    bool restoreAvailable() const { return bool(m_actions.openSyncRestore); }
    bool busy() const { return m_busy; }

    // The screen is shown, or has gone.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();

    Q_INVOKABLE void addSource();
    Q_INVOKABLE void addSourceManual();
    Q_INVOKABLE void pairDevice();
    Q_INVOKABLE void restoreFromSync();
    Q_INVOKABLE void tryDemo();
    Q_INVOKABLE void skip();

    // The same, to be awaited. Each is ignored while another action runs.
    QCoro::Task<> addSourceTask();
    QCoro::Task<> addSourceManualTask();
    QCoro::Task<> pairDeviceTask();
    QCoro::Task<> restoreFromSyncTask();
    QCoro::Task<> tryDemoTask();
    QCoro::Task<> finishTask();

signals:
    void busyChanged();

private:
    class Run;
    QCoro::Task<> finish();
    void goHome();
    bool mounted(int mount) const { return m_attached && mount == m_mount; }

    WelcomeActions m_actions;
    bool m_tvShell = false;
    bool m_attached = true;
    int m_mount = 0;
    bool m_busy = false;
};

} // namespace kivo
