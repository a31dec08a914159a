/*
 * Declares the list model behind a grid of favorite channels, made to be created from QML. QML
 * sets the wiring properties first, and componentComplete() then calls start() for the first
 * build. After that rebuild() is the one place that refills the rows, and stateChanged tells
 * bindings to read the query, count and empty-pane texts again.
 */
#pragma once

#include "models/media_item.h"
#include "screens/mylist/poster_cell.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kivo {

// Forward declarations suffice for the QPointer members; the .cpp includes the full types.
class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The Favorites tab: the starred live channels as poster cells with the
// programme on now and the group, narrowed by a title search. The rows are
// the cells shown.
class MyListFavoritesModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(double cellAspect READ cellAspect CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY stateChanged)
    // No starred channel at all: the tab is the empty pane alone.
    Q_PROPERTY(bool hasFavorites READ hasFavorites NOTIFY stateChanged)
    // "grid" or "empty".
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

public:
    explicit MyListFavoritesModel(QObject *parent = nullptr);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    int revision() const { return m_revision; }
    void setRevision(int revision);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    int columns() const;
    double cellAspect() const { return 1.35; }

    QString query() const { return m_query; }
    QString searchHint() const;
    bool hasFavorites() const { return m_hasFavorites; }
    QString body() const;
    QString emptyIcon() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    // Counts the cells left after the search, the same number rowCount() gives for the root.
    int count() const { return int(m_looks.size()); }
    // The reference shows the current rows; a rebuild changes them, so copy what must outlast one.
    const std::vector<PosterCellLook> &looks() const { return m_looks; }

    // Further calls do nothing, so a C++ owner may call it although QML does so too.
    Q_INVOKABLE void start();
    // The text is compared and kept as typed; trimming and lower-casing happen during the rebuild.
    // Setting the same text again does no work.
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE QVariant itemAt(int row) const;
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void showActions(int row);
    Q_INVOKABLE void showActionsAt(int row, QPointF anchor, QSizeF screen);
    void rebuild();

    void classBegin() override {}
    // QML calls this after the initial property values are set, so the first build sees the
    // library and texts assigned there.
    void componentComplete() override { start(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void layoutChanged();
    void revisionChanged();
    // Sent at the end of each rebuild, even when no row changed, as the query or the empty pane's
    // texts may still differ.
    void stateChanged();

private:
    bool usable() const;

    // These four are not owned here. Each pointer turns null when its object is destroyed, which
    // is why the methods test it before use.
    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    // Turns true once and stays so; until then, changes of library, language or revision do not
    // build rows.
    bool m_started = false;
    // Whether there were favorites before the search, so it can be true while the grid is empty.
    bool m_hasFavorites = false;
    int m_revision = 0;
    double m_viewWidth = 0;
    QString m_query;
    // Same length and order as m_looks: row 3 of the grid is m_channels[3]. Code that changes one
    // must change the other, or a tap would open the wrong channel.
    std::vector<MediaItem> m_channels;
    std::vector<PosterCellLook> m_looks;
};

} // namespace kivo
