// The right-click menu, the shortcuts sheet and the speed picker of the
// gesture player controls.
#include "screens/player/gesture_player_controls_state.h"

#include "l10n/text_lookup.h"
#include "models/playback_preferences.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library_provider.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "screens/player/player_settings_panel.h"
#include "screens/player/nearby_programmes_sheet_model.h"
#include "widgets/cast_device_sheet.h"

#include <array>
#include <cmath>

namespace kivo {

namespace {

// The value string is the token that chooseContextEntry compares against, so an entry added with a
// new value also needs a branch there.
QVariantMap entryOf(const QString &value, const QString &icon, const QString &label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("icon"), icon}, {QStringLiteral("label"), label}};
}

// The speeds the picker lists.
constexpr std::array<double, 8> kPickerSpeeds{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};

} // namespace

// Builds the menu afresh from the current state on each call. Locked, disposed or without a
// provider it gives an empty list. Toggling entries name what a click will do, not what is so now:
// while playing, the first entry reads pause.
QVariantList GesturePlayerControlsState::contextMenuEntries() const {
    QVariantList out;
    if (m_locked || m_disposed || !m_playback)
        return out;
    const AppLocalizations t = texts();
    const bool playingNow = m_playback->playing();
    out.append(entryOf(QStringLiteral("play"), playingNow ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                       playingNow ? t.pause() : t.play()));
    const bool cinema = m_playback->session().cinemaMode;
    out.append(entryOf(QStringLiteral("cinema"), cinema ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"),
                       cinema ? t.exitFullscreen() : t.fullscreen()));
    // The browse panel counts as not shown in cinema mode, as in refreshChrome, so its entry is
    // left out there.
    if (!cinema) {
        const bool collapsed = m_playback->controls().browsePanelCollapsed();
        out.append(entryOf(QStringLiteral("browse"), QStringLiteral("view_list"),
                           collapsed ? t.showBrowsePanel() : t.hideBrowsePanel()));
    }
    if (canEnterPip())
        out.append(entryOf(QStringLiteral("pip"), QStringLiteral("picture_in_picture_alt"), t.pictureInPicture()));
    // The label carries the selected rate in brackets, so the menu shows it without opening the
    // picker.
    out.append(entryOf(QStringLiteral("speed"), QStringLiteral("speed"),
                       t.playbackSpeed() + QStringLiteral(" (") + formatPlaybackRateLabel(m_selectedRate) + u')'));
    out.append(entryOf(QStringLiteral("settings"), QStringLiteral("tune"), t.audioAndSubtitles()));
    out.append(entryOf(QStringLiteral("captions"), QStringLiteral("closed_caption"), t.captionStyle()));
    out.append(entryOf(QStringLiteral("shortcuts"), QStringLiteral("keyboard"), t.keyboardShortcuts()));
    return out;
}

// Tells the caller whether a menu may open and wakes the chrome if so; the entries come separately
// from contextMenuEntries. It gives false without the desktop option.
bool GesturePlayerControlsState::openContextMenu() {
    if (m_locked || m_disposed || !m_options.desktop)
        return false;
    wakeChrome();
    return true;
}

// Maps a value from contextMenuEntries to its action. The state can change while the menu is up,
// so locking, disposal and picture in picture are tested again here. A value that matches no
// branch does nothing.
void GesturePlayerControlsState::chooseContextEntry(const QString &value) {
    if (m_disposed || m_locked)
        return;
    if (value == u"play")
        togglePlay();
    else if (value == u"cinema")
        toggleCinemaMode();
    else if (value == u"browse")
        toggleBrowsePanel();
    else if (value == u"pip" && canEnterPip())
        enterPip();
    else if (value == u"speed")
        pickSpeed();
    else if (value == u"settings")
        openSettings();
    else if (value == u"captions" && m_options.onCaptionStyle)
        m_options.onCaptionStyle();
    else if (value == u"shortcuts")
        showShortcutsSheet();
}

// m_sheet holds one name, so opening a second sheet replaces the first. The settings panel, cast
// sheet and nearby sheet each block it. The timer is cancelled here, and armHideTimer then refuses
// for as long as the name is not empty.
void GesturePlayerControlsState::openSheet(const QString &sheet) {
    if (m_disposed || m_settingsPanel || m_castSheet || m_nearbySheet)
        return;
    m_hideTimer.cancel();
    setState([&] {
        m_sheet = sheet;
        m_chromeVisible = true;
    });
}

void GesturePlayerControlsState::showShortcutsSheet() {
    openSheet(QStringLiteral("shortcuts"));
}

