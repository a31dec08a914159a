#pragma once

#include "models/episode_play_variant.h"
#include "models/media_item.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/vod_family_layout.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace kivo {

// Which on-demand titles of all sources are the same work, and how their
// variants rank. Static and pure (the locale-dependent scores read the
// locale environment of IptvLocaleHints when no locale is given).
//
// Group keys: "tmdb:tv:<id>", "tmdb:movie:<id>", "imdb:<id>",
// "anilist:<id>" (identity keys), "name:[tv:]<normalised title>|<year>",
// "srcname:<source id>:[tv:]<normalised title>"; the alias operations also
// give "name:[tv:]<normalised title>" without a year. Keys are stored.
struct VodGrouping {
    // ---- Titles and keys

    static QString displayTitle(const MediaItem &item) { return displayTitleFor(item.title); }
    // Without a language prefix, bracketed release tags and a trailing "- 2020";
    // the title as given when nothing is left.
    static QString displayTitleFor(const QString &title);
    // The language code of a leading "FR | ", "EN: " prefix ("it" only before "|" or a full-width colon).
    static std::optional<QString> languageFromTitle(QStringView title);
    // A language code, "multi", or none: any two-letter code, longer ones
    // only when the track-language tables know them.
    static std::optional<QString> knownLangCode(QStringView code);
    // Only a-z, 0-9 and single blanks: no prefix, tags, quality words or years.
    static QString normalizeTitle(QStringView title);
    static std::optional<qint64> yearFromTitle(QStringView title);

    static QStringList nameGroupAliasesFor(bool isSeries, const std::optional<QString> &originalTitle,
                                           const QString &title, std::optional<qint64> year);
    static QStringList nameGroupAliases(const MediaItem &item);
    static std::optional<QString> nameGroupKeyFor(bool isSeries, const std::optional<QString> &sourceId,
                                                  const QString &title, std::optional<qint64> year);
    static std::optional<QString> nameGroupKey(const MediaItem &item);
    static bool isAmbiguousBareTitle(QStringView normalizedTitle);
    static std::optional<QString> groupKey(const MediaItem &item);
    // The identity part of groupKey, unbuilt: none when the key would be a
    // name key (or none).
    struct IdentityGroup {
        enum class Kind { tmdbTv, tmdbMovie, imdb, anilist };
        Kind kind = Kind::tmdbMovie;
        qint64 number = 0; // TMDB or AniList id
        QString imdb;
    };
    static std::optional<IdentityGroup> identityGroup(const MediaItem &item);
    static bool isIdentityGroupKey(QStringView key);
    // The group key, else the item's id: where the chosen variant of a title is remembered.
    static QString preferenceKey(const MediaItem &item);
    // "<source id>\t<play URL>\t<torrent file>", trimmed; none without a play URL.
    static std::optional<QString> streamIdentity(const MediaItem &item);
    // Distinct words of at least five characters of the normalised title.
    static QStringList significantTitleTokens(QStringView title);

    // Films of the anchor's Xtream source, without a TMDB id, of the anchor's
    // year, whose titles hold all its significant words; at most 24, in order.
    template <typename Range>
    static std::vector<MediaItem> likelyMissingTmdbSiblings(const Range &items, const MediaItem &anchor) {
        std::vector<MediaItem> out;
        const SiblingProbe probe(anchor);
        if (!probe.usable())
            return out;
        for (const MediaItem &item : items) {
            if (!probe.matches(item))
                continue;
            out.push_back(item);
            if (out.size() == kMaxSiblings)
                break;
        }
        return out;
    }

    static QStringList uniqueSourceIds(const std::vector<MediaItem> &items);
    static std::optional<QString> searchHitSubtitle(int distinctSourceCount, const QString &sourceLabel,
                                                    int variantCount, const QString &versionsLabel);

    // ---- Languages and ranking

