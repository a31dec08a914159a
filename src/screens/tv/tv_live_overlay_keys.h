#pragma once

#include "core/date_time.h"

#include <QString>
#include <chrono>

namespace kivo {

// What a remote key does on the TV live overlay.
enum class TvLiveKeyAction {
    none,
    verticalZap,
    back,
    togglePlayPause,
    digit,
    expandInfoMenu,
    collapseInfoMenu,
    scheduleInfoHide,
    openChannels,
    openRecents,
    seekBack,
    seekForward,
    confirm,
    flashInfo,
    openGuide,
    phoneRemote,
    openSettings,
};

enum class TvLiveVerticalZapAction { revealChrome, zap };
enum class TvLiveDpadAction { openChannels, openRecents, transportFocus };
enum class TvLiveBackAction { popSettingsPage, closeOverlay, hideChrome, leaveWatch };

struct TvLiveKeyInput {
    int key = 0;
    bool repeat = false;
    bool release = false;
    bool routeCurrent = true;
    bool panelOpen = false;
    bool infoActionsOpen = false;
    bool infoMenuExpanded = false;
    bool playheadFocused = false;
    bool phoneRemoteAvailable = false;
};

struct TvLiveKeyDecision {
    TvLiveKeyAction action = TvLiveKeyAction::none;
    bool handled = false;
    // verticalZap: +1 up, -1 down, and whether a held key sent it.
    int step = 0;
    bool repeat = false;
    QChar digit;
};

// Where focus is in the browse panes.
enum class TvLiveBrowseFocus { other, sections, channels, searchChip, searchField, details, watch };
enum class TvLiveBrowseKeyAction { none, close, focusSections, focusChannels, focusDetails, focusSearchChip };

struct TvLiveBrowseKeyInput {
    int key = 0;
    bool repeat = false;
    bool release = false;
    TvLiveBrowseFocus focus = TvLiveBrowseFocus::other;
    bool searchEditing = false;
    bool guideExpanded = false;
    // The section offers the search field (it pages).
    bool searchOffered = false;
    int channelCount = 0;
    // The focused channel row.
    int currentRow = -1;
};

struct TvLiveBrowseKeyDecision {
    TvLiveBrowseKeyAction action = TvLiveBrowseKeyAction::none;
    bool handled = false;
};

// The browse panes' keys that the focused row did not take: moves between
// the columns, the search chip and closing. Leaving the search field is
// part of every move out of it.
TvLiveBrowseKeyDecision tvLiveBrowseKeyDecision(const TvLiveBrowseKeyInput &in);
TvLiveBrowseFocus tvLiveBrowseFocusFromName(const QString &name);
QString tvLiveBrowseKeyActionName(TvLiveBrowseKeyAction action);

// The overlay's remote key map; key-up events are never handled.
TvLiveKeyDecision tvLiveKeyDecision(const TvLiveKeyInput &in);
// "0".."9" for the digit keys (main row or keypad), else a null character.
QChar tvLiveDigitFromKey(int key);

TvLiveVerticalZapAction tvLiveVerticalZapAction(bool infoShown, bool infoActionsOpen);
TvLiveDpadAction tvLiveDpadAction(bool left, bool infoActionsOpen);
TvLiveBackAction tvLiveBackAction(bool panelOpen, bool settingsWentBack, bool chromeVisible);

// The info bar's live badge: "LIVE"/"PAUSED" at the edge, else a minus sign
// and the delay ("−1:15", "−1:02:05").
QString tvLiveDelayText(std::chrono::milliseconds delay);
// The channel's 1-based number in the zap list, "—" when it is not in it.
QString tvLiveChannelNumberText(int index);

// Local hours and minutes, "HH:mm".
QString tvLiveHhmm(std::int64_t us);
QString tvLiveHhmm(const DateTime &time);

} // namespace kivo
