/*
 * Arranges the editions of one title by source and quality and answers questions about the result.
 * In familyLayout, items that play the same stream are merged first, then one item is kept for
 * each mix of source, quality, languages and torrent file, and the sorted rest is cut into sources
 * and quality clusters. The layout's methods read that structure and hand back copies. Quality is
 * worked out from an edition's text fields by qualityKey whenever it is needed, so grouping,
 * picking and labelling agree only while they go through that method.
 */
#include "services/iptv/vod_family_layout.h"

#include "core/text_patterns.h"
#include "services/iptv/vod_grouping.h"
#include "services/playback/playback_headers.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kivo {
namespace {

using RE = QRegularExpression;

// Compiled once on first use; QRegularExpression is safe to share between threads.
struct QualityPatterns {
    // The patterns carry no case-insensitive option, so they match lower-case text only;
    // qualityKeyFor lowers its text before it uses them.
    RE uhd{QStringLiteral("\\b(4k|uhd|2160p)\\b")};
    RE hd1080{QStringLiteral("\\b(1080p|fhd)\\b")};
    RE hd720{QStringLiteral("\\b720p\\b")};
    RE sd{QStringLiteral("\\b(480p|360p|\\bsd\\b)\\b")};
    // "hdr10+" before a blank still matches: no word boundary follows the plus sign, so the engine
    // backs off to "hdr10", whose end is one.
    RE hdr{QStringLiteral("\\b(hdr10\\+?|hdr|dolby[" KIVO_WS "]*vision|\\bdv\\b)\\b")};
};

const QualityPatterns &qualityPatterns() {
    static const QualityPatterns patterns;
    return patterns;
}

// Relies on the enum being declared best first: uhd gives 0 and unknown gives 4, so a lower
// position is a better tier. Reordering the enum would turn the sorting and the comparisons round.
int tierPosition(VodQualityBucket bucket) {
    return int(bucket);
}

int signOf(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// x before y when y compares below x: better tier first, at a tier the key without HDR first.
bool layoutBefore(const VodQualityKey &x, const VodQualityKey &y) {
    // The operands are swapped because compareTo is positive for the better key. With x at uhd and
    // y at sd, y.compareTo(x) is signOf(0 - 3) = -1, so x goes first.
    return y.compareTo(x) < 0;
}

QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// Joins two track lists, x before y, keeping the first track for each trimmed URL. A track with a
// blank URL is dropped, since nothing could tell it from another.
template <typename Track> QList<Track> unionTracks(const QList<Track> &x, const QList<Track> &y) {
    QList<Track> out;
    QSet<QString> seen;
    for (const QList<Track> *list : {&x, &y}) {
        for (const Track &track : *list) {
            const QString url = track.url.trimmed();
            if (url.isEmpty() || seen.contains(url))
                continue;
            seen.insert(url);
            out.append(track);
        }
    }
    return out;
}

// Takes the first value that is set, even when its text is empty; blank text does not fall through
// to the next candidate.
std::optional<QString> firstPresent(std::initializer_list<const std::optional<QString> *> values) {
    for (const std::optional<QString> *v : values)
        if (v->has_value())
            return *v;
    return std::nullopt;
}

VodGrouping::RankOptions rankOptions(const QStringList &preferredLangs) {
    return VodGrouping::RankOptions{.preferredLangs = preferredLangs};
}

// Sorts by compareVariants, lower first. The sort is stable, so editions that compare equal keep
// the order they came in.
void sortByVariants(std::vector<MediaItem> &items, const QStringList &preferredLangs) {
    const VodGrouping::RankOptions options = rankOptions(preferredLangs);
    std::stable_sort(items.begin(), items.end(), [&options](const MediaItem &a, const MediaItem &b) {
        return VodGrouping::compareVariants(a, b, options) < 0;
    });
}

// Editions grouped by quality key id in first-seen order.
struct QualityGroup {
    VodQualityKey key;
    std::vector<MediaItem> editions;
};

// Buckets items by the id of their quality key, then sorts the buckets best first. A bucket is
// created together with its first item, so none is empty, and editions inside a bucket stay in
// input order.
std::vector<QualityGroup> groupByQuality(const std::vector<MediaItem> &items) {
    std::vector<QualityGroup> groups;
    // Maps a key id to an index in groups. The indexes hold only while groups is appended to,
    // which is why the sort waits until the loop is over.
    QHash<QString, size_t> at;
    for (const MediaItem &item : items) {
        const VodQualityKey key = VodGrouping::qualityKey(item);
        const QString id = key.id();
        const auto it = at.constFind(id);
        if (it == at.cend()) {
            at.insert(id, groups.size());
            groups.push_back({key, {item}});
        } else {
            groups[*it].editions.push_back(item);
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const QualityGroup &a, const QualityGroup &b) { return layoutBefore(a.key, b.key); });
    return groups;
}

// The better of two editions by rank, ties to the lower display title.
bool ranksAbove(const MediaItem &candidate, int candidateRank, const MediaItem &best, int bestRank) {
    // A full tie returns false, so the edition already held as best stays.
    return candidateRank > bestRank ||
           (candidateRank == bestRank && VodGrouping::compareDisplayTitle(candidate, best) < 0);
}

// Picks the edition that stands for one quality. Wanted languages are tried in their own order, so
// an edition with the first wanted language beats an earlier edition that has only the second.
// Without a language match, the highest rank decides.
MediaItem qualityRepresentative(const std::vector<MediaItem> &editions, const QStringList &preferredLangs,
                                const QStringList &wanted) {
    for (const QString &language : wanted) {
        for (const MediaItem &edition : editions)
            if (VodGrouping::inferredAudioLanguages(edition).contains(language))
                return edition;
    }
    size_t best = 0;
    // Needs at least one edition; groupByQuality never yields an empty group.
    int bestRank = VodGrouping::rankFor(editions[0], preferredLangs);
    for (size_t i = 1; i < editions.size(); ++i) {
        const int rank = VodGrouping::rankFor(editions[i], preferredLangs);
        if (ranksAbove(editions[i], rank, editions[best], bestRank)) {
            best = i;
            bestRank = rank;
        }
    }
    return editions[best];
}

// Searches one cluster for a language, with languagesOf choosing between audio and subtitles. The
// exact code is tried on all editions before any fallback marker, so a later edition listing "fr"
// beats an earlier one listing only "multi".
std::optional<MediaItem> clusterEditionFor(const std::vector<MediaItem> &editions, const QString &rawCode,
                                           QStringList (*languagesOf)(const MediaItem &),
                                           std::initializer_list<QStringView> fallbacks) {
    // The list lookup below is case-sensitive, so " FR " has to become "fr" before it can match a
    // lower-case entry.
    const QString code = rawCode.trimmed().toLower();
    if (code.isEmpty())
        return std::nullopt;
    for (const MediaItem &edition : editions)
        if (languagesOf(edition).contains(code))
            return edition;
    for (const MediaItem &edition : editions) {
        const QStringList languages = languagesOf(edition);
        // Markers are tried within one edition before the next edition is looked at, so the order
        // of editions outweighs the order of markers.
        for (QStringView marker : fallbacks)
            if (languages.contains(marker))
                return edition;
    }
    return std::nullopt;
}

} // namespace

QString VodQualityKey::id() const {
    QString out = QString::fromLatin1(kVodQualityBucketNames.names[size_t(bucket)]);
    if (hdr)
        out += QStringLiteral("+hdr");
    return out;
}

QString VodQualityKey::label() const {
    // Indexed by the bucket's numeric value, so the entries must follow the enum's order and
    // number. The empty last entry, for unknown, is what turns an HDR key without a tier into
    // plain "HDR".
    static const char *const labels[] = {"4K", "1080p", "720p", "SD", ""};
    const QString base = QString::fromLatin1(labels[size_t(bucket)]);
    if (!hdr)
        return base;
    return base.isEmpty() ? QStringLiteral("HDR") : base + QStringLiteral(" HDR");
}

int VodQualityKey::compareTo(const VodQualityKey &other) const {
    // A zero result means equal tiers and falls through to the HDR check. For uhd against hd720
    // the difference is 2 - 0, so the result is 1.
    if (const int byTier = signOf(tierPosition(other.bucket) - tierPosition(bucket)))
        return byTier;
    if (hdr == other.hdr)
        return 0;
    return hdr ? -1 : 1;
}

// Hashes the same two fields that the defaulted operator== compares, so equal keys get equal
// hashes. A field added to the key belongs here too.
size_t qHash(const VodQualityKey &key, size_t seed) noexcept {
    return qHashMulti(seed, int(key.bucket), key.hdr);
}

std::optional<MediaItem> VodQualityCluster::editionForAudio(const QString &code) const {
    return clusterEditionFor(editions, code, &VodGrouping::inferredAudioLanguages, {u"multi"});
}

std::optional<MediaItem> VodQualityCluster::editionForSubtitle(const QString &code) const {
    return clusterEditionFor(editions, code, &VodGrouping::inferredSubtitleLanguages,
                             {u"multi", u"multisub", u"msub"});
}

std::vector<MediaItem> VodFamilyLayout::editions() const {
    std::vector<MediaItem> out;
    for (const VodSourceGroup &group : sourceGroups)
        for (const VodQualityCluster &cluster : group.clusters)
            out.insert(out.end(), cluster.editions.begin(), cluster.editions.end());
    return out;
}

// Flattens the layout and groups it again by quality alone, because the same quality may occur
// under several sources and should be offered once. The current edition's inferred audio languages
// steer which edition stands for each quality.
std::vector<MediaItem> VodFamilyLayout::qualityChoices(const MediaItem &current,
                                                       const QStringList &preferredLangs) const {
    const std::vector<QualityGroup> groups = groupByQuality(editions());
    if (groups.size() < 2)
        return {};
    const QStringList wanted = VodGrouping::inferredAudioLanguages(current);
    std::vector<MediaItem> out;
    out.reserve(groups.size());
    for (const QualityGroup &group : groups)
        out.push_back(qualityRepresentative(group.editions, preferredLangs, wanted));
    return out;
}

std::optional<MediaItem> VodFamilyLayout::editionForAudio(const QString &code, const MediaItem &current,
                                                          const QStringList &preferredLangs) const {
    return editionForLang(code, true, current, preferredLangs);
}

std::optional<MediaItem> VodFamilyLayout::editionForSubtitle(const QString &code, const MediaItem &current,
                                                             const QStringList &preferredLangs) const {
    return editionForLang(code, false, current, preferredLangs);
}

// Collects at most one candidate from each cluster, then narrows by preference: same source and
// quality, then same quality from any source, then the best candidate overall. A candidate may be
// there through a "multi" marker rather than the code itself.
std::optional<MediaItem> VodFamilyLayout::editionForLang(const QString &code, bool audio,
                                                         const MediaItem &current,
                                                         const QStringList &preferredLangs) const {
    std::vector<MediaItem> candidates;
    for (const VodSourceGroup &group : sourceGroups) {
        for (const VodQualityCluster &cluster : group.clusters) {
            if (std::optional<MediaItem> found =
                    audio ? cluster.editionForAudio(code) : cluster.editionForSubtitle(code))
                candidates.push_back(std::move(*found));
        }
    }
    if (candidates.empty())
        return std::nullopt;
    // Sorting comes before the searches below, so the first hit in each of them is also the best
    // variant that meets its condition.
    sortByVariants(candidates, preferredLangs);
    const QString source = trimmedOrEmpty(current.sourceId);
    const QString quality = VodGrouping::qualityKey(current).id();
    const auto sameQuality = [&quality](const MediaItem &m) {
        return VodGrouping::qualityKey(m).id() == quality;
    };
    // A missing source id and a blank one both become an empty string, so two editions without a
    // source count as having the same one.
    for (const MediaItem &candidate : candidates)
        if (trimmedOrEmpty(candidate.sourceId) == source && sameQuality(candidate))
            return candidate;
    for (const MediaItem &candidate : candidates)
        if (sameQuality(candidate))
            return candidate;
    return candidates.front();
}

QString VodFamilyLayout::availabilityLabel(const QStringList &preferredLangs) const {
    const std::vector<MediaItem> all = editions();
    QStringList audio;
    QStringList subs;
    for (const MediaItem &edition : all) {
        audio << VodGrouping::inferredAudioLanguages(edition);
        subs << VodGrouping::inferredSubtitleLanguages(edition);
    }
    const QString languages = VodGrouping::localeAvailabilityLabel(audio, preferredLangs, subs);

    // Counts distinct qualities, the unknown one included. One 4K edition beside one of unknown
    // quality gives two ids and the label "Up to 4K".
    QSet<QString> ids;
    std::optional<VodQualityKey> best;
    for (const MediaItem &edition : all) {
        const VodQualityKey key = VodGrouping::qualityKey(edition);
        ids.insert(key.id());
        // A key with neither tier nor HDR has an empty label, so it must not become the best one.
        if (key.bucket == VodQualityBucket::unknown && !key.hdr)
            continue;
        // Same order as VodQualityKey::compareTo: the lower position wins, and at equal tiers the
        // key without HDR replaces the one with it. Editions at 1080p HDR and 1080p therefore give
        // "Up to 1080p".
        if (!best || tierPosition(key.bucket) < tierPosition(best->bucket) ||
            (key.bucket == best->bucket && !key.hdr && best->hdr))
            best = key;
    }
    QString quality = best ? best->label() : QString();
    if (!quality.isEmpty() && ids.size() > 1)
        quality = QStringLiteral("Up to ") + quality;

    QStringList parts;
    for (const QString &part : {languages, quality})
        if (!part.trimmed().isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" \u00b7 "));
}

