#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kivo {

class KivoRouter;
class ProfileProvider;
class Texts;

// The thin strip over the app while a profile sync runs: shown only with
// the active profile's "Show activity status bar" on; its label is the
// phase's. On a shell tab page with the side rail it starts right of the
// rail. A burst of route changes costs one update, after the frame.
class ProfileSyncBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProfileProvider *profiles READ profiles WRITE setProfiles NOTIFY changed)
    Q_PROPERTY(KivoRouter *router READ router WRITE setRouter NOTIFY changed)
    Q_PROPERTY(Texts *texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool onTabPage READ onTabPage NOTIFY changed)

public:
    explicit ProfileSyncBannerModel(QObject *parent = nullptr);

    ProfileProvider *profiles() const { return m_profiles; }
    void setProfiles(ProfileProvider *profiles);
    KivoRouter *router() const { return m_router; }
    void setRouter(KivoRouter *router);
    Texts *texts() const { return m_texts; }
    void setTexts(Texts *texts);

    bool shown() const;
    QString label() const;
    bool onTabPage() const;
    // The strip's left edge: the rail's width on a tab page with the rail, else 0.
    Q_INVOKABLE double leftInset(bool useRail, double railWidth) const;

signals:
    void changed();

private:
    void routeChanged();

    QPointer<ProfileProvider> m_profiles;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    bool m_refreshPending = false;
};

} // namespace kivo
