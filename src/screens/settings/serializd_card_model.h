/*
 * Declares a QML-facing card model whose properties fall into four groups, each refreshed by one
 * signal: the bound objects, the editable fields, the task state and the values read from the
 * library. The invokable account actions return at once and leave the work to the coroutines
 * declared after them, which a caller can await instead. Results come back through the properties,
 * not as return values.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class Texts;

// The Serializd card of the Integrations tab: e-mail and password sign-in
// through the library (the password goes as typed and is cleared after a
// success), Disconnect, Sync now, the finished-episodes switch and a pasted
// token under Developer.
class SerializdCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY libraryStateChanged)
    Q_PROPERTY(QString username READ username NOTIFY libraryStateChanged)
    Q_PROPERTY(QString checkLabel READ checkLabel NOTIFY libraryStateChanged)
    Q_PROPERTY(bool scrobble READ scrobble NOTIFY libraryStateChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY libraryStateChanged)
    Q_PROPERTY(QString syncLabel READ syncLabel NOTIFY libraryStateChanged)
    Q_PROPERTY(QString siteLabel READ siteLabel CONSTANT)

public:
    static QString siteAddress();

    explicit SerializdCardModel(QObject *parent = nullptr);
    ~SerializdCardModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString token() const { return m_token; }
    void setToken(const QString &text);
    bool busy() const { return m_busy; }
    // An unset status reads as an empty string, so QML sees no difference between the two.
    QString status() const { return m_status.value_or(QString()); }
    bool linked() const;
    QString username() const;
    QString checkLabel() const;
    bool scrobble() const;
    bool syncing() const;
    QString syncLabel() const;
    QString siteLabel() const;

    Q_INVOKABLE void connectAccount();
    Q_INVOKABLE void disconnectAccount();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void saveOverrides();
    Q_INVOKABLE void setScrobble(bool on);
    Q_INVOKABLE void openSite();
    // Awaitable forms of the four actions above. They return early without a usable library, and
    // the sign-in also does so while another one is running.
    QCoro::Task<> connectTask();
    QCoro::Task<> disconnectTask();
    QCoro::Task<> syncNowTask();
    QCoro::Task<> saveOverridesTask();

signals:
    void wiringChanged();
    void fieldsChanged();
    // Covers both busy and status, so one emission refreshes the pair.
    void stateChanged();
    void libraryStateChanged();

private:
    AppLocalizations table() const;
    void setStatus(std::optional<QString> status);

    // Guarded pointers: the card does not own these objects, and the pointers turn null when the
    // objects are destroyed.
    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    // Set once the token field has been filled from a library, and never reset.
    bool m_loaded = false;
    QString m_email;
    QString m_password;
    QString m_token;
    // True only during a sign-in. Disconnect, sync and the token save neither set nor check it.
    bool m_busy = false;
    std::optional<QString> m_status;
    // Copied by the tasks before they wait. The destructor sets the shared value to false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
