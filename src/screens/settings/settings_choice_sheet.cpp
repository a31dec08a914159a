/*
 * Feeds a QML list of choices from rows fixed at construction, so the model emits no reset or
 * data-change signals. The path out is choose(), which hands a row number to the closer given
 * through setCloser().
 */
#include "screens/settings/settings_choice_sheet.h"

namespace kivo {

SettingsChoiceSheet::SettingsChoiceSheet(QString title, std::vector<Row> rows, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_rows(std::move(rows)) {}

QUrl SettingsChoiceSheet::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/SettingsChoiceSheet.qml"));
}

int SettingsChoiceSheet::checkedRow() const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].checked)
            return int(i);
    return -1;
}

// The result is the position in the whole list, headings counted: with a heading first and two
// choices after it, the first choice yields 1. Until a closer is set, the call does nothing.
void SettingsChoiceSheet::choose(int row) {
    if (row < 0 || row >= int(m_rows.size()) || m_rows[std::size_t(row)].heading || !m_closer)
        return;
    m_closer(QVariant(row));
}

int SettingsChoiceSheet::rowCount(const QModelIndex &parent) const {
    // A flat list has no children, so a valid parent reports 0 rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SettingsChoiceSheet::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case CheckedRole:
        return row.checked;
    case HeadingRole:
        return row.heading;
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsChoiceSheet::roleNames() const {
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {CheckedRole, "checked"}, {HeadingRole, "heading"}};
}

} // namespace kivo
