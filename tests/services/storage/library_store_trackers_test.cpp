/*
 * Exercises how LibraryStore keeps tracker data: credentials in the secure store, and sync stamps,
 * mirrored lists, queues, prompt flags and server identifiers in preferences. Most tests save
 * through the store, check the raw entry underneath, then load it again or plant damaged text to
 * see what a load makes of it. runTask drives each coroutine to its end, so the steps of a test
 * run strictly in order. Entries of the default profile use the bare key, while kOtherProfile goes
 * through prefixedKey, which is how the tests tell the profiles apart. The last test covers
 * moveLegacySportsApiKey, which works on the same two stores without a LibraryStore.
 */
#include "services/storage/library_store.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "models/pending_scrobble.h"
#include "models/proxy_settings.h"
#include "models/simkl_records.h"
#include "models/sports_records.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"
#include "profile_store_fixture.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/legacy_sports_key.h"

#include <functional>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Adds direct access to the secure store and the log redactor on top of the profile fixture. The
// redactor is reached through a shared instance, so a masked() check says something about the step
// under test only if no earlier step used the same secret text.
class LibraryStoreTrackersTest : public ProfileStoresFixture {
protected:
    // Looks for the secret verbatim in the redacted text, so a secret that is altered in part also
    // counts as masked.
    bool masked(const QString &secret) {
        return !LogRedactor::instance().redact(QStringLiteral("value ") + secret).contains(secret);
    }
    // Goes past LibraryStore, so an empty optional means the entry itself is missing and not that
    // a load rejected it.
    std::optional<QString> secureText(const QString &key) { return runTask(secure.read(key)); }
    // A default-profile entry as an earlier run stored it: the entry and its name in the list.
    void plant(const QString &name, const QString &text) {
        // Both halves are needed: LibraryStore consults the list of names before it reads, so an
        // entry planted without its name could be skipped and the test would see defaults for the
        // wrong reason.
        runTask(secure.write(name, text));
        QStringList names = prefs->getStringList(LibraryStore::kStoredSecureNamesKey).value_or(QStringList());
        // Keeps the name in the list once when the same entry is planted again with other text, as
        // the loop over damaged credentials does.
        if (!names.contains(name))
            names.append(name);
        runTask(prefs->setStringList(LibraryStore::kStoredSecureNamesKey, names));
    }
};

// Counts the reads that reach the store.
class CountingSecureStore final : public SecureStore {
public:
    // The count goes up before the inner read is awaited, so a lookup that finds nothing counts
    // too.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        co_return co_await inner.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override { co_await inner.write(key, value); }
    QCoro::Task<> remove(QString key) override { co_await inner.remove(key); }
    QString backendName() const override { return QStringLiteral("memory"); }
    // Public so that a test can seed an entry without going through LibraryStore, which would also
    // list its name.
    MemorySecureStore inner;
    // Runs on over every LibraryStore that shares this object; a test sets it back to 0 before a
    // phase it wants to measure alone.
    int reads = 0;
};

// The kind is fixed to completed, which lets the round trip test check that the kind survives as
// well as the title and id.
TrackerStatusEntry status(const QString &title, std::int64_t tmdbId) {
    TrackerStatusEntry e;
    e.title = title;
    e.tmdbId = tmdbId;
    e.status = TrackerStatusKind::completed;
    return e;
}

} // namespace

