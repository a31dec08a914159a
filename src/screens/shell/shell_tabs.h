#pragma once

#include <QString>
#include <vector>

namespace kivo {

// The destinations of the shell, in the router's branch order.
enum class ShellTab { home, tv, catalog, music, library, settings };

struct ShellDestination {
    ShellTab tab;
    QString icon;         // icon name
    QString selectedIcon; // icon name when it is the current destination
    QString labelKey;     // text key of the label
};

// Maps between a destination's position in the visible list and its branch.
struct ShellTabs {
    // All six with the music tab shown, else the five without music.
    static std::vector<ShellTab> visible(bool showMusic);
    // The position of the branch's tab; a hidden music branch gives the
    // position of library, any other unknown branch 0.
    static int visibleIndex(int branchIndex, bool showMusic);
    // The branch of the tab at a position; a position outside the list gives 0.
    static int branchIndexForVisible(bool showMusic, int visibleIndex);
    static ShellDestination destination(ShellTab tab);
};

} // namespace kivo
