#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kivo::test {

// A live channel made of a finished clip, as a live panel serves one: a
// playlist with no end whose window of segments moves on with the clock,
// over the clip's segments again and again, with a discontinuity where the
// clip starts over.
class LiveHlsWindow {
public:
    struct Segment {
        QString uri;
        double seconds = 0;
    };

    // The segments of the clip's playlist, their addresses put under `uriBase`
    // (such as "/one/"); empty when the file cannot be read or lists none.
    static std::vector<Segment> readClip(const QString &playlistPath, const QString &uriBase);

    // At the start the window already holds `windowSegments` segments.
    LiveHlsWindow(std::vector<Segment> segments, int windowSegments);

    // The playlist `elapsedMs` after the window opened.
    QByteArray playlistAt(qint64 elapsedMs) const;
    // The media sequence of the window's first segment then.
    qint64 firstSequenceAt(qint64 elapsedMs) const;

private:
    std::vector<Segment> m_segments;
    int m_window;
};

} // namespace kivo::test
