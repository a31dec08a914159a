#pragma once

#include "core/clock.h"
#include "services/pairing/tv_remote_server.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class PlaybackProvider;
class Texts;

// Where the phone remote is offered and how it opens: in the TV shell and
// the desktop layout; the search callback of the opener waits here for the
// screen it pushes.
class PhoneRemoteEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    static inline const QString kRoute = QStringLiteral("/phone-remote");
    explicit PhoneRemoteEntry(QObject *parent = nullptr) : QObject(parent) {}
    bool available() const;
    // Pushes the phone remote; `onSearch` (a function or nothing) gets the searches.
    Q_INVOKABLE void open(QObject *router, const QJSValue &onSearch = QJSValue());
    // The callback of the last open, once.
    Q_INVOKABLE QJSValue takeSearch();

private:
    QJSValue m_pendingSearch;
};

// The phone remote screen: runs a TvRemoteServer while it is shown, shows
// its address and carries out what the phone sends.
class TvRemoteScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QJSValue searchCallback READ searchCallback WRITE setSearchCallback NOTIFY wiringChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString remoteUri READ remoteUri NOTIFY changed)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
    Q_PROPERTY(bool showQr READ showQr NOTIFY changed)
    Q_PROPERTY(bool emulator READ emulator NOTIFY changed)
    Q_PROPERTY(QString adbCommand READ adbCommand NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)

public:
    explicit TvRemoteScreenModel(QObject *parent = nullptr);
    ~TvRemoteScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QJSValue searchCallback() const { return m_searchCallback; }
    void setSearchCallback(const QJSValue &callback);

    bool starting() const { return m_starting; }
    QString error() const { return m_error; }
    QString notice() const { return m_notice; }
    QString remoteUri() const;
    QString qrSource() const;
    bool showQr() const;
    bool emulator() const;
    QString adbCommand() const;
    QString heading() const;
    QString help() const;

    // Starts the server (after the screen's first frame).
    Q_INVOKABLE void start();
    Q_INVOKABLE void copyUrl();
    Q_INVOKABLE void copyAdbCommand();
    Q_INVOKABLE void newCode();

    // Seams for tests and for other openers.
    void setServerOptions(TvRemoteServer::Options options) { m_serverOptions = std::move(options); }
    void setSearchHandler(std::function<void(QString)> handler) { m_searchHandler = std::move(handler); }
    void setZapHandler(std::function<QCoro::Task<bool>(int)> handler) { m_zap = std::move(handler); }
    void setAddUrlHandler(std::function<QCoro::Task<>(QString)> handler) { m_addUrl = std::move(handler); }
    TvRemoteServer *server() const { return m_server.get(); }
    // Carries out one command; what the server's commands run.
    QCoro::Task<> runCommand(TvRemoteCommand command);

signals:
    void wiringChanged();
    void changed();

private:
    TvRemoteUiStrings pageStrings() const;
    void setNotice(const QString &notice);
    void copyText(const QString &text);

    QPointer<LibraryProvider> m_library;
    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    QJSValue m_searchCallback;
    std::function<void(QString)> m_searchHandler;
    std::function<QCoro::Task<bool>(int)> m_zap;
    std::function<QCoro::Task<>(QString)> m_addUrl;
    TvRemoteServer::Options m_serverOptions;
    std::unique_ptr<TvRemoteServer> m_server;
    bool m_starting = true;
    bool m_started = false;
    QString m_error;
    QString m_notice;
};

} // namespace kivo
