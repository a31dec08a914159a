/*
 * Declares the functions for the player's speed cycle and the enums for aspect, deinterlacing,
 * live and stream quality choices, each enum paired with a struct of static helpers. A setting
 * comes in as optional stored text, becomes an enum value through fromStorage or fromName, and
 * goes out as a name or as a label taken from RecordLabels. Speed lists have their own pair of
 * storage functions. The helper structs hold no data, so no object of them is needed.
 */
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// Speed cycle: the speeds the speed button steps through, always a non-empty
// subsequence of the standard speeds in standard order.
const QList<double> &standardPlaybackSpeeds();

bool playbackRatesEqual(double a, double b);
int playbackRateIndex(const QList<double> &list, double rate);
// The functions below that take a cycle call this themselves, so callers need not do it first.
QList<double> normalizeCyclePlaybackSpeeds(const QList<double> &speeds);
// No stored list (nullopt) gives every standard speed.
QList<double> cyclePlaybackSpeedsFromStorage(const std::optional<QStringList> &texts);
QStringList cyclePlaybackSpeedsToStorage(const QList<double> &speeds);
bool cycleContainsPlaybackSpeed(const QList<double> &cycle, double rate);
QList<double> toggleCyclePlaybackSpeed(const QList<double> &cycle, double rate);
// `delta` counts places in the cycle and is negative for slower speeds; both ends wrap.
double stepPlaybackSpeed(const QList<double> &cycle, int delta, double current);
// May differ from the cycle: speeds above 2.0 are left out, and a fixed list replaces an empty
// result.
QList<double> castPlaybackSpeeds(const QList<double> &cycle);
QString formatPlaybackRateLabel(double rate);

enum class VideoAspectMode { fit, fill, zoom, ratio16x9, ratio4x3 };
enum class VideoDeinterlaceMode { automatic, always, off };
enum class LiveQualityMode { automatic, ask };
enum class LiveScrubMode { timeline, program };
// Ordered from best to worst; lowerQuality adds one to the value, so a tier inserted out of order
// would break it.
enum class MediaServerStreamQuality { original, high, medium, low, dataSaver };

// Enough for the references below; callers that fill in or read labels need
// models/record_labels.h.
struct RecordLabels;

struct VideoAspectModeX {
    static QString name(VideoAspectMode mode);
    // "VideoAspectMode." and the name.
    static QString toString(VideoAspectMode mode);
    static VideoAspectMode fromStorage(const std::optional<QString> &text);
    static QString localizedLabel(VideoAspectMode mode, const RecordLabels &texts);
    // Where the picture goes in an area of `size`; may reach outside it.
    static QRectF destinationRect(VideoAspectMode mode, QSizeF size, double videoAspect);
    // This and containRect need a ratio and sides above zero and do not check them;
    // destinationRect does before it calls them.
    static QRectF coverRect(QSizeF size, double ratio);
    static QRectF containRect(QSizeF size, double ratio);
};

struct VideoDeinterlaceModeX {
    // Stored names: "auto", "always", "off".
    static QString name(VideoDeinterlaceMode mode);
    static QString toString(VideoDeinterlaceMode mode);
    static VideoDeinterlaceMode fromStorage(const std::optional<QString> &text);
    static QString localizedLabel(VideoDeinterlaceMode mode, const RecordLabels &texts);
    static QString localizedSubtitle(VideoDeinterlaceMode mode, const RecordLabels &texts);
};

struct LiveQualityModeX {
    // Stored names: "auto", "ask".
    static QString name(LiveQualityMode mode);
    static QString toString(LiveQualityMode mode);
    static LiveQualityMode fromStorage(const std::optional<QString> &text);
    static QString localizedLabel(LiveQualityMode mode, const RecordLabels &texts);
};

struct LiveScrubModeX {
    static QString name(LiveScrubMode mode);
    static QString toString(LiveScrubMode mode);
    static LiveScrubMode fromStorage(const std::optional<QString> &text,
                                     LiveScrubMode fallback = LiveScrubMode::timeline);
    static QString localizedLabel(LiveScrubMode mode, const RecordLabels &texts);
    static QString localizedSubtitle(LiveScrubMode mode, const RecordLabels &texts);
};

struct MediaServerStreamQualityX {
    static QString name(MediaServerStreamQuality quality);
    static QString toString(MediaServerStreamQuality quality);
    // Does the job of the other structs' fromStorage, with original as the fallback.
    static MediaServerStreamQuality fromName(const std::optional<QString> &text);
    // The next lower tier; nothing after dataSaver.
    static std::optional<MediaServerStreamQuality> lowerQuality(MediaServerStreamQuality quality);
    static QString localizedLabel(MediaServerStreamQuality quality, const RecordLabels &texts);
};

} // namespace kivo
