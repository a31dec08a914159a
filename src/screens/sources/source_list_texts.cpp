/*
 * Builds the text under a source's name in the source list. sourceListSubtitle starts from the
 * type label and adds the first state that applies, asking sourceContentCounts for the numbers
 * when nothing more urgent is to be told. The functions keep no state and take their wording from
 * the given text table, apart from product names, which are fixed.
 */
#include "screens/sources/source_list_texts.h"
#include "services/network/plain_error_text.h"

#include "l10n/app_localizations.h"

#include <QStringList>

namespace kivo {

namespace {

// Used inside the counts and between type and state, so the whole line reads as one flat list.
const QString kJoin = QStringLiteral(" · ");

// Zero and negative counts give nothing, and 1 has a text of its own because the counted text is
// for plurals.
std::optional<QString> channelCountText(const AppLocalizations &texts, std::int64_t count) {
    if (count <= 0)
        return std::nullopt;
    return count == 1 ? texts.oneChannel() : texts.channelCount(count);
}

} // namespace

QString sourceTypeLabel(const AppLocalizations &texts, IptvSourceType type) {
    // There is no default case, so compilers can warn when a new type is left out.
    switch (type) {
    case IptvSourceType::m3u:
        return texts.m3uPlaylist();
    case IptvSourceType::xtream:
        return QStringLiteral("Xtream Codes");
    case IptvSourceType::stalker:
        return QStringLiteral("Stalker / Ministra");
    case IptvSourceType::custom:
        return texts.customJsonCatalog();
    case IptvSourceType::jellyfin:
        return QStringLiteral("Jellyfin");
    case IptvSourceType::emby:
        return QStringLiteral("Emby");
    case IptvSourceType::plex:
        return QStringLiteral("Plex");
    case IptvSourceType::xmltv:
        return QStringLiteral("EPG / XMLTV");
    }
    // Reached just for a value outside the enumerators, for example one cast from a bad number.
    return texts.m3uPlaylist();
}

std::optional<QString> sourceContentCounts(const AppLocalizations &texts, const IptvSource &source) {
    if (source.type == IptvSourceType::custom) {
        // The VOD count wins over the catalogue's item count: with vodCount 0 and catalogItemCount
        // 25 the text counts 25 items, with vodCount 10 it counts 10.
        if (source.vodCount >= 1)
            return texts.vodItemCount(source.vodCount);
        if (source.catalogItemCount && *source.catalogItemCount >= 1)
            return texts.vodItemCount(*source.catalogItemCount);
        return std::nullopt;
    }
    if (source.type == IptvSourceType::xmltv)
        return std::nullopt;
    QStringList parts;
    // With VOD off the stored VOD count is left out even when it is above zero: 120 channels and
    // 40 VOD items give the channel text followed by the VOD-off text.
    if (source.type == IptvSourceType::xtream && !source.vodEnabled) {
        if (auto channels = channelCountText(texts, source.channelCount))
            parts << *channels;
        parts << texts.vodOff();
    } else if (source.channelCount >= 1 && source.vodCount >= 1) {
        parts << texts.sourceLiveVodCount(source.channelCount, source.vodCount);
    } else if (auto channels = channelCountText(texts, source.channelCount)) {
        parts << *channels;
    } else if (source.vodCount >= 1) {
        parts << texts.vodItemCount(source.vodCount);
    }
    // Added whatever the counts are, so a source without channels can still yield a text.
    if (canAttachEpg(source.type) && !source.epgEnabled)
        parts << texts.epgOff();
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kJoin);
}

QString sourceListSubtitle(const AppLocalizations &texts, const IptvSource &source, bool syncing,
                           const std::optional<QString> &status) {
    const QString type = sourceTypeLabel(texts, source.type);
    // A status of nothing but spaces counts as no status.
    const QString trimmed = status ? status->trimmed() : QString();
    QString state;
    // The order is the priority. Disabled comes first so that an old status text cannot hide it,
    // and a concrete status text beats the general syncing text.
    if (!source.enabled)
        state = texts.sourceDisabled();
    else if (!trimmed.isEmpty())
        state = plainErrorText(trimmed);
    else if (syncing)
        state = texts.syncingInBackground();
    else if (auto counts = sourceContentCounts(texts, source))
        state = *counts;
    else if (!source.lastSyncedAt)
        state = texts.notSyncedYet();
    else
        return type;
    return type + kJoin + state;
}

} // namespace kivo
