#pragma once

#include "core/enum_names.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;

// How the source confirmation ended.
enum class SourceAddConfirmAction { cancel, edit, completed };
inline constexpr EnumNames<SourceAddConfirmAction, 3> kSourceAddConfirmActionNames{
    "SourceAddConfirmAction", {"cancel", "edit", "completed"}};

struct SourceAddConfirmConfig {
    QString title;
    QString message;
    QString confirmLabel;
    QString busyLabel;
    // Runs when the user confirms; a failure is shown and the dialog stays open.
    std::function<QCoro::Task<>()> operation;
    // Offers "Edit…" and words a failure as "Could not add source: …".
    bool allowEdit = false;
};

// The confirmation's state: idle, running, idle with an error, closed. The
// operation runs at most once at a time; a second confirm while it runs is
// ignored.
class SourceAddConfirmModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QString busyLabel READ busyLabel CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    Q_PROPERTY(QString editLabel READ editLabel CONSTANT)
    Q_PROPERTY(bool allowEdit READ allowEdit CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // The error line as shown; empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using Closer = std::function<void(std::optional<SourceAddConfirmAction>)>;

    SourceAddConfirmModel(SourceAddConfirmConfig config, const AppLocalizations &texts,
                          QObject *parent = nullptr);

    QString title() const { return m_config.title; }
    QString message() const { return m_config.message; }
    QString confirmLabel() const { return m_config.confirmLabel; }
    QString busyLabel() const { return m_config.busyLabel; }
    QString backLabel() const { return m_backLabel; }
    QString editLabel() const { return m_editLabel; }
    bool allowEdit() const { return m_config.allowEdit; }
    bool running() const { return m_running; }
    QString errorText() const;

    void setCloser(Closer closer) { m_closer = std::move(closer); }

    Q_INVOKABLE void confirm();
    QCoro::Task<> confirmTask();
    // The back button: closes with cancel unless running.
    Q_INVOKABLE void back();
    // Closes with edit unless running or editing is not offered.
    Q_INVOKABLE void edit();
    // The system back action: closes without a result unless running.
    Q_INVOKABLE void backAction();

signals:
    void changed();

private:
    void close(std::optional<SourceAddConfirmAction> action);

    SourceAddConfirmConfig m_config;
    QString m_backLabel;
    QString m_editLabel;
    std::shared_ptr<const AppLocalizations> m_texts;
    bool m_running = false;
    bool m_closed = false;
    std::optional<QString> m_error;
    Closer m_closer;
};

// Shows the confirmation on the root navigator, not closed by a tap outside;
// nothing when a back action closed it while idle.
QCoro::Task<std::optional<SourceAddConfirmAction>> showSourceAddConfirmDialog(AppModalHost &modals,
                                                                              const AppLocalizations &texts,
                                                                              SourceAddConfirmConfig config);

} // namespace kivo
