/*
 * Keeps the profile list, the active profile id and the device id as strings in the preference
 * store. The list is one JSON array: creating or deleting a profile loads it whole, edits the copy
 * and saves it whole. Reading is tolerant, dropping bad entries and adding a default profile if
 * there is none, and a stored active id counts only if the list contains it. Coroutines work on a
 * copy of the store or its handles, so they do not need the original object after a wait.
 */
#include "services/storage/profile_store.h"

#include "core/json.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_id.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kProfileStoreTag = QStringLiteral("store");

// Lower case without braces is the form isValidProfileId accepts; in any other form readProfiles
// would skip the new profile on the next load.
QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QList<Profile> readProfiles(const std::optional<QString> &text, const Clock &clock) {
    QList<Profile> out;
    if (!text || text->isEmpty())
        return out;
    Json array;
    try {
        array = Json::parse(text->toStdString());
    } catch (const std::exception &) {
        KivoLog::w(kProfileStoreTag, QStringLiteral("profile list is not JSON, using none"));
        return out;
    }
    if (!array.is_array())
        return out;
    // Entries that are not objects, do not parse or have an invalid id are skipped one by one. An
    // exception ends the loop instead, and the entries read before it are kept: if the third
    // throws, the first two are returned.
    try {
        for (const Json &element : array) {
            if (!element.is_object())
                continue;
            std::optional<Profile> profile = Profile::tryFromJson(element, clock);
            if (!profile)
                continue;
            if (!isValidProfileId(profile->id)) {
                KivoLog::w(kProfileStoreTag,
                           QStringLiteral("profile list: an entry with an invalid id was skipped"));
                continue;
            }
            out.append(std::move(*profile));
        }
    } catch (const std::exception &e) {
        KivoLog::w(kProfileStoreTag, QStringLiteral("profile list: reading stopped at an unreadable entry"),
                   errorText(e));
    }
    return out;
}

} // namespace

Profile ProfileStore::makeDefaultProfile(const Clock &clock) {
    Profile p;
    p.id = kDefaultProfileId;
    p.name = kDefaultProfileName;
    p.createdAt = DateTime::nowLocal(clock);
    return p;
}

// The stored id is trimmed before the comparison. A missing, blank or unknown id falls back to the
// default profile.
QString ProfileStore::resolveActiveId(const std::optional<QString> &stored, const QList<Profile> &profiles) {
    const QString id = stored.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
        for (const Profile &p : profiles) {
            if (p.id == id)
                return id;
        }
    }
    return kDefaultProfileId;
}

QCoro::Task<QList<Profile>> ProfileStore::loadProfiles() {
    const StoreHandles handles = m_handles;
    auto step1 = handles.preferences();
    PreferenceStore *prefs = co_await step1;
    QList<Profile> profiles = readProfiles(prefs->getString(kProfilesKey), handles.clockRef());
    const bool hasDefault =
        std::any_of(profiles.cbegin(), profiles.cend(), [](const Profile &p) { return p.isDefault(); });
    // Added to the returned list only, not to the file; it is stored with the next saveProfiles.
    // Until then its createdAt is the time of each load.
    if (!hasDefault)
        profiles.prepend(makeDefaultProfile(handles.clockRef()));
    co_return profiles;
}

QCoro::Task<> ProfileStore::saveProfiles(QList<Profile> profiles) {
    const StoreHandles handles = m_handles;
    // The JSON is complete before the first wait, so a bad profile fails before the preference
    // store is touched.
    Json array = Json::array();
    for (const Profile &p : std::as_const(profiles))
        array.push_back(p.toJson());
    auto step2 = handles.preferences();
    PreferenceStore *prefs = co_await step2;
    auto step3 = prefs->setString(kProfilesKey, QString::fromStdString(array.dump()));
    co_await step3;
}

QCoro::Task<Profile> ProfileStore::createProfile(QString name) {
    ProfileStore self = *this;
    auto step4 = self.loadProfiles();
    QList<Profile> profiles = co_await step4;
    Profile p;
    p.id = newUuid();
    p.name = name.trimmed();
    // The count includes the default profile: with only that one present, a blank name becomes
    // "Profile 2".
    if (p.name.isEmpty())
        p.name = QStringLiteral("Profile %1").arg(profiles.size() + 1);
    p.createdAt = DateTime::nowLocal(self.m_handles.clockRef());
    profiles.append(p);
    auto step5 = self.saveProfiles(profiles);
    co_await step5;
    co_return p;
}

QCoro::Task<QList<Profile>> ProfileStore::deleteProfile(QString profileId) {
    ProfileStore self = *this;
    auto step6 = self.loadProfiles();
    QList<Profile> profiles = co_await step6;
    // The default profile cannot be deleted; the list comes back unchanged and nothing is saved.
    if (profileId == kDefaultProfileId)
        co_return profiles;
    profiles.removeIf([&](const Profile &p) { return p.id == profileId; });
    // The list is saved before the active id is reset. If the second step fails, resolveActiveId
    // no longer finds the deleted id and gives the default.
    auto step7 = self.saveProfiles(profiles);
    co_await step7;
    auto step8 = self.m_handles.preferences();
    PreferenceStore *prefs = co_await step8;
    if (prefs->getString(kActiveProfileIdKey) == std::optional<QString>(profileId)) {
        auto reset = prefs->setString(kActiveProfileIdKey, kDefaultProfileId);
        co_await reset;
    }
    co_return profiles;
}

QCoro::Task<QString> ProfileStore::loadActiveProfileId() {
    ProfileStore self = *this;
    auto step9 = self.loadProfiles();
    const QList<Profile> profiles = co_await step9;
    auto step10 = self.m_handles.preferences();
    PreferenceStore *prefs = co_await step10;
    co_return resolveActiveId(prefs->getString(kActiveProfileIdKey), profiles);
}

// The id is stored unchecked; whether it names a profile is decided on reading.
QCoro::Task<> ProfileStore::saveActiveProfileId(QString profileId) {
    const StoreHandles handles = m_handles;
    auto step11 = handles.preferences();
    PreferenceStore *prefs = co_await step11;
    auto step12 = prefs->setString(kActiveProfileIdKey, profileId);
    co_await step12;
}

QCoro::Task<QString> ProfileStore::deviceId() {
    const StoreHandles handles = m_handles;
    auto step13 = handles.preferences();
    PreferenceStore *prefs = co_await step13;
    const QString stored = prefs->getString(kDeviceIdKey).value_or(QString()).trimmed();
    if (!stored.isEmpty())
        co_return stored;
    const QString id = newUuid();
    // setString puts the id in memory before it waits for the file, and nothing suspends between
    // the lookup and this call. A second caller on the same thread therefore finds this id and
    // does not make its own. If the write fails this throws, but later calls still return the same
    // id from memory.
    auto step14 = prefs->setString(kDeviceIdKey, id);
    co_await step14;
    co_return id;
}

QCoro::Task<ProfileBootstrap> ProfileStore::loadBootstrap() {
    ProfileStore self = *this;
    ProfileBootstrap boot;
    auto step15 = self.loadProfiles();
    boot.profiles = co_await step15;
    auto step16 = self.m_handles.preferences();
    PreferenceStore *prefs = co_await step16;
    // Resolved against the list just loaded; loadActiveProfileId would read and parse it again.
    boot.activeProfileId = resolveActiveId(prefs->getString(kActiveProfileIdKey), boot.profiles);
    auto step17 = self.deviceId();
    boot.deviceId = co_await step17;
    co_return boot;
}

} // namespace kivo
