#pragma once

#include <QObject>

class QKeyEvent;
class QQuickItem;

namespace kivo {

// Return and the keypad's Enter press a focused toolkit button (Button,
// ToolButton, a delegate, a switch) as Space does: the key reaches the
// button as Space; one the button leaves unhandled goes on as it came.
class ButtonEnterKeys : public QObject {
    Q_OBJECT

public:
    explicit ButtonEnterKeys(QObject *parent = nullptr);

    // The one filter of the application, installed on first call.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool forward(QQuickItem *button, const QKeyEvent &key);

    // The key whose press went to a button as Space; its release follows it.
    int m_pressedKey = 0;
};

} // namespace kivo
