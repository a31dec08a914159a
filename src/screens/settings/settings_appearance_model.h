#pragma once

#include "models/display_settings.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppScaffoldMessenger;
class LibraryProvider;
class Texts;

// The appearance tab of "/settings/appearance": the cover orientation of
// the film grids, the Music destination and the layout for the next start,
// all fields of the profile's display settings written through the library.
class SettingsAppearanceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    // 0 vertical, 1 horizontal, 2 auto.
    Q_PROPERTY(int coverOrientation READ coverOrientation NOTIFY changed)
    Q_PROPERTY(bool showMusicTab READ showMusicTab NOTIFY changed)
    // The stored choice, also while forced: 0 auto, 1 desktop, 2 tv.
    Q_PROPERTY(int layoutMode READ layoutMode NOTIFY changed)
    // KIVO_UI fixed the layout of this run: the choice is shown, not taken.
    Q_PROPERTY(bool layoutForced READ layoutForced CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    explicit SettingsAppearanceModel(QObject *parent = nullptr);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);

    int coverOrientation() const;
    bool showMusicTab() const;
    int layoutMode() const;
    bool layoutForced() const;
    bool tvShell() const;

    Q_INVOKABLE void chooseCoverOrientation(int index);
    Q_INVOKABLE void setShowMusicTab(bool on);
    Q_INVOKABLE void chooseLayoutMode(int index);

    // The saves behind the choices, for callers that wait for them.
    QCoro::Task<> saveCoverOrientation(MoviesCoverOrientation orientation);
    QCoro::Task<> saveShowMusicTab(bool on);
    // Nothing while forced; shows the restart note when the choice differs
    // from the preference this run started with.
    QCoro::Task<> saveLayoutMode(LayoutModePreference mode);

signals:
    void wiringChanged();
    void changed();

private:
    DisplaySettings current() const;
    void onLibraryChanged();

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    DisplaySettings m_shown;
};

} // namespace kivo