TEST_F(LibraryStoreTrackersTest, CredentialsLiveInTheSecureStoreAndAreMaskedOnSaveAndLoad) {
    auto s = store(kOtherProfile);
    TraktCredentials trakt;
    trakt.clientId = QStringLiteral("trakt-client");
    trakt.clientSecret = QStringLiteral("trakt-secret-on-save-1");
    trakt.accessToken = QStringLiteral("trakt-access-token-1");
    runTask(s.saveTrakt(trakt));
    // Checked before any load, so it is the save that must have registered these secrets.
    EXPECT_TRUE(masked(QStringLiteral("trakt-secret-on-save-1")));
    EXPECT_TRUE(masked(QStringLiteral("trakt-access-token-1")));
    EXPECT_TRUE(secureText(prefixedKey(kOtherProfile, QStringLiteral("trakt_credentials"))));
    EXPECT_FALSE(prefs->containsKey(prefixedKey(kOtherProfile, QStringLiteral("trakt_credentials"))));
    // Preferences are flushed so that the bytes on disk are current. Searching the whole file also
    // catches a secret written under some other key, which the containsKey check above would miss.
    runTask(prefs->flush());
    EXPECT_FALSE(readFileBytes(prefs->filePath()).contains("trakt-secret"));
    EXPECT_EQ(runTask(s.loadTrakt()).accessToken, trakt.accessToken);
    EXPECT_TRUE(runTask(store().loadTrakt()).clientId.isEmpty()); // the default profile has its own

    // Entries written by another run are registered when they are loaded.
    plant(QStringLiteral("betaseries_credentials"),
          QStringLiteral(R"({"apiKey":"bs-key","apiSecret":"short","accessToken":")") +
              QString(40, QLatin1Char('t')) + QStringLiteral("\"}"));
    const BetaseriesCredentials bs = runTask(store().loadBetaseries());
    // A value too short to be masked must still load unchanged.
    EXPECT_EQ(bs.apiSecret, QStringLiteral("short"));
    EXPECT_TRUE(masked(QString(40, QLatin1Char('t'))));
    EXPECT_FALSE(masked(QStringLiteral("short"))); // the redactor ignores values under six characters

    plant(QStringLiteral("tmdb_credentials"), QStringLiteral(R"({"apiKey":"tmdb-key-loaded-77"})"));
    EXPECT_EQ(runTask(store().loadTmdb()).apiKey, QStringLiteral("tmdb-key-loaded-77"));
    EXPECT_TRUE(masked(QStringLiteral("tmdb-key-loaded-77")));
    plant(QStringLiteral("serializd_credentials"),
          QStringLiteral(R"({"accessToken":"serializd-token-5","username":"ann"})"));
    EXPECT_EQ(runTask(store().loadSerializd()).username, QStringLiteral("ann"));
    EXPECT_TRUE(masked(QStringLiteral("serializd-token-5")));
}

// Damaged credentials load as an empty record for four of the services, while loadSimkl throws
// DecodeError. A caller of loadSimkl therefore has to handle the exception, and can tell a damaged
// entry from a missing one.
TEST_F(LibraryStoreTrackersTest, UnreadableCredentialsGiveDefaultsExceptSimkl) {
    auto s = store();
    // Nothing is stored yet. The same store object is used after entries are planted below, and
    // the DecodeError it then gives shows that it notices names listed after its first load.
    EXPECT_TRUE(runTask(s.loadTrakt()).clientSecret.isEmpty());
    // The four cases are no text, a JSON null, text that does not parse, and an object whose
    // clientId is a number. The last one also has no apiKey or accessToken for the other records
    // to find.
    for (const QString &stored :
         {QString(), QStringLiteral("null"), QStringLiteral("oops"), QStringLiteral(R"({"clientId":5})")}) {
        SCOPED_TRACE(stored.toStdString());
        for (const char *name : {"trakt_credentials", "serializd_credentials", "betaseries_credentials",
                                 "tmdb_credentials", "simkl_credentials"})
            plant(QString::fromLatin1(name), stored);
        const TraktCredentials trakt = runTask(s.loadTrakt());
        EXPECT_TRUE(trakt.clientId.isEmpty());
        EXPECT_FALSE(trakt.accessToken);
        EXPECT_FALSE(runTask(s.loadSerializd()).accessToken);
        EXPECT_TRUE(runTask(s.loadBetaseries()).apiKey.isEmpty());
        EXPECT_TRUE(runTask(s.loadTmdb()).apiKey.isEmpty());
        EXPECT_THROW(runTask(s.loadSimkl()), DecodeError);
    }
    // Only the secure entry goes; its name stays in the list. A listed name without an entry must
    // give defaults and not throw.
    runTask(secure.remove(QStringLiteral("simkl_credentials")));
    EXPECT_TRUE(runTask(s.loadSimkl()).clientId.isEmpty());
    SimklCredentials simkl;
    simkl.accessToken = QStringLiteral("simkl-access-token-9");
    // Saving over the earlier damage has to make the credentials loadable again.
    runTask(s.saveSimkl(simkl));
    EXPECT_EQ(runTask(s.loadSimkl()).accessToken, simkl.accessToken);
}

