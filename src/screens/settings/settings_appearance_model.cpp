/*
 * Maps three display settings to list indexes and a switch, and writes the user's choices back to
 * the library. Getters read a snapshot, m_shown, which is replaced when another library is bound
 * or when the library signals a relevant change. A choice therefore does not alter the snapshot
 * itself: it travels through a detached save and comes back as a signal. The layout choice takes a
 * longer path, because it is also stored for start-up and may call for a restart.
 */
#include "settings_appearance_model.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library_provider.h"
#include "services/storage/library_store.h"
#include "widgets/app_scaffold_messenger.h"

namespace kivo {

namespace {

const QString kAppearanceTag = QStringLiteral("settings");

// The position in these arrays is the index QML sees, for reading and for choosing alike.
// Reordering one changes what an index means, so the lists in the view must change with it.
constexpr MoviesCoverOrientation kOrientations[] = {MoviesCoverOrientation::vertical,
                                                     MoviesCoverOrientation::horizontal,
                                                     MoviesCoverOrientation::automatic};
constexpr LayoutModePreference kLayouts[] = {LayoutModePreference::automatic, LayoutModePreference::desktop,
                                             LayoutModePreference::tv};

// A value missing from the array yields 0, the first entry, so the view always gets a valid index.
// For example, horizontal is found at position 1 of kOrientations.
template <typename T, std::size_t N> int appearanceIndexOf(const T (&values)[N], T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return int(i);
    return 0;
}

// Compares only the fields this tab shows, so a difference elsewhere in the display settings does
// not refresh it.
bool sameAppearance(const DisplaySettings &a, const DisplaySettings &b) {
    return a.moviesCoverOrientation == b.moviesCoverOrientation && a.showMusicTab == b.showMusicTab &&
           a.layoutMode == b.layoutMode;
}

} // namespace

SettingsAppearanceModel::SettingsAppearanceModel(QObject *parent) : QObject(parent) {}

QObject *SettingsAppearanceModel::libraryObject() const {
    return m_library.data();
}

void SettingsAppearanceModel::setLibraryObject(QObject *library) {
    auto *next = qobject_cast<LibraryProvider *>(library);
    if (next == m_library)
        return;
    // The signals come from the settings object, not from the library itself, so the old one has
    // to be disconnected before the pointer is replaced.
    if (m_library)
        disconnect(&m_library->displaySettings(), nullptr, this, nullptr);
    m_library = next;
    if (m_library) {
        const ProfileDisplaySettings *display = &m_library->displaySettings();
        for (auto signal :
             {&ProfileDisplaySettings::moviesCoverOrientationChanged,
              &ProfileDisplaySettings::showMusicTabChanged, &ProfileDisplaySettings::layoutModeChanged})
            connect(display, signal, this, &SettingsAppearanceModel::onLibraryChanged);
    }
    // The snapshot is taken before the signals go out, because their handlers read the getters.
    m_shown = current();
    emit wiringChanged();
    emit changed();
}

QObject *SettingsAppearanceModel::textsObject() const {
    return m_texts.data();
}

void SettingsAppearanceModel::setTextsObject(QObject *texts) {
    m_texts = qobject_cast<Texts *>(texts);
    emit wiringChanged();
}

QObject *SettingsAppearanceModel::messengerObject() const {
    return m_messenger.data();
}

void SettingsAppearanceModel::setMessengerObject(QObject *messenger) {
    m_messenger = qobject_cast<AppScaffoldMessenger *>(messenger);
    emit wiringChanged();
}

// Falls back to default settings when no library is bound or it has been disposed.
DisplaySettings SettingsAppearanceModel::current() const {
    return m_library && !m_library->isDisposed() ? m_library->displaySettings().value() : DisplaySettings{};
}

// One save can raise several of the connected signals. Once the snapshot matches the current
// values, the remaining ones end here without another refresh.
void SettingsAppearanceModel::onLibraryChanged() {
    const DisplaySettings next = current();
    if (sameAppearance(next, m_shown))
        return;
    m_shown = next;
    emit changed();
}

int SettingsAppearanceModel::coverOrientation() const {
    return appearanceIndexOf(kOrientations, m_shown.moviesCoverOrientation);
}

bool SettingsAppearanceModel::showMusicTab() const {
    return m_shown.showMusicTab;
}

int SettingsAppearanceModel::layoutMode() const {
    return appearanceIndexOf(kLayouts, m_shown.layoutMode);
}

bool SettingsAppearanceModel::layoutForced() const {
    return LayoutModeResolver::isEnvForced();
}

bool SettingsAppearanceModel::tvShell() const {
    return TvPlatform::isTvShell();
}

void SettingsAppearanceModel::chooseCoverOrientation(int index) {
    // An index outside the array is dropped, which also covers the -1 of a list with no selection.
    if (index < 0 || index >= int(std::size(kOrientations)))
        return;
    detach(saveCoverOrientation(kOrientations[index]), kAppearanceTag);
}

void SettingsAppearanceModel::setShowMusicTab(bool on) {
    detach(saveShowMusicTab(on), kAppearanceTag);
}

void SettingsAppearanceModel::chooseLayoutMode(int index) {
    if (index < 0 || index >= int(std::size(kLayouts)))
        return;
    detach(saveLayoutMode(kLayouts[index]), kAppearanceTag);
}

// No member is used after the wait, so this save can finish even if the model is destroyed
// meanwhile.
QCoro::Task<> SettingsAppearanceModel::saveCoverOrientation(MoviesCoverOrientation orientation) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    co_await library->settings().saveDisplaySettings(
        library->displaySettings().value().copyWith({.moviesCoverOrientation = orientation}));
}

QCoro::Task<> SettingsAppearanceModel::saveShowMusicTab(bool on) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    co_await library->settings().saveDisplaySettings(
        library->displaySettings().value().copyWith({.showMusicTab = on}));
}

QCoro::Task<> SettingsAppearanceModel::saveLayoutMode(LayoutModePreference mode) {
    QPointer<LibraryProvider> library = m_library;
    if (LayoutModeResolver::isEnvForced() || !library || library->isDisposed())
        co_return;
    const DisplaySettings next = library->displaySettings().value().copyWith({.layoutMode = mode});
    // The preference this run applied: the one the next start compares against.
    const LayoutModePreference inEffect = LayoutModeResolver::preference().value_or(LayoutModePreference::automatic);
    // The comparison is with the running preference, not the last stored choice. In a run started
    // with automatic, choosing tv shows the note, and going back to automatic does not.
    if (mode != inEffect && m_messenger && m_texts)
        m_messenger->showText(m_texts->table().layoutModeRestartRequired());
    LibraryStore store = library->store();
    // The task starts running here and is awaited last, so the profile save and the start-up copy
    // can overlap. Both receive the same settings value, and the coroutine ends only after both
    // are done.
    auto saving = library->settings().saveDisplaySettings(next);
    // The start-up reads this copy before any profile is loaded.
    co_await store.saveStartupDisplaySettings(next);
    co_await saving;
}

} // namespace kivo
