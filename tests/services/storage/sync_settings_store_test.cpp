/*
 * Checks under which keys sync settings and the sports key are kept in the secure store, and how
 * values from older places are taken over. The tests go through stores built on the fixture's
 * shared handles and then look at the in-memory entries directly, so the stored key and text are
 * checked as well as the value returned. Tests of the takeover plant an old entry first and then
 * load or migrate. Unusable text and a failing store are covered too.
 */
#include "services/storage/sports_prefs_store.h"
#include "services/storage/sync_settings_store.h"

#include "core/json.h"
#include "services/diagnostics/log_redactor.h"
#include "store_fixture.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;

namespace {

const QString kProfileA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
const QString kProfileB = QStringLiteral("1c7d2e3f-4051-4b6c-9d7e-8f90a1b2c3d4");

// The text is made by SyncSettings itself, so a load can parse it. The folder ends up in the
// address, "old" giving ".../old", which shows later which entry was read.
QString settingsText(const QString &folder, const QString &password) {
    SyncSettings s;
    s.backend = SyncBackend::webdav;
    s.webdavUrl = QStringLiteral("https://dav.example.org/") + folder;
    s.username = QStringLiteral("ann");
    s.password = password;
    return QString::fromStdString(s.toJson().dump());
}

class SyncSettingsStoreTest : public kivo::test::StoreFixture {
protected:
    // Each call builds a new store, so a value read back through a second call comes from the
    // shared handles and not from a member of the object that saved it.
    SyncSettingsStore store() { return SyncSettingsStore(handles()); }
    // For a missing key value() gives a default-constructed value, so two missing entries would
    // compare equal; presence is checked with has().
    std::optional<QString> entry(const QString &key) { return secure.entries().value(key); }
    bool has(const QString &key) { return secure.entries().contains(key); }
};

} // namespace

TEST_F(SyncSettingsStoreTest, DefaultsAndPrefixedEntryForDefaultProfile) {
    const SyncSettings fresh = runTask(store().load(QStringLiteral("default")));
    EXPECT_EQ(fresh.backend, SyncBackend::none);
    EXPECT_TRUE(fresh.syncOnOpen);
    EXPECT_FALSE(fresh.showActivityStatusBar);

    SyncSettings s;
    s.backend = SyncBackend::folder;
    s.folderPath = QStringLiteral("/sync");
    runTask(store().save(QStringLiteral("default"), s));
    // The default profile gets a prefixed key like the others. The bare "sync_settings" key is the
    // old shared entry, and a save must not write to it.
    EXPECT_TRUE(has(QStringLiteral("profile.default.sync_settings")));
    EXPECT_FALSE(has(QStringLiteral("sync_settings")));
    EXPECT_EQ(runTask(store().load(QStringLiteral("default"))).folderPath, QStringLiteral("/sync"));
    runTask(store().remove(QStringLiteral("default")));
    EXPECT_FALSE(has(QStringLiteral("profile.default.sync_settings")));
}

TEST_F(SyncSettingsStoreTest, LoadFallsBackToOldEntryAndCopiesIt) {
    runTask(secure.write(QStringLiteral("sync_settings"),
                         settingsText(QStringLiteral("old"), QStringLiteral("old-password-1"))));
    const SyncSettings s = runTask(store().load(kProfileA));
    EXPECT_EQ(s.webdavUrl, QStringLiteral("https://dav.example.org/old"));
    // The copy is the old text unchanged. Because load leaves the old entry where it is, another
    // profile without settings can still fall back to it.
    EXPECT_EQ(entry(SyncSettingsStore::entryKey(kProfileA)), entry(QStringLiteral("sync_settings")));
    EXPECT_TRUE(has(QStringLiteral("sync_settings")));
    // Loaded secrets are masked in later journal lines.
    EXPECT_EQ(LogRedactor::instance().scrub(QStringLiteral("pw old-password-1")), QStringLiteral("pw ***"));
}

