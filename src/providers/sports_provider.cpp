/*
 * Loads and edits one profile's followed leagues and teams, and pairs the day's fixtures with live
 * channels. Loading goes through one shared Completion, which edits, saves and refreshes await
 * before they use the preferences. An edit changes a copy and hands it to savePrefs(), which
 * stores it and drops the fingerprint. refreshToday() compares that fingerprint with a new one
 * and, if work is needed, has computeToday() fetch, filter and match. Two generation counters,
 * read again after suspensions, decide whether a result may still be written to the members.
 */
#include "providers/sports_provider.h"

#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/diagnostics/kivo_log.h"
#include "services/network/app_http_client.h"
#include "services/network/network_error.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// The first matching handler wins, so the types with their own message() stand before the general
// std::exception. The pointer must not be null, because std::rethrow_exception has no defined
// behaviour for null; refreshToday() calls this only after it has caught something.
QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const DecodeError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Sorting makes the text independent of the order of following: the ids b,a and a,b both give
// "a,b".
QString sortedJoined(QStringList ids) {
    ids.sort();
    return ids.join(QLatin1Char(','));
}

// Matches when either name contains the other, so a followed "rovers" finds the team "Rovers FC"
// and the other way round. Entries of followed must already be trimmed, lower-cased and not empty:
// every string contains the empty string, so one empty entry would match every named team.
bool followedTeamMatches(const QString &team, const QStringList &followed) {
    const QString name = team.trimmed().toLower();
    if (name.isEmpty())
        return false;
    for (const QString &f : followed) {
        if (name == f || name.contains(f) || f.contains(name))
            return true;
    }
    return false;
}

} // namespace

// The initializers rely on the order of the members in the class: m_prefsStore reads
// options.stores before options is moved from, and m_clock reads the clock from m_options after
// the move.
SportsProvider::SportsProvider(LibraryStore store, std::function<void()> onChange, Options options,
                               QObject *parent)
    : QObject(parent), m_prefsStore(options.stores), m_store(std::move(store)),
      m_onChange(std::move(onChange)), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &Clock::system()) {
    if (!m_options.openHttp)
        m_options.openHttp = [] { return createAppHttpClient(); };
}

SportsProvider::~SportsProvider() = default;

bool SportsProvider::hasFollows() const {
    return !m_prefs.followedLeagueIds.isEmpty() || !m_prefs.followedTeams.empty();
}

// Built anew for each use, so a changed API key takes effect with the next search or refresh.
TheSportsDbClient SportsProvider::client() const {
    return TheSportsDbClient(m_prefs.apiKey, m_options.openHttp, m_options.endpoints, *m_clock);
}

QCoro::Task<> SportsProvider::bootstrap() {
    // A finished load stays in m_bootstrap, so the stores are read again only after
    // reloadFromStore() or bindProfile() has dropped it. The load is detached because it serves
    // all waiters and not just the first caller.
    if (!m_bootstrap) {
        m_bootstrap = std::make_shared<Completion>();
        detach(runBootstrap(m_bootstrap), QStringLiteral("sports"));
    }
    // The local copy keeps the Completion alive if m_bootstrap is reset during the wait.
    const std::shared_ptr<Completion> done = m_bootstrap;
    QCoro::Task<> waiting = done->wait();
    co_await waiting;
}

QCoro::Task<> SportsProvider::runBootstrap(std::shared_ptr<Completion> done) {
    QPointer<SportsProvider> self(this);
    // The load works on its own copy, since bindProfile() may assign another store to m_store
    // while this coroutine is suspended.
    LibraryStore store = m_store;
    try {
        QCoro::Task<SportsPrefs> loadingFollows = store.loadSportsFollows();
        SportsPrefs follows = co_await loadingFollows;
        // A provider that went meanwhile is not touched, nor are its waiters resumed.
        if (!self)
            co_return;
        SportsPrefsStore keyStore = m_prefsStore;
        QCoro::Task<QString> loadingKey = keyStore.loadApiKey();
        const QString key = co_await loadingKey;
        // A load that a profile binding or a reload replaced changes nothing.
        if (self && m_bootstrap == done) {
            // The key is stored apart from the follows, so it is put in before the preferences are
            // replaced as a whole.
            follows.apiKey = key;
            m_prefs = std::move(follows);
            emit changed();
        }
        // A load that was replaced gets here too, so callers still waiting on its Completion are
        // released.
        done->complete();
    } catch (...) {
        done->fail(std::current_exception());
    }
}

