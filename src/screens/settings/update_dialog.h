#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class ExternalBrowser;
class Texts;
class UpdateProvider;

// The release notes as rich text in the dialog's look: near-white
// paragraphs, the heading sizes, rose underlined links.
QString updateNotesHtml(const QString &markdown);

// The update dialog's view of the update provider: title, body, progress,
// the three buttons and their actions. It stores nothing itself; "Ignore"
// skips the version through the provider.
class UpdateDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString bodyLine READ bodyLine NOTIFY changed)
    // Rich text; empty when the update has no notes.
    Q_PROPERTY(QString notesHtml READ notesHtml NOTIFY changed)
    Q_PROPERTY(bool secondaryShown READ secondaryShown NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY changed)
    Q_PROPERTY(QString ignoreLabel READ ignoreLabel NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    // Below 0: indeterminate.
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressCaption READ progressCaption NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    UpdateDialogModel(UpdateProvider *updates, Texts *texts, ExternalBrowser *browser, bool fromSettings,
                      QObject *parent = nullptr);
    ~UpdateDialogModel() override;

    QString title() const;
    QString bodyLine() const;
    QString notesHtml() const;
    bool secondaryShown() const;
    QString dismissLabel() const;
    QString ignoreLabel() const;
    QString primaryLabel() const;
    bool primaryEnabled() const { return !busy(); }
    bool progressShown() const;
    double progressValue() const;
    QString progressCaption() const;
    QString errorText() const;
    bool tvShell() const;
    bool busy() const;

    // Download (unless ready), then install; failures stay in the provider.
    Q_INVOKABLE void primary();
    Q_INVOKABLE void ignore();
    Q_INVOKABLE void dismiss();
    // Only http and https addresses open, in the system browser.
    Q_INVOKABLE bool openLink(const QString &address);

    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    QCoro::Task<> runPrimary();
    QCoro::Task<> runIgnore();
    void close();

    QPointer<UpdateProvider> m_updates;
    QPointer<Texts> m_texts;
    ExternalBrowser *m_browser = nullptr;
    bool m_fromSettings = false;
    std::function<void(const QVariant &)> m_closer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Shows the dialog on the root navigator, not dismissed by a tap outside;
// completes when it closes.
QCoro::Task<> showUpdateDialog(AppModalHost &modals, UpdateProvider &updates, Texts &texts,
                               ExternalBrowser *browser, bool fromSettings = false);

} // namespace kivo
