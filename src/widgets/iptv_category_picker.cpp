/*
 * Builds the searchable category list and runs the modal sheet that shows it. Each filter change
 * rebuilds the rows from the full category list. A pick stores a copy of its row and then calls
 * the closer; the coroutine that opened the sheet reads that copy once the sheet has closed. When
 * the all entry matches the filter it sits at row 0, and the match count, kind label and selection
 * mark rely on that place.
 */
#include "widgets/iptv_category_picker.h"

#include "l10n/app_localizations.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_category_helpers.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace kivo {

namespace {

// Static, so the returned reference stays valid after the call. The entry's name and both filter
// tests share it and so can't drift apart.
const QString &allCategoriesName() {
    // The same in every language.
    static const QString name = QStringLiteral("All categories");
    return name;
}

} // namespace

// Sets no id; the model recognises this entry by its place in the rows, not by its content.
IptvCategory IptvCategoryPicker::allEntry() {
    IptvCategory all;
    all.name = allCategoriesName();
    all.kind = IptvCategoryKind::live;
    return all;
}

std::vector<IptvCategory> IptvCategoryPicker::filtered(const std::vector<IptvCategory> &categories,
                                                       const QString &filter) {
    // Keeps the cleaned name so that sorting needn't clean it again at each comparison. The
    // pointer refers into `categories`, which must stay unchanged until the copies are made below.
    struct Row {
        QString cleaned;
        const IptvCategory *category;
    };
    std::vector<Row> kept;
    for (const IptvCategory &c : categories) {
        QString cleaned = cleanIptvDisplayName(c.name);
        if (IptvSearchQuery::matchesFields(filter, {cleaned, c.name, c.id}))
            kept.push_back({std::move(cleaned), &c});
    }
    const ContentLocale locale = IptvLocaleHints::contentLocale();
    // Stable, so categories whose cleaned names compare equal keep the order they were given in.
    std::stable_sort(kept.begin(), kept.end(), [&locale](const Row &a, const Row &b) {
        return IptvLocaleHints::compareGroupNames(a.cleaned, b.cleaned, locale) < 0;
    });
    std::vector<IptvCategory> out;
    out.reserve(kept.size());
    for (const Row &r : kept)
        out.push_back(*r.category);
    return out;
}

std::vector<IptvCategory> IptvCategoryPicker::rows(const std::vector<IptvCategory> &categories,
                                                   const QString &filter) {
    std::vector<IptvCategory> out;
    if (IptvSearchQuery::matchesFields(filter, {allCategoriesName()}))
        out.push_back(allEntry());
    std::vector<IptvCategory> rest = filtered(categories, filter);
    // `rest` is a local that isn't used again, so its entries can be moved instead of copied.
    out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return out;
}

// The captions are copied out of `texts` here, so the model keeps no reference to it and an open
// sheet keeps its language. No reset is signalled around this first rebuild, as no view can be
// attached yet.
IptvCategoryPickerModel::IptvCategoryPickerModel(std::vector<IptvCategory> categories,
                                                 std::optional<QString> selectedId, QString title,
                                                 const AppLocalizations &texts, QObject *parent)
    : QAbstractListModel(parent), m_categories(std::move(categories)), m_selectedId(std::move(selectedId)),
      m_title(std::move(title)), m_hint(texts.filterCategoriesHint()),
      m_emptyText(QStringLiteral("No categories match")), m_clearLabel(texts.clear()) {
    rebuild();
}

void IptvCategoryPickerModel::setFilterText(const QString &text) {
    if (text == m_filter)
        return;
    m_filter = text;
    // The rows may change only between the begin and end calls, or attached views would hold stale
    // indexes. filterChanged comes last, so that bindings on count and matchCount read the new
    // values.
    beginResetModel();
    rebuild();
    endResetModel();
    emit filterChanged();
}

void IptvCategoryPickerModel::rebuild() {
    m_rows = IptvCategoryPicker::rows(m_categories, m_filter);
    // Must stay the same test as in rows(), so that it is true exactly when row 0 is the all
    // entry. Five rows with that entry give a match count of 4.
    m_hasAll = IptvSearchQuery::matchesFields(m_filter, {allCategoriesName()});
    m_matchCount = int(m_rows.size()) - (m_hasAll ? 1 : 0);
}

void IptvCategoryPickerModel::pick(int row) {
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // Stored before the closer runs, because the closer passes on only `true` and the category
    // itself is read through picked().
    m_picked = m_rows[std::size_t(row)];
    if (m_closer)
        m_closer(true);
}

// A flat list: a valid parent is a row, and rows have no children.
int IptvCategoryPickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant IptvCategoryPickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const IptvCategory &c = m_rows[std::size_t(index.row())];
    const bool isAll = m_hasAll && index.row() == 0;
    switch (role) {
    case IdRole:
        return c.id;
    case NameRole:
        return cleanIptvDisplayName(c.name);
    case KindLabelRole:
        return isAll ? QStringLiteral("ALL") : QString(kIptvCategoryKindNames.name(c.kind)).toUpper();
    case SelectedRole:
        // The all entry is marked when the selected id is absent or empty; another row needs a
        // selected id equal to its own.
        return isAll ? m_selectedId.value_or(QString()).isEmpty() : (m_selectedId && c.id == *m_selectedId);
    case IsAllRole:
        return isAll;
    default:
        return {};
    }
}

QHash<int, QByteArray> IptvCategoryPickerModel::roleNames() const {
    return {{IdRole, "categoryId"},
            {NameRole, "name"},
            {KindLabelRole, "kindLabel"},
            {SelectedRole, "selected"},
            {IsAllRole, "isAll"}};
}

QCoro::Task<std::optional<IptvCategory>> showIptvCategoryPicker(AppModalHost &modals,
                                                                const AppLocalizations &texts,
                                                                std::vector<IptvCategory> categories,
                                                                std::optional<QString> selectedId,
                                                                QString title) {
    auto model = makeModalModel<IptvCategoryPickerModel>(std::move(categories), std::move(selectedId),
                                                           std::move(title), texts);
    // The closer may be called after the host is gone, so it holds a guarded pointer and then does
    // nothing.
    QPointer<AppModalHost> host(&modals);
    AppModalOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    auto shown = modals.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/IptvCategoryPickerSheet.qml")),
                             model.get(), options);
    // Has to be read right after show(), before another modal can go on top. Closing by this id
    // leaves any later modal alone.
    const int modalId = modals.topModalId();
    model->setCloser([host, modalId](const QVariant &result) {
        if (host)
            host->close(modalId, result);
    });
    // The model is a local of this coroutine and so lives on across the wait, which keeps picked()
    // readable below.
    const std::optional<QVariant> result = co_await shown;
    // No result, or an invalid one, means the sheet closed without a pick.
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return model->picked();
}

} // namespace kivo