// One shared instance, built on first use, so the returned reference stays valid after the call.
const VodFamilyLayout &VodFamilyLayout::empty() {
    static const VodFamilyLayout layout;
    return layout;
}

// Reads quality out of loose text. Tiers are tested best first and the first match wins, so text
// naming both "1080p" and "4K" gives uhd. Text without a known tier word leaves the bucket at
// unknown.
VodQualityKey
VodGrouping::qualityKeyFor(const std::optional<QString> &torrentFile, const std::optional<QString> &hdr,
                           const std::optional<QString> &resolution, const std::optional<QString> &subtitle,
                           const std::optional<QString> &title, const std::optional<QString> &group) {
    // The blanks between fields keep the end of one and the start of the next from running into a
    // single word, which the patterns' word boundaries would then miss.
    const QString haystack = QStringList{title.value_or(QString()),    group.value_or(QString()),
                                         subtitle.value_or(QString()), resolution.value_or(QString()),
                                         hdr.value_or(QString()),      torrentFile.value_or(QString())}
                                 .join(u' ')
                                 .toLower();
    const QualityPatterns &p = qualityPatterns();
    VodQualityKey key;
    if (p.uhd.match(haystack).hasMatch())
        key.bucket = VodQualityBucket::uhd;
    else if (p.hd1080.match(haystack).hasMatch())
        key.bucket = VodQualityBucket::hd1080;
    else if (p.hd720.match(haystack).hasMatch())
        key.bucket = VodQualityBucket::hd720;
    else if (p.sd.match(haystack).hasMatch())
        key.bucket = VodQualityBucket::sd;
    // A non-blank hdr field is enough on its own, whatever it says; otherwise an HDR word in any
    // of the joined fields sets the flag.
    key.hdr = !trimmedOrEmpty(hdr).isEmpty() || p.hdr.match(haystack).hasMatch();
    return key;
}

