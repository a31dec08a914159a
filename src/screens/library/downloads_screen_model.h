#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;
struct DownloadTask;

// The page of "/downloads": the queue (queued, running, paused and failed
// tasks), the Wi-Fi banner while a queued task waits for an unmetered
// network, and everything that plays offline. Rows are the banner, the two
// headers, the tasks and the offline items, in that order.
class DownloadsScreenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool showRemovalHint READ showRemovalHint NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,
        SubtitleRole,
        IconRole,
        AccentRole,
        ShowProgressRole,
        ProgressRole,
        IndeterminateRole,
        CanDownloadAnywayRole,
        ArtUrlRole,
    };

    explicit DownloadsScreenModel(QObject *parent = nullptr);
    ~DownloadsScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);

    bool empty() const { return m_rows.empty(); }
    bool showRemovalHint() const { return m_removalHint; }
    bool tvShell() const;

    // A completed task plays its copy; a queued task while the queue waits
    // for Wi-Fi starts; an offline item plays.
    Q_INVOKABLE void tap(int row);
    // A completed task asks first; other tasks go at once; an offline item asks.
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void downloadAnyway(int row);
    // The banner's button: the first queued task of the queue.
    Q_INVOKABLE void downloadAnywayFirst();
    Q_INVOKABLE void leave();

    QCoro::Task<> removeTask(int row);
    // Reads the queue and the offline items again.
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void changed();

private:
    struct Row {
        QString kind;
        QString key;
        QString title;
        QString subtitle;
        QString icon;
        bool accent = false;
        bool showProgress = false;
        double progress = 0;
        bool indeterminate = false;
        bool canDownloadAnyway = false;
        QString artUrl;
        // The task's id, or the offline item.
        QString taskId;
        std::optional<MediaItem> item;
        bool operator==(const Row &other) const;
    };
    std::vector<Row> buildRows() const;
    const Row *rowAt(int row) const;
    UiContext context();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    std::vector<Row> m_rows;
    bool m_removalHint = false;
};

} // namespace kivo
