// The account actions of the integration cards: the sign-ins of SIMKL (PIN),
// Trakt and BetaSeries (device code) and Serializd (login), the savers of
// their credentials (which keep the link wishes of the metadata settings in
// step, start the first sync and forget a BetaSeries or Serializd account's
// lists on unlink), the saver of the metadata settings, the TMDB key's test
// and saver, the manual metadata match and the syncing sources' labels. Secrets go only to the secure store
// and the redactor.
#pragma once

#include "models/device_sign_in.h"
#include "models/media_item.h"
#include "models/metadata_settings.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"
#include "services/metadata/metadata_enricher.h"

#include <QList>

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;
struct TraktTokenResult;

class LibraryTrackerAccounts {
public:
    using CancelTest = std::function<bool()>;
    // The syncing sources' labels stop at this many names.
    static constexpr int kSyncingLabelLimit = 3;

    LibraryTrackerAccounts(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryTrackerAccounts(const LibraryTrackerAccounts &) = delete;
    LibraryTrackerAccounts &operator=(const LibraryTrackerAccounts &) = delete;

    // ---- Credentials. Each replaces the held record and awaits the secure
    // store; a link wish that differs from the new sign-in state is saved
    // with the metadata settings, else listeners are told. Signed in, the
    // dismissed link prompt is cleared and a forced first sync is queued;
    // signed out, BetaSeries and Serializd also forget their two lists and
    // their tracker statuses. Store failures propagate.
    QCoro::Task<> saveSimklCredentials(SimklCredentials credentials);
    QCoro::Task<> saveTraktCredentials(TraktCredentials credentials);
    QCoro::Task<> saveBetaseriesCredentials(BetaseriesCredentials credentials);
    QCoro::Task<> saveSerializdCredentials(SerializdCredentials credentials);

    // ---- Sign-in flows; nothing is stored here except by loginSerializd.
    // A SIMKL client of its own for the call (closed after it, whatever the
    // outcome); failures are thrown again as simklNetworkError's message.
    QCoro::Task<SimklPinSession> requestSimklPin(QString clientId);
    // The token; a cancelled or expired wait passes its own message on.
    QCoro::Task<QString> waitForSimklPinToken(QString clientId, CancelTest cancelled,
                                              SimklPinSession session);
    // A failure of the SIMKL sign-in as a text the user can act on.
    QString simklNetworkError(const std::exception &error) const;
    // The same with the proxy's label when the profile's proxy is active.
    static QString simklNetworkErrorText(const std::exception &error,
                                         const std::optional<QString> &proxyLabel);
    // The held Trakt or BetaSeries credentials' device sign-in; the clients'
    // failures unchanged.
    QCoro::Task<TraktDeviceSession> requestTraktDeviceCode();
    QCoro::Task<TraktTokenResult> waitForTraktDeviceToken(CancelTest cancelled, TraktDeviceSession session);
    // Asks Trakt to forget a token of `credentials` after an unlink; best
    // effort: a failure is journalled and never thrown.
    QCoro::Task<> revokeTraktToken(TraktCredentials credentials);
    QCoro::Task<BetaseriesDeviceSession> requestBetaseriesDeviceCode();
    QCoro::Task<BetaseriesTokenResult> waitForBetaseriesDeviceToken(CancelTest cancelled,
                                                                    BetaseriesDeviceSession session);
    // Logs in on a Serializd client of its own, saves and returns the
    // credentials; the password is kept nowhere.
    QCoro::Task<SerializdCredentials> loginSerializd(QString email, QString password);

    // ---- Metadata settings: held at once, notified after idle, written
    // after the next frame (64 ms at most), then a syncable change.
    QCoro::Task<> saveMetadataSettings(MetadataSettings settings);
    QCoro::Task<> clearTrackerLinkPromptDismissed();

    // ---- TMDB key and manual match.
    // The held key answers TMDB; false on any failure (journalled).
    QCoro::Task<bool> testTmdb();
    // Saves the key and forgets the discovery shelves, fetched again with
    // the new key when a screen asks.
    QCoro::Task<> saveTmdbCredentials(TmdbCredentials credentials);
    // The active enricher's hits; empty with the provider off or unavailable.
    QCoro::Task<QList<MetadataSearchHit>> searchMetadata(QString query);
    // The details of the chosen hit laid over the item's copies; nothing
    // with the provider off or unavailable. The enricher's failures pass on.
    QCoro::Task<> applyMetadataMatch(MediaItem item, QString externalId, QString type);

    // The trimmed names of the enabled sources with sync work in flight, in
    // source order, only `sourceId` when given; three at most.
    QStringList syncingSourceLabels(const std::optional<QString> &sourceId = std::nullopt) const;

private:
    // What one tracker's saver needs; `stored` holds the new record.
    struct Link {
        bool authenticated = false;
        std::function<bool(const MetadataSettings &)> wish;
        std::function<void(MetadataSettings &, bool)> setWish;
        std::function<QCoro::Task<>()> firstSync;
        // The lists to forget on unlink; none keeps them.
        std::function<QCoro::Task<>()> forget;
    };
    QCoro::Task<> afterCredentials(Link link);
    // Empties the BetaSeries or Serializd lists and drops that source's statuses.
    QCoro::Task<> forgetBetaseries();
    QCoro::Task<> forgetSerializd();
    std::optional<QString> activeProxyLabel() const;

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
};

} // namespace kivo