VodQualityKey VodGrouping::qualityKey(const MediaItem &item) {
    return qualityKeyFor(item.torrentFile, item.hdr, item.resolution, item.subtitle, item.title, item.group);
}

// Joins two code lists without repeats, ignoring case and blank entries. The first spelling is
// kept: {"FR"} and {"fr", "en"} give {"FR", "en"}.
QStringList VodGrouping::unionLangCodes(const QStringList &x, const QStringList &y) {
    QStringList out;
    QSet<QString> seen;
    for (const QStringList *list : {&x, &y}) {
        for (const QString &entry : *list) {
            const QString code = entry.trimmed();
            if (code.isEmpty())
                continue;
            const QString folded = code.toLower();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            out.append(code);
        }
    }
    return out;
}

// Folds two records of one stream into one. The better variant supplies the base, with a tie going
// to a, while languages, subtitles and audio tracks are the union of both, the winner's entries
// first.
MediaItem VodGrouping::mergeSameStreamEditions(const MediaItem &a, const MediaItem &b,
                                               const QStringList &preferredLangs) {
    const bool aWins = compareVariants(a, b, rankOptions(preferredLangs)) <= 0;
    const MediaItem &winner = aWins ? a : b;
    const MediaItem &loser = aWins ? b : a;
    // Quality is judged apart from the variant order: the loser supplies resolution, HDR and video
    // codec when its key is strictly greater. The fields it lacks are filled from the winner.
    const MediaItem &quality = qualityKey(loser).compareTo(qualityKey(winner)) > 0 ? loser : winner;
    MediaItem out = winner;
    out.audioLanguages = unionLangCodes(winner.audioLanguages, loser.audioLanguages);
    out.subtitleLanguages = unionLangCodes(winner.subtitleLanguages, loser.subtitleLanguages);
    out.subtitles = unionTracks(winner.subtitles, loser.subtitles);
    out.audioTracks = unionTracks(winner.audioTracks, loser.audioTracks);
    out.resolution = firstPresent({&quality.resolution, &winner.resolution, &loser.resolution});
    out.hdr = firstPresent({&quality.hdr, &winner.hdr, &loser.hdr});
    out.videoCodec = firstPresent({&quality.videoCodec, &winner.videoCodec, &loser.videoCodec});
    out.audioCodec = firstPresent({&winner.audioCodec, &loser.audioCodec});
    out.httpHeaders = mergePlaybackHeaders(loser.httpHeaders, winner.httpHeaders);
    return out;
}

