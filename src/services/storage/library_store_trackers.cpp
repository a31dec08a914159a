/*
 * Keeps the state of tracker services and some Plex and media-server values. Credentials go as
 * JSON into named secrets, and their secret texts are registered with the log redactor on both
 * save and load. Sync stamps, activity records, mirrored lists and pending queues are text entries
 * written by small shared helpers, while the dismissals are flags. Two of the getters can also
 * write: loadSoftTrackerSetupDismissed stores a derived answer, and mediaServerDeviceId creates
 * its id on first use.
 */
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "models/media_item.h"
#include "models/pending_scrobble.h"
#include "models/simkl_records.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "models/tracker_status.h"
#include "models/trakt_records.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"
#include "services/storage/secure_store.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// These overloads let the two credential templates find the secret texts of a record by its type.
// A new credentials type needs its own overload, or the templates do not compile for it.
QStringList secretsOf(const TraktCredentials &c) {
    return c.secrets();
}
QStringList secretsOf(const SimklCredentials &c) {
    return c.secrets();
}
QStringList secretsOf(const SerializdCredentials &c) {
    return c.secrets();
}
QStringList secretsOf(const BetaseriesCredentials &c) {
    return c.secrets();
}
QStringList secretsOf(const TmdbCredentials &c) {
    // This record has no secrets() call here; its API key is the one text handed to the redactor.
    return {c.apiKey};
}

template <typename T> QCoro::Task<> saveCredentials(LibraryStore self, QString name, T credentials) {
    // `name` and `credentials` are by-value parameters, so both live in the coroutine frame until
    // the write has finished and the secrets are registered.
    co_await self.writeNamedSecret(name, compactJsonText(credentials.toJson()));
    LogRedactor::instance().registerSecrets(secretsOf(credentials));
}

// The record in the secure entry; its default when the entry is missing or
// does not read. With `strict`, a present entry that does not read throws.
template <typename T> QCoro::Task<T> loadCredentials(LibraryStore self, QString name, bool strict) {
    const std::optional<QString> text = co_await self.readNamedSecret(name);
    // Only a lenient load treats an empty entry as missing. A strict one lets it go on to the
    // parser, so that a present but empty entry is not silently taken for no entry.
    if (!text || (!strict && text->isEmpty()))
        co_return T{};
    T credentials;
    try {
        const Json value = parseJsonOrDiscarded(*text);
        // Thrown inside the try block on purpose: broken JSON then takes the same route as a
        // failing fromJson, and `strict` is tested in one place.
        if (value.is_discarded())
            throw DecodeError(QStringLiteral("The %1 entry is not JSON").arg(name));
        credentials = T::fromJson(value);
    } catch (const std::exception &) {
        if (strict)
            throw;
        co_return T{};
    }
    // Reached only for an entry that was present and read; a default record has returned earlier
    // and registers nothing.
    LogRedactor::instance().registerSecrets(secretsOf(credentials));
    co_return credentials;
}

QCoro::Task<> saveStamp(LibraryStore self, QString key, DateTime at) {
    // The stamp is stored as ISO text, the form loadStamp parses.
    co_await saveTextEntry(self, key, at.toIso());
}

QCoro::Task<std::optional<DateTime>> loadStamp(LibraryStore self, QString key) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    // A missing entry is passed to the parser as empty text, so it needs no branch of its own
    // here.
    co_return DateTime::parseIso(text.value_or(QString()));
}