QCoro::Task<> SportsProvider::reloadFromStore() {
    // The current preferences and fixtures stay visible until the new load ends, unlike in
    // bindProfile(), which blanks them at once.
    m_bootstrap.reset();
    m_fingerprint.reset();
    QCoro::Task<> booting = bootstrap();
    co_await booting;
}

QCoro::Task<> SportsProvider::bindProfile(QString profileId) {
    // Raising the generations makes a running refresh fail its current() check, so fixtures of the
    // former profile can't be written after the clearing below.
    ++m_profileGeneration;
    ++m_refreshGeneration;
    m_fixtures.clear();
    m_fingerprint.reset();
    m_error.reset();
    // The refresh that was given up no longer touches the flag, so it is lowered here.
    m_loading = false;
    const QString id = profileId.isEmpty() ? QStringLiteral("default") : profileId;
    // The store is replaced only for another id, but the preferences are loaded again even when
    // the same profile is bound.
    if (m_store.profileId() != id)
        m_store = LibraryStore(id, m_options.stores.prefs, m_options.stores.secure, m_options.stores.clock);
    m_bootstrap.reset();
    m_prefs = SportsPrefs{};
    // Sent before the load, so that views drop the former profile's data without waiting for the
    // stores.
    emit changed();
    QCoro::Task<> booting = bootstrap();
    co_await booting;
}

QCoro::Task<std::vector<SportsTeamRef>> SportsProvider::searchTeams(QString query) {
    const TheSportsDbClient sports = client();
    // The coroutine holds the client until the search has ended. It carries the key known at the
    // time of the call, as this method does not wait for bootstrap().
    auto searching = std::make_shared<TheSportsDbClient>(sports);
    QCoro::Task<std::vector<SportsTeamRef>> search = searching->searchTeams(std::move(query));
    co_return co_await search;
}

QCoro::Task<> SportsProvider::followTeam(SportsTeamRef team) {
    QCoro::Task<> editing = editPrefs([team = std::move(team)](SportsPrefs &prefs) {
        // Removing the id first keeps it unique: following a team again replaces its record and
        // moves it to the end.
        std::erase_if(prefs.followedTeams, [&](const SportsTeamRef &t) { return t.id == team.id; });
        prefs.followedTeams.push_back(team);
    });
    co_await editing;
}

QCoro::Task<> SportsProvider::unfollowTeam(QString teamId) {
    QCoro::Task<> editing = editPrefs([teamId = std::move(teamId)](SportsPrefs &prefs) {
        std::erase_if(prefs.followedTeams, [&](const SportsTeamRef &t) { return t.id == teamId; });
    });
    co_await editing;
}

QCoro::Task<> SportsProvider::toggleLeague(SportsLeagueRef league, bool follow) {
    QCoro::Task<> editing = editPrefs([id = league.id, follow](SportsPrefs &prefs) {
        // Removing before appending keeps each id at most once, and makes unfollowing a league
        // that isn't followed harmless.
        prefs.followedLeagueIds.removeAll(id);
        if (follow)
            prefs.followedLeagueIds.append(id);
    });
    co_await editing;
}

// Applies edit to the loaded preferences and saves them.
QCoro::Task<> SportsProvider::editPrefs(std::function<void(SportsPrefs &)> edit) {
    QPointer<SportsProvider> self(this);
    // The load must come first, or the edit would start from blank preferences and savePrefs()
    // would write those over the stored follows.
    QCoro::Task<> booting = bootstrap();
    co_await booting;
    if (!self)
        co_return;
    SportsPrefs next = m_prefs;
    edit(next);
    QCoro::Task<> saving = savePrefs(std::move(next));
    co_await saving;
}

