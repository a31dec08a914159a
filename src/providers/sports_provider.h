#pragma once

#include "models/sports_records.h"
#include "services/sports/sports_channel_matcher.h"
#include "services/sports/thesportsdb_client.h"
#include "services/storage/library_store.h"
#include "services/storage/sports_prefs_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class LibraryProvider;

// A fixture of the day with the live channel most likely to carry it.
struct MatchedSportsFixture {
    SportsFixture fixture;
    std::optional<SportsChannelMatch> match;
};

// The stores, HTTP clients and clock of a SportsProvider.
struct SportsProviderOptions {
    // The stores of the API key; the process's when unset.
    StoreHandles stores;
    // Opens the HTTP client of one call; the app client without a proxy when unset.
    TheSportsDbClient::HttpFactory openHttp;
    TheSportsDbEndpoints endpoints = TheSportsDbEndpoints::fromEnvironment();
    Clock *clock = nullptr;
};

// The sports preferences (the installation's TheSportsDB key, the bound
// profile's followed leagues and teams) and today's followed fixtures with
// their channels. Lives as long as the app; everything runs on the UI loop,
// and a profile switch or a newer refresh makes a running refresh give up
// without touching the state.
class SportsProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasFollows READ hasFollows NOTIFY changed)

public:
    static constexpr int kUnfollowedFixtureCap = 40;
    static constexpr int kChannelPage = 500;
    static constexpr int kChannelCap = 5000;

    using Options = SportsProviderOptions;

    SportsProvider(LibraryStore store, std::function<void()> onChange, Options options = {},
                   QObject *parent = nullptr);
    ~SportsProvider() override;

    // Loads the preferences once; later calls wait for the same load.
    QCoro::Task<> bootstrap();
    // Forgets the load and the fingerprint, then loads again.
    QCoro::Task<> reloadFromStore();
    QCoro::Task<> bindProfile(QString profileId);

    const SportsPrefs &prefs() const { return m_prefs; }
    const std::vector<MatchedSportsFixture> &fixtures() const { return m_fixtures; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool hasFollows() const;
    const QString &profileId() const { return m_store.profileId(); }

    // Failures reach the caller.
    QCoro::Task<std::vector<SportsTeamRef>> searchTeams(QString query);
    QCoro::Task<> followTeam(SportsTeamRef team);
    QCoro::Task<> unfollowTeam(QString teamId);
    QCoro::Task<> toggleLeague(SportsLeagueRef league, bool follow);
    QCoro::Task<> savePrefs(SportsPrefs prefs);
    // Today's followed fixtures with their channels from `library`; skipped
    // unless forced when nothing they were computed from changed.
    QCoro::Task<> refreshToday(LibraryProvider &library, bool force = false);

signals:
    void changed();

private:
    TheSportsDbClient client() const;
    QString fingerprintFor(LibraryProvider &library) const;
    QCoro::Task<> runBootstrap(std::shared_ptr<Completion> done);
    QCoro::Task<> editPrefs(std::function<void(SportsPrefs &)> edit);
    QCoro::Task<std::vector<MatchedSportsFixture>> computeToday(QPointer<LibraryProvider> library,
                                                                DateTime today, int profileGeneration,
                                                                int refreshGeneration, bool *superseded);
    bool current(int profileGeneration, int refreshGeneration) const {
        return profileGeneration == m_profileGeneration && refreshGeneration == m_refreshGeneration;
    }
    QString errorText() const { return m_error.value_or(QString()); }

    SportsPrefsStore m_prefsStore;
    LibraryStore m_store;
    std::function<void()> m_onChange;
    Options m_options;
    Clock *m_clock;
    SportsPrefs m_prefs;
    std::vector<MatchedSportsFixture> m_fixtures;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::shared_ptr<Completion> m_bootstrap;
    std::optional<QString> m_fingerprint;
    int m_profileGeneration = 0;
    int m_refreshGeneration = 0;
};

} // namespace kivo
