#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;

// The model of the sources screen's small dialogs: a title, a message or a
// one-line field, and cancel and confirm buttons.
class SourceDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(bool hasField READ hasField CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    Q_PROPERTY(bool destructive READ destructive CONSTANT)

public:
    struct Config {
        QString title;
        QString message;
        bool hasField = false;
        QString fieldLabel;
        QString text;
        QString cancelLabel;
        QString confirmLabel;
        bool destructive = false;
    };

    explicit SourceDialogModel(Config config, QObject *parent = nullptr);

    QString title() const { return m_config.title; }
    QString message() const { return m_config.message; }
    bool hasField() const { return m_config.hasField; }
    QString fieldLabel() const { return m_config.fieldLabel; }
    QString text() const { return m_config.text; }
    void setText(const QString &value);
    QString cancelLabel() const { return m_config.cancelLabel; }
    QString confirmLabel() const { return m_config.confirmLabel; }
    bool destructive() const { return m_config.destructive; }

    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    // Closes with the field's text (with a field) or true.
    Q_INVOKABLE void confirm();
    // Closes with no result.
    Q_INVOKABLE void cancel();

signals:
    void textChanged();

private:
    void close(const QVariant &result);

    Config m_config;
    std::function<void(const QVariant &)> m_closer;
};

namespace SourceDialogs {
QUrl contentUrl();
} // namespace SourceDialogs

// The name dialog over the source's current name: the text entered, or
// nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>>
showRenameSourceDialog(AppModalHost &modals, const AppLocalizations &texts, QString currentName);
// Asks before a source is removed; true only when the user confirmed.
QCoro::Task<bool> confirmSourceRemoval(AppModalHost &modals, const AppLocalizations &texts, QString name);

} // namespace kivo
