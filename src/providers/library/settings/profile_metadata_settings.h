// The metadata and tracker settings of a profile as properties with their
// own signals.
#pragma once

#include "models/metadata_settings.h"

#include <QObject>
#include <QString>

namespace kivo {

// The metadata provider, the tracker link wishes and the scrobble switches of
// one profile. Each field is a property with its own change signal; the
// record is stored whole under LibraryStore::kMetadataSettingsKey.
class ProfileMetadataSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString provider READ providerName NOTIFY providerChanged)
    Q_PROPERTY(bool enrichMediaServers READ enrichMediaServers NOTIFY enrichMediaServersChanged)
    Q_PROPERTY(bool wantSimklLink READ wantSimklLink NOTIFY wantSimklLinkChanged)
    Q_PROPERTY(bool wantTraktLink READ wantTraktLink NOTIFY wantTraktLinkChanged)
    Q_PROPERTY(bool wantSerializdLink READ wantSerializdLink NOTIFY wantSerializdLinkChanged)
    Q_PROPERTY(bool wantBetaseriesLink READ wantBetaseriesLink NOTIFY wantBetaseriesLinkChanged)
    Q_PROPERTY(bool simklScrobbleEnabled READ simklScrobbleEnabled NOTIFY simklScrobbleEnabledChanged)
    Q_PROPERTY(
        bool serializdScrobbleEnabled READ serializdScrobbleEnabled NOTIFY serializdScrobbleEnabledChanged)

public:
    using QObject::QObject;

    const MetadataSettings &value() const { return m_value; }
    MetadataProviderId provider() const { return m_value.provider; }
    bool enrichMediaServers() const { return m_value.enrichMediaServers; }
    bool wantSimklLink() const { return m_value.wantSimklLink; }
    bool wantTraktLink() const { return m_value.wantTraktLink; }
    bool wantSerializdLink() const { return m_value.wantSerializdLink; }
    bool wantBetaseriesLink() const { return m_value.wantBetaseriesLink; }
    bool simklScrobbleEnabled() const { return m_value.simklScrobbleEnabled; }
    bool serializdScrobbleEnabled() const { return m_value.serializdScrobbleEnabled; }

    // Takes the record; signals each field that changed.
    void setValue(const MetadataSettings &value);

signals:
    void providerChanged();
    void enrichMediaServersChanged();
    void wantSimklLinkChanged();
    void wantTraktLinkChanged();
    void wantSerializdLinkChanged();
    void wantBetaseriesLinkChanged();
    void simklScrobbleEnabledChanged();
    void serializdScrobbleEnabledChanged();

private:
    QString providerName() const { return MetadataProviderIdX::name(m_value.provider); }

    MetadataSettings m_value;
};

} // namespace kivo
