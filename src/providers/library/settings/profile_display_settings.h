// The display settings of a profile as properties with their own signals.
#pragma once

#include "models/display_settings.h"

#include <QObject>

namespace kivo {

// Film cover layout, the music tab and the preferred layout mode of one
// profile. Each field is a property with its own change signal, so a screen
// that shows one wakes only when that one changes. The record is stored whole
// under LibraryStore::kDisplaySettingsKey.
class ProfileDisplaySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showMusicTab READ showMusicTab NOTIFY showMusicTabChanged)
    Q_PROPERTY(
        QString moviesCoverOrientation READ moviesCoverOrientationName NOTIFY moviesCoverOrientationChanged)
    Q_PROPERTY(bool moviesCoverGridPortrait READ moviesCoverGridPortrait NOTIFY moviesCoverOrientationChanged)
    Q_PROPERTY(QString layoutMode READ layoutModeName NOTIFY layoutModeChanged)

public:
    using QObject::QObject;

    const DisplaySettings &value() const { return m_value; }
    bool showMusicTab() const { return m_value.showMusicTab; }
    MoviesCoverOrientation moviesCoverOrientation() const { return m_value.moviesCoverOrientation; }
    bool moviesCoverGridPortrait() const { return m_value.moviesCoverGridPortrait(); }
    LayoutModePreference layoutMode() const { return m_value.layoutMode; }

    // Takes the record; signals each field that changed.
    void setValue(const DisplaySettings &value);

signals:
    void showMusicTabChanged();
    void moviesCoverOrientationChanged();
    void layoutModeChanged();

private:
    QString moviesCoverOrientationName() const {
        return MoviesCoverOrientationX::name(m_value.moviesCoverOrientation);
    }
    QString layoutModeName() const { return LayoutModePreferenceX::name(m_value.layoutMode); }

    DisplaySettings m_value;
};

} // namespace kivo
