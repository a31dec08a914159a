#include "screens/shell/shell_tabs.h"

namespace kivo {

std::vector<ShellTab> ShellTabs::visible(bool showMusic) {
    std::vector<ShellTab> tabs{ShellTab::home,  ShellTab::tv,      ShellTab::catalog,
                               ShellTab::music, ShellTab::library, ShellTab::settings};
    if (!showMusic)
        tabs.erase(tabs.begin() + int(ShellTab::music));
    return tabs;
}

int ShellTabs::visibleIndex(int branchIndex, bool showMusic) {
    const auto tabs = visible(showMusic);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (int(tabs[i]) == branchIndex)
            return int(i);
    }
    if (branchIndex == int(ShellTab::music))
        return visibleIndex(int(ShellTab::library), showMusic);
    return 0;
}

int ShellTabs::branchIndexForVisible(bool showMusic, int visibleIndex) {
    const auto tabs = visible(showMusic);
    if (visibleIndex < 0 || visibleIndex >= int(tabs.size()))
        return 0;
    return int(tabs[std::size_t(visibleIndex)]);
}

ShellDestination ShellTabs::destination(ShellTab tab) {
    switch (tab) {
    case ShellTab::home:
        return {tab, QStringLiteral("home"), QStringLiteral("home_rounded"), QStringLiteral("navHome")};
    case ShellTab::tv:
        return {tab, QStringLiteral("live_tv"), QStringLiteral("live_tv_rounded"), QStringLiteral("navLive")};
    case ShellTab::catalog:
        return {tab, QStringLiteral("movie"), QStringLiteral("movie_rounded"), QStringLiteral("navCatalog")};
    case ShellTab::music:
        return {tab, QStringLiteral("radio"), QStringLiteral("radio_rounded"), QStringLiteral("navMusic")};
    case ShellTab::library:
        return {tab, QStringLiteral("video_collection"), QStringLiteral("video_collection_rounded"),
                QStringLiteral("navLibrary")};
    case ShellTab::settings:
        return {tab, QStringLiteral("settings"), QStringLiteral("settings_rounded"),
                QStringLiteral("navSettings")};
    }
    return {tab, {}, {}, {}};
}

} // namespace kivo