QCoro::Task<> SportsProvider::savePrefs(SportsPrefs prefs) {
    QPointer<SportsProvider> self(this);
    QCoro::Task<> booting = bootstrap();
    co_await booting;
    if (!self)
        co_return;
    // Set before the writes, so that a further edit made while they run builds on this one.
    m_prefs = prefs;
    // The copies tie both writes to the stores bound now, and let them go on without the provider.
    LibraryStore store = m_store;
    SportsPrefsStore keyStore = m_prefsStore;
    QCoro::Task<> savingFollows = store.saveSportsFollows(prefs);
    co_await savingFollows;
    QCoro::Task<> savingKey = keyStore.saveApiKey(prefs.apiKey);
    co_await savingKey;
    if (!self)
        co_return;
    if (m_onChange)
        m_onChange();
    // The next refreshToday() then computes again even when not forced.
    m_fingerprint.reset();
    emit changed();
}

// Joins with "|" what the fixtures depend on: local day, key, leagues, teams, number of live
// channels and sources. A new day alone therefore changes the text. A null source list counts as
// no sources, a null channel list as 0.
QString SportsProvider::fingerprintFor(LibraryProvider &library) const {
    QStringList teamIds;
    for (const SportsTeamRef &team : m_prefs.followedTeams)
        teamIds.append(team.id);
    QStringList sourceIds;
    if (const SharedList<IptvSource> &sources = library.sources().list())
        for (const IptvSource &source : *sources)
            sourceIds.append(source.id);
    const SharedList<MediaItem> live = library.live().liveChannels();
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).date();
    return QStringList{today.toString(Qt::ISODate),
                       m_prefs.apiKey,
                       sortedJoined(m_prefs.followedLeagueIds),
                       sortedJoined(teamIds),
                       QString::number(live ? live->size() : 0),
                       sortedJoined(sourceIds)}
        .join(QLatin1Char('|'));
}

QCoro::Task<> SportsProvider::refreshToday(LibraryProvider &library, bool force) {
    QPointer<SportsProvider> self(this);
    QPointer<LibraryProvider> lib(&library);
    const int profileGeneration = m_profileGeneration;
    QCoro::Task<> booting = bootstrap();
    co_await booting;
    // A profile bound during the wait makes this call void, as it was meant for the former one.
    if (!self || !lib || lib->isDisposed() || profileGeneration != m_profileGeneration)
        co_return;

    const DateTime::Fields now = DateTime::nowLocal(*m_clock).fields();
    const DateTime today = DateTime::fromFields({now.year, now.month, now.day, 0, 0, 0, 0}, false)
                               .value_or(DateTime::nowLocal(*m_clock));
    const QString fingerprint = fingerprintFor(*lib);
    // An empty result never counts as up to date, so a day without fixtures is fetched again on
    // each call, as is one that ended in an error.
    if (!force && m_fingerprint == fingerprint && !m_fixtures.empty() && !m_error)
        co_return;

    // The refresh started last wins: once number 3 has started, number 2 fails current() and
    // leaves the members alone.
    const int refreshGeneration = ++m_refreshGeneration;
    m_loading = true;
    m_error.reset();
    emit changed();

    std::vector<MatchedSportsFixture> matched;
    std::exception_ptr failure;
    bool superseded = false;
    try {
        QCoro::Task<std::vector<MatchedSportsFixture>> computing =
            computeToday(lib, today, profileGeneration, refreshGeneration, &superseded);
        matched = co_await computing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString text = failureText(failure);
        // Logged before the check below, so failures of refreshes that were overtaken are recorded
        // too.
        KivoLog::capture(QStringLiteral("SportsProvider refresh failed: ") + text);
        if (!current(profileGeneration, refreshGeneration))
            co_return;
        m_error = text;
        m_fixtures.clear();
        m_fingerprint.reset();
        m_loading = false;
        emit changed();
        co_return;
    }
    // An overtaken refresh returns without lowering m_loading, because the newer one has raised it
    // for itself.
    if (superseded || !current(profileGeneration, refreshGeneration))
        co_return;
    m_fixtures = std::move(matched);
    // This is the fingerprint taken before the fetch, so a follow or source changed meanwhile
    // still differs at the next call.
    m_fingerprint = fingerprint;
    m_loading = false;
    emit changed();
}

