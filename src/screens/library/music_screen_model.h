#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>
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
struct LivePageRequest;

// The page of the "/music" branch: the user's own stations and the live
// channels of the sources' radio groups (at most 200, at most 80 a group,
// groups in name order), with a search, filter chips and adds by address.
// The groups load again only when the live database, the sources or the
// set of radio groups changed.
class MusicScreenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // {value, label} per chip; a chip's value is its label.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString selectedChip READ selectedChip NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // What takes the list's place: "list", "loading" or "empty".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    enum Role { ItemRole = Qt::UserRole + 1, ItemIdRole, TitleRole, SourceLabelRole, RemovableRole };

    static inline const QString kAll = QStringLiteral("__all__");
    static inline const QString kYours = QStringLiteral("__yours__");
    static constexpr int kBudget = 200;
    static constexpr int kPerGroup = 80;

    explicit MusicScreenModel(QObject *parent = nullptr);
    ~MusicScreenModel() override;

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

    QVariantList chips() const;
    QString selectedChip() const;
    QString filter() const { return m_filter; }
    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    bool loading() const { return m_loading; }
    QString body() const;
    bool tvShell() const;
    const std::vector<MediaItem> &liveStations() const { return m_live; }
    // The stations the list shows, in order.
    std::vector<MediaItem> visibleStations() const;
    // How many times the rows were built.
    int builds() const { return m_builds; }

    // A chip's label: the all and your-stations texts pick those filters,
    // any other a group.
    Q_INVOKABLE void selectChip(const QString &label);
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void addStation();
    Q_INVOKABLE void openSources();

    // Loads the radio groups unless nothing changed since the last load or
    // one runs; the result is kept only for the latest load.
    QCoro::Task<> reloadGroups();
    QCoro::Task<> addStationTask();
    QCoro::Task<> removeTask(MediaItem station);
    // How a station plays; openLivePlayback when unset.
    std::function<QCoro::Task<>(UiContext, MediaItem)> playStation;
    // Reads the names of the live groups; the library's when unset.
    std::function<QCoro::Task<QStringList>()> readGroupNames;
    // Reads a page of a group; the library's live pages when unset.
    std::function<QCoro::Task<std::vector<MediaItem>>(qint64 limit, LivePageRequest request)> readPage;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void shownChanged();
    void changed();

private:
    struct Row {
        MediaItem station;
        MediaItem shown;
        QString sourceLabel;
        bool removable = false;
    };
    std::size_t listStamp() const;
    std::size_t reloadStamp(const QStringList &groups) const;
    QStringList sortedGroups() const;
    void refresh();
    void rebuild();
    UiContext context();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    bool m_shown = true;
    QString m_filter = kAll;
    QString m_search;
    std::vector<MediaItem> m_live;
    std::optional<std::size_t> m_reloadStamp;
    bool m_loading = false;
    int m_generation = 0;
    std::optional<std::size_t> m_listStamp;
    QStringList m_groups;
    // The radio groups among the live lists' groups at the last load.
    QStringList m_listedGroups;
    std::vector<Row> m_rows;
    int m_builds = 0;
    bool m_reloadQueued = false;
};

} // namespace kivo
