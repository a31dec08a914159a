#pragma once

#include "models/media_item.h"
#include "models/my_list_ui_prefs.h"
#include "screens/mylist/my_list_rules.h"
#include "screens/mylist/poster_cell.h"
#include "providers/library/library_provider_types.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The My List tab: the own watchlist and the tracker lists as poster cells,
// narrowed by the kind, source and sort chips (kept per profile) and a title
// search. Placeholders of the trackers are resolved to a library title when
// tapped. The rows are the cells shown.
class MyListWatchlistModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The route's filter name ("" for none); read when the tab starts.
    Q_PROPERTY(QString initialSource READ initialSourceName WRITE setInitialSourceName NOTIFY wiringChanged)
    Q_PROPERTY(bool portrait READ portrait WRITE setPortrait NOTIFY layoutChanged)
    // The page's revision: each change rebuilds the cells.
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double cellAspect READ cellAspect NOTIFY layoutChanged)
    Q_PROPERTY(double rowSpacing READ rowSpacing CONSTANT)
    Q_PROPERTY(double columnSpacing READ columnSpacing CONSTANT)
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY stateChanged)
    Q_PROPERTY(QString source READ sourceName NOTIFY stateChanged)
    Q_PROPERTY(QString sort READ sortName NOTIFY stateChanged)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions NOTIFY stateChanged)
    Q_PROPERTY(QVariantList sourceOptions READ sourceOptions NOTIFY stateChanged)
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY stateChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    // "none" (before the prefs load), "grid" or "empty".
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit MyListWatchlistModel(QObject *parent = nullptr);
    ~MyListWatchlistModel() override;

    // Columns for a content width: 3 below 620, then one more at 620, 820, 1000, 1200 and 1400.
    Q_INVOKABLE static int columnsFor(double contentWidth);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QString initialSourceName() const;
    void setInitialSourceName(const QString &name);
    void setInitialSource(std::optional<MyListSourceFilter> source);
    bool portrait() const { return m_portrait; }
    void setPortrait(bool portrait);
    int revision() const { return m_revision; }
    void setRevision(int revision);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    int columns() const;
    double cellAspect() const { return m_portrait ? 0.55 : 1.35; }
    double rowSpacing() const { return 12; }
    double columnSpacing() const { return 10; }
    double pageLeft() const;
    double pageTop() const;
    double pageRight() const;
    double pageBottom() const;
    bool tvShell() const;

    QString query() const { return m_query; }
    const MyListUiPrefs &prefs() const { return m_prefs; }
    MyListSourceFilter effectiveSource() const { return m_effective; }
    QString kindName() const;
    QString sourceName() const;
    QString sortName() const;
    QVariantList kindOptions() const;
    QVariantList sourceOptions() const;
    QVariantList sortOptions() const;
    QString searchHint() const;
    bool loaded() const { return m_loaded; }
    QString body() const;
    QString emptyIcon() const { return m_empty.icon; }
    QString emptyTitle() const { return m_empty.title; }
    QString emptyMessage() const { return m_empty.message; }
    int count() const { return int(m_looks.size()); }
    const std::vector<PosterCellLook> &looks() const { return m_looks; }
    // The library's rows of the source in effect; visibleRows() indexes them.
    // Their lower-cased titles are filled once a search or the title sort needs them.
    const std::vector<MyListRow> &rows() const { return m_entries; }
    const std::vector<size_t> &visibleRows() const { return m_visible; }
    // Saves of the prefs finished so far.
    int savesDone() const { return m_saves; }
    // Reads of the library's rows so far.
    int builds() const { return m_builds; }

    // Reads the stored prefs once; the view calls it when the tab is first shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void chooseKind(const QString &name);
    Q_INVOKABLE void chooseSource(const QString &name);
    Q_INVOKABLE void chooseSort(const QString &name);
    Q_INVOKABLE QVariant itemAt(int row) const;
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void showActions(int row);
    Q_INVOKABLE void showActionsAt(int row, QPointF anchor, QSizeF screen);
    // The cells again from the library's lists.
    void rebuild();
    // The cells again from the rows read last, unless the source in effect
    // changed; chips and the search take this way.
    void refresh();

    void classBegin() override {}
    void componentComplete() override { start(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void layoutChanged();
    void revisionChanged();
    void stateChanged();

private:
    bool usable() const;
    QCoro::Task<> loadPrefs();
    QCoro::Task<> savePrefs(MyListUiPrefs prefs);
    QCoro::Task<> openItem(MediaItem item);
    QCoro::Task<std::optional<MediaItem>> resolveInDialog(MediaItem item);
    void choose(const MyListUiPrefs::Changes &changes);
    void refreshOwnKeys();
    void readRows(const AppLocalizations &t);
    // The display title of the row at `place` of a read, kept by place.
    QString titleOf(size_t place, const MediaItem &item, LibraryProvider *library);
    void applyLooks(std::vector<PosterCellLook> looks);
    const MyListRow *visibleRow(int row) const;

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;

    std::optional<MyListSourceFilter> m_initial;
    MyListUiPrefs m_prefs;
    MyListSourceFilter m_effective = MyListSourceFilter::all;
    MyListFacts m_facts;
    MyListEmptyPane m_empty;
    bool m_started = false;
    bool m_loaded = false;
    bool m_portrait = true;
    int m_revision = 0;
    double m_viewWidth = 0;
    QString m_query;
    // The rows read last (of m_rowsSource), their looks, and the indexes shown.
    QList<MediaItem> m_raw;
    std::vector<MyListRow> m_entries;
    std::vector<PosterCellLook> m_entryLooks;
    std::optional<MyListSourceFilter> m_rowsSource;
    bool m_lowerTitles = false;
    // By place in the last reads: a display title and its lower-cased form
    // (once worked out), both pure functions of the item's own title.
    struct TitleMemo {
        QString of;
        QString title;
        QString lower;
        bool known = false;
        bool lowerKnown = false;
    };
    std::vector<TitleMemo> m_titleMemo;
    std::vector<size_t> m_visible;
    std::vector<PosterCellLook> m_looks;
    // The dedupe keys of the own watchlist, kept while the list is the same object.
    QSet<QString> m_ownKeys;
    // Held, so that no new list can take its address while the keys name it.
    SharedList<MediaItem> m_ownKeysOf;
    bool m_ownKeysKnown = false;
    int m_saves = 0;
    int m_builds = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