TEST_F(SyncSettingsStoreTest, UnusableEntriesReadAsDefaults) {
    // Three ways to be unusable: no JSON at all, JSON that is not an object, and an object whose
    // fields have the wrong types. None of them may make load throw.
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral("[1]"),
                                QStringLiteral(R"({"backend":5,"syncOnOpen":"yes"})")}) {
        runTask(secure.write(SyncSettingsStore::entryKey(kProfileA), text));
        EXPECT_EQ(runTask(store().load(kProfileA)).backend, SyncBackend::none) << text.toStdString();
    }
    // With the store failing, load answers with defaults and remove stays quiet, but save throws,
    // so the caller learns that the settings were not kept.
    secure.setFailing(true);
    EXPECT_EQ(runTask(store().load(kProfileA)).backend, SyncBackend::none);
    EXPECT_NO_THROW(runTask(store().remove(kProfileA)));
    EXPECT_THROW(runTask(store().save(kProfileA, SyncSettings())), std::exception);
}

TEST_F(SyncSettingsStoreTest, MigrationFillsProfilesWithoutSettingsThenDeletesOldEntry) {
    // With no old entry there is nothing to copy, and migration must not write default settings
    // for the profiles either.
    runTask(store().migrateLegacy({QStringLiteral("default"), kProfileA}));
    EXPECT_TRUE(secure.entries().isEmpty());

    // The two texts differ in address and password, so the checks below can tell a copied entry
    // from one that was left alone: profile B has its own and must keep it.
    const QString old = settingsText(QStringLiteral("old"), QStringLiteral("pw-123456"));
    const QString own = settingsText(QStringLiteral("own"), QStringLiteral("pw-654321"));
    runTask(secure.write(QStringLiteral("sync_settings"), old));
    runTask(secure.write(SyncSettingsStore::entryKey(kProfileB), own));
    runTask(store().migrateLegacy({QStringLiteral("default"), kProfileA, kProfileB}));
    EXPECT_EQ(entry(SyncSettingsStore::entryKey(QStringLiteral("default"))), old);
    EXPECT_EQ(entry(SyncSettingsStore::entryKey(kProfileA)), old);
    EXPECT_EQ(entry(SyncSettingsStore::entryKey(kProfileB)), own);
    EXPECT_FALSE(has(QStringLiteral("sync_settings")));
}

TEST_F(SyncSettingsStoreTest, SportsKeyIsTrimmedAndFallsBackToOldPreference) {
    SportsPrefsStore sports(handles());
    EXPECT_EQ(runTask(sports.loadApiKey()), QString());
    runTask(sports.saveApiKey(QStringLiteral("  key-abcdef  ")));
    EXPECT_EQ(entry(QStringLiteral("sports_thesportsdb_api_key")), QStringLiteral("key-abcdef"));
    EXPECT_EQ(runTask(sports.loadApiKey()), QStringLiteral("key-abcdef"));
    EXPECT_EQ(LogRedactor::instance().scrub(QStringLiteral("k=key-abcdef")), QStringLiteral("k=***"));

    setText(QStringLiteral("sports_prefs_v1"), QStringLiteral(R"({"apiKey":" old-key-42 ","leagues":[]})"));
    // Saving nothing but spaces removes the secure entry instead of storing an empty text. That
    // opens the way to the old preference planted above.
    runTask(sports.saveApiKey(QStringLiteral("   ")));
    EXPECT_FALSE(has(QStringLiteral("sports_thesportsdb_api_key")));
    EXPECT_EQ(runTask(sports.loadApiKey()), QStringLiteral("old-key-42"));
    // The load moves the key: it is trimmed and written to the secure store, then taken out of the
    // preference. The preference itself stays, since it holds other fields such as "leagues".
    EXPECT_EQ(entry(QStringLiteral("sports_thesportsdb_api_key")), QStringLiteral("old-key-42"));
    EXPECT_TRUE(prefs->containsKey(QStringLiteral("sports_prefs_v1")));
    EXPECT_FALSE(prefs->getString(QStringLiteral("sports_prefs_v1")).value_or(QString()).contains(QStringLiteral("old-key")));

    // The entry written by the load above would be found first and hide the old preference, so it
    // has to go before the unusable preferences are tried.
    runTask(secure.remove(QStringLiteral("sports_thesportsdb_api_key")));
    // A number instead of a text, text that is not JSON, and a blank key all read as no key.
    for (const QString &old : {QStringLiteral(R"({"apiKey":12345})"), QStringLiteral("nope"),
                               QStringLiteral(R"({"apiKey":"  "})")}) {
        setText(QStringLiteral("sports_prefs_v1"), old);
        EXPECT_EQ(runTask(sports.loadApiKey()), QString()) << old.toStdString();
    }
}
