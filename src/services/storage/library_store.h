#pragma once

#include "compat/json_file_workers.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Clock;
class DateTime;
class PreferenceStore;
class SecureStore;
struct IptvCategory;
struct IptvSource;
struct MediaItem;

// The preference store seen through a profile's key prefix. Reads answer from
// memory; writes complete once the file holds the change.
class ScopedPrefs {
public:
    ScopedPrefs(PreferenceStore *store, QString prefix) : m_store(store), m_prefix(std::move(prefix)) {}

    // The stored key: the prefix followed by `key`.
    QString key(const QString &key) const { return m_prefix.isEmpty() ? key : m_prefix + key; }
    const QString &prefix() const { return m_prefix; }
    PreferenceStore *store() const { return m_store; }

    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    bool containsKey(const QString &key) const;
    QCoro::Task<> setString(const QString &key, const QString &value) const;
    QCoro::Task<> setStringList(const QString &key, const QStringList &value) const;
    QCoro::Task<> setBool(const QString &key, bool value) const;
    QCoro::Task<> remove(const QString &key) const;

private:
    PreferenceStore *m_store;
    QString m_prefix;
};

// The persistence facade of one profile: scoped preference entries, secure
// entries and the profile folder. Holds no open resources and touches no
// storage until the first operation; instances for the same id see the same
// data. Copies share their state, and a running operation keeps it alive, so
// the store may be dropped while its operations finish. A profile id that
// isValidProfileId refuses makes every operation fail with UserFacingError.
//
// Secrets of sources (passwords, Plex account tokens) live only in the secure
// store, in entries named after the source id; the "iptv_sources" entry never
// holds them.
class LibraryStore {
public:
    static inline const QString kSourcesKey = QStringLiteral("iptv_sources");
    static inline const QString kSourcesUpdatedAtKey = QStringLiteral("iptv_sources_updated_at");
    static inline const QString kCategoriesKey = QStringLiteral("iptv_categories");
    static inline const QString kPlexActiveUrlPrefix = QStringLiteral("plex_active_url.");
    static inline const QString kSourcePasswordPrefix = QStringLiteral("iptv_source_password.");
    static inline const QString kSourcePlexAccountPrefix = QStringLiteral("iptv_source_plex_account.");
    // Credential entries erased with a profile, in erase order.
    static const QStringList kProfileSecureNames;
    static constexpr int kEncodeOffThreadCount = 64;

    // An empty id stands for "default" (the id is not trimmed). Null stores
    // and clock mean the process-wide ones.
    explicit LibraryStore(QString profileId, PreferenceStore *prefs = nullptr, SecureStore *secure = nullptr,
                          Clock *clock = nullptr);

    const QString &profileId() const;
    // Empty for exactly "default", otherwise "profile.<id>.".
    const QString &keyPrefix() const;
    QString secureKey(const QString &name) const { return keyPrefix() + name; }
    QString sourcePasswordKey(const QString &sourceId) const {
        return secureKey(kSourcePasswordPrefix + sourceId);
    }
    QString sourcePlexAccountKey(const QString &sourceId) const {
        return secureKey(kSourcePlexAccountPrefix + sourceId);
    }

    // The scoped view, acquired once; concurrent first calls share one
    // acquisition, and a failure is kept and given to every later call. The
    // view lives as long as the store or one of its copies.
    QCoro::Task<ScopedPrefs *> ensurePrefs();
    QCoro::Task<SecureStore *> secureStore();

    // JSON text of a list or map; from 64 top-level entries (`count`) it is
    // encoded on a worker thread. Both give the same text.
    static QCoro::Task<QString> encodeJson(Json value, int count);
    // The JSON objects of an array text, in order (other elements dropped;
    // valid JSON that is no array gives none; empty text gives none). Text
    // that is not JSON throws DecodeError; long text decodes off the UI thread.
    static QCoro::Task<JsonMaps> decodeMapList(QString text);
    // Items read with pauses for the UI; an object that is no item throws.
    static QCoro::Task<std::vector<MediaItem>> hydrateInSlices(JsonMaps maps);
    // The items stored as JSON under a string entry; empty when the entry is
    // absent, empty or unusable.
    QCoro::Task<std::vector<MediaItem>> loadMediaItemList(QString key);

    // The profile folder, created.
    QCoro::Task<QString> profileDirectory();
    // Erases every "profile.<id>." preference entry, the profile's credential
    // entries, the secure entries of the sources in its list and its folder.
    // Does nothing for "default". A failing preference removal ends it with
    // that failure; failures of the secure deletions and of the folder are
    // journalled and passed over.
    QCoro::Task<> deleteProfileData();

    // Sources and categories. Loads give defaults for missing or unreadable
    // entries and throw only when the secure store fails; saves throw what
    // the stores throw (a failing secure write ends a save before the list).
    // A source list that is not JSON, or holds an object that cannot be read,
    // is first copied to the secure store (it may hold older plaintext
    // secrets); the load then gives what could be read.
    QCoro::Task<> saveSources(QList<IptvSource> sources);
    QCoro::Task<QList<IptvSource>> loadSources();
    // Deletes the source's password and token entries and its last Plex address.
    QCoro::Task<> deleteSourcePassword(QString sourceId);
    QCoro::Task<> saveCategories(QList<IptvCategory> categories);
    QCoro::Task<QList<IptvCategory>> loadCategories();
    // The save time of the source list in UTC; nothing when absent or unreadable.
    static std::optional<DateTime> readSourcesUpdatedAt(const ScopedPrefs &view);
    // A newer list of this profile from the sibling counterpart, if there is one.
    QCoro::Task<std::optional<QList<IptvSource>>>
    adoptSiblingSourcesIfNeeded(QList<IptvSource> sources, std::optional<DateTime> updatedAt);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kivo
