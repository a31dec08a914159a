#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kivo {

class AppLocalizations;
class KivoRouter;
class Texts;

// One entry of the settings list.
struct SettingsDestination {
    QString icon;
    QString path;
    QString subtitle;
    QString title;
};

// The nine settings tabs, always all of them and in this order, with the
// table's texts.
QList<SettingsDestination> settingsDestinations(const AppLocalizations &texts);

// The settings list of "/settings": its destinations, rebuilt whenever the
// texts change, and the push of a destination's route.
class SettingsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // {icon, path, title, subtitle, autofocus}.
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The app's page padding: left, top, right, bottom.
    Q_PROPERTY(QVariantMap pagePadding READ pagePadding CONSTANT)

public:
    explicit SettingsScreenModel(QObject *parent = nullptr);

    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QVariantList destinations() const;
    bool tvShell() const;
    QVariantMap pagePadding() const;

    // Pushes the destination's route over the list.
    Q_INVOKABLE void open(const QString &path);

signals:
    void wiringChanged();
    void destinationsChanged();

private:
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QMetaObject::Connection m_textsConnection;
};

} // namespace kivo
