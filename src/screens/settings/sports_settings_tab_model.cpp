/*
 * Backs a settings page where the user edits a key, searches for teams, and follows or unfollows
 * teams and leagues through a bound provider. Follow lists are built afresh from the provider's
 * preferences on each read, and the provider's changed signal is passed on as followsChanged. The
 * invokable methods only start a matching coroutine and detach it, so the caller does not wait.
 * Tasks that touch members after a suspension keep a shared alive flag, and searches also carry a
 * generation number.
 */
#include "screens/settings/sports_settings_tab_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/sports_provider.h"
#include "screens/settings/settings_services.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/platform/external_player.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

const QString kSportsTabTag = QStringLiteral("sports");
const QString kSportsTabSiteDomain = QStringLiteral("www.thesportsdb.com");
constexpr int kSportsTabMinQuery = 2;

QVariantMap sportsTabTeamRow(const SportsTeamRef &team) {
    return {{QStringLiteral("id"), team.id}, {QStringLiteral("name"), team.name}};
}

} // namespace

// Built from the same domain constant that helpRunsOf looks for, so the link in the help text and
// the opened page stay in step. The static local makes the returned reference valid for the rest
// of the program.
const QString &SportsSettingsTabModel::siteAddress() {
    static const QString address = QStringLiteral("https://") + kSportsTabSiteDomain;
    return address;
}

SportsSettingsTabModel::SportsSettingsTabModel(QObject *parent) : QObject(parent) {}

// Suspended tasks hold their own copy of this shared flag, so they can still read false from it
// once the members are gone.
SportsSettingsTabModel::~SportsSettingsTabModel() {
    *m_alive = false;
}

QObject *SportsSettingsTabModel::sportsObject() const {
    return m_sports.data();
}

void SportsSettingsTabModel::setSportsObject(QObject *sports) {
    if (!rebindTo(m_sports, sports, this))
        return;
    if (m_sports) {
        connect(m_sports.data(), &SportsProvider::changed, this, &SportsSettingsTabModel::followsChanged);
        // The provider loaded its preferences at start-up; this only makes sure.
        detach(m_sports->bootstrap(), kSportsTabTag);
        // Replaces whatever is in the key field, including unsaved text, each time another
        // provider is bound. It reads the preferences at once rather than after bootstrap, so they
        // must already be loaded. Unbinding leaves the field as it was.
        m_apiKey = m_sports->prefs().apiKey;
        emit apiKeyChanged();
    }
    emit wiringChanged();
    emit followsChanged();
}

QObject *SportsSettingsTabModel::textsObject() const {
    return m_texts.data();
}

void SportsSettingsTabModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &SportsSettingsTabModel::textsChanged);
    emit wiringChanged();
    emit textsChanged();
}

QObject *SportsSettingsTabModel::messengerObject() const {
    return m_messenger.data();
}

void SportsSettingsTabModel::setMessengerObject(QObject *messenger) {
    if (rebindTo(m_messenger, messenger, this))
        emit wiringChanged();
}

// Falls back to the English table while no texts object is bound, so callers get usable labels
// before the wiring is complete.
AppLocalizations SportsSettingsTabModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

bool SportsSettingsTabModel::tvShell() {
    return TvPlatform::isTvShell();
}

void SportsSettingsTabModel::setApiKey(const QString &key) {
    if (assignField(m_apiKey, key))
        emit apiKeyChanged();
}

void SportsSettingsTabModel::setTeamQuery(const QString &query) {
    if (assignField(m_teamQuery, query))
        emit teamQueryChanged();
}

// Lists each offered league, followed or not. The row position is the index toggleLeague expects,
// because both walk followableSportsLeagues(). Without a provider the rows are still there, all
// marked as not followed.
QVariantList SportsSettingsTabModel::leagues() const {
    const QStringList followed = m_sports ? m_sports->prefs().followedLeagueIds : QStringList();
    QVariantList out;
    for (const SportsLeagueRef &league : followableSportsLeagues())
        out.append(QVariantMap{{QStringLiteral("id"), league.id},
                               {QStringLiteral("name"), league.name},
                               {QStringLiteral("country"), league.country.value_or(QString())},
                               {QStringLiteral("followed"), followed.contains(league.id)}});
    return out;
}

QVariantList SportsSettingsTabModel::followedTeams() const {
    QVariantList out;
    if (m_sports)
        for (const SportsTeamRef &team : m_sports->prefs().followedTeams)
            out.append(sportsTabTeamRow(team));
    return out;
}

// Keeps the order of m_results, since followResult takes a row position from this list.
QVariantList SportsSettingsTabModel::results() const {
    QVariantList out;
    for (const SportsTeamRef &team : m_results)
        out.append(sportsTabTeamRow(team));
    return out;
}

