#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace kivo {

// The bundled icon set: Material Symbols (outlined) compiled into the
// resources, one SVG per name, "<name>-fill" for the filled variant.
namespace AppIcons {
// The resource path of an icon, or empty when the set has no such icon.
QString path(const QString &name, bool filled = false);
bool has(const QString &name, bool filled = false);
// The icon drawn in one colour on a transparent square of `pixels` side; a
// null image for an unknown name or an empty size.
QImage render(const QString &name, bool filled, int pixels, const QColor &color);
// The icon that points the other way in a right-to-left layout (the back
// and forward arrows, the chevrons); any other name as it is.
QString mirrored(const QString &name);
} // namespace AppIcons

// AppIcons::mirrored for QML (the AppIconMirror singleton).
class AppIconMirror : public QObject {
    Q_OBJECT

public:
    explicit AppIconMirror(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString of(const QString &name) const { return AppIcons::mirrored(name); }
};

// One icon of the bundled set, drawn in `color` at the item's size (its
// device pixels). An unknown name draws nothing and warns once.
class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY filledChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

public:
    explicit AppIconItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    bool filled() const { return m_filled; }
    void setFilled(bool filled);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool known() const;

signals:
    void nameChanged();
    void filledChanged();
    void colorChanged();

private:
    void checkName();

    QString m_name;
    bool m_filled = false;
    QColor m_color = Qt::white;
};

} // namespace kivo
