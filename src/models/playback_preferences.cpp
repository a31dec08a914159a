/*
 * Keeps the player's speed cycle within a fixed list of standard speeds, and turns display and
 * quality choices into stored names, translated labels and picture rectangles. Speed functions
 * that take a cycle normalize it first, so callers may pass a raw list and still work on a
 * non-empty one in standard order. Rates are matched through one comparison with a tolerance
 * instead of exact equality of doubles. Enum choices go through name tables, with a fallback for
 * missing text. No mutable state is kept, so results depend on the arguments alone.
 */
#include "models/playback_preferences.h"

#include "core/enum_names.h"
#include "models/record_labels.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace kivo {

namespace {

// Absorbs rounding in rates, yet lies far below 0.25, the smallest gap between standard speeds, so
// one rate can't match two of them.
constexpr double kRateTolerance = 0.001;
// Stands in when the video's own aspect is zero, negative or not finite.
constexpr double kDefaultAspect = 16.0 / 9.0;

constexpr EnumNames<VideoAspectMode, 5> kAspectNames{"VideoAspectMode",
                                                     {"fit", "fill", "zoom", "ratio16x9", "ratio4x3"}};
// The stored word is "auto" while the enumerator is automatic, since auto is a C++ keyword.
// Changing a text in these tables would orphan values already stored under the old one.
constexpr EnumNames<VideoDeinterlaceMode, 3> kDeinterlaceNames{"VideoDeinterlaceMode",
                                                               {"auto", "always", "off"}};
constexpr EnumNames<LiveQualityMode, 2> kLiveQualityNames{"LiveQualityMode", {"auto", "ask"}};
constexpr EnumNames<LiveScrubMode, 2> kLiveScrubNames{"LiveScrubMode", {"timeline", "program"}};
constexpr EnumNames<MediaServerStreamQuality, 5> kStreamQualityNames{
    "MediaServerStreamQuality", {"original", "high", "medium", "low", "dataSaver"}};

QString shortestDecimal(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Protects the divisions in containRect and coverRect, where a zero height or a NaN side would
// spread into the rectangle.
bool validArea(QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

} // namespace

const QList<double> &standardPlaybackSpeeds() {
    // Built once on first use, so the returned reference outlives the call. The ascending order
    // matters: stepPlaybackSpeed finds the nearest speed by scanning from one end.
    static const QList<double> speeds{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};
    return speeds;
}

bool playbackRatesEqual(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return false;
    // The comparison is strict: 1.2504 equals 1.25, 1.252 does not. Two infinities are unequal as
    // well, because their difference is NaN.
    return std::abs(a - b) < kRateTolerance;
}

int playbackRateIndex(const QList<double> &list, double rate) {
    for (int i = 0; i < list.size(); ++i) {
        if (playbackRatesEqual(list[i], rate))
            return i;
    }
    return -1;
}

// Walks the standard speeds instead of the input, which orders the result, drops duplicates and
// unknown rates, and replaces near matches with the exact standard value. {2.0, 1.0, 1.0, 1.1}
// becomes {1.0, 2.0}.
QList<double> normalizeCyclePlaybackSpeeds(const QList<double> &speeds) {
    QList<double> out;
    for (double standard : standardPlaybackSpeeds()) {
        if (playbackRateIndex(speeds, standard) >= 0)
            out.append(standard);
    }
    // An empty list would make stepPlaybackSpeed divide by zero, so having no usable speed means
    // having all the standard ones.
    return out.isEmpty() ? standardPlaybackSpeeds() : out;
}

QList<double> cyclePlaybackSpeedsFromStorage(const std::optional<QStringList> &texts) {
    if (!texts)
        return standardPlaybackSpeeds();
    QList<double> parsed;
    for (const QString &text : *texts) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok)
            parsed.append(v);
    }
    return normalizeCyclePlaybackSpeeds(parsed);
}

