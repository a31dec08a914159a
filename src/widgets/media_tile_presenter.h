#pragma once

#include "l10n/app_localizations.h"
#include "models/media_item.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace kivo {

// What a media tile is asked to show.
struct MediaTileInput {
    MediaItem item;
    bool compact = false; // true: a shelf card; false: a list row
    std::optional<bool> portrait;
    std::optional<QString> sourceLabel;
    std::optional<int> variantCount;
    std::optional<QString> programImageUrl;
    std::optional<double> progress; // replaces the item's watch progress
};

// The library's answers a tile uses; an unset one is not asked.
struct MediaTileLibrary {
    std::function<QString(const MediaItem &)> liveOrCatchupDisplayTitle;
    std::function<QString(const MediaItem &)> shelfSourceLabelFor;
    std::function<int(const MediaItem &)> vodVariantCountFor;
    std::function<std::optional<std::uint32_t>(const MediaItem &)> sourceColorFor;
};

enum class MediaTileGlyph { none, live, series, play };

// Everything a tile draws, worked out from its input.
struct MediaTileView {
    bool portrait = false;
    QString title;
    int titleLines = 1;
    std::optional<QString> metaText; // an episode always has one, maybe empty
    std::optional<QString> progressLabel;
    QString subtitle;   // localised
    QString caption;    // rows and landscape cards
    QString secondLine; // portrait cards: meta text, else subtitle

    // The artwork.
    bool programImageMode = false;
    QString artUrl;
    bool artContain = false;
    int artDecodeWidth = 176;
    bool artFadeIn = false;
    QString logoUrl; // the channel logo over a programme image
    double thumbRadius = 9;

    // Badges.
    bool liveBadge = false;
    bool seriesBadge = false;
    std::optional<int> versionCount; // above 1 only
    QString versionsBadge;
    QString sourceLabel; // empty: no source badge
    std::optional<std::uint32_t> sourceColor;

    // The progress bar along the thumb's bottom edge.
    std::optional<double> progressBar;
    double progressBarHeight = 3;

    MediaTileGlyph glyph = MediaTileGlyph::none;
    double glyphSize = 22;
};

// The tile's texts and drawing decisions; pure, no state.
class MediaTilePresenter {
public:
    MediaTilePresenter() = delete;

    static MediaTileView present(const MediaTileInput &input, const MediaTileLibrary &library,
                                 const AppLocalizations &texts);

    // Whether the tile asks the library for its source label and version
    // count (and so follows the catalogue revisions).
    static bool resolvesSourceLabel(const MediaTileInput &input);

    static bool usePortrait(const MediaTileInput &input);
    static std::optional<QString> episodeCode(const MediaItem &item);
    static std::optional<QString> seriesNameFromSubtitle(const MediaItem &item);
    static bool isGenericEpisodeTitle(const QString &text);
    static std::optional<QString> versionLabel(const MediaItem &item);
    static std::optional<QString> continueWatchingEpisodeTitle(const MediaItem &item);
    static std::optional<QString> metaText(const MediaItem &item);
    static std::optional<QString> progressLabel(const MediaTileInput &input, const AppLocalizations &texts);
    static QString displayTitle(const MediaItem &item, const MediaTileLibrary &library);

    // A source colour at 72 % opacity blended over black, opaque.
    static std::uint32_t sourceBadgeFill(std::uint32_t color);
};

} // namespace kivo
