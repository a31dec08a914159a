#pragma once

#include "models/media_item.h"
#include "models/my_list_ui_prefs.h"
#include "providers/library/library_provider_types.h"
#include "screens/mylist/my_list_rules.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

namespace kivo {

class KivoRouter;
class LibraryProvider;
class Texts;

// The My List page's frame: its title, the two tab labels and the current
// tab, the source filter the route opened it with, and a revision that moves
// only when what the tabs show changed (the lists' identities and lengths,
// the favourite channels, the cover orientation, the guide, the tracker
// sign-ins, the Plex source and the Letterboxd import).
class MyListScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The route's extra; only a list filter counts.
    Q_PROPERTY(QVariant args READ args WRITE setArgs NOTIFY argsChanged)
    // The filter's name, or "" without one.
    Q_PROPERTY(QString initialSource READ initialSourceName NOTIFY argsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY textsChanged)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE selectTab NOTIFY tabIndexChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool portrait READ portrait NOTIFY revisionChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The grids' page padding and spacing.
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)
    Q_PROPERTY(double rowSpacing READ rowSpacing CONSTANT)
    Q_PROPERTY(double columnSpacing READ columnSpacing CONSTANT)

public:
    explicit MyListScreenModel(QObject *parent = nullptr);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QVariant args() const { return m_args; }
    void setArgs(const QVariant &value);

    std::optional<MyListSourceFilter> initialSource() const { return m_initial; }
    QString initialSourceName() const;
    QString title() const;
    QStringList tabLabels() const;
    int tabIndex() const { return m_tab; }
    Q_INVOKABLE void selectTab(int index);
    int revision() const { return m_revision; }
    bool portrait() const;
    bool tvShell() const;
    double pageLeft() const;
    double pageTop() const;
    double pageRight() const;
    double pageBottom() const;
    double rowSpacing() const { return 12; }
    double columnSpacing() const { return 10; }
    Q_INVOKABLE void leave();

    // The value whose change rebuilds the page.
    static std::uint64_t watchHash(LibraryProvider &library);
    static MyListFacts facts(LibraryProvider &library);

signals:
    void wiringChanged();
    void argsChanged();
    void textsChanged();
    void tabIndexChanged();
    void revisionChanged();

private:
    void onLibraryChanged();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QVariant m_args;
    std::optional<MyListSourceFilter> m_initial;
    int m_tab = 0;
    int m_revision = 0;
    std::uint64_t m_hash = 0;
    // The shared lists the hash was taken of, held so that no new list can
    // take their address while the hash names them by it.
    SharedList<MediaItem> m_hashedWatchlist;
    SharedList<MediaItem> m_hashedFavourites;
};

} // namespace kivo
