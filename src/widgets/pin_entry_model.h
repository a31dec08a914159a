#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class Texts;

// The current table of `texts`, English without one.
AppLocalizations textTableOf(const Texts *texts);

// Checks an entered PIN.
using PinCheck = std::function<QCoro::Task<bool>(QString)>;

namespace PinInput {

// The text shown for a failed check: a user-facing message alone, else the
// failure's text, with secrets scrubbed.
QString failureText(std::exception_ptr error);

} // namespace PinInput

// The PIN, error line and busy flag every PIN form shows.
class PinFormState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    using QObject::QObject;

    const QString &pin() const { return m_pin; }
    // As the field holds it: its typing filter has already run.
    void setPin(const QString &value);
    const QString &error() const { return m_error; }
    bool busy() const { return m_busy; }

signals:
    void changed();

protected:
    void setError(const QString &value);
    void setBusy(bool value);
    // Busy on, error cleared.
    void begin();
    // Busy off with an error line.
    void fail(const QString &message);

private:
    QString m_pin;
    QString m_error;
    bool m_busy = false;
};

// The PIN dialog: asks for a PIN and returns it (prompt), chooses a new one
// with its confirmation and, when given, the current one (editor), or checks
// one and closes with true (unlock). There is no limit on attempts here; the
// stores behind the checks slow down repeated wrong PINs.
class PinEntryModel : public PinFormState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(Mode mode READ mode CONSTANT)
    Q_PROPERTY(bool asksCurrent READ asksCurrent CONSTANT)
    Q_PROPERTY(QString currentPinLabel READ currentPinLabel CONSTANT)
    Q_PROPERTY(QString pinLabel READ pinLabel CONSTANT)
    Q_PROPERTY(bool asksConfirmation READ asksConfirmation CONSTANT)
    Q_PROPERTY(QString confirmPinLabel READ confirmPinLabel CONSTANT)
    Q_PROPERTY(bool pinSubmitsOnEnter READ pinSubmitsOnEnter CONSTANT)
    Q_PROPERTY(QString currentPin READ currentPin WRITE setCurrentPin NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)

public:
    enum class Mode { unlock, prompt, editor };
    Q_ENUM(Mode)

    struct Config {
        QString title;
        QString message;
        QString confirmLabel;
        // Unlock mode: checks the PIN (a missing check accepts nothing).
        PinCheck onVerify;
        // Editor mode: checks the current PIN when the PIN is being changed.
        PinCheck verifyCurrent;
        bool editor = false;
        bool prompt = false;
    };

    PinEntryModel(Config config, const AppLocalizations &texts, QObject *parent = nullptr);
    ~PinEntryModel() override;

    const QString &title() const { return m_config.title; }
    const QString &message() const { return m_config.message; }
    const QString &confirmLabel() const { return m_config.confirmLabel; }
    const QString &cancelLabel() const { return m_cancelLabel; }
    Mode mode() const { return m_mode; }
    bool asksCurrent() const { return bool(m_config.verifyCurrent); }
    const QString &currentPinLabel() const { return m_currentPinLabel; }
    const QString &pinLabel() const { return m_pinLabel; }
    bool asksConfirmation() const { return m_mode == Mode::editor; }
    const QString &confirmPinLabel() const { return m_confirmPinLabel; }
    bool pinSubmitsOnEnter() const { return m_mode != Mode::editor; }

    const QString &currentPin() const { return m_currentPin; }
    void setCurrentPin(const QString &value);
    const QString &confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &value);

    // Where the dialog's close goes: a result, or an invalid value for none.
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    // Ignored while busy.
    Q_INVOKABLE void submit();
    QCoro::Task<> submitTask();
    Q_INVOKABLE void cancel();

private:
    void close(const QVariant &result);

    Config m_config;
    Mode m_mode = Mode::unlock;
    QString m_cancelLabel;
    QString m_currentPinLabel;
    QString m_pinLabel;
    QString m_confirmPinLabel;
    QString m_mismatch;
    QString m_incorrect;
    QString m_currentPin;
    QString m_confirmation;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
