// The tracker link prompt: sends the user to the Integrations tab when the
// profile wants a tracker that is not signed in on this device, or, once,
// when the profile has sources but no tracker at all.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class LibraryProvider;
class Texts;

enum class TrackerLinkPromptKind { linkOnDevice, softSetup };

// Where the flow runs: the caller's place below the router.
struct TrackerLinkPromptContext {
    QPointer<LibraryProvider> library;
    QPointer<AppModalHost> modals;
    QPointer<Texts> texts;
    // Replaces the current location ("/home", "/settings/integrations").
    std::function<void(const QString &)> go;
    // The caller is still shown; always when unset.
    std::function<bool()> shown;
};

// The dialog's texts for a kind.
class TrackerLinkPromptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString notNowLabel READ notNowLabel CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)

public:
    TrackerLinkPromptModel(TrackerLinkPromptKind kind, Texts *texts, QObject *parent = nullptr);
    TrackerLinkPromptKind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString body() const { return m_body; }
    QString notNowLabel() const { return m_notNow; }
    QString actionLabel() const { return m_action; }

private:
    TrackerLinkPromptKind m_kind;
    QString m_title;
    QString m_body;
    QString m_notNow;
    QString m_action;
};

// Shows the dialog: true (go to the tab), false (not now) or none (closed
// without a choice).
QCoro::Task<std::optional<bool>> showTrackerLinkPrompt(AppModalHost &modals, Texts *texts,
                                                       TrackerLinkPromptKind kind);

// Decides, shows the prompt, remembers a refusal and leaves the caller on
// "/home" or "/settings/integrations"; true when the user went to the tab.
QCoro::Task<bool> offerTrackerLinkFlow(TrackerLinkPromptContext context, TrackerLinkPromptKind kind,
                                       bool respectDismiss = true);

} // namespace kivo