QVariantMap SportsSettingsTabModel::helpRunsOf(const QString &help) {
    int at = help.indexOf(kSportsTabSiteDomain);
    int length = int(kSportsTabSiteDomain.size());
    const QString scheme = QStringLiteral("https://");
    // Requiring at least 8 characters before the match also rules out -1, so mid() is not asked
    // for a negative start.
    if (at >= int(scheme.size()) && help.mid(at - int(scheme.size()), int(scheme.size())) == scheme) {
        at -= int(scheme.size());
        length += int(scheme.size());
    }
    if (at < 0)
        return {{QStringLiteral("before"), help},
                {QStringLiteral("link"), QString()},
                {QStringLiteral("after"), QString()}};
    return {{QStringLiteral("before"), help.left(at)},
            {QStringLiteral("link"), help.mid(at, length)},
            {QStringLiteral("after"), help.mid(at + length)}};
}

QVariantMap SportsSettingsTabModel::helpRuns() const {
    return helpRunsOf(table().sportsApiKeyHelp());
}

void SportsSettingsTabModel::saveApiKey() {
    detach(saveApiKeyTask(), kSportsTabTag);
}

QCoro::Task<> SportsSettingsTabModel::saveApiKeyTask() {
    QPointer<SportsProvider> sports = m_sports;
    if (!sports)
        co_return;
    SportsPrefs::Changes changes;
    changes.apiKey = m_apiKey.trimmed();
    // Taken before the wait because the model may be destroyed meanwhile; after resuming, only
    // this local copy may be read until it has been checked.
    const std::shared_ptr<bool> alive = m_alive;
    // Starts from the current preferences and sets just the key, so followed teams and leagues are
    // carried over.
    co_await sports->savePrefs(sports->prefs().copyWith(changes));
    if (!*alive)
        co_return;
    if (m_messenger) {
        m_messenger->hideCurrentSnackBar();
        m_messenger->showText(table().sportsApiKeySaved());
    }
}

void SportsSettingsTabModel::searchTeams() {
    detach(searchTeamsTask(), kSportsTabTag);
}

QCoro::Task<> SportsSettingsTabModel::searchTeamsTask() {
    const QString query = m_teamQuery.trimmed();
    QPointer<SportsProvider> sports = m_sports;
    // The length is checked after trimming: " a " counts as 1 and is ignored, "ab" passes. An
    // ignored call leaves the shown results and a running search alone.
    if (query.size() < kSportsTabMinQuery || !sports)
        co_return;
    // If search 1 is still waiting when search 2 raises this to 2, search 1 resumes, sees 1
    // against 2 and leaves without clearing m_searching, which now belongs to search 2.
    const int generation = ++m_searchGeneration;
    m_searching = true;
    m_searchError.clear();
    emit searchChanged();
    const std::shared_ptr<bool> alive = m_alive;
    // The optional tells a search that found no teams (an empty vector) from one that failed (no
    // value).
    std::optional<std::vector<SportsTeamRef>> found;
    QString failure;
    try {
        found = co_await sports->searchTeams(query);
    } catch (const std::exception &e) {
        failure = LogRedactor::instance().redact(errorText(e));
    } catch (...) {
        failure = QStringLiteral("Search failed");
    }
    // A newer search owns the results and the running mark.
    if (!*alive || generation != m_searchGeneration)
        co_return;
    // A failed search keeps the earlier results and puts the error beside them.
    if (found)
        m_results = std::move(*found);
    else
        m_searchError = failure;
    m_searching = false;
    emit searchChanged();
}

void SportsSettingsTabModel::followResult(int index) {
    detach(followResultTask(index), kSportsTabTag);
}

QCoro::Task<> SportsSettingsTabModel::followResultTask(int index) {
    QPointer<SportsProvider> sports = m_sports;
    // Negative positions must be turned away before the cast to size_t, which would turn them into
    // huge ones.
    if (!sports || index < 0 || index >= int(m_results.size()))
        co_return;
    co_await sports->followTeam(m_results.at(std::size_t(index)));
}

void SportsSettingsTabModel::unfollowTeam(const QString &id) {
    detach(unfollowTeamTask(id), kSportsTabTag);
}

// The id is taken by value because the coroutine can outlive the caller's string; a reference
// could dangle after the first suspension.
QCoro::Task<> SportsSettingsTabModel::unfollowTeamTask(QString id) {
    QPointer<SportsProvider> sports = m_sports;
    if (!sports)
        co_return;
    co_await sports->unfollowTeam(std::move(id));
}

void SportsSettingsTabModel::toggleLeague(int index, bool follow) {
    detach(toggleLeagueTask(index, follow), kSportsTabTag);
}

// The flag is the wanted state, not a request to flip it, so the caller passes the switch's new
// value.
QCoro::Task<> SportsSettingsTabModel::toggleLeagueTask(int index, bool follow) {
    QPointer<SportsProvider> sports = m_sports;
    const std::vector<SportsLeagueRef> &all = followableSportsLeagues();
    if (!sports || index < 0 || index >= int(all.size()))
        co_return;
    co_await sports->toggleLeague(all.at(std::size_t(index)), follow);
}

// A function set through setOpenUrl takes precedence, and its result is ignored. Without one and
// without a browser service, nothing happens.
void SportsSettingsTabModel::openSite() {
    if (m_openUrl) {
        m_openUrl(siteAddress());
        return;
    }
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(siteAddress());
}

} // namespace kivo
