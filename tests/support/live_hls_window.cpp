/*
 * Turns a finished clip's playlist into a live one computed purely from elapsed time. readClip()
 * collects addresses and lengths, firstSequenceAt() turns the time into a segment number that
 * keeps growing, and playlistAt() writes the window from there, wrapping numbers onto the clip
 * with a remainder. Neither of the last two changes the object, so the same time gives the same
 * text.
 */
#include "support/live_hls_window.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace kivo::test {

std::vector<LiveHlsWindow::Segment> LiveHlsWindow::readClip(const QString &playlistPath,
                                                            const QString &uriBase) {
    QFile file(playlistPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Segment> segments;
    // The length from the last #EXTINF, or -1 when none is waiting; an address without a usable
    // length above zero is dropped.
    double pending = -1;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            bool ok = false;
            pending = line.mid(8).section(u',', 0, 0).toDouble(&ok);
            if (!ok)
                pending = -1;
        } else if (!line.isEmpty() && !line.startsWith(u'#') && pending > 0) {
            segments.push_back({uriBase + line, pending});
            pending = -1;
        }
    }
    return segments;
}

LiveHlsWindow::LiveHlsWindow(std::vector<Segment> segments, int windowSegments)
    : m_segments(std::move(segments)), m_window(std::max(1, windowSegments)) {}

qint64 LiveHlsWindow::firstSequenceAt(qint64 elapsedMs) const {
    if (m_segments.empty())
        return 0;
    const auto n = qint64(m_segments.size());
    // Segments past the first window become available one after another, each
    // when the one before has had its length of time.
    qint64 next = m_window;
    double at = 0;
    const double elapsed = double(std::max<qint64>(0, elapsedMs)) / 1000.0;
    // With three 2-second segments, a window of 5 and 4500 ms, next goes from 5 to 7 and the
    // result is 2. The lengths must be above zero, as readClip() makes sure, or the time would
    // never advance.
    while (at + m_segments[std::size_t(next % n)].seconds <= elapsed) {
        at += m_segments[std::size_t(next % n)].seconds;
        ++next;
    }
    return next - m_window;
}

QByteArray LiveHlsWindow::playlistAt(qint64 elapsedMs) const {
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n";
    if (m_segments.empty())
        return out;
    const auto n = qint64(m_segments.size());
    const qint64 first = firstSequenceAt(elapsedMs);
    double longest = 0;
    for (const Segment &s : m_segments)
        longest = std::max(longest, s.seconds);
    out += "#EXT-X-TARGETDURATION:" + QByteArray::number(qint64(std::ceil(longest))) + "\n";
    out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + "\n";
    // The clip has started over this many times by the window's first segment.
    out += "#EXT-X-DISCONTINUITY-SEQUENCE:" + QByteArray::number(first / n) + "\n";
    for (qint64 sequence = first; sequence < first + m_window; ++sequence) {
        const Segment &s = m_segments[std::size_t(sequence % n)];
        // When the window itself starts on a repeat, the discontinuity sequence above already
        // counts that break, so no tag is written for it.
        if (sequence != first && sequence % n == 0)
            out += "#EXT-X-DISCONTINUITY\n";
        out += "#EXTINF:" + QByteArray::number(s.seconds, 'f', 6) + ",\n" + s.uri.toUtf8() + "\n";
    }
    return out;
}

} // namespace kivo::test
