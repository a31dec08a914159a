#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kivo {

class KivoRouter;
class LibraryProvider;
class Texts;

// The desktop shell frame: the rail's destinations and links, the selected
// destination, and switching branches. Only the library's music switch
// rebuilds the destinations; other library changes are ignored.
class ShellViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY wiringChanged)
    Q_PROPERTY(QObject *library READ library WRITE setLibrary NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY wiringChanged)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(QVariantList links READ links NOTIFY destinationsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool showMusic READ showMusic NOTIFY destinationsChanged)
    // The TV layout's rail (the TV shell replaces the desktop rail).
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY wiringChanged)
    Q_PROPERTY(QVariantList tvRailEntries READ tvRailEntries NOTIFY destinationsChanged)

public:
    static constexpr double kExtendedMinWidth = 1180;
    static constexpr int kExtendedRailWidth = 208;
    static constexpr int kNarrowRailWidth = 76;
    static constexpr int kTvRailWidth = 112;

    explicit ShellViewModel(QObject *parent = nullptr);
    ShellViewModel(KivoRouter *router, LibraryProvider *library, Texts *texts, QObject *parent = nullptr);

    QObject *router() const;
    QObject *library() const;
    QObject *texts() const;
    void setRouter(QObject *router);
    // Follows another library (after a profile switch).
    void setLibrary(QObject *library);
    void setTexts(QObject *texts);

    QVariantList destinations() const;
    QVariantList links() const;
    int selectedIndex() const;
    bool showMusic() const { return m_showMusic; }
    bool tvShell() const { return m_tvShell; }
    void setTvShell(bool value);
    // The TV rail from the top: the destinations with my list placed before
    // the last one (settings), a divider, then search and sources. Each entry
    // has its kind ("destination", "link" or "divider"), its focus node index
    // (destinations 0..n-1, my list n, search n+1, sources n+2), icons,
    // label, and the destination's visible index or the link's location.
    QVariantList tvRailEntries() const;

    // Switches to the branch of a visible position; the branch already shown
    // goes back to its first page.
    Q_INVOKABLE void select(int visibleIndex);
    // Pushes the page of a rail link (search, my list, sources, history).
    Q_INVOKABLE void openLink(int index);
    Q_INVOKABLE static bool isExtended(double windowWidth) { return windowWidth >= kExtendedMinWidth; }
    Q_INVOKABLE static int railWidth(bool extended) {
        return extended ? kExtendedRailWidth : kNarrowRailWidth;
    }

signals:
    void wiringChanged();
    void destinationsChanged();
    void selectedIndexChanged();

private:
    void onLibraryChanged();
    void noteSelection();
    QString text(const QString &key) const;

    QPointer<KivoRouter> m_router;
    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    QMetaObject::Connection m_libraryConnection;
    QMetaObject::Connection m_routerConnection;
    QMetaObject::Connection m_textsConnection;
    bool m_showMusic = false;
    bool m_tvShell;
    int m_lastSelected = -1;
};

} // namespace kivo
