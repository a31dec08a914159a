/*
 * Builds complete sync participants in one process, each with its own temporary folder, preference
 * file, in-memory secure store and hand-moved clock. A test fills a Device with seedData, calls
 * sync with a remote, then compares the stores of both sides or the log lines picked out by
 * syncLines. Devices meet through the remote they are given, while the log is one instance for the
 * whole process.
 */
#pragma once

// Devices of one profile for the sync tests: stores, a manual clock and the
// fixture's secrets.

#include "core/clock.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/proxy_settings.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/secure_store.h"
#include "services/sync/profile_sync_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace kivo::test {

inline const QString kDocPath = QStringLiteral("kivo/profiles/default.json");
inline const QString kPassword = QStringLiteral("xtream-Pa55word");
inline const QString kPlexToken = QStringLiteral("plex-T0ken-abcdef");
inline const QString kProxyPassword = QStringLiteral("proxy-Secr3t-pw");

// One device of the profile "default": its own data folder, stores and clock.
struct Device {
    // The store receives pointers to prefs, secure and clock, members of this same object, so a
    // Device must stay where it was built.
    explicit Device(QString id, std::optional<QString> passphrase = std::nullopt)
        : deviceId(std::move(id)), passphrase(std::move(passphrase)),
          prefs(std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("preferences.json")))),
          store(QStringLiteral("default"), prefs.get(), &secure, &clock) {
        profile.id = QStringLiteral("default");
        profile.name = QStringLiteral("Main");
    }
    // Runs before any member is destroyed, so pending preference writes finish while prefs and its
    // folder still exist.
    ~Device() { runTask(prefs->flush()); }

    ProfileSyncService service() {
        return ProfileSyncService(
            {store, profile, deviceId, ProfileAvatarStore(dir.path()), {}, passphrase, &clock});
    }
    SyncOutcome sync(SyncRemote &remote, bool allowApply = true) {
        // Moves this device's clock on by one minute, so two syncs of one device never carry the
        // same time. Other devices' clocks stay put.
        clock.advanceMs(60'000);
        // A new service for each sync means that whatever carries over comes from the stores or
        // the remote. The local outlives the coroutine because runTask returns only when that is
        // done.
        ProfileSyncService s = service();
        return runTask(s.sync(remote, allowApply));
    }

    // Members are initialised in this order: dir must precede prefs, which takes a path inside it,
    // and clock, secure and prefs must precede store, which keeps their addresses.
    TempDir dir;
    QString deviceId;
    std::optional<QString> passphrase;
    ManualClock clock;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    LibraryStore store;
    Profile profile;
};

inline IptvSource xtreamSource() {
    IptvSource s;
    s.id = QStringLiteral("src-1");
    s.name = QStringLiteral("Panel");
    s.type = IptvSourceType::xtream;
    s.serverUrl = QStringLiteral("http://panel.example:8080");
    // The password sits in the playlist address as well as in its own field, so the secret occurs
    // twice in one source.
    s.playlistUrl = QStringLiteral("http://panel.example:8080/get.php?username=ann&password=") + kPassword;
    s.username = QStringLiteral("ann");
    s.password = kPassword;
    return s;
}

inline IptvSource plexSource() {
    IptvSource s;
    s.id = QStringLiteral("src-2");
    s.name = QStringLiteral("Plex");
    s.type = IptvSourceType::plex;
    s.serverUrl = QStringLiteral("http://plex.example:32400");
    s.password = kPlexToken;
    // Starts with kPlexToken, so a text search for that token also finds this one.
    s.plexAccountToken = kPlexToken + QStringLiteral("-account");
    return s;
}

inline MediaItem item(const char *id, const char *watched, double progress) {
    MediaItem m(QString::fromLatin1(id), QStringLiteral("Title ") + QString::fromLatin1(id),
                QStringLiteral("http://cdn.example/") + QString::fromLatin1(id), MediaKind::vod,
                MediaOrigin::url);
    m.progress = progress;
    m.lastWatchedAt = DateTime::parseIso(QString::fromLatin1(watched));
    return m;
}

inline void seedData(Device &d) {
    runTask(d.store.saveSources({xtreamSource(), plexSource()}));
    runTask(d.store.saveHistory({item("h1", "2024-01-01T10:00:00Z", 0.5)}));
    runTask(d.store.saveWatchlist({item("w1", "2024-01-01T10:00:00Z", 0)}));
    runTask(d.store.saveFavoriteChannelIds({QStringLiteral("c1")}));
    ProxySettings proxy;
    proxy.enabled = true;
    proxy.host = QStringLiteral("proxy.example");
    proxy.username = QStringLiteral("pu");
    proxy.password = kProxyPassword;
    runTask(d.store.saveProxySettings(proxy));
}

// The log is shared by the whole process, so the result can mix lines of several devices and of
// earlier syncs.
inline QStringList syncLines() {
    QStringList out;
    for (const QString &line : KivoLog::instance().recentLines())
        if (line.contains(QLatin1String("attempt=")) || line.contains(QLatin1String("apply ")))
            out.append(line);
    return out;
}

} // namespace kivo::test