QStringList cyclePlaybackSpeedsToStorage(const QList<double> &speeds) {
    QStringList out;
    for (double v : normalizeCyclePlaybackSpeeds(speeds)) {
        QString text = shortestDecimal(v);
        // Whole speeds get a fraction, so the stored text has a decimal point: 2.0 is written as
        // "2.0", not "2".
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        out.append(text);
    }
    return out;
}

// An empty cycle stands for all standard speeds, so it contains 1.5, for instance.
bool cycleContainsPlaybackSpeed(const QList<double> &cycle, double rate) {
    return playbackRateIndex(normalizeCyclePlaybackSpeeds(cycle), rate) >= 0;
}

QList<double> toggleCyclePlaybackSpeed(const QList<double> &cycle, double rate) {
    QList<double> normalized = normalizeCyclePlaybackSpeeds(cycle);
    if (playbackRateIndex(normalized, rate) < 0) {
        // Appending at the end is enough, since normalizing puts the rate in its place: {1.0, 2.0}
        // with 1.5 gives {1.0, 1.5, 2.0}. A rate that is not standard, such as 1.1, is dropped
        // again and the cycle stays as it was.
        normalized.append(rate);
        return normalizeCyclePlaybackSpeeds(normalized);
    }
    // The last speed can't be switched off: an empty list would be read as all the standard speeds
    // the next time it is normalized.
    if (normalized.size() < 2)
        return normalized;
    normalized.removeIf([rate](double v) { return playbackRatesEqual(v, rate); });
    return normalized;
}

// A current rate on the cycle moves by `delta` places and wraps around. A rate off the cycle moves
// to its nearest neighbour in the direction of `delta`, whose size is then ignored.
double stepPlaybackSpeed(const QList<double> &cycle, int delta, double current) {
    const QList<double> speeds = normalizeCyclePlaybackSpeeds(cycle);
    const int n = static_cast<int>(speeds.size());
    const int index = playbackRateIndex(speeds, current);
    if (index >= 0) {
        // The C++ remainder keeps the sign of the dividend, hence the added n: with 8 speeds,
        // index 0 and delta -1 give -1, then 7, the last speed.
        const int next = ((index + delta) % n + n) % n;
        return speeds[next];
    }
    if (delta < 0) {
        // With {1.0, 1.5, 2.0} and a current rate of 1.25, stepping down finds 1.0. From 0.5
        // nothing lower is found and the result wraps to 2.0.
        for (int i = n - 1; i >= 0; --i) {
            if (speeds[i] < current - kRateTolerance)
                return speeds[i];
        }
        return speeds.last();
    }
    // Going up, 1.25 finds 1.5 in the same cycle, while 3.0 finds nothing higher and wraps to 1.0.
    for (double v : speeds) {
        if (v > current + kRateTolerance)
            return v;
    }
    return speeds.first();
}

QList<double> castPlaybackSpeeds(const QList<double> &cycle) {
    QList<double> out;
    for (double v : normalizeCyclePlaybackSpeeds(cycle)) {
        // The limits are 0.5 and 2.0 with a little slack; of the standard speeds this removes just
        // 3.0.
        if (v >= 0.499 && v <= 2.001)
            out.append(v);
    }
    // Happens when the cycle holds 3.0 alone.
    if (out.isEmpty())
        return {0.75, 1.0, 1.25, 1.5, 2.0};
    return out;
}

QString formatPlaybackRateLabel(double rate) {
    // Whole rates lose their fraction: 2.0 reads "2x", 1.25 reads "1.25x". The finite test is
    // needed because infinity equals its own truncation but can't be converted to an integer.
    if (std::isfinite(rate) && rate == std::trunc(rate))
        return QString::number(static_cast<qint64>(rate)) + QLatin1Char('x');
    return shortestDecimal(rate) + QLatin1Char('x');
}

// --- VideoAspectMode ---

QString VideoAspectModeX::name(VideoAspectMode mode) {
    return kAspectNames.name(mode);
}

QString VideoAspectModeX::toString(VideoAspectMode mode) {
    return QStringLiteral("VideoAspectMode.") + name(mode);
}

