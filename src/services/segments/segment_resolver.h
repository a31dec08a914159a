#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/media_item.h"
#include "models/media_segment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// Where the two public intro-segment services answer (scheme and host).
// KIVO_INTRODB_API_BASE and KIVO_THEINTRODB_API_BASE override them.
struct SegmentServiceEndpoints {
    QString introDb;
    QString theIntroDb;

    static SegmentServiceEndpoints fromEnvironment();
};

// Finds the skippable segments of a film or episode at IntroDB and
// TheIntroDB by its IMDb or TMDB id and keeps one segment per type. Holds
// only its HTTP client; never fails.
class SegmentResolver {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{8000};
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static inline const QString kIntroDbSource = QStringLiteral("introdb");
    static inline const QString kTheIntroDbSource = QStringLiteral("theintrodb");
    static inline const QString kUnknownKey = QStringLiteral("unknown");

    explicit SegmentResolver(std::shared_ptr<HttpClient> http, Clock &clock = Clock::system(),
                             SegmentServiceEndpoints endpoints = SegmentServiceEndpoints::fromEnvironment());

    // "imdb:<id>:s<season>e<episode>", else "tmdb:<id>:s<season>e<episode>",
    // else "unknown"; season and episode 0 when absent.
    static QString cacheKey(std::optional<std::int64_t> episode, std::optional<QString> imdbId,
                            std::optional<std::int64_t> season, std::optional<std::int64_t> tmdbId);
    // The cache key of the item, or none for "unknown".
    static std::optional<QString> keyForItem(const MediaItem &item);

    // The bundle of the item under its key, fetched now; "unknown" without
    // a request when it has no key.
    QCoro::Task<MediaSegmentBundle> resolve(MediaItem item) const;

    // ---- Parts of the answer readers (public for their tests).
    // How a bare number of a time member is read.
    enum class TimeUnit { seconds, milliseconds, byMagnitude };
    // A number, a "h:m:s" or "m:s" string or a decimal string; none when
    // unreadable.
    static std::optional<std::chrono::milliseconds> parseTime(const Json &value, TimeUnit unit);
    // IntroDB's segments answer; empty for anything malformed.
    static QList<MediaSegment> introDbSegments(const QByteArray &body);
    // IntroDB's legacy "/intro" answer: one intro, or none.
    static QList<MediaSegment> introDbLegacy(const QByteArray &body);
    static QList<MediaSegment> theIntroDbSegments(const QByteArray &body);
    // One segment per type: the first met, replaced only by a strictly more
    // confident later one; types in order of first appearance.
    static QList<MediaSegment> merge(const QList<MediaSegment> &segments);

private:
    QCoro::Task<QList<MediaSegment>> fromIntroDb(MediaItem item) const;
    QCoro::Task<QList<MediaSegment>> fromTheIntroDb(MediaItem item) const;

    std::shared_ptr<HttpClient> m_http;
    Clock *m_clock;
    SegmentServiceEndpoints m_endpoints;
};

} // namespace kivo
