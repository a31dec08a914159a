/*
 * Holds the rules for editing the catalogue's browse preferences and the model of the sheet that
 * edits them. The free functions take preferences and return a changed copy, leaving their
 * argument untouched. The model's edits all go through apply(), which stores the new value,
 * signals the view and then calls the owner's callback. Closing therefore carries no preferences
 * back: by then the owner has received each edit.
 */
#include "widgets/catalog_browse_sheet.h"

#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QUrl>
#include <QVariantMap>

namespace kivo {

namespace {

QVariantMap option(CatalogBrowseSort sort, const QString &label) {
    QVariantMap entry;
    // The value is the name that catalogBrowseWithSort() turns back into a sort, so both must use
    // the same naming.
    entry.insert(QStringLiteral("value"), CatalogBrowseSortX::name(sort));
    entry.insert(QStringLiteral("label"), label);
    return entry;
}

QStringList listOf(const std::set<QString> &set) {
    // The set yields each genre once, ordered by QString comparison rather than in the order of
    // the taps.
    return QStringList(set.begin(), set.end());
}

} // namespace

QVariantList catalogBrowseSortOptions(const AppLocalizations &texts) {
    return {option(CatalogBrowseSort::popular, texts.popular()),
            option(CatalogBrowseSort::titleAsc, texts.sortTitleAz()),
            option(CatalogBrowseSort::yearDesc, texts.catalogSortYear()),
            option(CatalogBrowseSort::ratingDesc, texts.catalogSortRating())};
}

CatalogBrowsePrefs catalogBrowseWithSort(const CatalogBrowsePrefs &prefs, const QString &sortName) {
    CatalogBrowsePrefs::Changes changes;
    changes.sort = CatalogBrowseSortX::fromName(sortName);
    return prefs.copyWith(changes);
}

CatalogBrowseFilterLook catalogBrowseFilterLook(const CatalogBrowsePrefs &prefs) {
    // Changing only the sort does not mark the button; showing watched titles or filtering by
    // genre does.
    return {prefs.isCustomized(), prefs.hasGenreFilters() || !prefs.hideWatched};
}

CatalogBrowsePrefs toggleIncludedGenre(const CatalogBrowsePrefs &prefs, const QString &genre) {
    CatalogBrowsePrefs next = prefs;
    // erase() returns how many entries it removed, so 0 means the genre was absent and has to be
    // added. A genre only in the hide list gives 0 here, joins the show list and leaves the hide
    // list below; a second tap gives 1 and leaves it in neither.
    if (!next.includeGenres.erase(genre))
        next.includeGenres.insert(genre);
    next.excludeGenres.erase(genre);
    return next;
}

CatalogBrowsePrefs toggleExcludedGenre(const CatalogBrowsePrefs &prefs, const QString &genre) {
    CatalogBrowsePrefs next = prefs;
    if (!next.excludeGenres.erase(genre))
        next.excludeGenres.insert(genre);
    // Keeps the two lists disjoint; erasing a genre that is not there does nothing.
    next.includeGenres.erase(genre);
    return next;
}

CatalogBrowseSheetModel::CatalogBrowseSheetModel(QStringList genres, CatalogBrowsePrefs prefs,
                                                 const AppLocalizations &texts,
                                                 std::function<void(const CatalogBrowsePrefs &)> onChanged,
                                                 QObject *parent)
    : QObject(parent), m_genres(std::move(genres)), m_prefs(std::move(prefs)), m_texts(texts),
      m_onChanged(std::move(onChanged)) {}

QStringList CatalogBrowseSheetModel::included() const {
    return listOf(m_prefs.includeGenres);
}

QStringList CatalogBrowseSheetModel::excluded() const {
    return listOf(m_prefs.excludeGenres);
}

void CatalogBrowseSheetModel::apply(CatalogBrowsePrefs next) {
    // Stored before the signal, so that handlers reading the properties see the new value. There
    // is no comparison with the old one, so setting the same value again is reported too.
    m_prefs = std::move(next);
    emit prefsChanged();
    if (m_onChanged)
        m_onChanged(m_prefs);
}

void CatalogBrowseSheetModel::toggleInclude(const QString &genre) {
    apply(toggleIncludedGenre(m_prefs, genre));
}

void CatalogBrowseSheetModel::toggleExclude(const QString &genre) {
    apply(toggleExcludedGenre(m_prefs, genre));
}

void CatalogBrowseSheetModel::setHideWatched(bool on) {
    CatalogBrowsePrefs::Changes changes;
    changes.hideWatched = on;
    apply(m_prefs.copyWith(changes));
}

void CatalogBrowseSheetModel::reset() {
    // Goes through apply() like any other edit, so the owner is told about the defaults as well.
    apply(CatalogBrowsePrefs{});
}

void CatalogBrowseSheetModel::close() {
    // The value only ends the wait; showCatalogBrowseSheet() discards it.
    if (m_closer)
        m_closer(QVariant(true));
}

QCoro::Task<> showCatalogBrowseSheet(AppModalHost &modals, const AppLocalizations &texts, QStringList genres,
                                     CatalogBrowsePrefs prefs,
                                     std::function<void(const CatalogBrowsePrefs &)> onChanged) {
    // The model takes its own copy of the texts before the first suspension, so its labels do not
    // depend on the caller's reference while the sheet is open.
    auto model = makeModalModel<CatalogBrowseSheetModel>(std::move(genres), std::move(prefs), texts,
                                                         std::move(onChanged));
    AppModalOptions options;
    options.isScrollControlled = true;
    options.showDragHandle = true;
    co_await showClosable(modals, QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/CatalogBrowseSheet.qml")),
                          model.get(), options);
}

} // namespace kivo
