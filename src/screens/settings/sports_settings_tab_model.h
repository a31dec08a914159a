#pragma once

#include "models/sports_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppScaffoldMessenger;
class SportsProvider;
class Texts;

// The Sports tab of "/settings/sports": the user's own TheSportsDB key, the
// followed leagues and teams, and the team search. Follows go through the
// sports provider at once; the key is stored by Save. A search overtaken by
// a newer one never touches the results.
class SportsSettingsTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *sports READ sportsObject WRITE setSportsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)

    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString teamQuery READ teamQuery WRITE setTeamQuery NOTIFY teamQueryChanged)
    // {id, name, country, followed} per offered league, in order.
    Q_PROPERTY(QVariantList leagues READ leagues NOTIFY followsChanged)
    // {id, name} per followed team, in stored order.
    Q_PROPERTY(QVariantList followedTeams READ followedTeams NOTIFY followsChanged)
    // {id, name} per search result, in the service's order.
    Q_PROPERTY(QVariantList results READ results NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString searchError READ searchError NOTIFY searchChanged)
    // The key help as three runs: before the site's domain, the domain (a
    // link) and after it; `link` is empty when the text names no domain.
    Q_PROPERTY(QVariantMap helpRuns READ helpRuns NOTIFY textsChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    static const QString &siteAddress();

    explicit SportsSettingsTabModel(QObject *parent = nullptr);
    ~SportsSettingsTabModel() override;

    QObject *sportsObject() const;
    void setSportsObject(QObject *sports);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);
    // Opens the site; the settings services' browser unless set.
    void setOpenUrl(std::function<bool(const QString &)> open) { m_openUrl = std::move(open); }

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    QString teamQuery() const { return m_teamQuery; }
    void setTeamQuery(const QString &query);
    QVariantList leagues() const;
    QVariantList followedTeams() const;
    QVariantList results() const;
    const std::vector<SportsTeamRef> &resultTeams() const { return m_results; }
    bool searching() const { return m_searching; }
    QString searchError() const { return m_searchError; }
    QVariantMap helpRuns() const;
    static bool tvShell();

    // The help text split around the site's domain.
    static QVariantMap helpRunsOf(const QString &help);

    Q_INVOKABLE void saveApiKey();
    Q_INVOKABLE void searchTeams();
    Q_INVOKABLE void followResult(int index);
    Q_INVOKABLE void unfollowTeam(const QString &id);
    Q_INVOKABLE void toggleLeague(int index, bool follow);
    Q_INVOKABLE void openSite();

    // The same, awaitable by tests.
    QCoro::Task<> saveApiKeyTask();
    QCoro::Task<> searchTeamsTask();
    QCoro::Task<> followResultTask(int index);
    QCoro::Task<> unfollowTeamTask(QString id);
    QCoro::Task<> toggleLeagueTask(int index, bool follow);

signals:
    void wiringChanged();
    void apiKeyChanged();
    void teamQueryChanged();
    void followsChanged();
    void searchChanged();
    void textsChanged();

private:
    AppLocalizations table() const;

    QPointer<SportsProvider> m_sports;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    std::function<bool(const QString &)> m_openUrl;
    QString m_apiKey;
    QString m_teamQuery;
    std::vector<SportsTeamRef> m_results;
    bool m_searching = false;
    QString m_searchError;
    int m_searchGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
