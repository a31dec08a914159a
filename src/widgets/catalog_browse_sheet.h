#pragma once

#include "l10n/app_localizations.h"
#include "models/catalog_browse_prefs.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;

// The sort chips of the catalogue's browse bar, in order: {value, label}
// with the sort's stored name as value.
QVariantList catalogBrowseSortOptions(const AppLocalizations &texts);
// The preferences with the named sort (an unknown name sorts by popularity).
CatalogBrowsePrefs catalogBrowseWithSort(const CatalogBrowsePrefs &prefs, const QString &sortName);
// The filters button: filled while anything differs from the defaults;
// marked (accent colour and a dot) while genres filter or watched titles show.
struct CatalogBrowseFilterLook {
    bool filled = false;
    bool marked = false;
};
CatalogBrowseFilterLook catalogBrowseFilterLook(const CatalogBrowsePrefs &prefs);
// A genre tapped in the show list: in or out of it, and never in the hide list.
CatalogBrowsePrefs toggleIncludedGenre(const CatalogBrowsePrefs &prefs, const QString &genre);
// The same for the hide list.
CatalogBrowsePrefs toggleExcludedGenre(const CatalogBrowsePrefs &prefs, const QString &genre);

// The browse sheet: hide watched, the genres to show and to hide, and reset.
// Every change is applied to its own value and reported at once.
class CatalogBrowseSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString resetLabel READ resetLabel CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString hideWatchedLabel READ hideWatchedLabel CONSTANT)
    Q_PROPERTY(QString hideWatchedHint READ hideWatchedHint CONSTANT)
    Q_PROPERTY(QString includeHeading READ includeHeading CONSTANT)
    Q_PROPERTY(QString genresHint READ genresHint CONSTANT)
    Q_PROPERTY(QString excludeHeading READ excludeHeading CONSTANT)
    Q_PROPERTY(QString genresEmpty READ genresEmpty CONSTANT)
    Q_PROPERTY(QStringList genres READ genres CONSTANT)
    Q_PROPERTY(bool hideWatched READ hideWatched NOTIFY prefsChanged)
    // The genres of the show list and of the hide list.
    Q_PROPERTY(QStringList included READ included NOTIFY prefsChanged)
    Q_PROPERTY(QStringList excluded READ excluded NOTIFY prefsChanged)

public:
    CatalogBrowseSheetModel(QStringList genres, CatalogBrowsePrefs prefs, const AppLocalizations &texts,
                            std::function<void(const CatalogBrowsePrefs &)> onChanged,
                            QObject *parent = nullptr);

    QString title() const { return m_texts.filters(); }
    QString resetLabel() const { return m_texts.resetFilters(); }
    QString closeLabel() const { return m_texts.close(); }
    QString hideWatchedLabel() const { return m_texts.hideWatched(); }
    QString hideWatchedHint() const { return m_texts.catalogHideWatchedHint(); }
    QString includeHeading() const { return m_texts.catalogIncludeGenres(); }
    QString genresHint() const { return m_texts.catalogGenreFiltersHint(); }
    QString excludeHeading() const { return m_texts.catalogExcludeGenres(); }
    QString genresEmpty() const { return m_texts.catalogGenreFiltersEmpty(); }
    QStringList genres() const { return m_genres; }
    bool hideWatched() const { return m_prefs.hideWatched; }
    QStringList included() const;
    QStringList excluded() const;
    const CatalogBrowsePrefs &prefs() const { return m_prefs; }

    Q_INVOKABLE void toggleInclude(const QString &genre);
    Q_INVOKABLE void toggleExclude(const QString &genre);
    Q_INVOKABLE void setHideWatched(bool on);
    // Sort by popularity, hide watched titles, no genre filters.
    Q_INVOKABLE void reset();

    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    Q_INVOKABLE void close();

signals:
    void prefsChanged();

private:
    void apply(CatalogBrowsePrefs next);

    QStringList m_genres;
    CatalogBrowsePrefs m_prefs;
    AppLocalizations m_texts;
    std::function<void(const CatalogBrowsePrefs &)> m_onChanged;
    std::function<void(const QVariant &)> m_closer;
};

// Opens the browse sheet as a scroll-controlled app modal; completes when it
// closes (every change has been reported by then).
QCoro::Task<> showCatalogBrowseSheet(AppModalHost &modals, const AppLocalizations &texts, QStringList genres,
                                     CatalogBrowsePrefs prefs,
                                     std::function<void(const CatalogBrowsePrefs &)> onChanged);

} // namespace kivo