// Missing text is looked up as an empty name, which the table does not hold, with fit as the
// fallback.
VideoAspectMode VideoAspectModeX::fromStorage(const std::optional<QString> &text) {
    return kAspectNames.fromName(text.value_or(QString()), VideoAspectMode::fit);
}

QString VideoAspectModeX::localizedLabel(VideoAspectMode mode, const RecordLabels &texts) {
    switch (mode) {
    case VideoAspectMode::fit:
        return texts.aspectFit;
    case VideoAspectMode::fill:
        return texts.aspectFill;
    case VideoAspectMode::zoom:
        return texts.aspectZoom;
    case VideoAspectMode::ratio16x9:
        return texts.aspect16x9;
    case VideoAspectMode::ratio4x3:
        return texts.aspect4x3;
    }
    // Reached only by a value outside the enumerators; the same goes for the returns after the
    // other switches.
    return texts.aspectFit;
}

// Largest centred rectangle of the given ratio inside the area. For 1920x1200 and 16:9, the area's
// ratio of 1.6 is below 1.78, so the width is kept, the height becomes 1080 and the top edge lies
// at 60.
QRectF VideoAspectModeX::containRect(QSizeF size, double ratio) {
    const double w = size.width();
    const double h = size.height();
    if (ratio < w / h) {
        const double width = ratio * h;
        return QRectF((w - width) / 2, 0, width, h);
    }
    const double height = w / ratio;
    return QRectF(0, (h - height) / 2, w, height);
}

// Smallest centred rectangle of the ratio that covers the area; the branches of containRect are
// swapped. 1920x1200 and 16:9 keep the height and give a width of about 2133, with the left edge
// near -107.
QRectF VideoAspectModeX::coverRect(QSizeF size, double ratio) {
    const double w = size.width();
    const double h = size.height();
    if (ratio < w / h) {
        const double height = w / ratio;
        return QRectF(0, (h - height) / 2, w, height);
    }
    const double width = ratio * h;
    return QRectF((w - width) / 2, 0, width, h);
}

QRectF VideoAspectModeX::destinationRect(VideoAspectMode mode, QSizeF size, double videoAspect) {
    const QRectF whole(0, 0, size.width(), size.height());
    if (!validArea(size))
        return whole;
    // A NaN aspect fails the first test, so it takes the default too.
    const double r = videoAspect > 0 && std::isfinite(videoAspect) ? videoAspect : kDefaultAspect;
    switch (mode) {
    case VideoAspectMode::fit:
        return containRect(size, r);
    case VideoAspectMode::fill:
        return whole;
    case VideoAspectMode::zoom:
        return coverRect(size, r);
    // The fixed ratios leave the video's own aspect out of account, as fill does.
    case VideoAspectMode::ratio16x9:
        return containRect(size, 16.0 / 9.0);
    case VideoAspectMode::ratio4x3:
        return containRect(size, 4.0 / 3.0);
    }
    return whole;
}

// --- VideoDeinterlaceMode ---

QString VideoDeinterlaceModeX::name(VideoDeinterlaceMode mode) {
    return kDeinterlaceNames.name(mode);
}

QString VideoDeinterlaceModeX::toString(VideoDeinterlaceMode mode) {
    return QStringLiteral("VideoDeinterlaceMode.") + name(mode);
}

VideoDeinterlaceMode VideoDeinterlaceModeX::fromStorage(const std::optional<QString> &text) {
    return kDeinterlaceNames.fromName(text.value_or(QString()), VideoDeinterlaceMode::automatic);
}

QString VideoDeinterlaceModeX::localizedLabel(VideoDeinterlaceMode mode, const RecordLabels &texts) {
    switch (mode) {
    case VideoDeinterlaceMode::automatic:
        return texts.autoLabel;
    case VideoDeinterlaceMode::always:
        return texts.deinterlaceAlways;
    case VideoDeinterlaceMode::off:
        return texts.off;
    }
    return texts.autoLabel;
}

