#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace kivo {

// The swatch a stored colour selects: 0 for the no-colour swatch when the
// text reads as no colour (absent, empty or unreadable), 1 + the palette
// position when its red, green and blue match a palette colour (alpha
// ignored), -1 for any other colour.
int selectedSourceColorSwatch(const QString &stored);

// The swatch row that picks a source's colour: the no-colour swatch first,
// then the ten palette colours.
class SourceColorSwatchRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    explicit SourceColorSwatchRowModel(QObject *parent = nullptr);

    const QString &current() const { return m_current; }
    void setCurrent(const QString &value);
    bool tvShell() const { return m_tvShell; }
    void setTvShell(bool value);
    int selectedIndex() const { return m_selected; }
    static int count();

    // The swatch's colour; nothing (undefined in QML) for the no-colour swatch.
    Q_INVOKABLE QVariant colorAt(int index) const;
    // The stored text a tap hands on: "" for the no-colour swatch.
    Q_INVOKABLE QString valueAt(int index) const;

signals:
    void changed();

private:
    QString m_current;
    bool m_tvShell = false;
    int m_selected = 0;
};

} // namespace kivo
