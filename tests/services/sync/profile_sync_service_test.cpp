/*
 * Runs the sync service on simulated devices that share one remote, either a real folder or an
 * in-memory map of files. Each device has its own store and clock, and a run reads the remote
 * document, combines it with the local sections, writes it back when needed and applies what
 * changed. The tests judge a run by its outcome, by the log lines that name the chosen mode, and
 * by what the stores and the remote hold afterwards. The order of the runs matters: the first
 * device has to publish before the second can adopt or merge.
 */
#include "core/clock.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/proxy_settings.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/secure_store.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/memory_sync_remote.h"
#include "services/sync/profile_sync_service.h"
#include "services/sync/sync_secrets.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "sync_test_device.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

using namespace kivo::test;

// Hidden files and subfolders are included, so a secret left in a backup or side file would be
// found as well as one in the document itself.
QString folderText(const QString &root) {
    QString all;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += QString::fromUtf8(kivo::test::readFileBytes(it.next()));
    return all;
}

} // namespace

TEST(ProfileSyncService, TwoDevicesSeedAdoptAndConverge) {
    TempDir target;
    LocalFolderRemote remote(target.path());
    // Both devices use the same passphrase, which lets the second one open the secrets sealed by
    // the first.
    Device a(QStringLiteral("dev-a"), QStringLiteral("correct horse")),
        b(QStringLiteral("dev-b"), QStringLiteral("correct horse"));
    seedData(a);

    const SyncOutcome first = a.sync(remote);
    // The remote is still empty, so there is nothing to pull and the run only publishes.
    EXPECT_FALSE(first.pulled);
    EXPECT_TRUE(first.pushed);
    EXPECT_TRUE(first.changedSections.isEmpty());
    EXPECT_TRUE(syncLines().last().contains(QLatin1String("attempt=0 mode=seedEmpty")))
        << syncLines().last().toStdString();
    // The later reads depend on this file, so the test stops here if it is missing.
    ASSERT_TRUE(target.exists("kivo/profiles/default.json"));

    // An unused second device adopts the document.
    const SyncOutcome adopted = b.sync(remote);
    EXPECT_TRUE(adopted.pulled);
    EXPECT_FALSE(adopted.pushed);
    EXPECT_TRUE(syncLines().join('\n').contains(QLatin1String("mode=adopt")));
    for (const char *name : {"sources", "history", "watchlist", "favoriteChannels", "proxySettings"})
        EXPECT_TRUE(adopted.changedSections.contains(QLatin1String(name))) << name;
    const QList<IptvSource> sources = runTask(b.store.loadSources());
    ASSERT_EQ(sources.size(), 2);
    // The password, the account token and the full playlist address must arrive unaltered, which
    // shows that the sealed values were opened and put back into their sources.
    EXPECT_EQ(sources[0].password, kPassword);
    EXPECT_EQ(sources[0].playlistUrl, xtreamSource().playlistUrl);
    EXPECT_EQ(sources[1].plexAccountToken, plexSource().plexAccountToken);
    EXPECT_EQ(runTask(b.store.loadProxySettings()).password, kProxyPassword);
    EXPECT_EQ(runTask(b.store.loadHistory()).size(), 1u);

    // Later runs merge section by section.
    runTask(b.store.saveFavoriteChannelIds({QStringLiteral("c1"), QStringLiteral("c2")}));
    // The change was made on this device, so the run writes the document but reports no changed
    // section; that list names only what differs from the local data.
    const SyncOutcome pushed = b.sync(remote);
    EXPECT_TRUE(pushed.pushed);
    EXPECT_TRUE(pushed.changedSections.isEmpty());
    EXPECT_TRUE(syncLines().join('\n').contains(QLatin1String("mode=merge")));
    const SyncOutcome pulled = a.sync(remote);
    // The exact list matters: a section reported without a real difference would be applied again
    // on each run.
    EXPECT_EQ(pulled.changedSections, QStringList{"favoriteChannels"});
    EXPECT_EQ(runTask(a.store.loadFavoriteChannelIds()), (QStringList{"c1", "c2"}));

    // Nothing changed: no write, nothing applied.
    const QByteArray before = target.read("kivo/profiles/default.json");
    const SyncOutcome idle = a.sync(remote);
    EXPECT_FALSE(idle.pushed);
    EXPECT_TRUE(idle.changedSections.isEmpty());
    EXPECT_EQ(target.read("kivo/profiles/default.json"), before);
    // Nor when the devices take turns.
    EXPECT_FALSE(b.sync(remote).pushed);
    EXPECT_FALSE(a.sync(remote).pushed);
    // Either log form is accepted as proof that the last run stored nothing.
    EXPECT_TRUE(syncLines().last().contains(QLatin1String("apply fast-path reason=no-op")) ||
                syncLines().last().contains(QLatin1String("writeMs=0")));

    // No secret of the fixture reaches the target in the clear.
    const QString all = folderText(target.path());
    for (const QString &secret : {kPassword, kPlexToken, kProxyPassword})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    // The secrets must be present in sealed form; without this check, the loop above would also
    // pass if they had simply been left out.
    EXPECT_TRUE(all.contains(QLatin1String("sealedSecrets")));
}

