#pragma once

#include "services/pairing/pairing_host.h"

#include <QList>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace kivo::test {

// Answers pairing questions as told and keeps every question asked. While
// held, answers wait until release().
class RecordingPairingConfirmer final : public PairingConfirmer {
public:
    QCoro::Task<bool> confirm(PairingQuestion question) override {
        asked.append(question);
        ++m_waiting;
        while (m_held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --m_waiting;
        co_return answer;
    }

    void hold() { m_held = true; }
    void release() { m_held = false; }
    // Questions that wait for release().
    int waiting() const { return m_waiting; }
    QList<PairingQuestion::Kind> kinds() const {
        QList<PairingQuestion::Kind> out;
        for (const PairingQuestion &q : asked)
            out.append(q.kind);
        return out;
    }

    bool answer = true;
    QList<PairingQuestion> asked;

private:
    bool m_held = false;
    int m_waiting = 0;
};

} // namespace kivo::test
