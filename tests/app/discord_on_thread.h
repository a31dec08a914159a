#pragma once

#include "support/fake_discord_ipc.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>
#include <vector>

namespace kivo::test {

// The fake Discord endpoint on a thread of its own: the program test waits
// by sleeping, and the endpoint must answer meanwhile.
class DiscordOnThread {
public:
    explicit DiscordOnThread(QString path) {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, path] {
                m_fake = new FakeDiscordIpc(path);
                m_listening = m_fake->listen(&m_error);
            },
            Qt::BlockingQueuedConnection);
    }
    ~DiscordOnThread() {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_fake; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening(QString *why) const {
        *why = m_error;
        return m_listening;
    }
    // The activities SET_ACTIVITY carried so far (null for a clear).
    std::vector<nlohmann::ordered_json> activities() {
        std::vector<nlohmann::ordered_json> out;
        QMetaObject::invokeMethod(&m_anchor, [&] { out = m_fake->activities(); }, Qt::BlockingQueuedConnection);
        return out;
    }
    int handshakes() {
        int n = 0;
        QMetaObject::invokeMethod(&m_anchor, [&] { n = m_fake->handshakes(); }, Qt::BlockingQueuedConnection);
        return n;
    }

private:
    struct Thread : QThread {
        Thread(QObject *anchor) { anchor->moveToThread(this); }
    };
    QObject m_anchor;
    Thread m_thread{&m_anchor};
    FakeDiscordIpc *m_fake = nullptr;
    bool m_listening = false;
    QString m_error;
};

} // namespace kivo::test
