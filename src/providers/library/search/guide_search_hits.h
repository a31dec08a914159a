// Guide programmes as search hits: a title query of the guide database, or
// the guides held in memory for the channels the user most likely means;
// each programme becomes a live item of its channel tagged so that the
// programme can be rebuilt from it.
#pragma once

#include "core/date_time.h"
#include "models/epg_program.h"
#include "models/media_item.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class LibraryProvider;

// Part of the search part; lives and dies with it.
class GuideSearchHits {
public:
    // The window reaches 36 hours each way from now.
    static constexpr std::int64_t kWindowMs = 129'600'000;
    static inline const QString kEpgTag = QStringLiteral("epg");
    static inline const QString kStartTag = QStringLiteral("epg-start:");
    static inline const QString kEndTag = QStringLiteral("epg-end:");
    static inline const QString kCatchupTag = QStringLiteral("epg-catchup");

    explicit GuideSearchHits(LibraryProvider &library);
    GuideSearchHits(const GuideSearchHits &) = delete;
    GuideSearchHits &operator=(const GuideSearchHits &) = delete;

    // The database title query while the guide lives there, else (and when
    // it fails or finds nothing) the in-memory search.
    QCoro::Task<std::vector<MediaItem>> searchEpgHitsAsync(QString query, int limit,
                                                           std::vector<MediaItem> live);
    // The in-memory search over on-now, favourite, recent and `live` channels.
    std::vector<MediaItem> searchEpgHits(const QString &query, int limit, const std::vector<MediaItem> &live);
    MediaItem epgSearchItem(const MediaItem &channel, const EpgProgram &program, const DateTime &now,
                            bool catchup);
    MediaItem epgSearchItem(const MediaItem &channel, const EpgProgram &program, const DateTime &now,
                            bool catchup, const AppLocalizations &l10n);
    // "Today · dd/MM", "Tomorrow · …", "Yesterday · …" by calendar date in
    // local time, else the bare date.
    static QString epgSearchDayLabel(const DateTime &start, const DateTime &now,
                                     const AppLocalizations &l10n);
    // The programme a guide hit stands for; none for other items.
    static std::optional<EpgProgram> epgProgramFromSearchItem(const MediaItem &item);

private:
    struct Scored {
        MediaItem item;
        int score = 0;
    };
    bool channelHidden(const MediaItem &channel) const;
    static std::vector<MediaItem> takeBest(std::vector<Scored> scored, int limit);

    LibraryProvider &m_library;
};

} // namespace kivo