TEST(ProfileSyncService, WithoutPassphraseSecretsStayOnEachDevice) {
    TempDir target;
    LocalFolderRemote remote(target.path());
    // Neither device has a passphrase, so secrets cannot travel even in sealed form.
    Device a(QStringLiteral("dev-a")), b(QStringLiteral("dev-b"));
    seedData(a);
    a.sync(remote);
    b.sync(remote);
    // The restored device has the sources without their secrets.
    QList<IptvSource> onB = runTask(b.store.loadSources());
    ASSERT_EQ(onB.size(), 2);
    // The password may be absent or hold some other text, and both are accepted as long as the
    // real one is not in it.
    EXPECT_FALSE(onB[0].password.value_or(QString()).contains(kPassword));
    EXPECT_EQ(runTask(b.store.loadProxySettings()).password, QString());
    // Secrets entered on B stay there, and A keeps its own through later merges.
    onB[0].password = QStringLiteral("typed-on-b");
    onB[0].name = QStringLiteral("Renamed on B");
    runTask(b.store.saveSources(onB));
    b.sync(remote);
    const SyncOutcome onA = a.sync(remote);
    EXPECT_EQ(onA.changedSections, QStringList{"sources"});
    const QList<IptvSource> aSources = runTask(a.store.loadSources());
    EXPECT_EQ(aSources[0].name, "Renamed on B");
    // The incoming source has no password, so applying it must put back the one this device
    // already had. Without that step, a rename on one device would erase the login on the other.
    EXPECT_EQ(aSources[0].password, kPassword);
    EXPECT_EQ(aSources[0].playlistUrl, xtreamSource().playlistUrl);
    EXPECT_EQ(runTask(a.store.loadProxySettings()).password, kProxyPassword);
    const QString all = folderText(target.path());
    // The password typed on the second device is searched for too, since that device has also
    // written the document.
    for (const QString &secret : {kPassword, kPlexToken, kProxyPassword, QStringLiteral("typed-on-b")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

TEST(ProfileSyncService, ConflictsRetryAndFourFail) {
    MemorySyncRemote remote;
    Device a(QStringLiteral("dev-a")), other(QStringLiteral("dev-b"));
    seedData(a);
    a.sync(remote);
    runTask(other.store.saveFavoriteChannelIds({QStringLiteral("x")}));
    other.sync(remote); // other device merges its data in
    runTask(a.store.saveFavoriteChannelIds({QStringLiteral("c9")}));

    // Counts how many conditional writes are to be disturbed. With 1, the first write sees 1,
    // lowers it to 0 and is disturbed; the next sees 0 and goes through.
    int writers = 1;
    int n = 0;
    // The document is changed between the read and the write of the same run, so the write no
    // longer matches what was read and has to be refused.
    remote.beforeConditionalWrite = [&](const QString &path) {
        if (writers-- <= 0)
            return;
        Json doc = Json::parse(remote.files[path].toStdString());
        // The growing number makes each edit differ from the last, so a repeated attempt meets a
        // new conflict and not the same text.
        doc["profileName"] = "Changed elsewhere " + std::to_string(++n);
        remote.files[path] = QString::fromStdString(doc.dump());
    };
    const SyncOutcome retried = a.sync(remote);
    EXPECT_TRUE(retried.pushed);
    const QStringList lines = syncLines();
    EXPECT_TRUE(lines.join('\n').contains(QLatin1String("attempt=0 mode=merge")));
    EXPECT_TRUE(lines.join('\n').contains(QLatin1String(" cas=retry")));

    runTask(a.store.saveFavoriteChannelIds({QStringLiteral("c10")}));
    // The value is far above the number of attempts in a run, so each of them conflicts and the
    // run gives up.
    writers = 100;
    try {
        a.sync(remote);
        // Reached only if the run ends normally. The exception is caught by hand because its
        // message is checked too.
        FAIL() << "no error";
    } catch (const SyncRemoteException &e) {
        EXPECT_EQ(e.message(), ProfileSyncService::kConflictMessage);
    }
}

TEST(ProfileSyncService, WithoutApplyingNothingLocalChanges) {
    MemorySyncRemote remote;
    Device a(QStringLiteral("dev-a")), b(QStringLiteral("dev-b"));
    seedData(a);
    a.sync(remote);
    // One hour ahead, so what this device stamps is later than the data of the first one and wins
    // the merge.
    b.clock.advanceMs(3'600'000);
    runTask(b.store.saveFavoriteChannelIds({QStringLiteral("b1")}));
    b.sync(remote);
    runTask(b.store.saveRecentChannelIds({QStringLiteral("r1")}));
    b.sync(remote);
    // The saved state is compared as text before and after, because a run that applies nothing
    // must leave it untouched.
    const std::optional<QString> stamps = runTask(a.store.loadSyncState());
    // With applying switched off the run still reads and compares, so the outcome lists the
    // sections that are waiting although none is stored.
    const SyncOutcome skipped = a.sync(remote, false);
    EXPECT_TRUE(skipped.pulled);
    // B's first run stamped its own settings later, so its proxy settings wait too.
    EXPECT_EQ(skipped.changedSections, (QStringList{"favoriteChannels", "recentChannels", "proxySettings"}));
    EXPECT_EQ(runTask(a.store.loadFavoriteChannelIds()), QStringList{"c1"});
    EXPECT_TRUE(runTask(a.store.loadRecentChannelIds()).isEmpty());
    EXPECT_EQ(runTask(a.store.loadSyncState()), stamps);
    EXPECT_TRUE(syncLines().join('\n').contains(
        QLatin1String("apply skip reason=playback sections=favoriteChannels,recentChannels,proxySettings")));
}

TEST(ProfileSyncService, DamagedAndForeignDocumentsAreCopiedAside) {
    TempDir target;
    LocalFolderRemote remote(target.path());
    Device a(QStringLiteral("dev-a"));
    seedData(a);
    // The expected name lies 60,000,000 microseconds, one minute, ahead of the clock, which is the
    // time the run will use. Colons are replaced because some file systems do not allow them in
    // names.
    const QString stamp = DateTime::fromUsSinceEpoch(a.clock.nowUs() + 60'000'000)
                              .toIso()
                              .replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString copy = "kivo/profiles/default.damaged-" + stamp + ".json.bak";

    // A read-only copy (here a folder in its way) stops the run; the original stays.
    target.write("kivo/profiles/default.json", "{broken");
    target.mkdir(copy);
    EXPECT_THROW(a.sync(remote), SyncRemoteException);
    // The copy has to succeed before the document may be replaced. If the order were reversed, a
    // failed copy would lose the only original.
    EXPECT_EQ(target.read("kivo/profiles/default.json"), "{broken");
    QDir(target.filePath(copy)).removeRecursively();

    // The clock goes back by the same minute, so the second run arrives at the same copy name, now
    // free.
    a.clock.setNowUs(a.clock.nowUs() - 60'000'000);
    const SyncOutcome repaired = a.sync(remote);
    EXPECT_TRUE(repaired.pushed);
    EXPECT_EQ(target.read(copy), "{broken");
    EXPECT_TRUE(ProfileSnapshot::decode(QString::fromUtf8(target.read("kivo/profiles/default.json"))));

    // A document of another profile under this name is kept aside too.
    const QByteArray foreign =
        R"({"schema":1,"profileId":"0b6f1c9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b","profileName":"Kid","sections":{}})";
    target.write("kivo/profiles/default.json", foreign);
    a.sync(remote);
    int copies = 0;
    // Copies are matched by content, so the one made earlier from the broken text is not counted.
    for (const QString &name : QDir(target.filePath("kivo/profiles")).entryList(QDir::Files))
        if (name.contains(".damaged-") && target.read("kivo/profiles/" + name) == foreign)
            ++copies;
    EXPECT_EQ(copies, 1);
}

TEST(ProfileSyncService, BadHistoryItemIsSkipped) {
    MemorySyncRemote remote;
    Device a(QStringLiteral("dev-a")), b(QStringLiteral("dev-b"));
    seedData(a);
    a.sync(remote);
    // The bad entries are written straight into the remote document: one has a numeric id, the
    // other an object as its address. Neither may stop the run or hide the good item beside them.
    Json doc = Json::parse(remote.files[kDocPath].toStdString());
    Json &history = doc["sections"]["history"]["data"];
    history.push_back(Json{{"id", 42}, {"title", "bad id"}});
    history.push_back(Json{{"id", "bad-url"}, {"playUrl", Json::object()}});
    doc["sections"]["history"]["updatedAt"] = "2030-01-01T00:00:00.000Z";
    remote.files[kDocPath] = QString::fromStdString(doc.dump());
    b.sync(remote);
    const std::vector<MediaItem> items = runTask(b.store.loadHistory());
    // Only the item from the first device remains.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "h1");
    // And the next runs keep working on both devices.
    a.sync(remote);
    b.sync(remote);
}

TEST(ProfileSyncService, ListsDocumentsByTheirOwnValidIds) {
    MemorySyncRemote remote;
    const char *valid = "0b6f1c9e-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    // The file names deliberately do not match the ids inside, because an entry is listed by the
    // id in its document. The id in c.json is neither "default" nor in UUID form, so it is left
    // out in spite of having the latest time. The backup copy and the unreadable file are skipped
    // without an error, which leaves two entries.
    remote.files["kivo/profiles/a.json"] =
        QStringLiteral(R"({"profileId":"%1","profileName":"Kid","updatedAt":"2024-01-01T00:00:00Z"})")
            .arg(valid);
    remote.files["kivo/profiles/b.json"] = R"({"profileId":"default","updatedAt":"2024-05-01T00:00:00Z"})";
    remote.files["kivo/profiles/c.json"] = R"({"profileId":"../../etc","updatedAt":"2025-01-01T00:00:00Z"})";
    remote.files["kivo/profiles/default.damaged-x.json.bak"] = R"({"profileId":"default"})";
    remote.files["kivo/profiles/d.json"] = "{nope";
    const QList<RemoteProfileEntry> entries = runTask(ProfileSyncService::listRemoteProfiles(remote));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].profileId, "default");
    // The document has no name, so the default one is filled in.
    EXPECT_EQ(entries[0].profileName, "Profile");
    EXPECT_EQ(entries[1].profileId, QString::fromLatin1(valid));
}

TEST(ProfileSyncService, StampsKeepTimesOfUnchangedSections) {
    Device a(QStringLiteral("dev-a"));
    seedData(a);
    ProfileSyncService first = a.service();
    const DateTime t1 = DateTime::nowUtc(a.clock);
    // No stamps are saved yet, so there is no earlier time to keep and each section gets the time
    // passed in.
    const ProfileSnapshot s1 = runTask(first.buildSnapshot(t1));
    for (const auto &[name, section] : s1.sections)
        EXPECT_EQ(section.updatedAt, t1) << name.toStdString();
    EXPECT_EQ(s1.updatedAt, t1);
    // The local snapshot contains categories as an empty array, so the section exists but carries
    // no entries.
    EXPECT_EQ(s1.section("categories")->value(), Json::array());
    // A section added to or removed from the snapshot changes this count.
    EXPECT_EQ(s1.sections.size(), 25u);

    // A broken stamp entry empties all stamps.
    runTask(a.store.saveSyncState(R"({"sources":{"hash":5,"updatedAt":"2020-01-01T00:00:00Z"}})"));
    ProfileSyncService broken = a.service();
    // One second later, so a newly given time can be told from the first one.
    const DateTime t2 = t1.addMs(1000);
    EXPECT_EQ(runTask(broken.buildSnapshot(t2)).section("sources")->updatedAt, t2);
}

TEST(ProfileSyncService, AnApplyThatFailsKeepsTheStampsOfTheRun) {
    Device a(QStringLiteral("dev-a"));
    seedData(a);
    ProfileSyncService service = a.service();
    const DateTime t1 = DateTime::nowUtc(a.clock);
    // The first build gives the sections the time t1, and the current values are read before
    // anything is applied, as the apply step takes them as its last argument.
    const ProfileSnapshot local = runTask(service.buildSnapshot(t1));
    const SectionValues current = runTask(service.readSections());

    // Incoming sources differ, and storing them fails.
    Json sources = local.section("sources")->value();
    // Guards the access to the first source below.
    ASSERT_TRUE(sources.is_array() && !sources.empty());
    sources[0]["name"] = "Renamed";
    SnapshotSections sections = local.sections;
    // Only sources gets new data and a time half a second later; the other sections stay equal to
    // the local ones.
    for (auto &[name, section] : sections)
        if (name == u"sources")
            section = SnapshotSection::of(t1.addMs(500), sources);
    // Storing sources needs the secure store, so this makes the apply step fail. It is switched
    // back on before the next snapshot is built.
    a.secure.setFailing(true);
    EXPECT_ANY_THROW(runTask(service.applySnapshot(local.copyWith(sections), {}, current)));
    a.secure.setFailing(false);

    // The next snapshot of the run still knows when the unchanged sections changed.
    const ProfileSnapshot again = runTask(service.buildSnapshot(t1.addMs(1000)));
    EXPECT_EQ(again.section("watchlist")->updatedAt, t1);
    // The incoming sources were not stored, so their time t1 + 500 ms must not be taken over. Had
    // the stamps been lost in the failure, both sections would show t1 + 1000 ms.
    EXPECT_EQ(again.section("sources")->updatedAt, t1);
}

TEST(LocalDirtyAutoSyncDelay, Table) {
    const DateTime now = *DateTime::parseIso(u"2024-01-01T12:00:00Z");
    using std::chrono::milliseconds;
    // With the flag set the delay is 8 seconds, even though the given time is this very moment.
    EXPECT_EQ(localDirtyAutoSyncDelay(now, now, true), milliseconds(8000));
    EXPECT_EQ(localDirtyAutoSyncDelay(std::nullopt, now, false), milliseconds(45000));
    // Without the flag, the delay is what remains of 300,000 ms since the given time: 300,000 -
    // 10,000 = 290,000.
    EXPECT_EQ(localDirtyAutoSyncDelay(now.addMs(-10'000), now, false), milliseconds(290000));
    // Only 20,000 ms would remain here, so the lower limit of 45,000 applies, the same value as
    // when no time is known.
    EXPECT_EQ(localDirtyAutoSyncDelay(now.addMs(-280'000), now, false), milliseconds(45000));
    // A time in the future, as after a clock change, gives a negative age and so a delay above
    // 300,000 ms; it is not cut to that value.
    EXPECT_GT(localDirtyAutoSyncDelay(now.addMs(5'000), now, false), milliseconds(300000));
}
