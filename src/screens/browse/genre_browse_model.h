#pragma once

#include "models/media_details.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

class KivoRouter;
class LibraryProvider;
class Texts;

// The cached details by key, for the genre filter's lookups.
using GenreDetailsIndex = QHash<QString, const MediaDetails *>;
GenreDetailsIndex genreDetailsIndex(const QList<QPair<QString, MediaDetails>> &details);

// The titles of `content`, in order, that are neither live nor catch-up,
// carry `genre` (their own genres or those of the details cached under
// their details id, else their id) when one is given, and are below 90 %
// when `hideWatched`.
std::vector<const MediaItem *> genreBrowseRows(const std::vector<MediaItem> &content,
                                               const GenreDetailsIndex &details,
                                               const std::optional<QString> &genre, bool hideWatched);

// The titles the genre page lists: each row's item and source label,
// read when the view asks for the row.
class GenreRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemRole = Qt::UserRole + 1, SourceLabelRole };
    using QAbstractListModel::QAbstractListModel;

    void reset(std::vector<const MediaItem *> rows, std::shared_ptr<const std::vector<MediaItem>> owner,
               QPointer<LibraryProvider> library);
    const std::vector<const MediaItem *> &items() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<const MediaItem *> m_rows;
    // The list the rows point into.
    std::shared_ptr<const std::vector<MediaItem>> m_owner;
    QPointer<LibraryProvider> m_library;
};

// The page of "/genres": a chip per genre of the library, a switch that
// hides watched titles, and the matching titles. The result is kept while
// the content list, the details cache, the genre and the switch stay.
class GenreBrowseModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The chosen genre; empty: all.
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY filterChanged)
    Q_PROPERTY(bool hideWatched READ hideWatched WRITE setHideWatched NOTIFY filterChanged)
    // {value, label}: "All" (value "") then the genres, sorted.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY rowsChanged)
    // Roles item and sourceLabel, in library order.
    Q_PROPERTY(QAbstractListModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool portrait READ portrait NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    explicit GenreBrowseModel(QObject *parent = nullptr);
    ~GenreBrowseModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    QString genre() const { return m_genre.value_or(QString()); }
    void setGenre(const QString &genre);
    bool hideWatched() const { return m_hideWatched; }
    void setHideWatched(bool on);
    QVariantList chips() const { return m_chips; }
    QAbstractListModel *rowsModel() { return &m_rowsModel; }
    const std::vector<const MediaItem *> &rows() const { return m_rowsModel.items(); }
    bool portrait() const { return m_portrait; }
    bool empty() const { return m_rowsModel.items().empty(); }
    // How often the filter walked the content (the cache's misses).
    int filterRuns() const { return m_filterRuns; }

    // "/series" for a series, "/title" for anything else.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void leave();

signals:
    void wiringChanged();
    void filterChanged();
    void rowsChanged();

private:
    struct Key {
        const void *content = nullptr;
        const void *details = nullptr;
        qsizetype detailsSize = -1;
        std::optional<QString> genre;
        bool hideWatched = false;
        bool operator==(const Key &) const = default;
    };
    void libraryChanged();
    std::size_t selectorHash() const;
    const std::vector<const MediaItem *> &filtered();
    void rebuild();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    std::optional<QString> m_genre;
    bool m_hideWatched = false;
    std::optional<std::size_t> m_selector;
    // The content the cache points into, held while the cache is.
    std::shared_ptr<const std::vector<MediaItem>> m_content;
    std::optional<Key> m_cacheKey;
    std::vector<const MediaItem *> m_cache;
    GenreDetailsIndex m_detailsIndex;
    const void *m_detailsIndexOf = nullptr;
    qsizetype m_detailsIndexSize = -1;
    int m_filterRuns = 0;
    QVariantList m_chips;
    GenreRowsModel m_rowsModel;
    bool m_portrait = true;
};

} // namespace kivo
