#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;

// A dialog with a title, a message and one button that closes it.
class MessageDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)

public:
    MessageDialogModel(QString title, QString message, QString buttonLabel, QObject *parent = nullptr)
        : QObject(parent), m_title(std::move(title)), m_message(std::move(message)),
          m_buttonLabel(std::move(buttonLabel)) {}

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString buttonLabel() const { return m_buttonLabel; }

    void setCloser(std::function<void()> closer) { m_closer = std::move(closer); }
    Q_INVOKABLE void close() {
        if (m_closer)
            m_closer();
    }

private:
    QString m_title;
    QString m_message;
    QString m_buttonLabel;
    std::function<void()> m_closer;
};

// On the root navigator; true when the button closed it, false when it was dismissed.
QCoro::Task<bool> showMessageDialog(AppModalHost &modals, QString title, QString message,
                                    QString buttonLabel);

} // namespace kivo
