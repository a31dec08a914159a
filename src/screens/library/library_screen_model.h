#pragma once

#include "models/media_item.h"
#include "screens/library/library_dialogs.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <cstddef>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The page of the "/library" branch: the library's own items (local media
// without radio stations, then finished downloads, each id once) under the
// My List, Downloads and Music entries, and the adds of a stream address, a
// magnet or torrent file and video files. It rebuilds only when its stamp
// changed, and not while its branch is hidden.
class LibraryScreenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The branch shows the page; while false nothing is rebuilt.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool portrait READ portrait NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool downloadsBadgeShown READ downloadsBadgeShown NOTIFY changed)
    Q_PROPERTY(QString downloadsBadge READ downloadsBadge NOTIFY changed)
    Q_PROPERTY(QString downloadsSubtitle READ downloadsSubtitle NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool canImport READ canImport CONSTANT)
    Q_PROPERTY(bool canAddMagnet READ canAddMagnet CONSTANT)

public:
    enum Role { ItemRole = Qt::UserRole + 1, ItemIdRole, TitleRole, SourceLabelRole, OfflineRole, DownloadableRole };

    explicit LibraryScreenModel(QObject *parent = nullptr);
    ~LibraryScreenModel() override;

    // The items the page lists, in order.
    static std::vector<MediaItem> listedItems(const LibraryProvider &library);
    // What the page shows of the library, as one number.
    static std::size_t stampOf(const LibraryProvider &library);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    bool portrait() const { return m_portrait; }
    bool empty() const { return m_rows.empty(); }
    int count() const { return int(m_rows.size()); }
    bool downloadsBadgeShown() const { return m_active > 0 || m_offline > 0; }
    QString downloadsBadge() const { return QString::number(m_active > 0 ? m_active : m_offline); }
    QString downloadsSubtitle() const;
    bool tvShell() const;
    bool canImport() const;
    bool canAddMagnet() const;
    // How many times the rows were built.
    int builds() const { return m_builds; }

    Q_INVOKABLE void openMyList();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void openMusic();
    // An offline item plays; any other opens its title page.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void addUrl();
    Q_INVOKABLE void addMagnet();
    Q_INVOKABLE void importFiles();
    // The download button's model of a row, owned by the caller's item.
    Q_INVOKABLE QObject *downloadButton(int row, QObject *owner);

    QCoro::Task<> addUrlTask();
    QCoro::Task<> addMagnetTask();
    QCoro::Task<> importFilesTask();
    QCoro::Task<> removeTask(MediaItem item);
    // The picker of a .torrent file (the desktop's open dialog unless set).
    std::function<QCoro::Task<std::optional<QString>>()> pickTorrentFile;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void shownChanged();
    void changed();

private:
    struct Row {
        MediaItem item;
        QString sourceLabel;
        bool offline = false;
        bool downloadable = false;
    };
    UiContext context();
    void refresh();
    void rebuild();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    bool m_shown = true;
    std::optional<std::size_t> m_stamp;
    std::vector<Row> m_rows;
    bool m_portrait = true;
    int m_active = 0;
    bool m_waiting = false;
    int m_offline = 0;
    int m_builds = 0;
};

} // namespace kivo
