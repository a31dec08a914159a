#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The TV shell's watch-live call to action on the home screen: it starts the
// channel the user most likely wants (the given one, else the library's
// preferred one, else the live TV branch), and shows the recently watched
// and favourite channels as tiles.
class WatchLiveSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The channel to watch (a live item), or nothing.
    Q_PROPERTY(QVariant channel READ channel WRITE setChannel NOTIFY changed)
    // The recent live row (live items); the library's own row when not given.
    Q_PROPERTY(QVariant recentLive READ recentLive WRITE setRecentLive NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // {item, sourceLabel, variantCount (absent below 2)}, the first 6.
    Q_PROPERTY(QVariantList recentTiles READ recentTiles NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    static constexpr int kRecentTiles = 6;

    explicit WatchLiveSectionModel(QObject *parent = nullptr);
    ~WatchLiveSectionModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QVariant channel() const { return m_channel; }
    void setChannel(const QVariant &channel);
    QVariant recentLive() const { return m_recentLive; }
    void setRecentLive(const QVariant &row);
    bool tvShell() const;

    QString subtitle() const;
    QVariantList recentTiles() const;

    // How a channel is played live; openLivePlayback when unset.
    void setPlayLive(std::function<QCoro::Task<>(MediaItem)> play) { m_playLive = std::move(play); }

    // The recent row's height in a window of that size.
    Q_INVOKABLE static double recentRowHeight(double windowWidth, double windowHeight);

    // The call to action's press.
    Q_INVOKABLE void playPreferred();
    QCoro::Task<> playPreferredTask();
    Q_INVOKABLE void playTile(int index);
    // The row header's action: the live TV branch.
    Q_INVOKABLE void openTv();

signals:
    void wiringChanged();
    void changed();

private:
    std::optional<MediaItem> channelToWatch() const;
    QList<MediaItem> recentRow() const;
    QCoro::Task<> play(MediaItem channel);

    QPointer<LibraryProvider> m_library;
    QPointer<ItemActions> m_actions;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QVariant m_channel;
    QVariant m_recentLive;
    std::function<QCoro::Task<>(MediaItem)> m_playLive;
};

} // namespace kivo
