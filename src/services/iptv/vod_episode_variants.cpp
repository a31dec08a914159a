// Kinds of episode variants (edition tag and languages) and their merge by stream.
#include "services/iptv/vod_grouping.h"

#include "services/playback/playback_headers.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace kivo {
namespace {

using RE = QRegularExpression;

// Tested in this order, so "vostfr" wins over "vost" and "vf" only counts alone.
constexpr std::array<const char *, 13> kEditionTags{"truefrench", "vostfr", "vost-fr", "vost", "vose",
                                                    "vfq",        "vff",    "multi",   "omu",  "subbed",
                                                    "dubbed",     "vf",     "vo"};

RE tagPattern(const QString &tag) {
    return RE(QStringLiteral("(^|[^a-z0-9])") + RE::escape(tag) + QStringLiteral("([^a-z0-9]|$)"));
}

struct EditionTagPatterns {
    struct Tag {
        QString name;
        RE withHyphens;
        RE withoutHyphens;
    };
    std::vector<Tag> tags;

    EditionTagPatterns() {
        for (const char *raw : kEditionTags) {
            const QString tag = QString::fromLatin1(raw);
            QString bare = tag;
            bare.remove(u'-');
            tags.push_back(
                {tag == u"vost-fr" ? QStringLiteral("vostfr") : tag, tagPattern(tag), tagPattern(bare)});
        }
    }
};

const EditionTagPatterns &editionTagPatterns() {
    static const EditionTagPatterns patterns;
    return patterns;
}

const RE &labelNoise() {
    static const RE re(QStringLiteral("[^a-z0-9]+"));
    return re;
}

const RE &trailingQualityWord() {
    static const RE re(
        QStringLiteral("(4k|uhd|1080p|720p|2160p|480p|hdr10?|hevc|x264|x265|bluray|webdl|webrip|fhd|hd)$"));
    return re;
}

const RE &kindKeyEdition() {
    static const RE re(QStringLiteral("(?:^|\\|)ed=([^|]*)"));
    return re;
}

const RE &langCodeCut() {
    static const RE re(QStringLiteral("[_-]"));
    return re;
}

template <typename T>
std::optional<T> either(const std::optional<T> &primary, const std::optional<T> &secondary) {
    return primary ? primary : secondary;
}

} // namespace

std::optional<QString> VodGrouping::episodeEditionTag(const EpisodePlayVariant &variant) {
    QString text = variant.label;
    if (variant.subtitle)
        text += u' ' + *variant.subtitle;
    text = text.toLower();
    for (const EditionTagPatterns::Tag &tag : editionTagPatterns().tags)
        if (tag.withHyphens.match(text).hasMatch() || tag.withoutHyphens.match(text).hasMatch())
            return tag.name;
    return std::nullopt;
}

QStringList VodGrouping::normalizedLangSet(const QStringList &codes) {
    QStringList out;
    for (const QString &code : codes) {
        const QString primary = code.trimmed().toLower().split(langCodeCut()).front();
        if (!primary.isEmpty() && !out.contains(primary))
            out.append(primary);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString VodGrouping::normalizeEditionLabel(const QString &label) {
    QString text = label.toLower().trimmed();
    text.remove(labelNoise());
    text.remove(trailingQualityWord());
    return text;
}

std::optional<QString> VodGrouping::editionFromKindKey(const QString &kindKey) {
    const QRegularExpressionMatch m = kindKeyEdition().match(kindKey);
    if (!m.hasMatch())
        return std::nullopt;
    const QString edition = m.captured(1).trimmed();
    return edition.isEmpty() ? std::nullopt : std::optional<QString>(edition);
}

QString VodGrouping::episodeVariantKindKey(const EpisodePlayVariant &variant) {
    const QString languages = QStringLiteral("|a=") + normalizedLangSet(variant.audioLanguages).join(u',') +
                              QStringLiteral("|s=") + normalizedLangSet(variant.subtitleLanguages).join(u',');
    if (const std::optional<QString> tag = episodeEditionTag(variant))
        return QStringLiteral("ed=") + *tag + languages;
    return QStringLiteral("lb=") + normalizeEditionLabel(variant.label) + languages;
}

int VodGrouping::episodeVariantKindScore(const EpisodePlayVariant &variant, const QString &kindKey) {
    if (kindKey.isEmpty())
        return 0;
    if (episodeVariantKindKey(variant) == kindKey)
        return 1000;
    const std::optional<QString> wanted = editionFromKindKey(kindKey);
    const std::optional<QString> tag = episodeEditionTag(variant);
    if (wanted && tag && *wanted == *tag)
        return 800;
    return 0;
}

std::optional<EpisodePlayVariant>
VodGrouping::matchEpisodeVariantKind(const std::vector<EpisodePlayVariant> &variants,
                                     const QString &kindKey) {
    if (variants.empty() || kindKey.isEmpty())
        return std::nullopt;
    const EpisodePlayVariant *best = nullptr;
    int bestScore = 0;
    for (const EpisodePlayVariant &variant : variants) {
        const int score = episodeVariantKindScore(variant, kindKey);
        if (!best || score > bestScore) {
            best = &variant;
            bestScore = score;
        }
    }
    if (bestScore <= 0)
        return std::nullopt;
    return *best;
}

EpisodePlayVariant VodGrouping::mergeEpisodeVariant(const EpisodePlayVariant &earlier,
                                                    const EpisodePlayVariant &later) {
    const auto keyOf = [](const EpisodePlayVariant &v) {
        return qualityKeyFor(v.torrentFile, v.hdr, v.resolution, v.subtitle, v.label);
    };
    const bool earlierFirst = keyOf(earlier).compareTo(keyOf(later)) >= 0;
    const EpisodePlayVariant &primary = earlierFirst ? earlier : later;
    const EpisodePlayVariant &secondary = earlierFirst ? later : earlier;
    EpisodePlayVariant out = primary;
    out.subtitle = either(primary.subtitle, secondary.subtitle);
    out.resolution = either(primary.resolution, secondary.resolution);
    out.videoCodec = either(primary.videoCodec, secondary.videoCodec);
    out.audioCodec = either(primary.audioCodec, secondary.audioCodec);
    out.hdr = either(primary.hdr, secondary.hdr);
    out.torrentFile = either(primary.torrentFile, secondary.torrentFile);
    out.audioLanguages = unionLangCodes(primary.audioLanguages, secondary.audioLanguages);
    out.subtitleLanguages = unionLangCodes(primary.subtitleLanguages, secondary.subtitleLanguages);
    out.httpHeaders = mergePlaybackHeaders(secondary.httpHeaders, primary.httpHeaders);
    return out;
}

std::vector<EpisodePlayVariant>
VodGrouping::collapseEpisodeVariantsByStream(const std::vector<EpisodePlayVariant> &variants) {
    if (variants.size() < 2)
        return variants;
    std::vector<EpisodePlayVariant> held;
    QHash<QString, size_t> at;
    for (const EpisodePlayVariant &variant : variants) {
        const QString url = variant.playUrl.trimmed();
        if (url.isEmpty())
            continue;
        const QString key = url + u'\t' + variant.torrentFile.value_or(QString()).trimmed();
        const auto it = at.constFind(key);
        if (it == at.cend()) {
            at.insert(key, held.size());
            held.push_back(variant);
        } else {
            held[*it] = mergeEpisodeVariant(held[*it], variant);
        }
    }
    return held;
}

} // namespace kivo
