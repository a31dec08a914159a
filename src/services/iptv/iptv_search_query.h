#pragma once

#include "models/media_item.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The one normaliser and scorer behind every search (channels, films, series, guide).
struct IptvSearchQuery {
    // The cleaned display title of an on-demand item (the VOD grouping's display title).
    using VodDisplayTitle = QString (*)(const MediaItem &);

    struct HayParts {
        std::optional<QString> group;
        std::optional<QString> subtitle;
        std::optional<QString> streamId;
        std::optional<QString> channelId;
        std::optional<QString> epgChannelId;
        std::optional<QString> year;
    };

    // Lower case, Latin accents folded, punctuation to blanks, single blanks, trimmed.
    static QString normalize(QStringView text);
    // Runs of letters, digits and combining marks of the normalised query (any script).
    static QStringList tokens(QStringView query);
    // FTS5 match text: every token quoted as a prefix query ("abc"*), joined by blanks; empty without tokens.
    static QString ftsMatchQuery(QStringView query);
    // The trimmed query when it is ASCII digits only.
    static std::optional<QString> digitsOnly(QStringView query);

    static QString hay(const std::optional<QString> &channelName, const std::optional<QString> &title,
                       const HayParts &parts = {});
    static QString hayForItem(const MediaItem &item, VodDisplayTitle vodDisplayTitle);
    static QString rankTitle(const MediaItem &item, VodDisplayTitle vodDisplayTitle);
    static std::optional<QString> yearToken(const MediaItem &item);

    static int scoreNorm(QStringView text, const QStringList &tokens);
    static int scoreItem(QStringView query, const MediaItem &item, VodDisplayTitle vodDisplayTitle);
    // 0 (best) to 4, or 99 for no match.
    static int relevance(QStringView query, const MediaItem &item, VodDisplayTitle vodDisplayTitle);
    static bool matchesFields(QStringView query, const std::vector<std::optional<QString>> &fields);
};

// Flat search lists [id, text, id, text, ...] filtered by tokens.
struct VodSearchIndex {
    static QStringList packFlat(const std::vector<std::pair<QString, QString>> &textById);
    static bool matchesTokens(QStringView text, const QStringList &tokens);
    static QStringList filterFlatIds(const QStringList &flat, const QStringList &tokens);
    // filterFlatIds on a one-shot worker, so large catalogues stay off the UI loop.
    static QCoro::Task<QStringList> vodSearchFilterInIsolate(QStringList flat, QStringList tokens);
};

} // namespace kivo