// Reads of the secure store are limited to names in the stored list. The test follows three
// states: a new installation, one with a single saved secret, and a profile whose secrets are
// older than the list.
TEST_F(LibraryStoreTrackersTest, NamedSecretsNeverStoredAreNotRead) {
    CountingSecureStore counting;
    // Takes the store by value so that each call can pass a new one. Nothing remembered by an
    // earlier LibraryStore can then hide a read. The counting store is passed by address and must
    // outlive them all.
    const auto loadAll = [&](LibraryStore s) {
        runTask(s.loadTrakt());
        runTask(s.loadSimkl());
        runTask(s.loadSerializd());
        runTask(s.loadBetaseries());
        runTask(s.loadTmdb());
        runTask(s.loadProxySettings());
    };
    // A new installation: nothing configured, nothing read.
    loadAll(LibraryStore(QString(), prefs.get(), &counting, &clock));
    EXPECT_EQ(counting.reads, 0);
    // The list now exists and is empty, which differs from having no list: the comparison would
    // fail on an empty optional. Later loads can rely on it instead of searching again.
    EXPECT_EQ(prefs->getStringList(LibraryStore::kStoredSecureNamesKey), QStringList());

    // Once one is saved, only that one is read.
    LibraryStore configured(QString(), prefs.get(), &counting, &clock);
    BetaseriesCredentials bs;
    bs.apiKey = QStringLiteral("bs-api-key-1");
    runTask(configured.saveBetaseries(bs));
    loadAll(LibraryStore(QString(), prefs.get(), &counting, &clock));
    // Six loads run, but only the BetaSeries name is listed, so five of them end before they reach
    // the secure store.
    EXPECT_EQ(counting.reads, 1);
    EXPECT_EQ(runTask(configured.loadBetaseries()).apiKey, bs.apiKey);

    // A profile stored before the list: its entries are found once and listed.
    runTask(counting.inner.write(prefixedKey(kOtherProfile, QStringLiteral("simkl_credentials")),
                                 QStringLiteral(R"({"accessToken":"old-simkl-token-3"})")));
    // Together with the secure entry above, this makes a profile that has been in use but has no
    // list of names yet.
    runTask(prefs->setString(prefixedKey(kOtherProfile, LibraryStore::kOnboardingCompletedKey),
                             QStringLiteral("1")));
    counting.reads = 0;
    LibraryStore older(kOtherProfile, prefs.get(), &counting, &clock);
    // The first load must find the unlisted entry. How many reads that search takes is not
    // checked, only what it finds.
    EXPECT_EQ(runTask(older.loadSimkl()).accessToken, QStringLiteral("old-simkl-token-3"));
    // The names in the list are bare, without the profile prefix, although the key of the list and
    // the secure entry itself both carry it.
    EXPECT_EQ(prefs->getStringList(prefixedKey(kOtherProfile, LibraryStore::kStoredSecureNamesKey)),
              QStringList{QStringLiteral("simkl_credentials")});
    // With the list written, a new store makes one read for the same six loads, so the search is
    // not repeated.
    counting.reads = 0;
    loadAll(LibraryStore(kOtherProfile, prefs.get(), &counting, &clock));
    EXPECT_EQ(counting.reads, 1);
}

