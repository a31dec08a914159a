#include "screens/shell/shell_view_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library_provider.h"
#include "screens/shell/shell_tabs.h"

namespace kivo {

namespace {

struct RailLink {
    const char *labelKey;
    const char *icon;
    const char *selectedIcon;
    const char *location;
};

constexpr RailLink kLinks[] = {
    {"search", "search", "search", "/search"},
    {"myList", "bookmark_outline", "bookmark", "/mylist"},
    {"sources", "playlist_add", "playlist_add", "/sources"},
    {"history", "history", "history", "/history"},
};

} // namespace

ShellViewModel::ShellViewModel(QObject *parent) : QObject(parent) {}

ShellViewModel::ShellViewModel(KivoRouter *router, LibraryProvider *library, Texts *texts, QObject *parent)
    : QObject(parent) {
    setRouter(router);
    setLibrary(library);
    setTexts(texts);
}

QObject *ShellViewModel::router() const {
    return m_router.data();
}
QObject *ShellViewModel::library() const {
    return m_library.data();
}
QObject *ShellViewModel::texts() const {
    return m_texts.data();
}

void ShellViewModel::setRouter(QObject *object) {
    auto *router = qobject_cast<KivoRouter *>(object);
    if (router == m_router)
        return;
    if (m_routerConnection)
        disconnect(m_routerConnection);
    m_router = router;
    if (router)
        m_routerConnection =
            connect(router, &KivoRouter::currentBranchChanged, this, &ShellViewModel::noteSelection);
    emit wiringChanged();
    noteSelection();
}

void ShellViewModel::setLibrary(QObject *object) {
    auto *library = qobject_cast<LibraryProvider *>(object);
    if (m_libraryConnection)
        disconnect(m_libraryConnection);
    m_library = library;
    if (library)
        m_libraryConnection =
            connect(library, &LibraryProvider::changed, this, &ShellViewModel::onLibraryChanged);
    emit wiringChanged();
    onLibraryChanged();
}

void ShellViewModel::setTexts(QObject *object) {
    auto *texts = qobject_cast<Texts *>(object);
    if (texts == m_texts)
        return;
    if (m_textsConnection)
        disconnect(m_textsConnection);
    m_texts = texts;
    if (texts)
        m_textsConnection =
            connect(texts, &Texts::currentChanged, this, &ShellViewModel::destinationsChanged);
    emit wiringChanged();
    emit destinationsChanged();
}

void ShellViewModel::noteSelection() {
    const int now = selectedIndex();
    if (now != m_lastSelected) {
        m_lastSelected = now;
        emit selectedIndexChanged();
    }
}

void ShellViewModel::onLibraryChanged() {
    const bool music = m_library && m_library->displaySettings.showMusicTab;
    if (music == m_showMusic)
        return;
    m_showMusic = music;
    emit destinationsChanged();
    noteSelection();
}

QString ShellViewModel::text(const QString &key) const {
    if (!m_texts)
        return key;
    return m_texts->table().textForKey(key).value_or(key);
}

QVariantList ShellViewModel::destinations() const {
    QVariantList list;
    for (ShellTab tab : ShellTabs::visible(m_showMusic)) {
        const ShellDestination d = ShellTabs::destination(tab);
        QString label = text(d.labelKey);
        // The rail names live TV "TV".
        if (label == text(QStringLiteral("navLive")))
            label = text(QStringLiteral("navTv"));
        list << QVariantMap{{QStringLiteral("branch"), int(tab)},
                            {QStringLiteral("icon"), d.icon},
                            {QStringLiteral("selectedIcon"), d.selectedIcon},
                            {QStringLiteral("label"), label}};
    }
    return list;
}

QVariantList ShellViewModel::links() const {
    QVariantList list;
    for (const RailLink &link : kLinks) {
        list << QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(link.icon)},
                            {QStringLiteral("selectedIcon"), QString::fromLatin1(link.selectedIcon)},
                            {QStringLiteral("label"), text(QString::fromLatin1(link.labelKey))},
                            {QStringLiteral("location"), QString::fromLatin1(link.location)}};
    }
    return list;
}

int ShellViewModel::selectedIndex() const {
    return ShellTabs::visibleIndex(m_router ? m_router->currentBranch() : 0, m_showMusic);
}

void ShellViewModel::select(int visibleIndex) {
    if (!m_router)
        return;
    const bool music = m_library && m_library->displaySettings.showMusicTab;
    const int branch = ShellTabs::branchIndexForVisible(music, visibleIndex);
    m_router->goBranch(branch, branch == m_router->currentBranch() && m_router->shellShown());
}

void ShellViewModel::openLink(int index) {
    if (!m_router || index < 0 || index >= int(std::size(kLinks)))
        return;
    m_router->push(QString::fromLatin1(kLinks[index].location));
}

} // namespace kivo
