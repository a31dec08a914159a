#pragma once

#include "models/media_item.h"
#include "models/sports_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class SportsProvider;
class Texts;

// The second line of a fixture tile: the local start time as "HH:MM", then
// the score when both sides have one, then a status that is not empty, each
// after " · ".
QString sportsFixtureLine(const SportsFixture &fixture);

// The sports page of "/sports": today's followed fixtures from the sports
// provider with the live channel each most likely plays on, a prompt to
// follow when nothing is followed, and refreshes.
class SportsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *sports READ sportsObject WRITE setSportsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasFollows READ hasFollows NOTIFY changed)
    // What takes the list's place: "loading", "error", "empty" or "list".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // {league, title, line, matched, watchLabel}, in the provider's order.
    Q_PROPERTY(QVariantList fixtures READ fixtures NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    explicit SportsScreenModel(QObject *parent = nullptr);
    ~SportsScreenModel() override;

    QObject *sportsObject() const;
    void setSportsObject(QObject *sports);
    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    // How a matched channel is played; openLivePlayback when unset.
    void setWatch(std::function<QCoro::Task<>(MediaItem)> watch) { m_watch = std::move(watch); }

    bool loading() const;
    bool hasFollows() const;
    QString body() const;
    QString errorText() const;
    QVariantList fixtures() const;
    bool tvShell() const;

    // After the first frame: today's fixtures unless they are current.
    Q_INVOKABLE void start();
    // The refresh button: a forced refresh, none while one runs.
    Q_INVOKABLE void refresh();
    // A pull on the list: a forced refresh, also while one runs.
    Q_INVOKABLE void pullRefresh();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void watch(int index);
    Q_INVOKABLE void leave();

    QCoro::Task<> refreshTask(bool force);

signals:
    void wiringChanged();
    void changed();

private:
    QPointer<SportsProvider> m_sports;
    QPointer<LibraryProvider> m_library;
    QPointer<ItemActions> m_actions;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    std::function<QCoro::Task<>(MediaItem)> m_watch;
};

} // namespace kivo
