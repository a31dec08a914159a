#include "screens/shell/shell_view_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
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

ShellViewModel::ShellViewModel(QObject *parent) : QObject(parent), m_tvShell(TvPlatform::isTvShell()) {}

ShellViewModel::ShellViewModel(KivoRouter *router, LibraryProvider *library, Texts *texts, QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()) {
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
            connect(&library->displaySettings(), &ProfileDisplaySettings::showMusicTabChanged, this,
                    &ShellViewModel::onLibraryChanged);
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
    const bool music = m_library && m_library->displaySettings().showMusicTab();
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

void ShellViewModel::setTvShell(bool value) {
    if (m_tvShell == value)
        return;
    m_tvShell = value;
    emit wiringChanged();
    emit destinationsChanged();
}

QVariantList ShellViewModel::tvRailEntries() const {
    const QVariantList dests = destinations();
    const int n = int(dests.size());
    const auto link = [this](int node, const char *labelKey, const char *icon, const char *selected,
                             const char *location) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("link")},
                           {QStringLiteral("node"), node},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("selectedIcon"), QString::fromLatin1(selected)},
                           {QStringLiteral("label"), text(QString::fromLatin1(labelKey))},
                           {QStringLiteral("location"), QString::fromLatin1(location)}};
    };
    QVariantList list;
    for (int i = 0; i < n; ++i) {
        if (i == n - 1)
            list << link(n, "myList", "bookmark_outline", "bookmark", "/mylist");
        QVariantMap d = dests[i].toMap();
        d.insert(QStringLiteral("kind"), QStringLiteral("destination"));
        d.insert(QStringLiteral("node"), i);
        d.insert(QStringLiteral("visibleIndex"), i);
        // The TV rail names live TV as the destination says.
        if (d.value(QStringLiteral("branch")).toInt() == int(ShellTab::tv))
            d.insert(QStringLiteral("label"), text(QStringLiteral("navLive")));
        list << d;
    }
    list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("divider")}, {QStringLiteral("node"), -1}};
    list << link(n + 1, "search", "search", "search", "/search");
    list << link(n + 2, "sources", "qr_code", "qr_code", "/sources");
    return list;
}

int ShellViewModel::selectedIndex() const {
    return ShellTabs::visibleIndex(m_router ? m_router->currentBranch() : 0, m_showMusic);
}

void ShellViewModel::select(int visibleIndex) {
    if (!m_router)
        return;
    const bool music = m_library && m_library->displaySettings().showMusicTab();
    const int branch = ShellTabs::branchIndexForVisible(music, visibleIndex);
    m_router->goBranch(branch, branch == m_router->currentBranch() && m_router->shellShown());
}

void ShellViewModel::openLink(int index) {
    if (!m_router || index < 0 || index >= int(std::size(kLinks)))
        return;
    m_router->push(QString::fromLatin1(kLinks[index].location));
}

} // namespace kivo
