#pragma once

#include "models/media_item.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kivo {

class KivoRouter;
class LibraryProvider;
class Texts;

// The grid of "/downloaded-series": every series with an episode saved on
// the device, with how many are offline, rebuilt on every library change.
// Choosing a cell opens the series.
class DownloadedSeriesScreenModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The window width the grid lays out for.
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(bool portrait READ portrait NOTIFY layoutChanged)
    // Cell width over cell height.
    Q_PROPERTY(double cellAspect READ cellAspect NOTIFY layoutChanged)
    Q_PROPERTY(int artDecodeWidth READ artDecodeWidth NOTIFY layoutChanged)
    Q_PROPERTY(double rowSpacing READ rowSpacing CONSTANT)
    Q_PROPERTY(double columnSpacing READ columnSpacing CONSTANT)
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ArtUrlRole, SubtitleRole, BadgeRole, SeriesIdRole };

    explicit DownloadedSeriesScreenModel(QObject *parent = nullptr);
    ~DownloadedSeriesScreenModel() override;

    // Grid columns for a content width: 3 below 620, then one more at 620,
    // 820, 1000, 1200 and 1400.
    Q_INVOKABLE static int columnsFor(double contentWidth);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);

    int columns() const;
    bool portrait() const;
    double cellAspect() const { return portrait() ? 0.55 : 1.35; }
    int artDecodeWidth() const { return portrait() ? 320 : 420; }
    double rowSpacing() const { return 12; }
    double columnSpacing() const { return 10; }
    double pageLeft() const;
    double pageTop() const;
    double pageRight() const;
    double pageBottom() const;
    bool empty() const { return m_series.empty(); }
    int count() const { return int(m_series.size()); }
    bool tvShell() const;

    // Pushes "/series" with the row's series.
    Q_INVOKABLE void open(int row);
    // Back to the page below, else home.
    Q_INVOKABLE void leave();
    // Reads the library's downloaded series again.
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void layoutChanged();
    void countChanged();

private:
    struct Cell {
        MediaItem series;
        QString title;
        QString artUrl;
        QString subtitle;
        bool sameAs(const Cell &other) const;
    };
    std::vector<Cell> buildCells() const;

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    double m_viewWidth = 0;
    std::vector<Cell> m_series;
};

} // namespace kivo
