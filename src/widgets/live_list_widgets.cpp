/*
 * Backs the live lists with a model for a row of choice chips, a bottom inset rule and a snapshot
 * of the platform switches. The chip model turns mixed QML options into uniform chips and works
 * out the selection by comparing values on each read, so no selected row is stored that could go
 * stale. Its setters compare before they signal, which keeps repeated QML assignments from
 * resetting the row.
 */
#include "widgets/live_list_widgets.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "widgets/assign_field.h"

#include <algorithm>

namespace kivo {

namespace {

// A map without "value" gives a chip with an invalid value. Such a chip can't be selected, because
// isSelected needs a valid selection and sameValue needs matching types.
FilterChipOption chipOf(const QVariant &option) {
    if (option.metaType() == QMetaType::fromType<FilterChipOption>())
        return option.value<FilterChipOption>();
    if (option.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = option.toMap();
        return {map.value(QStringLiteral("value")), map.value(QStringLiteral("label")).toString()};
    }
    return {option, option.toString()};
}

bool isNumber(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Numbers compare by value whatever their type (QML hands doubles); any
// other value only equals one of its own type, so "2" is not 2.
bool sameValue(const QVariant &a, const QVariant &b) {
    if (isNumber(a) && isNumber(b))
        return a == b;
    return a.metaType() == b.metaType() && a == b;
}

} // namespace

FilterChipsModel::FilterChipsModel(QObject *parent) : QAbstractListModel(parent) {}

void FilterChipsModel::setOptions(const QVariantList &options) {
    std::vector<FilterChipOption> chips;
    chips.reserve(std::size_t(options.size()));
    for (const QVariant &option : options)
        chips.push_back(chipOf(option));
    // Stored before the comparison, so options() returns the latest list even when the chips come
    // out equal and nothing is signalled.
    m_source = options;
    const bool same = std::equal(chips.begin(), chips.end(), m_chips.begin(), m_chips.end(),
                                 [](const FilterChipOption &a, const FilterChipOption &b) {
                                     return a.label == b.label && sameValue(a.value, b.value);
                                 });
    if (same)
        return;
    // The index is taken against the old chips and compared after the reset. With "b" selected,
    // going from a, b to b, a moves it from 1 to 0 and emits selectionChanged; if the index stays
    // the same, only optionsChanged goes out.
    const int before = selectedIndex();
    beginResetModel();
    m_chips = std::move(chips);
    endResetModel();
    emit optionsChanged();
    if (selectedIndex() != before)
        emit selectionChanged();
}

void FilterChipsModel::setSelectedValue(const QVariant &value) {
    // Two invalid values count as equal, and an invalid one always differs from a valid one.
    // sameValue is asked only when both are valid.
    if (value.isValid() == m_selected.isValid() && (!value.isValid() || sameValue(value, m_selected)))
        return;
    // Rows are gathered once under the old value and once under the new, since isSelected reads
    // m_selected. For chips 1, 2, 3 a change from 1 to 3 reports rows 0 and 2. Several chips may
    // carry the same value, hence a list instead of one row for each pass.
    std::vector<int> changed;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        if (isSelected(i))
            changed.push_back(int(i));
    }
    m_selected = value;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        if (isSelected(i))
            changed.push_back(int(i));
    }
    for (int row : changed)
        emit dataChanged(index(row), index(row), {SelectedRole});
    emit selectionChanged();
}

bool FilterChipsModel::isSelected(std::size_t row) const {
    return m_selected.isValid() && sameValue(m_chips[row].value, m_selected);
}

int FilterChipsModel::selectedIndex() const {
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        if (isSelected(i))
            return int(i);
    }
    return -1;
}

QVariant FilterChipsModel::valueAt(int row) const {
    if (row < 0 || row >= int(m_chips.size()))
        return {};
    return m_chips[std::size_t(row)].value;
}

int FilterChipsModel::rowCount(const QModelIndex &parent) const {
    // A flat list: rows have no children, so a valid parent has a count of 0.
    return parent.isValid() ? 0 : int(m_chips.size());
}

QVariant FilterChipsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_chips.size()))
        return {};
    const auto row = std::size_t(index.row());
    switch (role) {
    case ValueRole:
        return m_chips[row].value;
    case LabelRole:
        return m_chips[row].label;
    case SelectedRole:
        return isSelected(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> FilterChipsModel::roleNames() const {
    return {{ValueRole, "value"}, {LabelRole, "label"}, {SelectedRole, "selected"}};
}

double miniPlayerScrollBottomInset(bool tvShell, bool miniPlayerShowing) {
    return tvShell && miniPlayerShowing ? 280 : 88;
}

void LiveChannelListLayout::setMiniPlayerShowing(bool value) {
    if (assignField(m_miniPlayerShowing, value))
        emit changed();
}

// The helper is asked only in the TV shell, where it gives 280 or 88. Elsewhere the result is 0,
// not the 88 the helper would return.
double LiveChannelListLayout::defaultBottomInset() const {
    const bool tvShell = context().tvShell;
    return tvShell ? miniPlayerScrollBottomInset(tvShell, m_miniPlayerShowing) : 0;
}

bool phoneRemoteEntryAvailable(bool tvShell, bool desktopUi) {
    return tvShell || desktopUi;
}

// Members are initialised in the order of their declaration, so m_tvShell is already set when the
// second initialiser reads it. Swapping the two declarations in the class would break that.
LiveWidgetSwitches::LiveWidgetSwitches(QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()),
      m_phoneEntryAvailable(phoneRemoteEntryAvailable(m_tvShell, DesktopUi::enabled())) {}

} // namespace kivo
