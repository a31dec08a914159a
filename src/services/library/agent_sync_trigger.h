#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct IptvSource;

// Lets an outside process start a manual sync by dropping a file named
// "sync_xtream" into the ".agent" folder of the data folder: the file holds a
// source id, or nothing for the first enabled Xtream source. Only configured
// sources are synced. The file is deleted once read, and after a failed read
// too (reported once); at most one triggered sync runs at a time. Development
// builds only: the library starts none otherwise.
class AgentSyncTrigger : public QObject {
    Q_OBJECT
public:
    using SourcesReader = std::function<std::shared_ptr<const std::vector<IptvSource>>()>;
    // Syncs one source: id, refreshVod, blockUi, reason.
    using SyncFn =
        std::function<QCoro::Task<>(QString sourceId, bool refreshVod, bool blockUi, QString reason)>;

    static constexpr std::int64_t kPollMs = 2000;
    // More than any source id; the rest of a larger file is not read.
    static constexpr qint64 kMaxFileBytes = 4096;
    static constexpr qsizetype kMaxLoggedIdChars = 64;

    AgentSyncTrigger(SourcesReader sources, SyncFn sync, Clock &clock = Clock::system(),
                     QObject *parent = nullptr);
    ~AgentSyncTrigger() override;

    // (Re)starts the 2-second check of the trigger file.
    void start();
    void stop();
    bool watching() const { return m_timer.active(); }
    bool busy() const { return m_busy; }
    // The trigger file once the first check has found it; empty before.
    const QString &triggerFile() const { return m_path; }

    // The trigger file in the data folder.
    static QCoro::Task<QString> triggerFilePath();

private:
    void arm();
    QCoro::Task<> poll();
    // Syncs the named source, or the first enabled Xtream one for "".
    QCoro::Task<> fire(QString id);

    SourcesReader m_sources;
    SyncFn m_sync;
    Clock *m_clock;
    Clock::Timer m_timer;
    // Found once; the data folder stays where it is while the trigger lives.
    QString m_path;
    bool m_busy = false;
    // An unreadable file was reported; quiet until a poll finds none or reads one.
    bool m_reportedUnreadable = false;
};

} // namespace kivo