    // "[EN] Movies" gives "en", "[MULTI-LANG]" "multi".
    static std::optional<QString> languageFromCategory(QStringView name);
    // First known declared audio language, else the title prefix, else the category.
    static std::optional<QString> languageCode(const MediaItem &item);
    // Primary subtags, lower-cased, distinct, in order.
    static QStringList normalizePreferredLangs(const QStringList &codes);
    static QString tagHaystackFor(const QStringList &audioLanguages, const std::optional<QString> &group,
                                  const std::optional<QString> &subtitle,
                                  const QStringList &subtitleLanguages, const QString &title);
    // Declared subtitle languages, else external ones, else what the tags
    // say (codes, or the markers "hardsub", "softsub", "sub", "cc").
    static QStringList
    inferredSubtitleLanguagesFor(const QStringList &audioLanguages, const std::optional<QString> &group,
                                 const std::optional<QString> &subtitle, const QStringList &subtitleLanguages,
                                 const QString &title, const QStringList &externalSubtitleLanguages);
    static QStringList inferredSubtitleLanguages(const MediaItem &item);
    static QStringList inferredAudioLanguages(const MediaItem &item);
    static bool explicitlyNoCaptions(const MediaItem &item);
    // "en,fr|none": sorted distinct audio languages, then subtitle languages.
    static QString languageFingerprint(const MediaItem &item);

    struct AffinityOptions {
        std::optional<QString> group;
        std::optional<ContentLocale> locale; // none: the content locale
        QStringList preferredLangs;
    };
    // Declared audio match above 1000, subtitle match above 400, title or
    // category match above 250; -500 for a title naming another language.
    static int languagesAffinity(const QStringList &audioLanguages, const QStringList &subtitleLanguages,
                                 const QString &title, const AffinityOptions &options);
    static int localeAffinity(const MediaItem &item, const std::optional<ContentLocale> &locale,
                              const QStringList &preferred);

    struct RankOptions {
        std::optional<ContentLocale> locale;
        std::optional<QString> preferredLang;
        std::optional<QStringList> preferredLangs;
    };
    static int rankFor(const MediaItem &item, const std::optional<QStringList> &preferred,
                       const std::optional<ContentLocale> &locale = std::nullopt,
                       const std::optional<QString> &preferredLang = std::nullopt);
    // Negative when a comes first: higher rank, then compareDisplayTitle.
    static int compareVariants(const MediaItem &a, const MediaItem &b, const RankOptions &options = {});
    // Lower-cased display titles, then source ids, then ids.
    static int compareDisplayTitle(const MediaItem &a, const MediaItem &b);
    static int compareForHome(const MediaItem &a, const MediaItem &b, const QStringList &preferred);
    // Score of a catalogue category for the preferences: its name, and the
    // share of its first 24 items that suit them.
    static int groupHomeScore(QStringView name, const std::vector<MediaItem> &items,
                              const QStringList &preferred);

    // ---- Quality keys and family layout

    // The tier from the title, group, subtitle, resolution, HDR text and
    // torrent file name (best tier first over all of them); HDR from a
    // non-blank HDR text, else from the words HDR, HDR10(+), Dolby Vision, DV.
    static VodQualityKey
    qualityKeyFor(const std::optional<QString> &torrentFile, const std::optional<QString> &hdr,
                  const std::optional<QString> &resolution, const std::optional<QString> &subtitle,
                  const std::optional<QString> &title, const std::optional<QString> &group = std::nullopt);
    static VodQualityKey qualityKey(const MediaItem &item);
    static VodFamilyLayout familyLayout(const std::vector<MediaItem> &items,
                                        const QStringList &preferredLangs);
    // Same-stream editions merged, then of editions alike in source, quality,
    // languages and torrent file only the best ranked kept; in variant order.
    static std::vector<MediaItem> collapseIndistinguishableEditions(const std::vector<MediaItem> &items,
                                                                    const QStringList &preferredLangs);
    // Editions of one stream identity merged into one, in order of first
    // appearance; editions without a play URL after them.
    static std::vector<MediaItem> collapseSameStreamEditions(const std::vector<MediaItem> &items,
                                                             const QStringList &preferredLangs);
    // The better ranked edition carrying both editions' languages and tracks,
    // the better quality's resolution, HDR and video codec, and both header
    // maps with its own on top.
    static MediaItem mergeSameStreamEditions(const MediaItem &a, const MediaItem &b,
                                             const QStringList &preferredLangs = {});
    // The other series entries among the variants: other sources first.
    static std::vector<MediaItem> siblingSeriesShells(const MediaItem &series,
                                                      const std::vector<MediaItem> &variants);