void GesturePlayerControlsState::pickSpeed() {
    openSheet(QStringLiteral("speed"));
}

// The name must be cleared before the timer is armed, because armHideTimer returns early while a
// sheet is open. With no sheet open this neither emits changed nor restarts the countdown.
void GesturePlayerControlsState::closeSheet() {
    if (m_sheet.isEmpty())
        return;
    setState([this] { m_sheet.clear(); });
    armHideTimer();
}

// Closing first empties m_sheet, so another choice arriving from the same sheet stops at the
// guard.
void GesturePlayerControlsState::chooseSpeed(double rate) {
    if (m_sheet != u"speed")
        return;
    closeSheet();
    setRate(rate);
}

// Works on the normalized form of the stored list, so the comparison below tells a real change
// from a toggle that had no effect. In the latter case nothing is stored and no signal goes out.
void GesturePlayerControlsState::toggleCycleSpeed(double rate) {
    if (m_sheet != u"speed" || !m_playback)
        return;
    ProfilePlaybackSettings &settings = m_playback->library().playbackSettings();
    const QList<double> cycle = normalizeCyclePlaybackSpeeds(settings.cyclePlaybackSpeeds());
    const QList<double> next = toggleCyclePlaybackSpeed(cycle, rate);
    if (next == cycle)
        return;
    settings.setCyclePlaybackSpeeds(next);
    // speedRows reads the stored list when asked, so the view needs this signal to ask again for
    // the inCycle marks.
    emit changed();
}

double GesturePlayerControlsState::overlayPanelWidth(double screenWidth) {
    return playerOverlayPanelWidth(screenWidth);
}

// An empty title goes with no open sheet.
QString GesturePlayerControlsState::sheetTitle() const {
    const AppLocalizations t = texts();
    if (m_sheet == u"shortcuts")
        return t.keyboardShortcuts();
    if (m_sheet == u"speed")
        return t.playbackSpeed();
    return QString();
}

// Filled only while the shortcuts sheet is open. The table is written by hand beside onKeyEvent
// and not derived from it, so a changed key binding has to be changed in both places.
QVariantList GesturePlayerControlsState::shortcutRows() const {
    if (m_sheet != u"shortcuts")
        return {};
    const AppLocalizations t = texts();
    const QString dot = QStringLiteral(" \u00B7 ");
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Space / K"), t.play() + dot + t.pause()},
        {QStringLiteral("Hold Space"), t.holdSpaceFor2x()},
        {QStringLiteral("\u2190 \u2192  /  J L"), t.seekBackForward()},
        {QStringLiteral("\u2191 \u2193"), t.volume()},
        {QStringLiteral("M"), t.mute()},
        {QStringLiteral("F  /  Esc"), t.fullscreen() + dot + t.exitFullscreen()},
        {QStringLiteral("P"), t.pictureInPicture()},
        {QStringLiteral(", ."), t.playbackSpeed()},
        {QStringLiteral("S"), t.audioAndSubtitles()},
        {QStringLiteral("C"), t.captionStyle()},
        {QStringLiteral("0\u20139"), t.jumpToPercent()},
        {QStringLiteral("? / F1"), t.keyboardShortcuts()},
    };
    QVariantList out;
    for (const auto &[keys, description] : rows)
        out.append(QVariantMap{{QStringLiteral("keys"), keys}, {QStringLiteral("description"), description}});
    return out;
}

// Joins the fixed picker speeds with two separate facts: whether a speed is in the stored cycle
// and whether it is the selected one. A selected rate outside the list, such as 1.1, leaves every
// row without the current mark.
QVariantList GesturePlayerControlsState::speedRows() const {
    if (m_sheet != u"speed" || !m_playback)
        return {};
    const QList<double> cycle =
        normalizeCyclePlaybackSpeeds(m_playback->library().playbackSettings().cyclePlaybackSpeeds());
    QVariantList out;
    // Rates are doubles, so they are matched within 0.001 and not by equality: a selected 1.2504
    // marks the 1.25 row, while 1.252 marks none.
    for (const double speed : kPickerSpeeds)
        out.append(QVariantMap{{QStringLiteral("label"), formatPlaybackRateLabel(speed)},
                               {QStringLiteral("rate"), speed},
                               {QStringLiteral("inCycle"), cycleContainsPlaybackSpeed(cycle, speed)},
                               {QStringLiteral("current"), std::abs(speed - m_selectedRate) < 0.001}});
    return out;
}

QString GesturePlayerControlsState::speedHint() const {
    return m_sheet == u"speed" ? texts().playbackSpeedCycleHint() : QString();
}

} // namespace kivo
