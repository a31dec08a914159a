#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

namespace kivo {

class TvEpgOverlayState;
class TvLiveGuideOverlayState;
class TvLiveOverlayModel;
class TvPlayerSettingsOverlayState;

// The panels "/tv/watch" hosts over the video: the player settings panel,
// the channel schedule and the guide grid. Each panel's state lives while
// the live screen's overlay mode shows it; a panel that closes itself
// closes the overlay, and Back on a settings sub-page steps back a page.
class TvLivePanels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QObject *settings READ settingsObject NOTIFY panelsChanged)
    Q_PROPERTY(QObject *schedule READ scheduleObject NOTIFY panelsChanged)
    Q_PROPERTY(QObject *guide READ guideObject NOTIFY panelsChanged)

public:
    explicit TvLivePanels(QObject *parent = nullptr);
    ~TvLivePanels() override;

    QObject *modelObject() const;
    void setModelObject(QObject *model);
    TvPlayerSettingsOverlayState *settings() const { return m_settings; }
    TvEpgOverlayState *schedule() const { return m_schedule; }
    TvLiveGuideOverlayState *guide() const { return m_guide; }
    QObject *settingsObject() const;
    QObject *scheduleObject() const;
    QObject *guideObject() const;

signals:
    void modelChanged();
    void panelsChanged();

private:
    void sync();
    bool syncSettings(bool wanted);
    bool syncSchedule(bool wanted);
    bool syncGuide(bool wanted);
    void followGuide();

    QPointer<TvLiveOverlayModel> m_model;
    QMetaObject::Connection m_modelConnection;
    QPointer<TvPlayerSettingsOverlayState> m_settings;
    QPointer<TvEpgOverlayState> m_schedule;
    QPointer<TvLiveGuideOverlayState> m_guide;
    QStringList m_guideIds;
    QString m_guideCurrent;
};

} // namespace kivo
