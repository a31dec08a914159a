#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

namespace kivo {

class ProfileProvider;

// The circle letter of a profile name: its first character in upper case,
// "?" for a blank name.
QString profileLetter(const QString &name);

// A profile's round avatar: its picture when it has one, else its letter on
// the accent (highlighted) or on the accent at 20 % opacity. The picture is
// read again only when the profile, its avatar token or its revision changes.
class ProfileAvatarItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject *profiles READ profiles WRITE setProfiles NOTIFY inputsChanged)
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY inputsChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY inputsChanged)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted NOTIFY inputsChanged)
    Q_PROPERTY(QString letter READ letter NOTIFY lookChanged)
    Q_PROPERTY(QColor background READ background NOTIFY lookChanged)
    Q_PROPERTY(QColor letterColor READ letterColor NOTIFY lookChanged)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY lookChanged)
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY lookChanged)

public:
    explicit ProfileAvatarItem(QQuickItem *parent = nullptr);
    ~ProfileAvatarItem() override;

    QObject *profiles() const;
    void setProfiles(QObject *profiles);
    const QString &profileId() const { return m_profileId; }
    void setProfileId(const QString &value);
    double radius() const { return m_radius; }
    void setRadius(double value);
    bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool value);

    QString letter() const;
    QColor background() const;
    QColor letterColor() const;
    bool hasToken() const { return !token().isEmpty(); }
    bool showsPicture() const { return hasToken() && !m_picture.isNull(); }
    const QImage &picture() const { return m_picture; }

    void paint(QPainter *painter) override;

signals:
    void inputsChanged();
    void lookChanged();

private:
    struct Key {
        QString profileId;
        QString token;
        int revision = 0;
        bool operator==(const Key &) const = default;
    };
    QString token() const;
    void refresh();
    void load(Key key);

    QPointer<ProfileProvider> m_profiles;
    QString m_profileId;
    double m_radius = 20;
    bool m_highlighted = false;
    std::optional<Key> m_loadedFor;
    QImage m_picture;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