    // ---- Edition and availability labels (fixed English texts)

    // Films and series get their year, ids, art, languages and the subtitle
    // line "FR · Subs EN · 2020 · Group"; other kinds come back unchanged.
    static MediaItem decorate(const MediaItem &item);
    // "No captions", "Multi-sub", "Hardsub", "Softsub", "CC", "Subbed" or
    // "Subs EN/FR" (at most four codes); none when nothing is known.
    static std::optional<QString> captionLabel(const MediaItem &item);
    // Audio, captions, resolution, HDR, source ("Audio FR · Subs EN · 1080P");
    // the group when none of them says anything; else "Version".
    static QString variantLabel(const MediaItem &item, const std::optional<QString> &sourceLabel);
    // Source, quality and languages; variantLabel when all are empty.
    static QString editionDownloadLabel(const MediaItem &item, const QStringList &preferredLangs,
                                        const std::optional<QString> &sourceLabel);
    // "Audio EN/FR · Subs DE", the preferred languages first; "Multi audio"
    // and "Multi-sub" when only such markers are given; may be empty.
    static QString localeAvailabilityLabel(const QStringList &audio, const QStringList &preferredLangs,
                                           const QStringList &subs);

    // ---- Episode variants

    // The first edition tag in the label and subtitle ("vostfr", "vf", ...).
    static std::optional<QString> episodeEditionTag(const EpisodePlayVariant &variant);
    // "ed=<tag>|a=<audio>|s=<subs>", or "lb=<label>|a=...|s=..." without a tag:
    // what carries a choice over to the series' other episodes.
    static QString episodeVariantKindKey(const EpisodePlayVariant &variant);
    // 1000 for the same key, 800 for the same edition tag, else 0.
    static int episodeVariantKindScore(const EpisodePlayVariant &variant, const QString &kindKey);
    // The first best-scoring variant above 0, or none.
    static std::optional<EpisodePlayVariant>
    matchEpisodeVariantKind(const std::vector<EpisodePlayVariant> &variants, const QString &kindKey);
    // Variants of one play URL and torrent file merged into one, at the first
    // one's place; variants without a play URL dropped (a single one is kept).
    static std::vector<EpisodePlayVariant>
    collapseEpisodeVariantsByStream(const std::vector<EpisodePlayVariant> &variants);

    // Parts of the above, open for their tests.
    static QStringList normalizedLangSet(const QStringList &codes);
    static QString normalizeEditionLabel(const QString &label);
    static std::optional<QString> editionFromKindKey(const QString &kindKey);
    static EpisodePlayVariant mergeEpisodeVariant(const EpisodePlayVariant &earlier,
                                                  const EpisodePlayVariant &later);
    // Trimmed, each once by lower-cased form, x's first.
    static QStringList unionLangCodes(const QStringList &x, const QStringList &y);

private:
    static constexpr size_t kMaxSiblings = 24;

    class SiblingProbe {
    public:
        explicit SiblingProbe(const MediaItem &anchor);
        bool usable() const { return m_usable; }
        bool matches(const MediaItem &item) const;

    private:
        const MediaItem &m_anchor;
        QString m_sourceId;
        std::optional<qint64> m_year;
        QStringList m_tokens;
        bool m_usable = false;
    };
};

} // namespace kivo
