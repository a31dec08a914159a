#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppModalHost;

// The model of the library screens' dialogs: a title, an optional message,
// up to two text fields and a row of buttons, each closing the dialog with
// its own answer and the fields' texts.
class LibraryDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that opens it")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    // {label, hint, text, url, lines} per field.
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    // {label, answer, filled} per button, left to right.
    Q_PROPERTY(QVariantList buttons READ buttons CONSTANT)

public:
    struct Field {
        QString label;
        QString hint;
        QString text;
        bool url = false;
        int lines = 1;
    };
    struct Button {
        QString label;
        // Empty: closes with no answer.
        QString answer;
        bool filled = false;
    };
    struct Config {
        QString title;
        QString message;
        std::vector<Field> fields;
        std::vector<Button> buttons;
    };
    // What the dialog closed with.
    struct Answer {
        QString answer;
        QStringList texts;
    };

    explicit LibraryDialogModel(Config config, QObject *parent = nullptr);

    QString title() const { return m_config.title; }
    QString message() const { return m_config.message; }
    QVariantList fields() const;
    QVariantList buttons() const;
    const Config &config() const { return m_config; }

    Q_INVOKABLE void setFieldText(int index, const QString &text);
    Q_INVOKABLE QString fieldText(int index) const;
    // Closes with the button's answer (no answer for an empty one).
    Q_INVOKABLE void press(int button);

    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    static QUrl contentUrl();
    // Reads what a dialog closed with; none for no answer.
    static std::optional<Answer> answerOf(const std::optional<QVariant> &result);

private:
    Config m_config;
    std::function<void(const QVariant &)> m_closer;
};

// Shows the dialog and gives its answer; none when it was dismissed or
// closed without one.
QCoro::Task<std::optional<LibraryDialogModel::Answer>> showLibraryDialog(AppModalHost &modals,
                                                                         LibraryDialogModel::Config config);

// The dialog of a typed address: `title`, a name field with `nameLabel`,
// the URL field with `urlHint`, Cancel and Add. The name and address as
// typed, or none unless Add was pressed.
struct TypedAddress {
    QString name;
    QString url;
};
QCoro::Task<std::optional<TypedAddress>> askForAddress(AppModalHost &modals, const AppLocalizations &texts,
                                                       QString title, QString nameLabel, QString urlHint);

// The magnet dialog: "magnet" with the magnet text, "file" for the file
// picker, or none when cancelled.
struct TorrentChoice {
    QString answer;
    QString title;
    QString magnet;
};
QCoro::Task<std::optional<TorrentChoice>> askForTorrent(AppModalHost &modals, const AppLocalizations &texts);

// Asks before an item of the library is removed from the device; true only
// for an explicit yes.
QCoro::Task<bool> confirmRemoveLibraryItem(UiContext context, MediaItem item);

// A yes-or-no question with Cancel and a filled confirm button.
QCoro::Task<bool> confirmWithDialog(AppModalHost &modals, QString title, QString message, QString cancel,
                                    QString confirm);

} // namespace kivo