// Gives no value, and not a default record, for a missing or unreadable entry, so callers can tell
// that there is no earlier activity to compare with.
template <typename T> QCoro::Task<std::optional<T>> loadActivities(LibraryStore self, QString key) {
    const std::optional<QString> text = co_await loadTextEntry(self, key);
    if (!text)
        co_return std::nullopt;
    const Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object())
        co_return std::nullopt;
    try {
        co_return T::fromJson(value);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> saveItems(LibraryStore self, QString key, std::vector<MediaItem> items) {
    // Writes the whole list in place of the old one. An empty list is written as well and does not
    // remove the entry, unlike the Simkl queue further down.
    co_await saveTextEntry(self, key, recordsJsonText(items));
}

// Returns the trimmed text, or nothing if no characters are left: "  ab " gives "ab" and "   "
// gives nothing.
std::optional<QString> nonBlank(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

// ---- credentials ---------------------------------------------------------------

QCoro::Task<> LibraryStore::saveTrakt(TraktCredentials credentials) {
    // The record type selects the template instance and its secretsOf overload, while the entry
    // name selects the secret. Save and load of one service must use the same pair.
    return saveCredentials(*this, kTraktCredentialsName, std::move(credentials));
}
QCoro::Task<TraktCredentials> LibraryStore::loadTrakt() {
    // Lenient: a damaged entry looks the same to the caller as no credentials at all.
    return loadCredentials<TraktCredentials>(*this, kTraktCredentialsName, false);
}
QCoro::Task<> LibraryStore::saveSimkl(SimklCredentials credentials) {
    return saveCredentials(*this, kSimklCredentialsName, std::move(credentials));
}
QCoro::Task<SimklCredentials> LibraryStore::loadSimkl() {
    // The one strict load among the credentials. A damaged Simkl entry throws, so the caller must
    // be ready for an exception as well as for a default record.
    return loadCredentials<SimklCredentials>(*this, kSimklCredentialsName, true);
}
QCoro::Task<> LibraryStore::saveSerializd(SerializdCredentials credentials) {
    return saveCredentials(*this, kSerializdCredentialsName, std::move(credentials));
}
QCoro::Task<SerializdCredentials> LibraryStore::loadSerializd() {
    return loadCredentials<SerializdCredentials>(*this, kSerializdCredentialsName, false);
}
QCoro::Task<> LibraryStore::saveBetaseries(BetaseriesCredentials credentials) {
    return saveCredentials(*this, kBetaseriesCredentialsName, std::move(credentials));
}
QCoro::Task<BetaseriesCredentials> LibraryStore::loadBetaseries() {
    return loadCredentials<BetaseriesCredentials>(*this, kBetaseriesCredentialsName, false);
}
QCoro::Task<> LibraryStore::saveTmdb(TmdbCredentials credentials) {
    return saveCredentials(*this, kTmdbCredentialsName, std::move(credentials));
}
QCoro::Task<TmdbCredentials> LibraryStore::loadTmdb() {
    return loadCredentials<TmdbCredentials>(*this, kTmdbCredentialsName, false);
}

// ---- stamps and cursors --------------------------------------------------------

QCoro::Task<> LibraryStore::saveTraktLastSyncAt(DateTime at) {
    // The time comes from the caller, not from a clock read here, so the caller chooses which
    // moment counts as the last sync.
    return saveStamp(*this, kTraktLastSyncAtKey, at);
}
QCoro::Task<std::optional<DateTime>> LibraryStore::loadTraktLastSyncAt() {
    // Gives no value before the first saved stamp, which callers have to handle apart from an old
    // date.
    return loadStamp(*this, kTraktLastSyncAtKey);
}
QCoro::Task<> LibraryStore::saveSimklLastSyncAt(DateTime at) {
    return saveStamp(*this, kSimklLastSyncAtKey, at);
}
QCoro::Task<std::optional<DateTime>> LibraryStore::loadSimklLastSyncAt() {
    return loadStamp(*this, kSimklLastSyncAtKey);
}
QCoro::Task<> LibraryStore::saveSerializdLastSyncAt(DateTime at) {
    return saveStamp(*this, kSerializdLastSyncAtKey, at);
}
QCoro::Task<std::optional<DateTime>> LibraryStore::loadSerializdLastSyncAt() {
    return loadStamp(*this, kSerializdLastSyncAtKey);
}
QCoro::Task<> LibraryStore::saveBetaseriesLastSyncAt(DateTime at) {
    return saveStamp(*this, kBetaseriesLastSyncAtKey, at);
}
QCoro::Task<std::optional<DateTime>> LibraryStore::loadBetaseriesLastSyncAt() {
    return loadStamp(*this, kBetaseriesLastSyncAtKey);
}
QCoro::Task<> LibraryStore::saveLetterboxdLastImportAt(DateTime at) {
    return saveStamp(*this, kLetterboxdLastImportAtKey, at);
}
QCoro::Task<std::optional<DateTime>> LibraryStore::loadLetterboxdLastImportAt() {
    return loadStamp(*this, kLetterboxdLastImportAtKey);
}
// Removes the entry and does not store an empty text; the next load then finds no entry at all.
QCoro::Task<> LibraryStore::clearLetterboxdLastImportAt() {
    return removeEntry(*this, kLetterboxdLastImportAtKey);
}

QCoro::Task<> LibraryStore::saveTraktLastActivities(TraktLastActivities activities) {
    // The record's JSON is built before the helper is called, so the returned task depends only on
    // the finished text and not on `activities`.
    return saveTextEntry(*this, kTraktLastActivitiesKey, compactJsonText(activities.toJson()));
}
QCoro::Task<std::optional<TraktLastActivities>> LibraryStore::loadTraktLastActivities() {
    return loadActivities<TraktLastActivities>(*this, kTraktLastActivitiesKey);
}
QCoro::Task<> LibraryStore::saveSimklActivities(SimklActivities activities) {
    return saveTextEntry(*this, kSimklActivitiesKey, compactJsonText(activities.toJson()));
}
QCoro::Task<std::optional<SimklActivities>> LibraryStore::loadSimklActivities() {
    return loadActivities<SimklActivities>(*this, kSimklActivitiesKey);
}

// An absent cursor and an empty one mean the same: the entry is removed, so an empty cursor is not
// stored and loadSimklSyncDateFrom does not read one back from here.
QCoro::Task<> LibraryStore::saveSimklSyncDateFrom(std::optional<QString> cursor) {
    if (!cursor || cursor->isEmpty())
        return removeEntry(*this, kSimklSyncDateFromKey);
    return saveTextEntry(*this, kSimklSyncDateFromKey, *cursor);
}
QCoro::Task<std::optional<QString>> LibraryStore::loadSimklSyncDateFrom() {
    // The cursor comes back exactly as stored; it is neither parsed as a date nor trimmed.
    return loadTextEntry(*this, kSimklSyncDateFromKey);
}

// ---- mirrored lists ------------------------------------------------------------

QCoro::Task<> LibraryStore::saveTraktWatchlist(std::vector<MediaItem> items) {
    // The items are moved into the helper's frame, so the caller's vector need not outlive the
    // save.
    return saveItems(*this, kTraktWatchlistKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadTraktWatchlist() {
    // The mirrored lists share one member loader and differ only in their key, so a change to
    // loadMediaItemList affects all of them.
    return loadMediaItemList(kTraktWatchlistKey);
}
QCoro::Task<> LibraryStore::saveSimklWatching(std::vector<MediaItem> items) {
    return saveItems(*this, kSimklWatchingKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadSimklWatching() {
    return loadMediaItemList(kSimklWatchingKey);
}
QCoro::Task<> LibraryStore::saveSimklPlanToWatch(std::vector<MediaItem> items) {
    return saveItems(*this, kSimklPlanToWatchKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadSimklPlanToWatch() {
    return loadMediaItemList(kSimklPlanToWatchKey);
}
QCoro::Task<> LibraryStore::saveSerializdWatchlist(std::vector<MediaItem> items) {
    return saveItems(*this, kSerializdWatchlistKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadSerializdWatchlist() {
    return loadMediaItemList(kSerializdWatchlistKey);
}
QCoro::Task<> LibraryStore::saveSerializdWatching(std::vector<MediaItem> items) {
    return saveItems(*this, kSerializdWatchingKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadSerializdWatching() {
    return loadMediaItemList(kSerializdWatchingKey);
}
QCoro::Task<> LibraryStore::saveBetaseriesWatching(std::vector<MediaItem> items) {
    return saveItems(*this, kBetaseriesWatchingKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadBetaseriesWatching() {
    return loadMediaItemList(kBetaseriesWatchingKey);
}
QCoro::Task<> LibraryStore::saveBetaseriesPlan(std::vector<MediaItem> items) {
    return saveItems(*this, kBetaseriesPlanKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadBetaseriesPlan() {
    return loadMediaItemList(kBetaseriesPlanKey);
}
QCoro::Task<> LibraryStore::saveLetterboxdWatchlist(std::vector<MediaItem> items) {
    return saveItems(*this, kLetterboxdWatchlistKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadLetterboxdWatchlist() {
    return loadMediaItemList(kLetterboxdWatchlistKey);
}
QCoro::Task<> LibraryStore::savePlexWatchlist(std::vector<MediaItem> items) {
    return saveItems(*this, kPlexWatchlistKey, std::move(items));
}
QCoro::Task<std::vector<MediaItem>> LibraryStore::loadPlexWatchlist() {
    return loadMediaItemList(kPlexWatchlistKey);
}

// ---- queues and statuses -------------------------------------------------------

QCoro::Task<> LibraryStore::savePendingSerializdScrobbles(std::vector<PendingSerializdScrobble> queue) {
    // The entire queue is rewritten. To add or finish one scrobble, a caller passes the complete
    // new queue, since entries left out are gone.
    return saveTextEntry(*this, kPendingSerializdScrobblesKey, recordsJsonText(queue));
}

// The reader function converts one record at a time, and the helper leaves out records that fail,
// so one bad scrobble does not cost the rest of the queue.
QCoro::Task<std::vector<PendingSerializdScrobble>> LibraryStore::loadPendingSerializdScrobbles() {
    return loadRecordsSkippingBad<PendingSerializdScrobble>(
        *this, kPendingSerializdScrobblesKey,
        [](const Json &map) { return PendingSerializdScrobble::fromJson(map); });
}

QCoro::Task<> LibraryStore::savePendingSimklScrobbles(std::vector<PendingSimklScrobble> queue) {
    // An emptied queue removes its entry, where the Serializd queue above stores an empty list.
    if (queue.empty())
        return removeEntry(*this, kPendingSimklScrobblesKey);
    return saveTextEntry(*this, kPendingSimklScrobblesKey, recordsJsonText(queue));
}

QCoro::Task<std::vector<PendingSimklScrobble>> LibraryStore::loadPendingSimklScrobbles() {
    // Only the clock pointer is captured, not `this`, so the reader does not depend on this object
    // staying alive while the load is suspended. The clock itself must outlive the load.
    const Clock *clock = m_state->clock;
    return loadRecordsSkippingBad<PendingSimklScrobble>(
        *this, kPendingSimklScrobblesKey,
        [clock](const Json &map) { return PendingSimklScrobble::fromJson(map, *clock); });
}

QCoro::Task<> LibraryStore::saveTrackerStatuses(std::vector<TrackerStatusEntry> entries) {
    // All statuses share a single entry, so a save replaces those of every tracker and not just
    // the one that changed.
    return saveTextEntry(*this, kTrackerStatusesKey, recordsJsonText(entries));
}

QCoro::Task<std::vector<TrackerStatusEntry>> LibraryStore::loadTrackerStatuses() {
    return loadRecordsSkippingBad<TrackerStatusEntry>(
        *this, kTrackerStatusesKey, [](const Json &map) { return TrackerStatusEntry::fromJson(map); });
}

// ---- flags and Plex state ------------------------------------------------------

QCoro::Task<> LibraryStore::saveSoftTrackerSetupDismissed() {
    // Can only set the flag. Once the key exists, loadSoftTrackerSetupDismissed stops looking at
    // the onboarding flag.
    return saveFlagEntry(*this, kSoftTrackerSetupDismissedKey, true);
}

// Returns the stored answer if there is one and otherwise derives it from the onboarding flag.
// With no stored answer and onboarding completed, it stores true and returns true, and the next
// call ends at the first test.
QCoro::Task<bool> LibraryStore::loadSoftTrackerSetupDismissed() {
    LibraryStore self = *this;
    ScopedPrefs *view = co_await self.ensurePrefs();
    // Tests for the key and not for its value, so a stored false is respected and not replaced by
    // the derived answer.
    if (view->containsKey(kSoftTrackerSetupDismissedKey))
        co_return view->getBool(kSoftTrackerSetupDismissedKey).value_or(false);
    // This false is not stored. If onboarding is completed later, the next call still derives the
    // answer afresh and gives true.
    if (!view->getBool(kOnboardingCompletedKey).value_or(false))
        co_return false;
    co_await view->setBool(kSoftTrackerSetupDismissedKey, true);
    co_return true;
}

QCoro::Task<> LibraryStore::saveTrackerLinkPromptDismissed(bool dismissed) {
    // Unlike the setup dismissal, this one takes its value from the caller and can be switched
    // back off.
    return saveFlagEntry(*this, kTrackerLinkPromptDismissedKey, dismissed);
}
QCoro::Task<bool> LibraryStore::loadTrackerLinkPromptDismissed() {
    return loadFlagEntry(*this, kTrackerLinkPromptDismissedKey);
}

QCoro::Task<> LibraryStore::savePlexClientId(QString id) {
    // The id is trimmed but not checked for being empty. A blank one is stored as empty text,
    // which loadPlexClientId reports as no id.
    return saveTextEntry(*this, kPlexClientIdKey, id.trimmed());
}

QCoro::Task<std::optional<QString>> LibraryStore::loadPlexClientId() {
    const std::optional<QString> text = co_await loadTextEntry(*this, kPlexClientIdKey);
    co_return nonBlank(text);
}

// Gives the same id on every call once one is stored. A missing or blank entry counts as none, so
// clearing the entry makes the next call create a new id.
QCoro::Task<QString> LibraryStore::mediaServerDeviceId() {
    LibraryStore self = *this;
    if (const std::optional<QString> kept = nonBlank(co_await loadTextEntry(self, kMediaServerDeviceIdKey)))
        co_return kept->trimmed();
    // A random UUID in lower case without braces, 36 characters including its hyphens.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Awaited before returning, so a caller does not receive an id whose save has failed; the
    // exception reaches it in place of the id.
    co_await saveTextEntry(self, kMediaServerDeviceIdKey, made);
    co_return made;
}

QCoro::Task<> LibraryStore::savePlexActiveUrl(QString sourceId, QString url) {
    QString normalised = url.trimmed();
    // Removes a single trailing slash, so that a path can be appended with its own: "a/b/" becomes
    // "a/b", while "a//" keeps one slash.
    if (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    // One entry per source. deleteSourcePassword builds the same key to remove it, so the prefix
    // and the order of the parts must match there.
    const QString key = kPlexActiveUrlPrefix + sourceId;
    // Tested after trimming and chopping, so blanks or a lone "/" also clear the remembered
    // address.
    if (normalised.isEmpty())
        return removeEntry(*this, key);
    return saveTextEntry(*this, key, normalised);
}

QCoro::Task<std::optional<QString>> LibraryStore::loadPlexActiveUrl(QString sourceId) {
    const std::optional<QString> text = co_await loadTextEntry(*this, kPlexActiveUrlPrefix + sourceId);
    // Blank text counts as no address. A trailing slash is not removed here, since
    // savePlexActiveUrl has already dealt with it.
    co_return nonBlank(text);
}

} // namespace kivo
