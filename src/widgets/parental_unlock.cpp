/*
 * Connects the parental lock to the PIN dialogs, to the whole-app veil and to the card on that
 * veil. The dialog functions hand the lock to the PIN dialog as callbacks that hold it weakly, so
 * a lock destroyed in the meantime counts as a refused PIN. The overlay state recomputes its flag
 * when the lock reports a change. The card sends its PIN straight to the lock and afterwards only
 * tidies its own form; lifting the veil is left to the overlay state.
 */
#include "widgets/parental_unlock.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/pin_dialogs.h"

namespace kivo {

namespace {

// Takes its arguments by value because the coroutine keeps them in its frame; references could
// dangle once the caller has returned.
QCoro::Task<bool> unlockWith(QPointer<ParentalLockProvider> lock, QString pin) {
    if (!lock)
        co_return false;
    auto unlocking = lock->unlock(pin);
    co_return co_await unlocking;
}

QCoro::Task<bool> verifyWith(QPointer<ParentalLockProvider> lock, QString pin) {
    if (!lock)
        co_return false;
    auto verifying = lock->verifyOnly(pin);
    co_return co_await verifying;
}

} // namespace

// A lock that has not loaded gives false here, so no veil is shown yet.
// ensureParentalUnlockedForSources takes the stricter view and asks for the PIN in that case.
bool parentalAppLocked(const ParentalLockProvider &lock) {
    return lock.loaded() && lock.hasPin() && lock.lockOnResume() && !lock.unlocked();
}

QCoro::Task<bool> showParentalUnlockDialog(AppModalHost &modals, const AppLocalizations &texts,
                                           ParentalLockProvider &lock) {
    return PinDialog::runUnlock(modals, texts, texts.parentalUnlockTitle(), texts.parentalUnlockMessage(),
                                [guarded = QPointer<ParentalLockProvider>(&lock)](QString pin) {
                                    return unlockWith(guarded, std::move(pin));
                                });
}

QCoro::Task<std::optional<QString>> showParentalPinEditorDialog(AppModalHost &modals,
                                                                const AppLocalizations &texts,
                                                                ParentalLockProvider &lock, QString message,
                                                                bool requireCurrent, QString title) {
    PinEntryModel::Config config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.confirmLabel = texts.save();
    config.editor = true;
    // Without this the callback stays empty, and the model then neither asks for the current PIN
    // nor checks one.
    if (requireCurrent) {
        config.verifyCurrent = [guarded = QPointer<ParentalLockProvider>(&lock)](QString pin) {
            return verifyWith(guarded, std::move(pin));
        };
    }
    auto dialog = PinDialog::run(modals, texts, std::move(config), AppModalOptions{});
    const std::optional<QVariant> result = co_await dialog;
    co_return PinDialog::textOf(result);
}

QCoro::Task<bool> ensureParentalUnlockedForSources(AppModalHost &modals, AppScaffoldMessenger *messenger,
                                                   const AppLocalizations &texts,
                                                   ParentalLockProvider &lock) {
    // Until the lock has loaded nothing is known to be open.
    if (lock.state() == ParentalLockProvider::State::open)
        co_return true;
    QPointer<AppScaffoldMessenger> bars(messenger);
    // Fetched before the wait, since texts is only a reference and may not outlive the dialog.
    const QString refusal = texts.parentalUnlockToManageSources();
    auto dialog = showParentalUnlockDialog(modals, texts, lock);
    const bool ok = co_await dialog;
    // Cancelling the dialog also ends up here as false, so it shows the same snack bar as any
    // other refusal. The messenger may have been null from the start or destroyed during the wait;
    // bars covers both.
    if (!ok && bars)
        bars->showText(refusal);
    co_return ok;
}

// ---- veil ----------------------------------------------------------------------

QObject *ParentalUnlockOverlayState::parental() const {
    return m_lock.data();
}

void ParentalUnlockOverlayState::setParental(QObject *parental) {
    if (!rebindTo(m_lock, parental, this))
        return;
    if (m_lock)
        connect(m_lock, &ParentalLockProvider::changed, this, &ParentalUnlockOverlayState::update);
    update();
    // Emitted even when update saw no flip, because this is also the notify signal of the parental
    // property.
    emit lockedChanged();
}

// A missing lock counts as not locked. Lock changes that leave the outcome the same, such as a PIN
// being set while lockOnResume is off, emit nothing.
void ParentalUnlockOverlayState::update() {
    const bool locked = m_lock && parentalAppLocked(*m_lock);
    if (locked == m_locked)
        return;
    m_locked = locked;
    emit lockedChanged();
}

// ---- card ----------------------------------------------------------------------

QObject *ParentalUnlockCardModel::parental() const {
    return m_lock.data();
}

void ParentalUnlockCardModel::setParental(QObject *parental) {
    if (!rebindTo(m_lock, parental, this))
        return;
    emit wiringChanged();
}

QObject *ParentalUnlockCardModel::texts() const {
    return m_texts.data();
}

void ParentalUnlockCardModel::setTexts(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // The labels are looked up on each read and not stored, so passing the table change on as
    // wiringChanged is enough to refresh them all.
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &ParentalUnlockCardModel::wiringChanged);
    emit wiringChanged();
}

QString ParentalUnlockCardModel::title() const {
    return textTableOf(m_texts).parentalAppLockedTitle();
}
QString ParentalUnlockCardModel::message() const {
    return textTableOf(m_texts).parentalAppLockedMessage();
}
QString ParentalUnlockCardModel::pinLabel() const {
    return textTableOf(m_texts).parentalPinLabel();
}
QString ParentalUnlockCardModel::unlockLabel() const {
    return textTableOf(m_texts).unlock();
}

void ParentalUnlockCardModel::submit() {
    if (busy())
        return;
    detach(submitTask(), QStringLiteral("parental veil"));
}

// Repeats the busy check of submit because it can also be called directly. Busy goes on before the
// first wait, so a second call during a running check returns at once.
QCoro::Task<> ParentalUnlockCardModel::submitTask() {
    if (busy())
        co_return;
    QPointer<ParentalUnlockCardModel> self(this);
    // What is needed across the wait is copied to locals first, as the card may be destroyed while
    // the lock checks the PIN.
    const QPointer<ParentalLockProvider> lock = m_lock;
    const QString incorrect = textTableOf(m_texts).parentalPinIncorrect();
    begin();
    try {
        auto unlocking = unlockWith(lock, pin());
        const bool ok = co_await unlocking;
        // No member may be touched after the wait before this test.
        if (!self)
            co_return;
        if (!ok) {
            fail(incorrect);
            co_return;
        }
        // The accepted PIN is removed so that it does not sit in the field the next time the card
        // is used. A refused one stays, since fail leaves the PIN alone.
        setPin(QString());
        setBusy(false);
    } catch (...) {
        // Without this, a throwing check would leave busy on and every later submit would be
        // ignored.
        if (self)
            self->fail(PinInput::failureText(std::current_exception()));
    }
}

} // namespace kivo
