/*
 * Keeps the state of a PIN form and carries out a submit in one of three modes. submit starts
 * submitTask, which turns busy on, checks the input and then either closes the dialog with a
 * result or calls fail, which turns busy off and sets the error line. Results leave through the
 * closer given to setCloser, so that has to be set before the dialog can close.
 */
#include "widgets/pin_entry_model.h"
#include "widgets/assign_field.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/pin_hash.h"

#include <QPointer>

namespace kivo {

AppLocalizations textTableOf(const Texts *texts) {
    return texts ? texts->table() : appLocalizationsForLanguageCode(u"en");
}

QString PinInput::failureText(std::exception_ptr error) {
    return LogRedactor::instance().scrub(errorText(error));
}

void PinFormState::setPin(const QString &value) {
    if (assignField(m_pin, value))
        emit changed();
}

void PinFormState::setError(const QString &value) {
    if (assignField(m_error, value))
        emit changed();
}

void PinFormState::setBusy(bool value) {
    if (assignField(m_busy, value))
        emit changed();
}

// Both fields are assigned before the single signal, so a view never sees busy together with the
// old error. The results go into locals because joining the two calls with || would skip the
// second assignment whenever the first one changed something.
void PinFormState::begin() {
    const bool changedBusy = assignField(m_busy, true);
    const bool changedError = assignField(m_error, QString());
    if (changedBusy || changedError)
        emit changed();
}

void PinFormState::fail(const QString &message) {
    const bool changedBusy = assignField(m_busy, false);
    const bool changedError = assignField(m_error, message);
    if (changedBusy || changedError)
        emit changed();
}

PinEntryModel::PinEntryModel(Config config, const AppLocalizations &texts, QObject *parent)
    : PinFormState(parent), m_config(std::move(config)) {
    // Prompt wins if both flags are set, and neither flag means unlock.
    m_mode = m_config.prompt ? Mode::prompt : m_config.editor ? Mode::editor : Mode::unlock;
    // The texts are copied once, so a language change does not reach a dialog that is already
    // open.
    m_cancelLabel = texts.cancel();
    m_currentPinLabel = texts.parentalCurrentPinLabel();
    m_pinLabel = m_mode == Mode::editor ? texts.parentalNewPinLabel() : texts.parentalPinLabel();
    m_confirmPinLabel = texts.parentalConfirmPinLabel();
    m_mismatch = texts.parentalPinMismatch();
    m_incorrect = texts.parentalPinIncorrect();
}

PinEntryModel::~PinEntryModel() = default;

void PinEntryModel::setCurrentPin(const QString &value) {
    if (assignField(m_currentPin, value))
        emit changed();
}

void PinEntryModel::setConfirmation(const QString &value) {
    if (assignField(m_confirmation, value))
        emit changed();
}

// Busy stays on after a successful close, so a further press on a dialog that is going away is
// dropped as well.
void PinEntryModel::submit() {
    if (busy())
        return;
    detach(submitTask(), QStringLiteral("pin dialog"));
}

void PinEntryModel::cancel() {
    if (!busy())
        close(QVariant());
}

void PinEntryModel::close(const QVariant &result) {
    // The closer may delete this model.
    const auto closer = m_closer;
    // Runs the local copy, as m_closer would be destroyed along with the model in the middle of
    // the call.
    if (closer)
        closer(result);
}

// Has no busy check of its own; submit provides it.
QCoro::Task<> PinEntryModel::submitTask() {
    QPointer<PinEntryModel> self(this);
    begin();
    try {
        switch (m_mode) {
        case Mode::prompt: {
            const QString entered = pin().trimmed();
            // If this throws, the catch below turns it into the error line, so close is reached
            // only with a PIN that passed.
            PinHash::assertShape(entered);
            close(entered);
            co_return;
        }
        case Mode::editor: {
            const QString entered = pin().trimmed();
            // Both sides are trimmed, so " 1234" and "1234 " match and "1234" is returned.
            // Comparing before the current PIN is checked means a typo here does not use up an
            // attempt.
            if (entered != confirmation().trimmed()) {
                fail(m_mismatch);
                co_return;
            }
            if (m_config.verifyCurrent) {
                auto check = m_config.verifyCurrent(currentPin());
                const bool ok = co_await check;
                // The model may have been destroyed while the check ran.
                if (!self)
                    co_return;
                if (!ok) {
                    fail(m_incorrect);
                    co_return;
                }
            }
            PinHash::assertShape(entered);
            close(entered);
            co_return;
        }
        case Mode::unlock: {
            // Starts as false so that a missing onVerify refuses the PIN.
            bool ok = false;
            if (m_config.onVerify) {
                auto check = m_config.onVerify(pin());
                ok = co_await check;
            }
            if (!self)
                co_return;
            if (!ok) {
                fail(m_incorrect);
                co_return;
            }
            close(true);
            co_return;
        }
        }
    } catch (...) {
        if (self)
            self->fail(PinInput::failureText(std::current_exception()));
    }
}

} // namespace kivo