TEST_F(LibraryStoreTrackersTest, SyncStampsActivitiesAndCursor) {
    auto s = store(kOtherProfile);
    using Save = std::function<QCoro::Task<>(LibraryStore &, DateTime)>;
    using Load = std::function<QCoro::Task<std::optional<DateTime>>(LibraryStore &)>;
    // Each row pairs a preference key with its save and load. Wrapping the member functions in
    // std::function makes the store their first argument, so one loop can run the same checks on
    // every stamp; a new stamp needs only a row here.
    const std::tuple<QString, Save, Load> stamps[] = {
        {QStringLiteral("trakt_last_sync_at"), &LibraryStore::saveTraktLastSyncAt,
         &LibraryStore::loadTraktLastSyncAt},
        {QStringLiteral("simkl_last_sync_at"), &LibraryStore::saveSimklLastSyncAt,
         &LibraryStore::loadSimklLastSyncAt},
        {QStringLiteral("serializd_last_sync_at"), &LibraryStore::saveSerializdLastSyncAt,
         &LibraryStore::loadSerializdLastSyncAt},
        {QStringLiteral("betaseries_last_sync_at"), &LibraryStore::saveBetaseriesLastSyncAt,
         &LibraryStore::loadBetaseriesLastSyncAt},
        {QStringLiteral("letterboxd_last_import_at"), &LibraryStore::saveLetterboxdLastImportAt,
         &LibraryStore::loadLetterboxdLastImportAt},
    };
    // The false asks for local time, and the odd 123 milliseconds make the comparison fail if
    // saving drops anything below a second.
    const DateTime local = DateTime::fromMsSinceEpoch(1'700'000'000'123, false);
    for (const auto &[key, save, load] : stamps) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(runTask(load(s)), std::nullopt);
        runTask(save(s, local));
        const QString stored = *text(prefixedKey(kOtherProfile, key));
        EXPECT_FALSE(stored.endsWith(QLatin1Char('Z'))); // local time carries no zone
        const std::optional<DateTime> back = runTask(load(s));
        ASSERT_TRUE(back);
        // As the stored text names no zone, the load must read it as local time. Reading it as UTC
        // would shift the moment by the offset of the machine.
        EXPECT_EQ(*back, local);
        EXPECT_TRUE(back->isLocal());
        // Text that is not a date gives no stamp, the same answer as a missing entry, and does not
        // throw.
        setText(prefixedKey(kOtherProfile, key), QStringLiteral("yesterday"));
        EXPECT_EQ(runTask(load(s)), std::nullopt);
    }
    // The loop left unreadable text under this key, for which a load gives nothing anyway. Saving
    // a good stamp first makes the clear responsible for the empty result.
    runTask(s.saveLetterboxdLastImportAt(local));
    runTask(s.clearLetterboxdLastImportAt());
    EXPECT_FALSE(prefs->containsKey(prefixedKey(kOtherProfile, QStringLiteral("letterboxd_last_import_at"))));
    EXPECT_EQ(runTask(s.loadLetterboxdLastImportAt()), std::nullopt);

    EXPECT_FALSE(runTask(s.loadTraktLastActivities()));
    TraktLastActivities trakt;
    // The activity times are kept as text and must come back character for character.
    trakt.moviesWatchlistedAt = QStringLiteral("2024-05-01T10:00:00.000Z");
    runTask(s.saveTraktLastActivities(trakt));
    EXPECT_EQ(runTask(s.loadTraktLastActivities())->moviesWatchlistedAt, trakt.moviesWatchlistedAt);
    SimklActivities simkl;
    simkl.playback = QStringLiteral("2024-05-02T10:00:00Z");
    runTask(s.saveSimklActivities(simkl));
    EXPECT_EQ(runTask(s.loadSimklActivities())->playback, simkl.playback);
    // No text, broken JSON, an array in place of an object and a number in place of a text all
    // give an empty optional. Unlike loadSimkl, this load does not throw.
    for (const QString &bad :
         {QString(), QStringLiteral("oops"), QStringLiteral("[]"), QStringLiteral(R"({"playback":5})")}) {
        setText(prefixedKey(kOtherProfile, QStringLiteral("simkl_activities")), bad);
        EXPECT_FALSE(runTask(s.loadSimklActivities())) << bad.toStdString();
    }

    // The cursor is stored exactly as given, with the spaces around it, unlike the Plex values,
    // which are trimmed.
    runTask(s.saveSimklSyncDateFrom(QStringLiteral(" 2024-05-01 ")));
    EXPECT_EQ(runTask(s.loadSimklSyncDateFrom()), QStringLiteral(" 2024-05-01 "));
    // Saving an empty cursor removes the key, so there is no separate clear call.
    runTask(s.saveSimklSyncDateFrom(QString()));
    EXPECT_FALSE(prefs->containsKey(prefixedKey(kOtherProfile, QStringLiteral("simkl_sync_date_from"))));
    EXPECT_EQ(runTask(s.loadSimklSyncDateFrom()), std::nullopt);
}