QString VideoDeinterlaceModeX::localizedSubtitle(VideoDeinterlaceMode mode, const RecordLabels &texts) {
    switch (mode) {
    case VideoDeinterlaceMode::automatic:
        return texts.deinterlaceAutoSubtitle;
    case VideoDeinterlaceMode::always:
        return texts.deinterlaceAlwaysSubtitle;
    case VideoDeinterlaceMode::off:
        return texts.deinterlaceOffSubtitle;
    }
    return texts.deinterlaceAutoSubtitle;
}

// --- LiveQualityMode ---

QString LiveQualityModeX::name(LiveQualityMode mode) {
    return kLiveQualityNames.name(mode);
}

QString LiveQualityModeX::toString(LiveQualityMode mode) {
    return QStringLiteral("LiveQualityMode.") + name(mode);
}

LiveQualityMode LiveQualityModeX::fromStorage(const std::optional<QString> &text) {
    return kLiveQualityNames.fromName(text.value_or(QString()), LiveQualityMode::automatic);
}

// Tests for ask alone, so any other value gets the automatic label, in line with the fallback in
// fromStorage.
QString LiveQualityModeX::localizedLabel(LiveQualityMode mode, const RecordLabels &texts) {
    return mode == LiveQualityMode::ask ? texts.liveQualityAsk : texts.liveQualityAuto;
}

// --- LiveScrubMode ---

QString LiveScrubModeX::name(LiveScrubMode mode) {
    return kLiveScrubNames.name(mode);
}

QString LiveScrubModeX::toString(LiveScrubMode mode) {
    return QStringLiteral("LiveScrubMode.") + name(mode);
}

// The caller picks the fallback here, while the other readers have a fixed one.
LiveScrubMode LiveScrubModeX::fromStorage(const std::optional<QString> &text, LiveScrubMode fallback) {
    return kLiveScrubNames.fromName(text.value_or(QString()), fallback);
}

QString LiveScrubModeX::localizedLabel(LiveScrubMode mode, const RecordLabels &texts) {
    return mode == LiveScrubMode::program ? texts.scrubModeProgramme : texts.scrubModeTimeline;
}

QString LiveScrubModeX::localizedSubtitle(LiveScrubMode mode, const RecordLabels &texts) {
    return mode == LiveScrubMode::program ? texts.currentEpgProgrammeLength : texts.rollingCatchupWindow;
}

// --- MediaServerStreamQuality ---

QString MediaServerStreamQualityX::name(MediaServerStreamQuality quality) {
    return kStreamQualityNames.name(quality);
}

QString MediaServerStreamQualityX::toString(MediaServerStreamQuality quality) {
    return QStringLiteral("MediaServerStreamQuality.") + name(quality);
}

MediaServerStreamQuality MediaServerStreamQualityX::fromName(const std::optional<QString> &text) {
    return kStreamQualityNames.fromName(text.value_or(QString()), MediaServerStreamQuality::original);
}

std::optional<MediaServerStreamQuality>
MediaServerStreamQualityX::lowerQuality(MediaServerStreamQuality quality) {
    if (quality == MediaServerStreamQuality::dataSaver)
        return std::nullopt;
    // Relies on the enumerators running from best to worst without gaps: high is 1, so the result
    // is 2, medium. The test above stops the last tier from stepping past the end, and has to name
    // the new last tier if one is added.
    return static_cast<MediaServerStreamQuality>(static_cast<int>(quality) + 1);
}

QString MediaServerStreamQualityX::localizedLabel(MediaServerStreamQuality quality,
                                                  const RecordLabels &texts) {
    switch (quality) {
    case MediaServerStreamQuality::original:
        return texts.qualityOriginal;
    case MediaServerStreamQuality::high:
        return texts.qualityHigh1080;
    case MediaServerStreamQuality::medium:
        return texts.qualityMedium720;
    case MediaServerStreamQuality::low:
        return texts.qualityLow480;
    case MediaServerStreamQuality::dataSaver:
        return texts.qualityDataSaver360;
    }
    return texts.qualityOriginal;
}

} // namespace kivo
