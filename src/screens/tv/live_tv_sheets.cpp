/*
 * Backs two sheets of the live TV screen: one for filters and one for the sort order. The filters
 * model holds no filter state of its own; it reads and changes the view model, and passes on its
 * stateChanged as changed. Choices that lead elsewhere end the sheet through the closer callback
 * with a result, which the view model's waiting task acts on. The sort model only reports the
 * chosen row and leaves applying it to that task.
 */
#include "screens/tv/live_tv_sheets.h"

#include "screens/tv/live_tv_view_model.h"

namespace kivo {

LiveFiltersSheetModel::LiveFiltersSheetModel(LiveTvViewModel *screen, const AppLocalizations &texts, QObject *parent)
    : QObject(parent), m_screen(screen), m_texts(texts) {
    if (m_screen)
        connect(m_screen, &LiveTvViewModel::stateChanged, this, &LiveFiltersSheetModel::changed);
}

QUrl LiveFiltersSheetModel::contentUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/tv/LiveFiltersSheet.qml")); }

// The order has to follow the numeric values of IptvLiveFilter, since currentFilter() gives that
// number and chooseFilter() sends one back.
QStringList LiveFiltersSheetModel::filterLabels() const {
    return {m_texts.all(), m_texts.favorites(), m_texts.recents(), m_texts.catchup(), m_texts.hasEpg()};
}

int LiveFiltersSheetModel::currentFilter() const { return m_screen ? int(m_screen->liveFilter()) : 0; }

QString LiveFiltersSheetModel::sortLabel() const {
    return iptvSortLabel(m_screen ? m_screen->liveSort() : IptvSort::playlist, m_texts);
}

QString LiveFiltersSheetModel::browseLabel() const { return m_screen ? m_screen->browseTargetLabel() : QString(); }

// An empty category id, which stands for all categories, counts as set here. The sort order and
// the chosen sources do not.
bool LiveFiltersSheetModel::backShown() const {
    return m_screen && (m_screen->liveFilter() != IptvLiveFilter::all || m_screen->categoryId().has_value() ||
                        m_screen->localeBrowse());
}

void LiveFiltersSheetModel::chooseFilter(int filter) {
    if (m_screen)
        m_screen->setLiveFilter(filter);
    // Emitted even if the screen is gone or refused the value, so bound controls return to the
    // real state.
    emit changed();
}

// The word must match the one showFiltersTask() compares with, or no picker follows.
void LiveFiltersSheetModel::openSort() { close(QStringLiteral("sort")); }
void LiveFiltersSheetModel::openCategory() { close(QStringLiteral("category")); }

void LiveFiltersSheetModel::backToForYou() {
    if (m_screen)
        m_screen->backToForYou();
    // showFiltersTask() has no step for this result, so nothing opens after it.
    close(QStringLiteral("back"));
}

void LiveFiltersSheetModel::close(const QVariant &result) {
    if (m_closer)
        m_closer(result);
}

LiveSortPickerModel::LiveSortPickerModel(IptvSort current, const AppLocalizations &texts, QObject *parent)
    : QAbstractListModel(parent), m_current(current), m_texts(texts) {}

QUrl LiveSortPickerModel::contentUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/tv/LiveSortPicker.qml")); }

void LiveSortPickerModel::choose(int row) {
    // The row number is the result, and setLiveSort() casts it to IptvSort, so the table's order
    // has to follow the enum's values.
    if (row >= 0 && row < rowCount() && m_closer)
        m_closer(row);
}

int LiveSortPickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(kIptvSortNames.size());
}

QVariant LiveSortPickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const IptvSort sort = kIptvSortNames.at(std::size_t(index.row()));
    if (role == LabelRole)
        return iptvSortLabel(sort, m_texts);
    if (role == CheckedRole)
        return sort == m_current;
    return {};
}

QHash<int, QByteArray> LiveSortPickerModel::roleNames() const { return {{LabelRole, "label"}, {CheckedRole, "checked"}}; }

} // namespace kivo