// Merges items that share a stream identity into the slot of the first one. Items without an
// identity cannot be matched to each other, so they are kept unmerged and moved to the end.
std::vector<MediaItem> VodGrouping::collapseSameStreamEditions(const std::vector<MediaItem> &items,
                                                               const QStringList &preferredLangs) {
    if (items.size() < 2)
        return items;
    std::vector<MediaItem> entries;
    std::vector<MediaItem> withoutIdentity;
    QHash<QString, size_t> at;
    for (const MediaItem &item : items) {
        const std::optional<QString> identity = streamIdentity(item);
        if (!identity) {
            withoutIdentity.push_back(item);
            continue;
        }
        const auto it = at.constFind(*identity);
        if (it == at.cend()) {
            at.insert(*identity, entries.size());
            entries.push_back(item);
        } else {
            // With three or more copies, each new one is merged into the result so far, so
            // languages and tracks build up over the loop.
            entries[*it] = mergeSameStreamEditions(entries[*it], item, preferredLangs);
        }
    }
    entries.insert(entries.end(), withoutIdentity.begin(), withoutIdentity.end());
    return entries;
}

// Reduces the list to editions a viewer could tell apart. Unlike the same-stream step, which
// combines records, the lower-ranked item of an equal pair is dropped whole.
std::vector<MediaItem> VodGrouping::collapseIndistinguishableEditions(const std::vector<MediaItem> &items,
                                                                      const QStringList &preferredLangs) {
    if (items.size() < 2)
        return items;
    // Merging has to come first: it can widen an item's languages and raise its quality, and both
    // are part of the key built below.
    const std::vector<MediaItem> merged = collapseSameStreamEditions(items, preferredLangs);
    if (merged.size() < 2)
        return merged;
    std::vector<MediaItem> taken;
    std::vector<int> ranks;
    QHash<QString, size_t> at;
    for (const MediaItem &item : merged) {
        const QString key = trimmedOrEmpty(item.sourceId) + u'\t' + qualityKey(item).id() + u'\t' +
                            languageFingerprint(item) + u'\t' + trimmedOrEmpty(item.torrentFile);
        const int rank = rankFor(item, preferredLangs);
        const auto it = at.constFind(key);
        if (it == at.cend()) {
            at.insert(key, taken.size());
            taken.push_back(item);
            ranks.push_back(rank);
        } else if (ranksAbove(item, rank, taken[*it], ranks[*it])) {
            // The item and its rank change together, because ranks[i] must describe taken[i] for
            // the next comparison.
            taken[*it] = item;
            ranks[*it] = rank;
        }
    }
    // Sorting breaks the link between taken and both ranks and at, so it must stay after the loop.
    sortByVariants(taken, preferredLangs);
    return taken;
}

