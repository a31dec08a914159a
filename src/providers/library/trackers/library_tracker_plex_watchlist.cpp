/*
 * Mirrors the member's Plex watchlist into the library's Plex shelf and later relinks that shelf
 * to local titles. A sync passes through the tracker sync frame into syncWork, which reads the
 * account with a token taken from the Plex sources, matches the hits through the shared match
 * index and replaces the whole shelf. A relink runs as a background job on the stored shelf and
 * needs no call to the account's watchlist. Both write memory first, then the store, and test
 * after their waits that the library still exists.
 */
#include "providers/library/trackers/library_tracker_plex_watchlist.h"

#include "core/errors.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/media_server/plex_watchlist_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"
#include "services/trackers/tracker_shelf.h"

#include <exception>

namespace kivo {

namespace {

const QString kPlexSource = QStringLiteral("plex");

// The returned function shares ownership of the index, so the index lives as long as the lookup
// does. With a null index every lookup finds nothing.
PlexWatchlistLookup lookupIn(std::shared_ptr<const SimklMatchIndex> index) {
    return [index](const SimklIds &ids, const std::optional<QString> &title,
                   std::optional<std::int64_t> year) -> std::optional<MediaItem> {
        return index ? index->match(ids, title, year) : std::nullopt;
    };
}

// Without an account client the service settings come from the environment, so sources can still
// be classified.
PlexWebServices servicesOf(const std::shared_ptr<PlexAccountClient> &account) {
    return account ? account->services() : PlexWebServices::fromEnvironment();
}

} // namespace

const TrackerSyncSpec &LibraryTrackerPlexWatchlist::spec() {
    // The values are positional and must follow the field order of TrackerSyncSpec. This one
    // object is shared, so syncWatchlist and runBody set their precondition, which needs the
    // instance, on a copy.
    static const TrackerSyncSpec s{kPlexSource,
                                   QStringLiteral("plex-watchlist-sync"),
                                   {},
                                   false,
                                   true,
                                   false,
                                   TrackerSyncSpec::PhaseEnd::untouched,
                                   false,
                                   TrackerSyncSpec::EndNotify::atOnce};
    return s;
}

LibraryTrackerPlexWatchlist::LibraryTrackerPlexWatchlist(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

// Picks the account token from the Plex sources, skipping blank passwords. A fast provider wins
// wherever it stands; otherwise the first usable source does. With A holding "a1" and then the
// fast provider F holding "f1", the result is "f1"; without F, or with F's password blank, it is
// "a1".
std::optional<QString> LibraryTrackerPlexWatchlist::token() const {
    const SharedList<IptvSource> &sources = m_library.sources().list();
    if (!sources)
        return std::nullopt;
    const PlexWebServices services = servicesOf(m_library.network().plexAccount());
    const IptvSource *first = nullptr;
    for (const IptvSource &source : *sources) {
        if (source.type != IptvSourceType::plex || source.password.value_or(QString()).trimmed().isEmpty())
            continue;
        if (PlexClient::isFastProvider(source, services))
            return source.password->trimmed();
        if (!first)
            first = &source;
    }
    if (!first)
        return std::nullopt;
    return first->password->trimmed();
}

// Unlike token(), this does not look at the password, so it can return a source that token()
// passed over.
std::optional<IptvSource> LibraryTrackerPlexWatchlist::fastSource() const {
    const SharedList<IptvSource> &sources = m_library.sources().list();
    if (!sources)
        return std::nullopt;
    const PlexWebServices services = servicesOf(m_library.network().plexAccount());
    for (const IptvSource &source : *sources)
        if (PlexClient::isFastProvider(source, services))
            return source;
    return std::nullopt;
}

// ---- Sync

QCoro::Task<> LibraryTrackerPlexWatchlist::syncWatchlist(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return hasToken(); };
    // The frame decides whether the body runs. The body then goes through runBody and so through
    // the frame's run(); its outcome is dropped here because this entry returns nothing.
    QCoro::Task<> entering = m_trackers.frame().enter(s, force, [this](bool forced) -> QCoro::Task<> {
        QCoro::Task<TrackerSyncFrame::Outcome> running = runBody(forced);
        co_await running;
    });
    co_await entering;
}

QCoro::Task<TrackerSyncFrame::Outcome> LibraryTrackerPlexWatchlist::runBody(bool force) {
    TrackerSyncSpec s = spec();
    s.precondition = [this] { return hasToken(); };
    QCoro::Task<TrackerSyncFrame::Outcome> running =
        m_trackers.frame().run(s, force, [this]() { return syncWork(); });
    co_return co_await running;
}

QCoro::Task<> LibraryTrackerPlexWatchlist::syncWork() {
    QPointer<LibraryProvider> self(&m_library);
    const std::optional<QString> accountToken = token();
    const std::shared_ptr<PlexAccountClient> account = m_library.network().plexAccount();
    // A missing token or client is an error, not an empty watchlist. Like a failure in any step
    // before the assignment below, it leaves the shelf as it was.
    if (!accountToken || !account)
        throw UserFacingError(QStringLiteral("Plex watchlist failed (no client)"));
    QCoro::Task<QString> identifying = m_library.sources().mediaServers().plexClientIdentifier();
    const QString clientIdentifier = co_await identifying;
    if (gone(self))
        co_return;
    QCoro::Task<QList<PlexWatchlistHit>> reading = account->fetchWatchlist(*accountToken, clientIdentifier);
    QList<PlexWatchlistHit> hits = co_await reading;
    if (gone(self))
        co_return;
    co_await tracker_shelf::yieldOnce();
    if (gone(self))
        co_return;
    QCoro::Task<std::shared_ptr<const SimklMatchIndex>> indexing = m_trackers.ensureMatchIndex();
    const std::shared_ptr<const SimklMatchIndex> index = co_await indexing;
    if (gone(self))
        co_return;
    QCoro::Task<QList<MediaItem>> resolving =
        resolvePlexWatchlistItemsAsync(std::move(hits), fastSource(), lookupIn(index), servicesOf(account));
    const QList<MediaItem> resolved = co_await resolving;
    if (gone(self))
        co_return;
    std::vector<MediaItem> shelf(resolved.begin(), resolved.end());
    // The account's list replaces the shelf outright: a title removed on Plex disappears here, and
    // an empty list empties the shelf.
    m_library.state().plexWatchlist = shelf;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.savePlexWatchlist(shelf);
    co_await saving;
    // Uses only the local copy, so no test of the library is needed after the save.
    TrackerLog::shelf(kPlexSource, QStringLiteral("watchlist"), std::int64_t(shelf.size()));
}

// ---- Relink of the stored shelf

QCoro::Task<> LibraryTrackerPlexWatchlist::relinkWatchlist(BackgroundPriority priority) {
    if (m_library.isDisposed() || m_library.state().plexWatchlist.empty())
        co_return;
    QCoro::Task<> queued =
        m_library.backgroundQueue().enqueue([this, priority]() { return relinkJob(priority); },
                                            QStringLiteral("plex-watchlist-relink"), priority);
    co_await queued;
}

QCoro::Task<> LibraryTrackerPlexWatchlist::relinkJob(BackgroundPriority priority) {
    QPointer<LibraryProvider> self(&m_library);
    // The shelf may have been emptied while the job waited in the queue.
    if (gone(self) || m_library.state().plexWatchlist.empty())
        co_return;
    // Idleness is judged when the job starts, not when it was queued. A low-priority job that
    // fails the test ends before the quiet scope, without notifying anyone.
    if (priority == BackgroundPriority::low && !m_trackers.idleRelinkAllowed())
        co_return;
    // Keeps an error until the quiet scope has closed and the listeners have been notified; only
    // then does it reach whoever awaits the job.
    std::exception_ptr failure;
    {
        LibraryProvider::QuietScope quiet(m_library);
        try {
            QCoro::Task<std::shared_ptr<const SimklMatchIndex>> indexing = m_trackers.ensureMatchIndex();
            const std::shared_ptr<const SimklMatchIndex> index = co_await indexing;
            if (gone(self))
                co_return;
            // A snapshot that stays fixed across the wait. Its address also serves as the mark for
            // "nothing relinked".
            const PlexWatchlistItems before =
                std::make_shared<const std::vector<MediaItem>>(m_library.state().plexWatchlist);
            QCoro::Task<PlexWatchlistItems> relinking = relinkPlexWatchlistItemsAsync(
                before, fastSource(), lookupIn(index), servicesOf(m_library.network().plexAccount()));
            const PlexWatchlistItems relinked = co_await relinking;
            if (gone(self))
                co_return;
            // The same pointer means no item changed. A new list is still compared with the shelf
            // held now, so an equal result causes no write.
            if (relinked && relinked.get() != before.get() &&
                LibraryTrackers::shelfChanged(m_library.state().plexWatchlist, *relinked)) {
                m_library.state().plexWatchlist = *relinked;
                LibraryStore store = m_library.store();
                QCoro::Task<> saving = store.savePlexWatchlist(*relinked);
                co_await saving;
                if (gone(self))
                    co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Runs after a failure and after a relink without changes too, since the quiet scope was
    // entered in both cases.
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kivo
