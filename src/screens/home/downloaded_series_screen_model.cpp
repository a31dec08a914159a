/*
 * Feeds a grid of series that have offline episodes, as a flat list model. Library and language
 * changes lead to reload(), which builds fresh cells with buildCells() and compares them with the
 * held ones, so views get either updates of single rows or one full reset. Layout values are not
 * stored: they are worked out on reading from the view width and the library's cover orientation,
 * and layoutChanged tells bindings to read them again. Library, router and texts arrive
 * separately, so the methods that use them cope with a missing one.
 */
#include "screens/home/downloaded_series_screen_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"
#include "widgets/play_helpers.h"

namespace kivo {

// Compares the values the rows show, not the whole series. A new field that data() returns per row
// has to be compared here too, or reload() will not announce its changes.
bool DownloadedSeriesScreenModel::Cell::sameAs(const Cell &other) const {
    return series.id == other.series.id && title == other.title && artUrl == other.artUrl &&
           subtitle == other.subtitle;
}

DownloadedSeriesScreenModel::DownloadedSeriesScreenModel(QObject *parent) : QAbstractListModel(parent) {}

DownloadedSeriesScreenModel::~DownloadedSeriesScreenModel() = default;

int DownloadedSeriesScreenModel::columnsFor(double contentWidth) {
    return AdaptiveLayout::posterGridColumns(contentWidth);
}

QObject *DownloadedSeriesScreenModel::libraryObject() const {
    return m_library.data();
}

void DownloadedSeriesScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &DownloadedSeriesScreenModel::reload);
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                &DownloadedSeriesScreenModel::layoutChanged);
    }
    emit wiringChanged();
    // Another library may have another cover orientation, so the portrait flag and the cell sizes
    // that follow from it are read again.
    emit layoutChanged();
    reload();
}

QObject *DownloadedSeriesScreenModel::routerObject() const {
    return m_router.data();
}

void DownloadedSeriesScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *DownloadedSeriesScreenModel::textsObject() const {
    return m_texts.data();
}

void DownloadedSeriesScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &DownloadedSeriesScreenModel::reload);
    emit wiringChanged();
    reload();
}

void DownloadedSeriesScreenModel::setViewWidth(double width) {
    if (assignField(m_viewWidth, width))
        emit layoutChanged();
}

int DownloadedSeriesScreenModel::columns() const {
    // The height is passed as 0 because the model is told the window's width alone.
    const LayoutContext context = LayoutContext::of(QSizeF(m_viewWidth, 0), 1.0, false);
    return columnsFor(AdaptiveLayout::contentWidth(context));
}

// Upright covers are the answer while no usable library is set; cellAspect() then gives 0.55 and
// artDecodeWidth() 320.
bool DownloadedSeriesScreenModel::portrait() const {
    return !m_library || m_library->isDisposed() || m_library->displaySettings().moviesCoverGridPortrait();
}

double DownloadedSeriesScreenModel::pageLeft() const {
    return AppLayout::pagePadding().left;
}

double DownloadedSeriesScreenModel::pageTop() const {
    return AppLayout::pagePadding().top;
}

double DownloadedSeriesScreenModel::pageRight() const {
    return AppLayout::pagePadding().right;
}

double DownloadedSeriesScreenModel::pageBottom() const {
    return AppLayout::pagePadding().bottom;
}

bool DownloadedSeriesScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

std::vector<DownloadedSeriesScreenModel::Cell> DownloadedSeriesScreenModel::buildCells() const {
    std::vector<Cell> cells;
    if (!m_library || m_library->isDisposed())
        return cells;
    // Without a texts object the subtitles are made in English; setTextsObject() reloads them once
    // one arrives.
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const bool tall = portrait();
    const LibraryDownloads &downloads = m_library->downloads();
    for (const MediaItem &series : downloads.downloadedSeriesItems()) {
        Cell cell;
        cell.series = series;
        cell.title = VodGrouping::displayTitle(series);
        // The cover for the current orientation comes first, then the thumbnail, and an empty
        // string when the series has neither.
        cell.artUrl = series.artUrlFor(tall).value_or(series.thumbnailUrl.value_or(QString()));
        cell.subtitle = t.nAvailableOffline(qint64(downloads.downloadedEpisodesForSeries(series).size()));
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Keeps the rows in place when the same series come in the same order. If the second of two series
// gains an episode, row 1 alone gets dataChanged; if the two swap places, the whole model is
// reset.
void DownloadedSeriesScreenModel::reload() {
    std::vector<Cell> next = buildCells();
    // The sizes are compared first because this form of std::equal reads as many elements from
    // m_series as `next` holds, and would run past the end of a shorter one.
    const bool sameRows = next.size() == m_series.size() &&
                          std::equal(next.begin(), next.end(), m_series.begin(),
                                     [](const Cell &a, const Cell &b) { return a.series.id == b.series.id; });
    if (sameRows) {
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i].sameAs(m_series[i]))
                continue;
            m_series[i] = std::move(next[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // The rows are swapped between the two reset calls, as Qt requires, so no view reads a
    // half-changed model.
    beginResetModel();
    m_series = std::move(next);
    endResetModel();
    emit countChanged();
}

void DownloadedSeriesScreenModel::open(int row) {
    // The row comes from the view, so it is checked against the current list before use.
    if (!m_router || row < 0 || size_t(row) >= m_series.size())
        return;
    m_router->push(ItemRoutes::kSeries, m_series[size_t(row)].series);
}

void DownloadedSeriesScreenModel::leave() {
    if (!m_router)
        return;
    // With no page below to return to, pop() gives false and the home page is opened instead.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

int DownloadedSeriesScreenModel::rowCount(const QModelIndex &parent) const {
    // A valid parent means a row was asked for children; a flat list has none.
    return parent.isValid() ? 0 : int(m_series.size());
}

QVariant DownloadedSeriesScreenModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_series.size())
        return {};
    const Cell &cell = m_series[size_t(index.row())];
    switch (role) {
    case TitleRole:
        return cell.title;
    case ArtUrlRole:
        return cell.artUrl;
    case SubtitleRole:
        return cell.subtitle;
    case BadgeRole:
        // The badge is the same for each row and is not kept in the cell; it is made on reading
        // from the current language.
        return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).series().toUpper();
    case SeriesIdRole:
        return cell.series.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadedSeriesScreenModel::roleNames() const {
    return {{TitleRole, "title"},
            {ArtUrlRole, "artUrl"},
            {SubtitleRole, "subtitle"},
            {BadgeRole, "badge"},
            {SeriesIdRole, "seriesId"}};
}

} // namespace kivo
