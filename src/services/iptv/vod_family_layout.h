#pragma once

#include "models/media_item.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

namespace kivo {

// Quality tiers of an on-demand variant, best first.
enum class VodQualityBucket { uhd, hd1080, hd720, sd, unknown };
inline constexpr EnumNames<VodQualityBucket, 5> kVodQualityBucketNames{
    "VodQualityBucket", {"uhd", "hd1080", "hd720", "sd", "unknown"}};

// A variant's quality: its tier and whether it is HDR.
struct VodQualityKey {
    VodQualityBucket bucket = VodQualityBucket::unknown;
    bool hdr = false;

    // "uhd", "uhd+hdr", ...
    QString id() const;
    // "4K", "1080p HDR", "HDR" for an unknown tier with HDR, empty for an unknown one without.
    QString label() const;
    // Above 0 when this key is a better tier; at an equal tier the key without
    // HDR is the greater one.
    int compareTo(const VodQualityKey &other) const;
    bool operator==(const VodQualityKey &) const = default;
};
size_t qHash(const VodQualityKey &key, size_t seed = 0) noexcept;

// The editions of one source that share one quality key, in input order.
struct VodQualityCluster {
    std::vector<MediaItem> editions;

    // The first edition whose inferred audio (subtitle) languages hold the
    // code, else the first one marked "multi" (subtitles also "multisub",
    // "msub"); none for a blank code.
    std::optional<MediaItem> editionForAudio(const QString &code) const;
    std::optional<MediaItem> editionForSubtitle(const QString &code) const;
};

// One source's clusters, best tier first.
struct VodSourceGroup {
    std::vector<VodQualityCluster> clusters;
};

// The variants of one title arranged source by source (in order of first
// appearance), quality by quality. Immutable; every question is pure.
struct VodFamilyLayout {
    std::vector<VodSourceGroup> sourceGroups;

    // Every edition, group by group, cluster by cluster.
    std::vector<MediaItem> editions() const;
    bool hasMultipleSources() const { return sourceGroups.size() > 1; }
    // One edition per quality key, best first (the one with the current
    // edition's audio language when there is one); empty below two keys.
    std::vector<MediaItem> qualityChoices(const MediaItem &current, const QStringList &preferredLangs) const;
    // The edition carrying the language, preferring the current edition's
    // source and quality; none when no cluster has one.
    std::optional<MediaItem> editionForAudio(const QString &code, const MediaItem &current,
                                             const QStringList &preferredLangs) const;
    std::optional<MediaItem> editionForSubtitle(const QString &code, const MediaItem &current,
                                                const QStringList &preferredLangs) const;
    // The languages on offer and the best quality ("Audio EN/FR · Up to 4K");
    // "Up to" only when the editions differ in quality. May be empty.
    QString availabilityLabel(const QStringList &preferredLangs) const;

    static const VodFamilyLayout &empty();

private:
    std::optional<MediaItem> editionForLang(const QString &code, bool audio, const MediaItem &current,
                                            const QStringList &preferredLangs) const;
};

} // namespace kivo