// Runs each mirrored list through the same round trip and the same damage, with the key spelled
// out so that a renamed key, which would orphan stored lists, fails here.
TEST_F(LibraryStoreTrackersTest, MirroredListsUseTheirOwnKeys) {
    using Save = std::function<QCoro::Task<>(LibraryStore &, std::vector<MediaItem>)>;
    using Load = std::function<QCoro::Task<std::vector<MediaItem>>(LibraryStore &)>;
    const std::tuple<QString, Save, Load> lists[] = {
        {QStringLiteral("trakt_watchlist_items"), &LibraryStore::saveTraktWatchlist,
         &LibraryStore::loadTraktWatchlist},
        {QStringLiteral("simkl_watching_items"), &LibraryStore::saveSimklWatching,
         &LibraryStore::loadSimklWatching},
        {QStringLiteral("simkl_plan_to_watch_items"), &LibraryStore::saveSimklPlanToWatch,
         &LibraryStore::loadSimklPlanToWatch},
        {QStringLiteral("serializd_watchlist_items"), &LibraryStore::saveSerializdWatchlist,
         &LibraryStore::loadSerializdWatchlist},
        {QStringLiteral("serializd_watching_items"), &LibraryStore::saveSerializdWatching,
         &LibraryStore::loadSerializdWatching},
        {QStringLiteral("betaseries_watching_items"), &LibraryStore::saveBetaseriesWatching,
         &LibraryStore::loadBetaseriesWatching},
        {QStringLiteral("betaseries_plan_items"), &LibraryStore::saveBetaseriesPlan,
         &LibraryStore::loadBetaseriesPlan},
        {QStringLiteral("letterboxd_watchlist_items"), &LibraryStore::saveLetterboxdWatchlist,
         &LibraryStore::loadLetterboxdWatchlist},
        {QStringLiteral("plex_watchlist_items"), &LibraryStore::savePlexWatchlist,
         &LibraryStore::loadPlexWatchlist},
    };
    auto s = store();
    int n = 0;
    for (const auto &[key, save, load] : lists) {
        SCOPED_TRACE(key.toStdString());
        const QString id = QStringLiteral("item-%1").arg(++n);
        EXPECT_TRUE(runTask(load(s)).empty());
        runTask(save(s, {makeItem(id)}));
        // The raw key is checked as well, because a save and a load that agreed on a wrong key
        // would still return the item.
        ASSERT_TRUE(text(key));
        const auto back = runTask(load(s));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].id, id); // each list keeps only its own item
        // Three elements are stored: a number, an object with nothing but an id, and a complete
        // item. Only the last one loads, so a damaged element costs itself and not the whole list.
        setText(key, QStringLiteral("[5, {\"id\":\"bad\"}, ") +
                         QString::fromStdString(makeItem(id).toJson().dump()) + QStringLiteral("]"));
        EXPECT_EQ(runTask(load(s)).size(), 1u);
        // When the text as a whole does not parse there is nothing to pick from, and the list
        // loads empty.
        setText(key, QStringLiteral("oops"));
        EXPECT_TRUE(runTask(load(s)).empty());
    }
}

