#pragma once

#include <QString>
#include <memory>

namespace kivo {

class Clock;

// Timestamped steps of one source's sync, relative to its start (or to the
// user's Sync click), journalled under "hwnd". UI thread only.
class HwndSyncTrace {
public:
    // Opens a "user-sync" trace for a click on Sync; an open trace of the
    // source is marked "replaced" and replaced.
    static std::shared_ptr<HwndSyncTrace> clickSync(const QString &sourceId, const QString &sourceName);
    // Opens a trace (replacing any open one of the source, unmarked).
    static std::shared_ptr<HwndSyncTrace> begin(const QString &tag, const QString &sourceId);
    // The open trace of a source, or null.
    static std::shared_ptr<HwndSyncTrace> of(const QString &sourceId);
    // Marks every open trace "desktop-<event>".
    static void noteDesktop(const QString &event);
    // Time source of new traces (tests); null restores the system clock.
    static void setClock(Clock *clock);
    // Drops every open trace (tests).
    static void resetAll();

    void mark(const QString &phase, const QString &detail = {});
    void end(const QString &detail = {});
    void noteSqlChunk(qint64 decodeMs, qint64 pumpMs, qint64 rows, qint64 writeMs);

    const QString &tag() const { return m_tag; }
    const QString &shortSource() const { return m_src; }
    qint64 chunks() const { return m_chunks; }

    HwndSyncTrace(const QString &tag, const QString &sourceId, Clock &clock);

private:
    static QString shortId(const QString &id);

    QString m_tag;
    QString m_src;
    Clock &m_clock;
    qint64 m_startMs = 0;
    qint64 m_lastMarkMs = 0;
    qint64 m_chunks = 0;
    qint64 m_rowsTotal = 0;
    qint64 m_decodeMsTotal = 0;
    qint64 m_writeMsTotal = 0;
    qint64 m_pumpMsTotal = 0;
};

} // namespace kivo
