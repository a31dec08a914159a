#include "services/iptv/source_selection.h"

#include "core/stable_hash.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr QChar kUnitSeparator(0x1f);

QStringList sortedDistinct(const SourceSelection &ids) {
    QStringList out;
    out.reserve(ids.size());
    for (const QString &id : ids)
        if (!id.isEmpty())
            out.append(id);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool isPickable(const IptvSource &source) { return source.enabled && source.type != IptvSourceType::xmltv; }

} // namespace

QString encodeSourceSelection(const SourceSelection &ids) { return sortedDistinct(ids).join(kUnitSeparator); }

SourceSelection decodeSourceSelection(const QString &text) {
    SourceSelection out;
    if (text.isEmpty())
        return out;
    for (const QString &id : text.split(kUnitSeparator, Qt::SkipEmptyParts))
        if (!out.contains(id))
            out.append(id);
    return out;
}

SourceSelection normalizeSourceSelection(const SourceSelection &selection, const QStringList &existingIds) {
    const QSet<QString> existing(existingIds.cbegin(), existingIds.cend());
    SourceSelection out;
    for (const QString &id : selection)
        if (!id.isEmpty() && existing.contains(id) && !out.contains(id))
            out.append(id);
    return out;
}

std::uint64_t sourceSelectionStamp(const SourceSelection &ids) {
    const QStringList sorted = sortedDistinct(ids);
    if (sorted.isEmpty())
        return 0;
    Fnv1a64 h;
    for (const QString &id : sorted) {
        h.add(id);
        h.addSeparator();
    }
    return h.value;
}

SourceSelection toggleSourceInSelection(const SourceSelection &selection, const QString &id) {
    SourceSelection out = selection;
    if (id.isEmpty())
        return out;
    if (out.contains(id))
        out.removeAll(id);
    else
        out.append(id);
    return out;
}

QString sourceFilterChipLabel(const QString &defaultText, const std::function<QString(int)> &countText,
                              const std::function<QString(const QString &)> &nameOf,
                              const SourceSelection &ids) {
    if (ids.isEmpty())
        return defaultText;
    if (ids.size() == 1) {
        const QString name = nameOf(ids.first()).trimmed();
        return name.isEmpty() ? defaultText : name;
    }
    return countText(int(ids.size()));
}

std::vector<IptvSource> tvPickerSources(bool liveOnly, const std::vector<IptvSource> &sources,
                                        const SourceSelection &selectedIds) {
    std::vector<IptvSource> out;
    for (const IptvSource &s : sources) {
        if (!isPickable(s))
            continue;
        if (liveOnly && s.channelCount <= 0 && !selectedIds.contains(s.id))
            continue;
        out.push_back(s);
    }
    return out;
}

bool tvPickerNeedsLiveFilter(const std::vector<IptvSource> &sources) {
    bool withLive = false;
    bool withoutLive = false;
    for (const IptvSource &s : sources) {
        if (!isPickable(s))
            continue;
        (s.channelCount > 0 ? withLive : withoutLive) = true;
    }
    return withLive && withoutLive;
}

bool iptvSourceContributesCatalog(const IptvSource &source) {
    if (!source.enabled)
        return false;
    switch (source.type) {
    case IptvSourceType::xmltv:
        return false;
    case IptvSourceType::xtream:
        return source.vodEnabled;
    case IptvSourceType::m3u:
    case IptvSourceType::stalker:
    case IptvSourceType::custom:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return true;
    }
    return false;
}

std::vector<IptvSource> catalogPickerSources(const SourceSelection &selectedIds,
                                             const std::vector<IptvSource> &sources) {
    std::vector<IptvSource> out;
    for (const IptvSource &s : sources)
        if (isPickable(s) && (iptvSourceContributesCatalog(s) || selectedIds.contains(s.id)))
            out.push_back(s);
    return out;
}

} // namespace kivo