TEST_F(LibraryStoreTrackersTest, StatusesAndQueuesKeepTheirReadableElements) {
    auto s = store();
    runTask(
        s.saveTrackerStatuses({status(QStringLiteral("Alien"), 348), status(QStringLiteral("Heat"), 949)}));
    const auto statuses = runTask(s.loadTrackerStatuses());
    ASSERT_EQ(statuses.size(), 2u);
    // Index 1 is the second entry saved, so the order of the list is checked too.
    EXPECT_EQ(statuses[1].tmdbId, 949);
    EXPECT_EQ(statuses[1].status, TrackerStatusKind::completed);

    // A number and an object with a text where a number belongs are left out.
    Json bad = status(QStringLiteral("Bad"), 1).toJson();
    // The entry is complete except for this one field, so it can only be dropped because of the
    // wrong type.
    bad["tmdbId"] = "not a number";
    setText(
        QStringLiteral("tracker_status_entries"),
        QString::fromStdString(Json::array({5, status(QStringLiteral("Alien"), 348).toJson(), bad}).dump()));
    const auto kept = runTask(s.loadTrackerStatuses());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, QStringLiteral("Alien"));

    PendingSerializdScrobble episode;
    episode.showId = 42;
    episode.seasonNumber = 1;
    episode.episodeNumber = 3;
    episode.title = QStringLiteral("Pilot");
    // An empty Serializd queue is stored as an empty array, whereas the Simkl queue below removes
    // its key. Code that looks at the raw entries must expect both forms.
    runTask(s.savePendingSerializdScrobbles({}));
    EXPECT_EQ(text(QStringLiteral("pending_serializd_scrobbles")), QStringLiteral("[]"));
    Json badEpisode = episode.toJson();
    badEpisode["showId"] = "x";
    // The readable episode stands between two bad elements, so the load has to go on after the
    // first failure and also survive one after a success.
    setText(QStringLiteral("pending_serializd_scrobbles"),
            QString::fromStdString(Json::array({"x", episode.toJson(), badEpisode}).dump()));
    const auto episodes = runTask(s.loadPendingSerializdScrobbles());
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].episodeNumber, 3);

    PendingSimklScrobble pending;
    pending.mediaId = QStringLiteral("m1");
    pending.event.title = QStringLiteral("Heat");
    pending.event.progress = 80;
    pending.queuedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000, false);
    runTask(s.savePendingSimklScrobbles({pending}));
    ASSERT_EQ(runTask(s.loadPendingSimklScrobbles()).size(), 1u);
    Json badPending = pending.toJson();
    // An array where the media id should be a text makes this one element unreadable. It is stored
    // ahead of the good one, so the load must carry on past it.
    badPending["mediaId"] = Json::array();
    setText(QStringLiteral("pending_simkl_scrobbles"),
            QString::fromStdString(Json::array({1, badPending, pending.toJson()}).dump()));
    const auto queue = runTask(s.loadPendingSimklScrobbles());
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].event.title, QStringLiteral("Heat"));
    // Here an empty queue leaves no key behind.
    runTask(s.savePendingSimklScrobbles({}));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("pending_simkl_scrobbles")));

    // An object is valid JSON but not a list, and it is treated like text that does not parse: all
    // three loads come back empty.
    for (const QString &stored : {QString(), QStringLiteral("oops"), QStringLiteral("{}")}) {
        for (const char *key :
             {"tracker_status_entries", "pending_serializd_scrobbles", "pending_simkl_scrobbles"})
            setText(QString::fromLatin1(key), stored);
        EXPECT_TRUE(runTask(s.loadTrackerStatuses()).empty());
        EXPECT_TRUE(runTask(s.loadPendingSerializdScrobbles()).empty());
        EXPECT_TRUE(runTask(s.loadPendingSimklScrobbles()).empty());
    }
}

