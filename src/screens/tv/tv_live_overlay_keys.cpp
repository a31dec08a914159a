/*
 * Maps key events on the TV live overlay to decisions, without moving focus or playback itself:
 * the caller gets back an action and whether the key was taken. The overlay and its browse panes
 * have separate maps, both written as ordered tests where an earlier match hides later ones, so
 * the order is part of the behaviour. Small helpers settle what a zap, a sideways key or Back
 * means for what is on screen, and format delays, channel numbers and clock times.
 */
#include "screens/tv/tv_live_overlay_keys.h"

#include "widgets/tv/tv_keys.h"

#include <QDateTime>
#include <Qt>
#include <utility>

namespace kivo {

namespace {

bool isUp(int key) {
    return key == Qt::Key_Up || key == Qt::Key_PageUp;
}
bool isDown(int key) {
    return key == Qt::Key_Down || key == Qt::Key_PageDown;
}
bool isArrowOrPage(int key) {
    return isUp(key) || isDown(key) || key == Qt::Key_Left || key == Qt::Key_Right;
}
bool isEnter(int key) {
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

TvLiveKeyDecision handled(TvLiveKeyAction action) {
    return {action, true};
}
// An action can travel with a key that is not taken: scheduleInfoHide does so, and the key stays
// free for the focused item.
TvLiveKeyDecision passed(TvLiveKeyAction action = TvLiveKeyAction::none) {
    return {action, false};
}
TvLiveKeyDecision zap(int step, bool repeat) {
    TvLiveKeyDecision d{TvLiveKeyAction::verticalZap, true};
    d.step = step;
    d.repeat = repeat;
    return d;
}

} // namespace

TvLiveBrowseKeyDecision tvLiveBrowseKeyDecision(const TvLiveBrowseKeyInput &in) {
    using A = TvLiveBrowseKeyAction;
    using F = TvLiveBrowseFocus;
    const auto take = [](A action) { return TvLiveBrowseKeyDecision{action, true}; };
    if (in.release)
        return {};
    const bool searching = in.searchEditing || in.focus == F::searchField || in.focus == F::searchChip;
    if (isTvBackKey(in.key)) {
        // A held Back is swallowed without an action, so one long press steps back once and does
        // not go on to close the panes.
        if (in.repeat)
            return take(A::none);
        if (searching || in.guideExpanded)
            return take(A::focusChannels);
        return take(A::close);
    }
    switch (in.key) {
    // Left walks outwards one column per press: details or watch to channels, channels to
    // sections, sections to close. The expanded guide is tested before the channels column, so
    // Left then goes to the channels first.
    case Qt::Key_Left:
        if (searching)
            return take(A::focusSections);
        if (in.guideExpanded || in.focus == F::details || in.focus == F::watch)
            return take(A::focusChannels);
        if (in.focus == F::channels)
            return take(A::focusSections);
        if (in.focus == F::sections)
            return take(A::close);
        return {};
    case Qt::Key_Right:
        if (in.focus == F::sections || searching)
            return take(A::focusChannels);
        // With no channels there is nothing to detail, so Right is left unhandled.
        if (in.focus == F::channels && in.channelCount > 0)
            return take(A::focusDetails);
        return {};
    case Qt::Key_Up:
        // Row 0 is the top and -1 means no focused row, so in both cases Up leaves the list for
        // the chip. From row 1 on, Up is not taken here.
        if (!searching && in.searchOffered && in.focus == F::channels && in.currentRow <= 0)
            return take(A::focusSearchChip);
        return {};
    case Qt::Key_Down:
        if (searching)
            return take(A::focusChannels);
        return {};
    default:
        return {};
    }
}

TvLiveBrowseFocus tvLiveBrowseFocusFromName(const QString &name) {
    using F = TvLiveBrowseFocus;
    for (auto [text, focus] : {std::pair{"sections", F::sections}, std::pair{"channels", F::channels},
                               std::pair{"searchChip", F::searchChip}, std::pair{"searchField", F::searchField},
                               std::pair{"details", F::details}, std::pair{"watch", F::watch}})
        if (name == QLatin1String(text))
            return focus;
    // An unknown name becomes other, which matches none of the focus tests above.
    return F::other;
}

QString tvLiveBrowseKeyActionName(TvLiveBrowseKeyAction action) {
    switch (action) {
    case TvLiveBrowseKeyAction::none:
        return QStringLiteral("none");
    case TvLiveBrowseKeyAction::close:
        return QStringLiteral("close");
    case TvLiveBrowseKeyAction::focusSections:
        return QStringLiteral("focusSections");
    case TvLiveBrowseKeyAction::focusChannels:
        return QStringLiteral("focusChannels");
    case TvLiveBrowseKeyAction::focusDetails:
        return QStringLiteral("focusDetails");
    case TvLiveBrowseKeyAction::focusSearchChip:
        return QStringLiteral("focusSearchChip");
    }
    return {};
}

QChar tvLiveDigitFromKey(int key) {
    // Qt numbers the digit keys in sequence, so Key_7 has offset 7 and gives '7'. Other keys give
    // a null character, which is distinct from '0'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QChar(u'0' + (key - Qt::Key_0));
    return {};
}

TvLiveKeyDecision tvLiveKeyDecision(const TvLiveKeyInput &in) {
    if (in.release)
        return passed();
    const int key = in.key;
    if (isTvBackKey(key)) {
        if (in.repeat)
            return handled(TvLiveKeyAction::none);
        if (!in.routeCurrent)
            return passed();
        return handled(TvLiveKeyAction::back);
    }
    // The channel keys are tested before the panel and the info actions, so they zap even when
    // those are open; Up and Down do not.
    if (key == Qt::Key_ChannelUp)
        return zap(+1, in.repeat);
    if (key == Qt::Key_ChannelDown)
        return zap(-1, in.repeat);
    // Repeats end here. Held Up and Down go on zapping, marked as repeats, while a held digit,
    // Enter or play key passes without an action and so acts on its first press.
    if (in.repeat) {
        if (in.panelOpen)
            return passed();
        if (in.infoActionsOpen && isArrowOrPage(key))
            return passed(TvLiveKeyAction::scheduleInfoHide);
        if (isUp(key))
            return zap(+1, true);
        if (isDown(key))
            return zap(-1, true);
        return passed();
    }
    // Media play keys and digits come before the panel test and so work with a panel open; Space,
    // tested later, does not.
    if (key == Qt::Key_MediaTogglePlayPause || key == Qt::Key_MediaPlay || key == Qt::Key_MediaPause)
        return handled(TvLiveKeyAction::togglePlayPause);
    if (const QChar digit = tvLiveDigitFromKey(key); !digit.isNull()) {
        TvLiveKeyDecision d = handled(TvLiveKeyAction::digit);
        d.digit = digit;
        return d;
    }
    if (in.panelOpen)
        return passed();
    // Down expands the menu and Up collapses it. Down when already expanded, or Up when already
    // collapsed, falls through to the next test and passes. A focused playhead skips this step.
    if (in.infoActionsOpen && !in.playheadFocused) {
        if (!in.infoMenuExpanded && isDown(key))
            return handled(TvLiveKeyAction::expandInfoMenu);
        if (in.infoMenuExpanded && isUp(key))
            return handled(TvLiveKeyAction::collapseInfoMenu);
    }
    if (in.infoActionsOpen && isArrowOrPage(key))
        return passed(TvLiveKeyAction::scheduleInfoHide);
    if (key == Qt::Key_V)
        return handled(TvLiveKeyAction::none);
    if (isUp(key))
        return zap(+1, false);
    if (isDown(key))
        return zap(-1, false);
    if (key == Qt::Key_Space)
        return handled(TvLiveKeyAction::togglePlayPause);
    if (key == Qt::Key_AudioRewind || key == Qt::Key_Comma)
        return handled(TvLiveKeyAction::seekBack);
    if (key == Qt::Key_AudioForward || key == Qt::Key_Period)
        return handled(TvLiveKeyAction::seekForward);
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        switch (tvLiveDpadAction(key == Qt::Key_Left, in.infoActionsOpen)) {
        case TvLiveDpadAction::openChannels:
            return handled(TvLiveKeyAction::openChannels);
        case TvLiveDpadAction::openRecents:
            return handled(TvLiveKeyAction::openRecents);
        case TvLiveDpadAction::transportFocus:
            return passed();
        }
    }
    // With the info actions open, Enter has to reach the focused one, so it passes.
    if (isEnter(key))
        return in.infoActionsOpen ? passed() : handled(TvLiveKeyAction::confirm);
    if (key == Qt::Key_I || key == Qt::Key_Info)
        return handled(TvLiveKeyAction::flashInfo);
    if (key == Qt::Key_G || key == Qt::Key_Guide)
        return handled(TvLiveKeyAction::openGuide);
    if (key == Qt::Key_P && in.phoneRemoteAvailable)
        return handled(TvLiveKeyAction::phoneRemote);
    if (key == Qt::Key_M || key == Qt::Key_Menu || key == Qt::Key_TopMenu)
        return handled(TvLiveKeyAction::openSettings);
    return passed();
}

TvLiveVerticalZapAction tvLiveVerticalZapAction(bool infoShown, bool infoActionsOpen) {
    // With neither the info nor its actions showing, the first press brings up the chrome and does
    // not change channel.
    return infoShown || infoActionsOpen ? TvLiveVerticalZapAction::zap
                                        : TvLiveVerticalZapAction::revealChrome;
}

TvLiveDpadAction tvLiveDpadAction(bool left, bool infoActionsOpen) {
    if (infoActionsOpen)
        return TvLiveDpadAction::transportFocus;
    return left ? TvLiveDpadAction::openChannels : TvLiveDpadAction::openRecents;
}

TvLiveBackAction tvLiveBackAction(bool panelOpen, bool settingsWentBack, bool chromeVisible) {
    // One press undoes one layer: a settings page, then the panel, then the chrome, then watching
    // itself.
    if (panelOpen)
        return settingsWentBack ? TvLiveBackAction::popSettingsPage : TvLiveBackAction::closeOverlay;
    return chromeVisible ? TvLiveBackAction::hideChrome : TvLiveBackAction::leaveWatch;
}

QString tvLiveDelayText(std::chrono::milliseconds delay) {
    // Whole seconds, cut and not rounded, with a negative delay counted as zero: 1999 ms gives 1,
    // -1500 ms gives 0.
    const qint64 total = std::max<qint64>(0, delay.count() / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    // Below an hour the minutes have no leading zero. 3725 seconds gives h = 1, m = 62 % 60 = 2
    // and s = 5, so the text is "−1:02:05", with minutes and seconds padded to two digits.
    if (h == 0)
        return QString(QChar(0x2212)) + QString::number(total / 60) + u':' + ss;
    return QString(QChar(0x2212)) + QString::number(h) + u':' +
           QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) + u':' + ss;
}

QString tvLiveChannelNumberText(int index) {
    return index < 0 ? QString(QChar(0x2014)) : QString::number(index + 1);
}

QString tvLiveHhmm(std::int64_t us) {
    // The input counts microseconds since the epoch and Qt takes milliseconds, hence the division.
    // The result follows the device's time zone.
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString tvLiveHhmm(const DateTime &time) {
    return tvLiveHhmm(time.usSinceEpoch());
}

} // namespace kivo