QCoro::Task<std::vector<MatchedSportsFixture>>
SportsProvider::computeToday(QPointer<LibraryProvider> library, DateTime today, int profileGeneration,
                             int refreshGeneration, bool *superseded) {
    QPointer<SportsProvider> self(this);
    // Asked after each suspension, before library or members are used again. An abandoned run and
    // a day without matches both return an empty list; only the flag tells them apart. It points
    // into the waiting refreshToday(), which must outlast this coroutine.
    const auto gone = [&] {
        if (self && library && !library->isDisposed() && current(profileGeneration, refreshGeneration))
            return false;
        *superseded = true;
        return true;
    };
    auto sports = std::make_shared<TheSportsDbClient>(client());
    QCoro::Task<std::vector<SportsFixture>> fetching = sports->eventsForDay(today);
    const std::vector<SportsFixture> day = co_await fetching;
    if (gone())
        co_return {};

    std::vector<SportsFixture> kept;
    if (!hasFollows()) {
        // Without follows the first 40 fixtures stand in: of 100 all but 40 are dropped, of 12 all
        // are kept.
        kept.assign(day.begin(),
                    day.begin() + std::ptrdiff_t(std::min<std::size_t>(day.size(), kUnfollowedFixtureCap)));
    } else {
        QStringList teams;
        for (const SportsTeamRef &team : m_prefs.followedTeams) {
            // Brings the names into the form followedTeamMatches() expects, and leaves out blank
            // ones, which would match every team.
            const QString name = team.name.trimmed().toLower();
            if (!name.isEmpty())
                teams.append(name);
        }
        for (const SportsFixture &f : day) {
            if (m_prefs.followedLeagueIds.contains(f.leagueId) || followedTeamMatches(f.homeTeam, teams) ||
                followedTeamMatches(f.awayTeam, teams))
                kept.push_back(f);
        }
    }
    // A true result and not an abandoned run; it spares the paging of channels when there is
    // nothing to match.
    if (kept.empty())
        co_return {};

    std::vector<MediaItem> gathered;
    // A short page ends the list: 1,200 channels come as 500, 500 and 200, while 1,000 need a
    // third, empty page. With full pages the cap of 5,000 stops the loop after ten.
    for (qint64 offset = 0; gathered.size() < std::size_t(kChannelCap);) {
        LivePageRequest request;
        request.offset = offset;
        // Each page runs under the stall-watchdog span "live-page".
        QCoro::Task<std::vector<MediaItem>> paging = library->live().pageLiveChannels(kChannelPage, request);
        const std::vector<MediaItem> page = co_await paging;
        if (gone())
            co_return {};
        gathered.insert(gathered.end(), page.begin(), page.end());
        offset += qint64(page.size());
        if (page.size() < std::size_t(kChannelPage))
            break;
    }
    std::vector<MediaItem> candidates = library->live().collapseLiveQualities(gathered);
    // When paging yields nothing, the channels the library gives for no particular group are used
    // instead.
    if (candidates.empty())
        candidates = library->live().collapseLiveQualities(library->live().liveChannelsInGroup(std::nullopt));
    if (gone())
        co_return {};

    releaseOnWorker(std::move(gathered));
    QCoro::Task<SportsChannelMatcher::PreparedChannels> preparing =
        SportsChannelMatcher::prepare(std::move(candidates), library->guide().nowPlayingFor());
    // Prepared once and used for every fixture, so the work on the channels isn't repeated in the
    // loop.
    SportsChannelMatcher::PreparedChannels prepared = co_await preparing;
    if (gone())
        co_return {};
    std::vector<MatchedSportsFixture> out;
    out.reserve(kept.size());
    for (const SportsFixture &fixture : kept) {
        QCoro::Task<std::optional<SportsChannelMatch>> matching =
            SportsChannelMatcher::bestMatchOnWorker(prepared, fixture);
        std::optional<SportsChannelMatch> match = co_await matching;
        if (gone())
            co_return {};
        // A fixture without a channel is kept with an empty match, so the result has the order and
        // length of kept.
        out.push_back({fixture, std::move(match)});
    }
    releaseOnWorker(std::move(prepared));
    co_return out;
}

} // namespace kivo