// The setup prompt counts as dismissed once onboarding has been completed, even if nobody
// dismissed it.
TEST_F(LibraryStoreTrackersTest, PromptFlags) {
    auto done = store();
    runTask(done.saveOnboardingCompleted());
    EXPECT_TRUE(runTask(done.loadSoftTrackerSetupDismissed()));
    // By now the flag is stored as true, although saveSoftTrackerSetupDismissed was never called
    // for this profile.
    EXPECT_EQ(prefs->getBool(QStringLiteral("soft_tracker_setup_dismissed")), true);

    auto fresh = store(kOtherProfile);
    EXPECT_FALSE(runTask(fresh.loadSoftTrackerSetupDismissed()));
    // For a profile that has not finished onboarding, asking must not store an answer. A false
    // written here would look like a choice that was made.
    EXPECT_FALSE(
        prefs->containsKey(prefixedKey(kOtherProfile, QStringLiteral("soft_tracker_setup_dismissed"))));
    runTask(fresh.saveSoftTrackerSetupDismissed());
    EXPECT_TRUE(runTask(fresh.loadSoftTrackerSetupDismissed()));

    EXPECT_FALSE(runTask(fresh.loadTrackerLinkPromptDismissed()));
    runTask(fresh.saveTrackerLinkPromptDismissed(true));
    EXPECT_TRUE(runTask(fresh.loadTrackerLinkPromptDismissed()));
    // This flag takes a value and can be turned back, while the setup flag above can only be set
    // by its save.
    runTask(fresh.saveTrackerLinkPromptDismissed(false));
    EXPECT_FALSE(runTask(fresh.loadTrackerLinkPromptDismissed()));
}

// The id is created by the first call that needs it and then reused, so a plain read of it can
// write to preferences.
TEST_F(LibraryStoreTrackersTest, MediaServerDeviceIdIsMadeOncePerProfile) {
    auto def = store();
    auto other = store(kOtherProfile);
    const QString made = runTask(def.mediaServerDeviceId());
    EXPECT_EQ(made.size(), 36);
    EXPECT_EQ(text(QStringLiteral("media_server_device_id")), made);
    EXPECT_EQ(runTask(def.mediaServerDeviceId()), made);
    // A second store object for the same profile gives the same id, which shows that it comes from
    // the stored entry and not from memory of the first object.
    EXPECT_EQ(runTask(store().mediaServerDeviceId()), made);
    EXPECT_NE(runTask(other.mediaServerDeviceId()), made);
    // An id of blanks only counts as missing and is replaced by a new one.
    setText(QStringLiteral("media_server_device_id"), QStringLiteral("  "));
    const QString remade = runTask(def.mediaServerDeviceId());
    EXPECT_NE(remade, made);
    EXPECT_FALSE(remade.trimmed().isEmpty());
}

TEST_F(LibraryStoreTrackersTest, PlexClientIdAndActiveAddresses) {
    auto def = store();
    auto other = store(kOtherProfile);
    EXPECT_EQ(runTask(def.loadPlexClientId()), std::nullopt);
    // Spaces around the id are removed before it is stored, as the raw entry checked below shows.
    runTask(def.savePlexClientId(QStringLiteral("  client-a  ")));
    runTask(other.savePlexClientId(QStringLiteral("client-b")));
    EXPECT_EQ(text(QStringLiteral("plex_client_identifier")), QStringLiteral("client-a"));
    EXPECT_EQ(runTask(def.loadPlexClientId()), QStringLiteral("client-a"));
    EXPECT_EQ(runTask(other.loadPlexClientId()), QStringLiteral("client-b"));
    // Blank text that reached preferences some other way is also caught on load and gives no id.
    setText(QStringLiteral("plex_client_identifier"), QStringLiteral("   "));
    EXPECT_EQ(runTask(def.loadPlexClientId()), std::nullopt);

    // The server id is appended to the key, so each server has its own address. Saving trims the
    // spaces and then drops one trailing slash, not all of them: the second address ends in two
    // slashes and keeps one.
    runTask(def.savePlexActiveUrl(QStringLiteral("s1"), QStringLiteral(" http://plex.test:32400/ ")));
    runTask(def.savePlexActiveUrl(QStringLiteral("s2"), QStringLiteral("http://other.test//")));
    EXPECT_EQ(text(QStringLiteral("plex_active_url.s1")), QStringLiteral("http://plex.test:32400"));
    EXPECT_EQ(runTask(def.loadPlexActiveUrl(QStringLiteral("s2"))), QStringLiteral("http://other.test/"));
    // A blank address removes the entry of this server only; the one saved for s2 stays.
    runTask(def.savePlexActiveUrl(QStringLiteral("s1"), QStringLiteral("   ")));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("plex_active_url.s1")));
    EXPECT_EQ(runTask(def.loadPlexActiveUrl(QStringLiteral("s1"))), std::nullopt);
    EXPECT_TRUE(runTask(def.loadPlexActiveUrl(QStringLiteral("s2"))));
    EXPECT_EQ(runTask(other.loadPlexActiveUrl(QStringLiteral("s2"))), std::nullopt);
}

