/*
 * Serves a QML page with fixtures read from the sports provider and turns the page's actions into
 * provider, playback and router calls. The getters keep no copy: they read the provider each time,
 * so its changed signal, passed on as this object's own, is what makes bindings read again. The
 * wired objects are held by QPointer and may be missing, so methods check them before use.
 * Refreshes and playback run as detached tasks.
 */
#include "screens/sports/sports_screen_model.h"
#include "services/network/plain_error_text.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "providers/sports_provider.h"
#include "services/diagnostics/log_redactor.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

namespace kivo {

namespace {

const QString kSportsScreenTag = QStringLiteral("sports");

// Pads with a leading zero, so 7 gives "07" and 12 stays "12".
QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString sportsFixtureLine(const SportsFixture &fixture) {
    const DateTime::Fields start = fixture.startsAt.toLocal().fields();
    QStringList parts{twoDigits(start.hour) + u':' + twoDigits(start.minute)};
    // A single known score is left out. A local start of 9:05 with scores 2 and 1 and status "HT"
    // gives "09:05 · 2–1 · HT"; without the away score it gives "09:05 · HT".
    if (fixture.homeScore && fixture.awayScore)
        parts << *fixture.homeScore + QStringLiteral("\u2013") + *fixture.awayScore;
    if (fixture.status && !fixture.status->isEmpty())
        parts << *fixture.status;
    return parts.join(QStringLiteral(" \u00b7 "));
}

SportsScreenModel::SportsScreenModel(QObject *parent) : QObject(parent) {}

SportsScreenModel::~SportsScreenModel() = default;

QObject *SportsScreenModel::sportsObject() const {
    return m_sports.data();
}

void SportsScreenModel::setSportsObject(QObject *sports) {
    if (!rebindTo(m_sports, sports, this))
        return;
    // A null provider connects nothing, yet both signals below still go out, so the page drops the
    // fixtures of the former one.
    if (m_sports)
        connect(m_sports.data(), &SportsProvider::changed, this, &SportsScreenModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *SportsScreenModel::libraryObject() const {
    return m_library.data();
}

void SportsScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    // The watch labels in fixtures() take their titles from the library, so the list has to be
    // read again too.
    emit wiringChanged();
    emit changed();
}

QObject *SportsScreenModel::actionsObject() const {
    return m_actions.data();
}

void SportsScreenModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QObject *SportsScreenModel::routerObject() const {
    return m_router.data();
}

void SportsScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *SportsScreenModel::textsObject() const {
    return m_texts.data();
}

void SportsScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // errorText() and fixtures() build their wording on each read, so a language change only needs
    // changed to be emitted.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &SportsScreenModel::changed);
    emit wiringChanged();
    emit changed();
}

bool SportsScreenModel::loading() const {
    return m_sports && m_sports->loading();
}

bool SportsScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

bool SportsScreenModel::hasFollows() const {
    return m_sports && m_sports->hasFollows();
}

// The order of the checks decides: fixtures already held stay on screen during a refresh or after
// a failed one, and loading hides an error still held from before. Without a provider the result
// is "empty".
QString SportsScreenModel::body() const {
    const bool none = !m_sports || m_sports->fixtures().empty();
    if (!none)
        return QStringLiteral("list");
    if (loading())
        return QStringLiteral("loading");
    if (m_sports && m_sports->error())
        return QStringLiteral("error");
    return QStringLiteral("empty");
}

QString SportsScreenModel::errorText() const {
    if (!m_sports || !m_sports->error())
        return {};
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    // The service key travels in the request path.
    return t.sportsLoadFailed(plainErrorText(LogRedactor::instance().scrub(*m_sports->error())));
}

// Keeps one entry per provider fixture, matched or not, because watch() uses the position in this
// list as an index into the provider's.
QVariantList SportsScreenModel::fixtures() const {
    QVariantList out;
    if (!m_sports)
        return out;
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    for (const MatchedSportsFixture &m : m_sports->fixtures()) {
        // Stays empty without a match. A missing or disposed library falls back to the title
        // stored in the match.
        QString watchLabel;
        if (m.match)
            watchLabel = t.sportsWatchOnChannel(m_library && !m_library->isDisposed()
                                                    ? m_library->live().officialLiveTitle(m.match->channel)
                                                    : m.match->channel.title);
        out.append(QVariantMap{{QStringLiteral("league"), m.fixture.leagueName},
                               {QStringLiteral("title"), m.fixture.title()},
                               {QStringLiteral("line"), sportsFixtureLine(m.fixture)},
                               {QStringLiteral("matched"), m.match.has_value()},
                               {QStringLiteral("watchLabel"), watchLabel}});
    }
    return out;
}

// Ends at once when the provider or a live library is missing. It returns no result; the page sees
// the outcome through the provider's state.
QCoro::Task<> SportsScreenModel::refreshTask(bool force) {
    QPointer<SportsProvider> sports = m_sports;
    QPointer<LibraryProvider> library = m_library;
    if (!sports || !library || library->isDisposed())
        co_return;
    auto refreshing = sports->refreshToday(*library, force);
    co_await refreshing;
}

void SportsScreenModel::start() {
    detach(refreshTask(false), kSportsScreenTag);
}

void SportsScreenModel::refresh() {
    if (loading())
        return;
    detach(refreshTask(true), kSportsScreenTag);
}

void SportsScreenModel::pullRefresh() {
    detach(refreshTask(true), kSportsScreenTag);
}

void SportsScreenModel::openSettings() {
    if (m_router)
        m_router->push(QStringLiteral("/settings/sports"));
}

void SportsScreenModel::watch(int index) {
    if (!m_sports || index < 0 || size_t(index) >= m_sports->fixtures().size())
        return;
    // This refers into the provider's list, so the channel is copied below before playback starts
    // and no longer depends on that list.
    const std::optional<SportsChannelMatch> &match = m_sports->fixtures()[size_t(index)].match;
    if (!match)
        return;
    const MediaItem channel = match->channel;
    // A player set through setWatch() takes precedence and works without m_actions, which only the
    // default playback needs.
    if (m_watch) {
        detach(m_watch(channel), kSportsScreenTag);
        return;
    }
    if (!m_actions)
        return;
    detach(openLivePlayback(m_actions->contextFor(this), channel), kSportsScreenTag);
}

void SportsScreenModel::leave() {
    if (!m_router)
        return;
    // When nothing could be popped, going home still gives the user a way off the page.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
