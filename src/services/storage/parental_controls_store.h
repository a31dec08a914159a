#pragma once

#include "core/json_read.h"
#include "services/storage/store_handles.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kivo {

// One profile's parental rules. Every key is "profile.<id>.<name>", the
// profile "default" included: the hidden source and live category ids
// (string lists), the names of the hidden categories (a compact JSON object),
// the adult-category and lock-on-resume switches, and the parental PIN record
// in the secure entry "parental_pin_v1". Wrong PINs are slowed down by a
// PinAttemptGuard on the secure entry "parental_pin_failures". A profile id
// that isValidProfileId refuses makes every operation throw UserFacingError.
class ParentalControlsStore {
public:
    static inline const QString kHiddenSourceIdsName = QStringLiteral("hidden_source_ids");
    static inline const QString kHiddenLiveCategoryIdsName = QStringLiteral("hidden_live_category_ids");
    static inline const QString kHiddenLiveCategoryNamesName = QStringLiteral("hidden_live_category_names");
    static inline const QString kHideSourceAdultName = QStringLiteral("parental_hide_source_adult");
    static inline const QString kLockOnResumeName = QStringLiteral("parental_lock_on_resume");
    static inline const QString kPinName = QStringLiteral("parental_pin_v1");
    static inline const QString kFailuresName = QStringLiteral("parental_pin_failures");

    explicit ParentalControlsStore(QString profileId, StoreHandles handles = {});

    const QString &profileId() const { return m_profileId; }
    QString key(const QString &name) const { return profileEntryKey(m_profileId, name); }

    QCoro::Task<QStringList> loadHiddenSourceIds();
    QCoro::Task<> saveHiddenSourceIds(QStringList ids);
    QCoro::Task<QStringList> loadHiddenLiveCategoryIds();
    QCoro::Task<> saveHiddenLiveCategoryIds(QStringList ids);
    // Members whose name and value are both texts, in stored order; empty for
    // a missing, empty or unreadable entry.
    QCoro::Task<StringMap> loadHiddenLiveCategoryNames();
    // An empty map removes the entry.
    QCoro::Task<> saveHiddenLiveCategoryNames(StringMap names);
    // True when absent.
    QCoro::Task<bool> loadHideSourceAdult();
    QCoro::Task<> saveHideSourceAdult(bool hide);
    // False when absent.
    QCoro::Task<bool> loadLockOnResume();
    QCoro::Task<> saveLockOnResume(bool on);

    QCoro::Task<bool> hasPin();
    // Throws the PIN shape errors before anything is written.
    QCoro::Task<> setPin(QString pin);
    // False when no PIN is set or the record cannot be read.
    QCoro::Task<bool> verifyPin(QString pin);
    QCoro::Task<> clearPin();

private:
    QCoro::Task<SecureStore *> secure() const;

    QString m_profileId;
    StoreHandles m_handles;
};

} // namespace kivo
