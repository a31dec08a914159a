#pragma once

#include "widgets/pin_entry_model.h"

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;
class AppScaffoldMessenger;
class ParentalLockProvider;
class Texts;

// Whether the whole app is veiled: the lock has loaded, has a PIN, locks on
// resume and is not unlocked.
bool parentalAppLocked(const ParentalLockProvider &lock);

// Unlock mode on the root navigator, not dismissed by a tap outside; the
// lock marks itself unlocked on the right PIN. True only then.
QCoro::Task<bool> showParentalUnlockDialog(AppModalHost &modals, const AppLocalizations &texts,
                                           ParentalLockProvider &lock);
// A new PIN (the caller stores it), or nothing. With `requireCurrent` the
// current PIN is asked for and checked first.
QCoro::Task<std::optional<QString>> showParentalPinEditorDialog(AppModalHost &modals,
                                                                const AppLocalizations &texts,
                                                                ParentalLockProvider &lock, QString message,
                                                                bool requireCurrent, QString title);
// True when source management may go on: at once when the lock has loaded
// and is open; otherwise (also while it is still loading) only after the
// unlock dialog accepted the PIN. A refusal shows a snack bar.
QCoro::Task<bool> ensureParentalUnlockedForSources(AppModalHost &modals, AppScaffoldMessenger *messenger,
                                                   const AppLocalizations &texts, ParentalLockProvider &lock);

// Follows the lock for the whole-app veil.
class ParentalUnlockOverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *parental READ parental WRITE setParental NOTIFY lockedChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)

public:
    using QObject::QObject;

    QObject *parental() const;
    void setParental(QObject *parental);
    bool locked() const { return m_locked; }

signals:
    void lockedChanged();

private:
    void update();

    QPointer<ParentalLockProvider> m_lock;
    bool m_locked = false;
};

// The card on the whole-app veil.
class ParentalUnlockCardModel : public PinFormState {
    Q_OBJECT
    Q_PROPERTY(QObject *parental READ parental WRITE setParental NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY wiringChanged)
    Q_PROPERTY(QString title READ title NOTIFY wiringChanged)
    Q_PROPERTY(QString message READ message NOTIFY wiringChanged)
    Q_PROPERTY(QString pinLabel READ pinLabel NOTIFY wiringChanged)
    Q_PROPERTY(QString unlockLabel READ unlockLabel NOTIFY wiringChanged)

public:
    using PinFormState::PinFormState;

    QObject *parental() const;
    void setParental(QObject *parental);
    QObject *texts() const;
    void setTexts(QObject *texts);

    QString title() const;
    QString message() const;
    QString pinLabel() const;
    QString unlockLabel() const;

    // Ignored while busy.
    Q_INVOKABLE void submit();
    QCoro::Task<> submitTask();

signals:
    void wiringChanged();

private:
    QPointer<ParentalLockProvider> m_lock;
    QPointer<Texts> m_texts;
};

} // namespace kivo
