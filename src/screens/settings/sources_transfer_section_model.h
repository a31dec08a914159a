#pragma once

#include "screens/settings/profile_sync_services.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A prompt of the transfer section: a title, a muted body, no field (a
// confirmation), one or two obscured passphrase fields. Save closes it with
// the first field as typed (with true for a confirmation); a blank
// passphrase is ignored and two different entries are refused.
class TransferPromptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(int fields READ fields CONSTANT)
    Q_PROPERTY(QString firstLabel READ firstLabel CONSTANT)
    Q_PROPERTY(QString secondLabel READ secondLabel CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString acceptLabel READ acceptLabel CONSTANT)

public:
    struct Texts {
        QString title, body, firstLabel, secondLabel, cancelLabel, acceptLabel, mismatch;
    };
    TransferPromptModel(Texts texts, int fields, std::function<void(const QString &)> toast,
                        QObject *parent = nullptr);

    static QUrl contentUrl();
    QString title() const { return m_texts.title; }
    QString body() const { return m_texts.body; }
    int fields() const { return m_fields; }
    QString firstLabel() const { return m_texts.firstLabel; }
    QString secondLabel() const { return m_texts.secondLabel; }
    QString cancelLabel() const { return m_texts.cancelLabel; }
    QString acceptLabel() const { return m_texts.acceptLabel; }

    // True when the prompt closed.
    Q_INVOKABLE bool accept(const QString &first = {}, const QString &second = {});
    Q_INVOKABLE void cancel();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

private:
    Texts m_texts;
    int m_fields = 0;
    std::function<void(const QString &)> m_toast;
    std::function<void(const QVariant &)> m_closer;
};

// The sources transfer section of the profiles tab: export the active
// library's sources to a file (secrets omitted, sealed under a passphrase or,
// after a confirmation, in plain text) and import such a file by merge or
// replace. The file is written atomically and readable by its owner only; a
// wrong passphrase changes nothing; the snack bar after an import counts the
// sources the file added or updated.
class SourcesTransferSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY changed)
    Q_PROPERTY(QString exportSubtitle READ exportSubtitle NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    // "Connect with PIN": outside the TV shell, once the app offers it.
    Q_PROPERTY(bool manualPairAvailable READ manualPairAvailable CONSTANT)

public:
    explicit SourcesTransferSectionModel(QObject *parent = nullptr);
    SourcesTransferSectionModel(ProfileSyncServices services, QObject *parent = nullptr);
    ~SourcesTransferSectionModel() override;

    bool busy() const { return m_busy; }
    int sourceCount() const;
    QString exportSubtitle() const;
    bool exportEnabled() const { return sourceCount() > 0 && !m_busy; }
    bool manualPairAvailable() const;

    Q_INVOKABLE void exportSources();
    Q_INVOKABLE void importSources();
    Q_INVOKABLE void connectWithPin();
    QCoro::Task<> runExport();
    QCoro::Task<> runImport();

signals:
    void changed();

private:
    void onLibraryChanged();
    void setBusy(bool busy);
    void toast(const QString &text);
    QCoro::Task<std::optional<int>> choose(QString title, QString body,
                                           QList<QPair<QString, QString>> options);
    QCoro::Task<std::optional<QString>> prompt(TransferPromptModel::Texts texts, int fields);

    ProfileSyncServices m_services;
    int m_lastCount = -1;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
