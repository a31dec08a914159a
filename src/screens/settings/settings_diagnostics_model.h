#pragma once

#include "services/platform/share_service.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppScaffoldMessenger;
class KivoLog;
class Texts;

// What the diagnostics tab hands to the system.
struct DiagnosticsServices {
    std::function<QCoro::Task<>(ShareRequest)> share;
    std::function<void(const QString &)> copyText; // the clipboard's when unset
    std::function<bool(const QUrl &)> openUrl;     // the default handler's when unset
};

// The diagnostics tab of "/settings/diagnostics": the journal's two
// switches, the disk its files take, sharing, copying, opening and clearing
// the log, and its recent lines. Everything lives in the journal; the model
// holds copies for display, and `busy` while an action on the log runs.
class SettingsDiagnosticsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled NOTIFY changed)
    Q_PROPERTY(bool verboseHitch READ verboseHitch NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(qint64 diskUsage READ diskUsage NOTIFY changed)
    Q_PROPERTY(QString storageText READ storageText NOTIFY changed)
    // The journal's ring, newest first.
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    // The folder button exists only with the desktop UI.
    Q_PROPERTY(bool showOpenFolder READ showOpenFolder CONSTANT)

public:
    // The services of models the app builds; a test sets its own.
    static void setDefaultServices(std::function<DiagnosticsServices()> factory);

    explicit SettingsDiagnosticsModel(QObject *parent = nullptr);
    // On a given journal (tests); the process's otherwise.
    explicit SettingsDiagnosticsModel(KivoLog *log, DiagnosticsServices services, QObject *parent = nullptr);
    ~SettingsDiagnosticsModel() override;

    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);

    bool loggingEnabled() const { return m_enabled; }
    bool verboseHitch() const { return m_verbose; }
    bool busy() const { return m_busy; }
    qint64 diskUsage() const { return m_usage; }
    QString storageText() const;
    QStringList lines() const;
    bool showOpenFolder() const;

    // "0 B", "1023 B", "1.5 KB", "10 KB", ... "2048 GB".
    static QString formatBytes(qint64 bytes);

    Q_INVOKABLE void setLoggingEnabled(bool on);
    Q_INVOKABLE void setVerboseHitchOn(bool on);
    // `anchor`: the tab's rectangle on screen.
    Q_INVOKABLE void share(const QRectF &anchor = {});
    Q_INVOKABLE void copy();
    Q_INVOKABLE void openFolder();
    Q_INVOKABLE void clear();

    // The actions, for callers that wait for them.
    QCoro::Task<> runShare(QRectF anchor);
    QCoro::Task<> runCopy();
    QCoro::Task<> runClear();
    QCoro::Task<> readUsage();

signals:
    void wiringChanged();
    void changed();
    void linesChanged();

private:
    void start();
    void copySwitches();
    void onJournalChanged();
    void setBusy(bool busy);
    void showSnack(const QString &text);
    QCoro::Task<> awaitVerboseReady();

    QPointer<KivoLog> m_log;
    DiagnosticsServices m_services;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    bool m_enabled = true;
    bool m_verbose = false;
    bool m_busy = false;
    qint64 m_usage = 0;
    int m_usageRequest = 0;
};

} // namespace kivo
