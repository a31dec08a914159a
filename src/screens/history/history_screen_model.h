#pragma once

#include "core/date_time.h"
#include "models/media_item.h"
#include "providers/library/history/library_history.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppModalHost;
class DownloadStatusButtonModel;
class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The days whose entries match every token of `query` in their display
// title, title or source label; days left empty go. A blank query keeps
// the days as they are.
std::vector<HistoryDay> filterHistoryByDay(const std::vector<HistoryDay> &days,
                                           const std::function<QString(const MediaItem &)> &displayTitle,
                                           const QString &query,
                                           const std::function<QString(const MediaItem &)> &sourceLabel);

// "Today", "Yesterday" (calendar dates in local time, so a summer-time
// change does not move them), else the date of a "YYYY-MM-DD" key in the
// language's short form; a key of another shape is its own label.
QString historyDayLabel(const QString &key, const DateTime &now, const AppLocalizations &t,
                        const QString &languageCode);

// The kind of an entry with its progress: "Watched · Movie" from 95 %,
// "3 % watched · Movie" above 2 %, else the kind alone; live channels never
// show progress.
QString historyProgressText(const MediaItem &item, const AppLocalizations &t);

// The page of "/history": everything played on this device by day, newest
// first, with a search over it, removal of single entries and a clear of
// the whole on-device history. Rebuilds when the history list changes.
class HistoryScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY searchChanged)
    Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY rowsChanged)
    // "empty" (no history), "noMatch" (the query matches nothing) or "list".
    Q_PROPERTY(QString body READ body NOTIFY rowsChanged)
    // {day: true, key, label} or {day: false, key, id, item, title,
    // subtitle, badge ("live", "episode" or "play"), downloadable}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    explicit HistoryScreenModel(QObject *parent = nullptr);
    ~HistoryScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);

    bool searchOpen() const { return m_searchOpen; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool historyEmpty() const;
    QString body() const;
    QVariantList rows() const { return m_rows; }
    bool tvShell() const;

    Q_INVOKABLE void toggleSearch();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    // A back press: closes the search when it is open (true), else leaves
    // the page.
    Q_INVOKABLE bool back();
    // "/series" for a series, "/player" for anything else.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void remove(int row);
    // The item's action list, beside the pointer when `anchored`.
    Q_INVOKABLE void showActions(int row, bool anchored, double x, double y, double screenWidth,
                                 double screenHeight);
    // The download button of an entry that can be saved offline; made once per entry.
    Q_INVOKABLE QObject *downloadButton(int row);
    // Asks first; only an explicit yes clears.
    Q_INVOKABLE void confirmClear();
    QCoro::Task<> confirmClearTask();

signals:
    void wiringChanged();
    void searchChanged();
    void rowsChanged();
    // Moves the focus into the search field once it shows.
    void focusSearch();

private:
    void rebuild();
    void reloadIfChanged();
    const MediaItem *itemAt(int row) const;
    AppLocalizations table() const;

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<AppModalHost> m_modals;
    QPointer<ItemActions> m_actions;
    bool m_searchOpen = false;
    QString m_query;
    // The list the rows were built from, and its length.
    std::shared_ptr<const std::vector<MediaItem>> m_seen;
    std::size_t m_seenSize = 0;
    std::vector<MediaItem> m_items; // by row; day rows hold an empty item
    QVariantList m_rows;
    QHash<QString, QPointer<DownloadStatusButtonModel>> m_downloadButtons;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