// Follows the sports key from the older preference entry into the secure store, and checks that
// the rest of that entry survives.
TEST_F(LibraryStoreTrackersTest, OlderSportsKeyMovesToTheSecureStoreAndLeavesThePreference) {
    // The spaces around the key are there to be trimmed; the followed league must remain after the
    // move.
    const Json legacy = {{"apiKey", " legacy-sports-key-1 "}, {"followedLeagueIds", {"4328"}}};
    setText(QStringLiteral("sports_prefs_v1"), QString::fromStdString(legacy.dump()));

    // The return value is the key that was moved, already trimmed. It is empty when nothing was
    // moved, including when an older copy was merely dropped.
    EXPECT_EQ(runTask(moveLegacySportsApiKey(prefs.get(), &secure)), QStringLiteral("legacy-sports-key-1"));
    EXPECT_EQ(secureText(QStringLiteral("sports_thesportsdb_api_key")),
              QStringLiteral("legacy-sports-key-1"));
    EXPECT_TRUE(masked(QStringLiteral("legacy-sports-key-1")));
    // Only apiKey is taken out; the entry is written back with its other fields, since the follows
    // are still read from it.
    EXPECT_EQ(text(QStringLiteral("sports_prefs_v1")), QStringLiteral(R"({"followedLeagueIds":["4328"]})"));
    // The old key must be gone from the file on disk too, not just from the loaded preferences.
    runTask(prefs->flush());
    EXPECT_FALSE(readFileBytes(prefs->filePath()).contains("legacy-sports-key-1"));
    // The follows of the older entry still load for the default profile.
    EXPECT_EQ(runTask(store().loadSportsFollows()).followedLeagueIds, QStringList({"4328"}));
    // Nothing more to move.
    EXPECT_EQ(runTask(moveLegacySportsApiKey(prefs.get(), &secure)), QString());

    // A key already in the secure store stays; the older copy still goes.
    setText(QStringLiteral("sports_prefs_v1"), QStringLiteral(R"({"apiKey":"stale-key-000"})"));
    EXPECT_EQ(runTask(moveLegacySportsApiKey(prefs.get(), &secure)), QString());
    EXPECT_EQ(secureText(QStringLiteral("sports_thesportsdb_api_key")),
              QStringLiteral("legacy-sports-key-1"));
    // The key was the only field, so an empty object is left and the entry itself is not removed.
    EXPECT_EQ(text(QStringLiteral("sports_prefs_v1")), QStringLiteral("{}"));

    // A key that is not text is dropped, not moved.
    runTask(secure.remove(QStringLiteral("sports_thesportsdb_api_key")));
    // The secure entry was removed just before, so a number wrongly moved would show up as a new
    // entry instead of being hidden by the earlier key.
    setText(QStringLiteral("sports_prefs_v1"), QStringLiteral(R"({"apiKey":12345678})"));
    EXPECT_EQ(runTask(moveLegacySportsApiKey(prefs.get(), &secure)), QString());
    EXPECT_FALSE(secureText(QStringLiteral("sports_thesportsdb_api_key")));
    // Text that does not parse and an array in place of an object are both passed over without a
    // write, so whatever they hold is not lost.
    for (const QString &stored : {QStringLiteral("oops"), QStringLiteral("[1]")}) {
        setText(QStringLiteral("sports_prefs_v1"), stored);
        EXPECT_EQ(runTask(moveLegacySportsApiKey(prefs.get(), &secure)), QString());
        EXPECT_EQ(text(QStringLiteral("sports_prefs_v1")), stored); // unreadable entries are left alone
    }
}
