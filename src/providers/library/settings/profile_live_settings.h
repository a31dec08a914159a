// The live TV settings of a profile as properties with their own signals.
#pragma once

#include "models/playback_preferences.h"

#include <QObject>
#include <QString>

namespace kivo {

// How live quality is chosen and how the live timeline scrubs, for one
// profile; stored under LibraryStore::kLiveQualityModeKey and kLiveScrubModeKey.
class ProfileLiveSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString liveQualityMode READ liveQualityModeName NOTIFY liveQualityModeChanged)
    Q_PROPERTY(QString liveScrubMode READ liveScrubModeName NOTIFY liveScrubModeChanged)

public:
    // The TV layout scrubs by programme until a stored choice says otherwise.
    explicit ProfileLiveSettings(bool tvLayout, QObject *parent = nullptr);

    LiveQualityMode liveQualityMode() const { return m_quality; }
    void setLiveQualityMode(LiveQualityMode mode);
    LiveScrubMode liveScrubMode() const { return m_scrub; }
    void setLiveScrubMode(LiveScrubMode mode);

signals:
    void liveQualityModeChanged();
    void liveScrubModeChanged();

private:
    QString liveQualityModeName() const { return LiveQualityModeX::name(m_quality); }
    QString liveScrubModeName() const { return LiveScrubModeX::name(m_scrub); }

    LiveQualityMode m_quality = LiveQualityMode::automatic;
    LiveScrubMode m_scrub;
};

} // namespace kivo
