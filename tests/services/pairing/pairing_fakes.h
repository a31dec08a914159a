/*
 * Stands in for the source library and the profile store, so that pairing code can run without
 * disk or network. Calls change plain public lists that a test fills beforehand and reads
 * afterwards. The adds go through one private helper that records the call, then either fails or
 * appends a source. Exports and imports use the real document code, so sealing and opening secrets
 * is exercised for real. Setting a failure text makes the matching calls throw.
 */
#pragma once

#include "core/errors.h"
#include "services/pairing/pairing_host.h"

#include <QStringList>
#include <functional>

namespace kivo::test {

// A library of sources in memory that records every add and import.
class FakePairingHost final : public PairingHost {
public:
    QList<IptvSource> sources() const override { return list; }
    // A record starts with the kind, followed by the arguments in the order of the signature.
    // QCoro tasks start at once, so the call is recorded before the await; a failure comes out at
    // the await.
    QCoro::Task<> addM3uSource(QString epgUrl, QString name, QString url) override {
        QCoro::Task<> recording =
            recordAdd(QStringList{"m3u", epgUrl, name, url}, IptvSourceType::m3u, name, url);
        co_await recording;
    }
    QCoro::Task<> addXtreamSource(QString alternateServerUrl, QString name, QString password,
                                  QString serverUrl, QString username) override {
        QCoro::Task<> recording =
            recordAdd(QStringList{"xtream", alternateServerUrl, name, password, serverUrl, username},
                      IptvSourceType::xtream, name, serverUrl);
        co_await recording;
    }
    QCoro::Task<> addStalkerSource(QString mac, QString name, QString portalUrl, QString serial) override {
        QCoro::Task<> recording = recordAdd(QStringList{"stalker", mac, name, portalUrl, serial},
                                            IptvSourceType::stalker, name, portalUrl);
        co_await recording;
    }
    QCoro::Task<> addCustomCatalogSource(QString url, QString name) override {
        QCoro::Task<> recording =
            recordAdd(QStringList{"custom", url, name}, IptvSourceType::custom, name, url);
        co_await recording;
    }
    QCoro::Task<> addMediaServerSource(QString name, QString password, QString serverUrl, IptvSourceType type,
                                       QString username) override {
        // The type's own name leads the record, so a Jellyfin add starts with "jellyfin".
        QCoro::Task<> recording = recordAdd(
            QStringList{QString(kIptvSourceTypeNames.name(type)), name, password, serverUrl, username}, type,
            name, serverUrl);
        co_await recording;
    }
    // No set of ids means the whole library, while an empty set selects nothing.
    QCoro::Task<SourcesExportDocument> buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                                          SourcesSecretsMode mode,
                                                          std::optional<QString> passphrase) override {
        QList<IptvSource> selected;
        for (const IptvSource &s : list)
            if (!sourceIds || sourceIds->contains(s.id))
                selected.append(s);
        exports.append({mode, passphrase});
        QCoro::Task<SourcesExportDocument> creating =
            SourcesExportDocument::create(passphrase, mode, selected);
        co_return co_await creating;
    }
    QCoro::Task<int> importSourcesDocument(SourcesExportDocument document, SourcesImportMode mode,
                                           std::optional<QString> passphrase) override {
        // The document is opened before anything is recorded, so a wrong passphrase leaves both
        // imports and the library as they were.
        QCoro::Task<QList<IptvSource>> opening = document.materialize(passphrase);
        const QList<IptvSource> incoming = co_await opening;
        imports.append({mode, passphrase});
        list = mergeImportedSources(list, incoming, mode);
        // This is the size of the library after the merge, not the number brought in: three
        // sources merged with two new ones give 5.
        co_return int(list.size());
    }

    QList<IptvSource> list;
    QList<QStringList> adds;
    QList<QPair<SourcesSecretsMode, std::optional<QString>>> exports;
    QList<QPair<SourcesImportMode, std::optional<QString>>> imports;
    // A failure every add gives, when set.
    std::optional<QString> addFailure;

private:
    // The call is recorded before the failure check, so adds also holds attempts that failed. The
    // new source keeps only its name, type and address; the other arguments can be read in adds
    // alone.
    QCoro::Task<> recordAdd(QStringList call, IptvSourceType type, QString name, QString address) {
        adds.append(call);
        if (addFailure)
            throw UserFacingError(*addFailure);
        IptvSource s;
        // The number is taken after the append, so the first id is "added-1". A failed add uses up
        // its number too.
        s.id = QStringLiteral("added-%1").arg(adds.size());
        s.name = name;
        s.type = type;
        s.serverUrl = address;
        list.append(s);
        co_return;
    }
};

// Profiles in memory.
class FakePairingProfiles final : public PairingProfiles {
public:
    QString activeProfileId() const override { return active; }
    SyncSettings syncSettings() const override { return settings; }
    QCoro::Task<Profile> createProfileWithSources(QString name, QList<IptvSource> sources) override {
        Profile p;
        // Counted before the append, so the first profile is "p1".
        p.id = QStringLiteral("p%1").arg(created.size() + 1);
        p.name = name;
        created.append({p, sources});
        co_return p;
    }
    QCoro::Task<> updateSyncSettingsFor(QString profileId, SyncSettings s) override {
        // Checked first, so a failed store leaves nothing in stored.
        if (storeFailure)
            throw UserFacingError(*storeFailure);
        stored.append({profileId, s});
        co_return;
    }

    QString active = QStringLiteral("default");
    SyncSettings settings;
    QList<QPair<Profile, QList<IptvSource>>> created;
    QList<QPair<QString, SyncSettings>> stored;
    std::optional<QString> storeFailure;
};

// Builds a source whose addresses and user name follow from the id, with a fixed creation time so
// that results do not depend on the clock. Without a password argument the password stays unset,
// which is not the same as empty.
inline IptvSource pairingSource(const QString &id, const QString &name,
                                IptvSourceType type = IptvSourceType::m3u,
                                std::optional<QString> password = std::nullopt) {
    IptvSource s;
    s.id = id;
    s.name = name;
    s.type = type;
    s.playlistUrl = QStringLiteral("http://example.invalid/") + id + QStringLiteral(".m3u");
    s.serverUrl = QStringLiteral("http://example.invalid:8080");
    s.username = QStringLiteral("user-") + id;
    s.password = std::move(password);
    s.createdAt = DateTime::fromUsSinceEpoch(1'700'000'000'000'000, true);
    return s;
}

} // namespace kivo::test