// Sources are ordered by first appearance in the sorted editions, so the source holding the best
// variant leads. Inside a source, groupByQuality keeps that variant order within each cluster.
VodFamilyLayout VodGrouping::familyLayout(const std::vector<MediaItem> &items,
                                          const QStringList &preferredLangs) {
    const std::vector<MediaItem> editions = collapseIndistinguishableEditions(items, preferredLangs);
    if (editions.empty())
        return VodFamilyLayout::empty();
    std::vector<std::vector<MediaItem>> bySource;
    QHash<QString, size_t> at;
    for (const MediaItem &item : editions) {
        const QString source = trimmedOrEmpty(item.sourceId);
        const auto it = at.constFind(source);
        if (it == at.cend()) {
            at.insert(source, bySource.size());
            bySource.push_back({item});
        } else {
            bySource[*it].push_back(item);
        }
    }
    VodFamilyLayout layout;
    layout.sourceGroups.reserve(bySource.size());
    for (const std::vector<MediaItem> &sourceItems : bySource) {
        VodSourceGroup group;
        // The loop owns the temporary vector returned here, so its editions can be moved out
        // instead of copied.
        for (QualityGroup &quality : groupByQuality(sourceItems))
            group.clusters.push_back(VodQualityCluster{std::move(quality.editions)});
        layout.sourceGroups.push_back(std::move(group));
    }
    return layout;
}

// Gathers the other series entries among the variants, those from other sources before those from
// the series' own source. Both parts keep their input order, and the series itself is left out by
// id.
std::vector<MediaItem> VodGrouping::siblingSeriesShells(const MediaItem &series,
                                                        const std::vector<MediaItem> &variants) {
    const QString source = series.sourceId.value_or(QString());
    std::vector<MediaItem> otherSources;
    std::vector<MediaItem> sameSource;
    for (const MediaItem &variant : variants) {
        if (variant.kind != MediaKind::series || variant.id == series.id)
            continue;
        (variant.sourceId.value_or(QString()) == source ? sameSource : otherSources).push_back(variant);
    }
    otherSources.insert(otherSources.end(), sameSource.begin(), sameSource.end());
    return otherSources;
}

} // namespace kivo
