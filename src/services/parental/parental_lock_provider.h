#pragma once

#include "core/json_read.h"
#include "services/storage/store_handles.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class ParentalControlsStore;
struct IptvCategory;
struct MediaItem;

// The parental lock of the active profile. Once the profile has a parental
// PIN it hides the chosen sources, the chosen live categories (by id and by
// remembered name) and adult content until the PIN is entered. It is
// *pending* until the bound profile's settings are loaded (everything with a
// source, every group and every adult test answer hidden then), *open* when
// there is no PIN or the session is unlocked, and *engaged* otherwise.
// `changed` is emitted on every change listeners must see.
class ParentalLockProvider : public QObject {
    Q_OBJECT

public:
    enum class State { pending, open, engaged };

    // Reads nothing; load() does.
    explicit ParentalLockProvider(QString profileId, StoreHandles handles = {}, QObject *parent = nullptr);
    ~ParentalLockProvider() override;

    // Reads every setting of the bound profile, then notifies. A failure of
    // the stores passes to the caller and leaves the lock pending.
    QCoro::Task<> load();
    // A fresh store for the profile, every field reset (pending), a
    // notification, then load().
    QCoro::Task<> bindProfile(QString profileId);

    State state() const;
    const QString &profileId() const { return m_profileId; }
    bool loaded() const { return m_loaded; }
    bool hasPin() const { return m_hasPin; }
    bool unlocked() const { return m_unlocked; }
    bool lockOnResume() const { return m_lockOnResume; }
    bool hideSourceAdult() const { return m_hideSourceAdult; }
    const QSet<QString> &hiddenLiveCategoryIds() const { return m_hiddenLiveCategoryIds; }
    const QSet<QString> &hiddenSourceIds() const { return m_hiddenSourceIds; }
    const StringMap &hiddenLiveCategoryNames() const { return m_hiddenLiveCategoryNames; }

    bool isSourceIdHidden(const std::optional<QString> &sourceId) const;
    bool isGroupNameHidden(const std::optional<QString> &groupName) const;
    bool isAdultItemHidden(const MediaItem &item) const;
    bool isLiveChannelHidden(const MediaItem &item) const;
    bool isItemHidden(const MediaItem &item) const;
    QList<IptvCategory> filterLiveCategories(const QList<IptvCategory> &categories) const;
    // Film and series categories: hidden live categories play no part.
    QList<IptvCategory> filterCategories(const QList<IptvCategory> &categories) const;
    QStringList hiddenLiveGroupNames() const;
    // "pending", "unlocked", or "locked|adult|<ids>|src:<ids>" (ids sorted):
    // equal stamps filter alike.
    QString lockFilterStamp() const;

    QCoro::Task<bool> unlock(QString pin);
    QCoro::Task<bool> verifyOnly(QString pin);
    void lockSession();
    void onAppResumed();

    // Throws the store's PIN shape errors and changes nothing then.
    QCoro::Task<> setPin(QString pin);
    // False for a wrong PIN (nothing changes); otherwise removes the PIN and
    // turns lock-on-resume off.
    QCoro::Task<bool> clearPin(QString pin);
    QCoro::Task<> setLockOnResume(bool value);
    QCoro::Task<> setHideSourceAdult(bool value);
    QCoro::Task<> toggleHiddenLiveCategory(IptvCategory category);
    QCoro::Task<> setHiddenLiveCategoryIds(QSet<QString> ids);
    QCoro::Task<> toggleHiddenSourceId(QString sourceId);
    QCoro::Task<> setHiddenSourceIds(QSet<QString> ids);

    // Remembers the trimmed names of hidden categories as the library now
    // holds them; saves in the background and never notifies.
    void syncCategoryNames(const QList<IptvCategory> &liveCategories);

signals:
    void changed();

private:
    void resetFields();
    // Awaits a save of the current store, then notifies unless the profile changed meanwhile.
    QCoro::Task<> notifyAfter(QCoro::Task<> save);
    bool isOpen() const { return m_loaded && (!m_hasPin || m_unlocked); }
    bool isEngaged() const { return m_loaded && m_hasPin && !m_unlocked; }

    QString m_profileId;
    StoreHandles m_handles;
    std::shared_ptr<ParentalControlsStore> m_store;
    // Bumped by bindProfile so that a load of an earlier profile is dropped.
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_hasPin = false;
    bool m_unlocked = false;
    bool m_lockOnResume = false;
    bool m_hideSourceAdult = true;
    QSet<QString> m_hiddenLiveCategoryIds;
    QSet<QString> m_hiddenSourceIds;
    StringMap m_hiddenLiveCategoryNames;
};

} // namespace kivo
