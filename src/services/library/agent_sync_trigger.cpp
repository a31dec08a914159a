/*
 * Polls for a trigger file on a clock timer and turns a file it finds into a run of the sync
 * callback. A tick re-arms the timer and launches poll as a detached coroutine; poll reads and
 * deletes the file, then hands the trimmed text to fire, which settles on a source id and awaits
 * the sync. m_busy spans both the read and the sync, so ticks in between return at once and a file
 * dropped meanwhile waits for a later poll.
 */
#include "services/library/agent_sync_trigger.h"

#include "compat/detach.h"
#include "models/iptv_source.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/app_documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kivo {

namespace {

const QString kAgentSyncTriggerTag = QStringLiteral("agent");

} // namespace

AgentSyncTrigger::AgentSyncTrigger(SourcesReader sources, SyncFn sync, Clock &clock, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_sync(std::move(sync)), m_clock(&clock) {}

AgentSyncTrigger::~AgentSyncTrigger() {
    m_timer.cancel();
}

QCoro::Task<QString> AgentSyncTrigger::triggerFilePath() {
    const QString root = co_await AppDocuments::directory();
    co_return QDir(root).filePath(QStringLiteral(".agent/sync_xtream"));
}

void AgentSyncTrigger::start() {
    // Without this a second start would leave two timer chains running.
    m_timer.cancel();
    arm();
    KivoLog::i(kAgentSyncTriggerTag,
               QStringLiteral("sync trigger watching Documents/KIVO/.agent/sync_xtream"));
}

void AgentSyncTrigger::stop() {
    m_timer.cancel();
    m_timer = {};
}

void AgentSyncTrigger::arm() {
    m_timer = m_clock->callAfter(kPollMs, this, [this] {
        // Re-armed before polling, so the checks keep their pace however long a sync takes.
        arm();
        detach(poll(), kAgentSyncTriggerTag);
    });
}

QCoro::Task<> AgentSyncTrigger::poll() {
    if (m_busy)
        co_return;
    // The coroutine is detached and can outlive this object, so members are touched after an await
    // only once self is found alive.
    QPointer<AgentSyncTrigger> self(this);
    if (m_path.isEmpty()) {
        QString path;
        try {
            path = co_await triggerFilePath();
        } catch (...) {
            co_return; // no data folder yet: asked again at the next check
        }
        if (!self)
            co_return;
        m_path = path;
    }
    const QString path = m_path;
    // Asked again because another poll may have started a sync while the path was awaited.
    if (m_busy)
        co_return;
    if (!QFileInfo(path).isFile()) {
        m_reportedUnreadable = false;
        co_return;
    }

    m_busy = true;
    try {
        QFile file(path);
        QByteArray content;
        bool readable = file.open(QIODevice::ReadOnly);
        if (readable) {
            content = file.read(kMaxFileBytes);
            readable = file.error() == QFileDevice::NoError;
        }
        // Taken before close(), which can reset the error.
        const QString readError = file.errorString();
        file.close();
        // Deleted before the sync runs, so a file dropped during the sync is a new request and is
        // not removed with this one.
        QFile::remove(path); // a failed deletion is ignored
        if (!readable) {
            // Reported once: a file that cannot be deleted either stays silent.
            if (!m_reportedUnreadable) {
                m_reportedUnreadable = true;
                throw std::runtime_error(("cannot read " + path + ": " + readError).toStdString());
            }
        } else {
            m_reportedUnreadable = false;
            co_await fire(QString::fromUtf8(content).trimmed());
        }
    } catch (const std::exception &e) {
        KivoLog::e(kAgentSyncTriggerTag, QStringLiteral("sync trigger failed: ") + errorText(e));
    }
    if (self)
        m_busy = false;
}

QCoro::Task<> AgentSyncTrigger::fire(QString id) {
    const auto sources = m_sources ? m_sources() : nullptr;
    if (id.isEmpty()) {
        if (sources)
            for (const IptvSource &source : *sources)
                if (source.enabled && source.type == IptvSourceType::xtream) {
                    id = source.id;
                    break;
                }
        if (id.isEmpty()) {
            KivoLog::w(kAgentSyncTriggerTag, QStringLiteral("sync trigger: no xtream source"));
            co_return;
        }
    } else {
        // A named source is accepted whatever its type and even when disabled; those two
        // conditions apply to the automatic choice above.
        const bool known = sources && std::any_of(sources->begin(), sources->end(),
                                                  [&id](const IptvSource &s) { return s.id == id; });
        if (!known) {
            KivoLog::w(kAgentSyncTriggerTag,
                       QStringLiteral("sync trigger: no source with id ") + id.left(kMaxLoggedIdChars));
            co_return;
        }
    }
    KivoLog::i(kAgentSyncTriggerTag, QStringLiteral("sync trigger firing source=") + id);
    if (!m_sync)
        throw std::runtime_error("no sync operation");
    // No member is used after this await, as the object may be gone by then.
    co_await m_sync(id, true, false, QStringLiteral("manual"));
    KivoLog::i(kAgentSyncTriggerTag, QStringLiteral("sync trigger finished source=") + id);
}

} // namespace kivo
