#pragma once

#include "models/media_item.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// Quality ranks, labels and families of live channels. A family key is
// "<sourceId>|name:<name key>" or "<sourceId>|epg:<guide channel id>"; keys are stored, so the
// rules here are part of the stored data (family key logic version kFamilyKeyLogic).
struct ChannelQuality {
    static constexpr int kFamilyKeyLogic = 8;
    using GuideNameLookup = std::function<std::optional<QString>(const MediaItem &)>;

    // The title without quality tags, leading number, country prefix and trailing separators.
    static QString baseTitle(const QString &title);
    // Lower case, single blanks, trimmed.
    static QString normalizeKey(const QString &text);
    static std::optional<QString>
    preferenceKey(const MediaItem &item, const std::optional<QString> &guideDisplayName = std::nullopt);
    // preferenceKey from the fields it reads; `titleBase` is baseTitle(title).
    static std::optional<QString> preferenceKeyOf(const std::optional<QString> &sourceId,
                                                  const QString &titleBase,
                                                  const std::optional<QString> &channelName,
                                                  const std::optional<QString> &epgChannelId,
                                                  const std::optional<QString> &guideDisplayName);

    static int rankForTitle(const QString &title);
    static int rankFor(const MediaItem &item) { return rankForTitle(item.title); }
    static std::optional<QString> labelForTitle(const QString &title);
    static std::optional<QString> labelFor(const MediaItem &item) { return labelForTitle(item.title); }
    // Negative when a sorts before b: higher rank first, then lower-cased titles.
    static int compareVariants(const MediaItem &a, const MediaItem &b);

    static QString displayTitle(const MediaItem &item,
                                const std::optional<QString> &guideDisplayName = std::nullopt);
    static QString familyBaseTitle(const std::vector<MediaItem> &items, const GuideNameLookup &guideName);
    static QString familyDisplayTitle(const MediaItem &representative, const std::vector<MediaItem> &items,
                                      const GuideNameLookup &guideName);

    struct PickOptions {
        bool allowUhd = true;
        std::optional<QString> sessionStreamId;
    };
    // Throws std::invalid_argument for an empty family.
    static const MediaItem &pickVariant(const std::vector<MediaItem> &items,
                                        const std::optional<QString> &preferredStreamId,
                                        const PickOptions &options);
    static const MediaItem &pickVariant(const std::vector<MediaItem> &items,
                                        const std::optional<QString> &preferredStreamId = std::nullopt) {
        return pickVariant(items, preferredStreamId, PickOptions{});
    }
    // The first member not yet tried (by trimmed stream id, else id), or none.
    static const MediaItem *nextVariantAfter(const std::vector<MediaItem> &items, const QSet<QString> &tried);
    static const MediaItem *pickCatchupSibling(const std::vector<MediaItem> &items);
    static int compareCatchupSiblings(const MediaItem &a, const MediaItem &b);
    // "prefix · ID 58 · HD · 3d catchup · Group".
    static QString detailLine(const MediaItem &item, const QString &prefix);
};

} // namespace kivo
