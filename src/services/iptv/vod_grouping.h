#pragma once

#include "models/media_item.h"
#include "services/iptv/iptv_locale_hints.h"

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
