/*
 * Works out which audio and subtitle languages a media item offers, and turns that into scores and
 * sort orders. Explicit language fields are read first; upper-cased text made of the title,
 * category and similar fields is searched for tags when they give nothing. Preferred languages are
 * normalized to short lower-case codes before they are compared, and their position in the list
 * sets their weight. Affinity scores feed the variant rank, the home comparison and the group
 * score. Nothing is kept between calls apart from the regular expressions, which are compiled on
 * first use.
 */
#include "services/iptv/vod_grouping.h"

#include "core/text_patterns.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

using RE = QRegularExpression;

// A complete character class for one whitespace character. Patterns that also allow a hyphen put
// KIVO_WS inside their own brackets instead, since a class cannot be nested.
#define KIVO_S "[" KIVO_WS "]"

// Anchored at the start, so only a leading tag counts: "[FR] Films" captures FR, while "[VOST]
// Films" fails because four letters are too many. It ignores case because category names arrive as
// written.
const RE &categoryLanguage() {
    static const RE re(QStringLiteral("^\\[" KIVO_S "*([A-Za-z]{2,3}|MULTI-?LANG)" KIVO_S "*\\]"),
                       RE::CaseInsensitiveOption);
    return re;
}
// Case-sensitive, like the other tag patterns below, so the text has to be upper-cased before
// matching.
const RE &multiAudio() {
    static const RE re(
        QStringLiteral("MULTI[-" KIVO_WS "]?AUDIO|MULTI[-" KIVO_WS "]?LANG|\\bDUAL[-" KIVO_WS "]?AUDIO\\b"));
    return re;
}
const RE &noCaptions() {
    static const RE re(QStringLiteral(
        "\\bNO[-" KIVO_WS "]?SUBS?\\b|\\bNOSUBS?\\b|\\bRAW\\b|\\bUNCENSORED" KIVO_S "*RAW\\b|\\[RAW\\]"));
    return re;
}
const RE &fourK() {
    static const RE re(QStringLiteral("\\b4K\\b|\\bUHD\\b"));
    return re;
}
const RE &preferenceSplit() {
    static const RE re(QStringLiteral("[_-]"));
    return re;
}

// Pairs the code to report with the pattern that reveals it. The code is a string literal, so the
// pointer stays valid for the whole run.
struct SubtitleRule {
    const char *code;
    RE re;
};

const RE &multiSubtitle() {
    static const RE re(QStringLiteral("MULTI[-" KIVO_WS "]?SUB|MULTI[-" KIVO_WS "]?SUBS|\\bMSUBS?\\b"));
    return re;
}

// Tested on the upper-cased haystack; every matching rule adds its code.
const std::vector<SubtitleRule> &languageRules() {
    static const std::vector<SubtitleRule> rules = {
        {"fr", RE(QStringLiteral("VOSTFR|VOST-FR|STFR"))},
        {"en", RE(QStringLiteral("VOST-?EN|VOSTANG|\\bOMEU\\b|ENG-?SUB|SUB-?ENG"))},
        {"es", RE(QStringLiteral("\\bVOSE\\b|VOS-?ESP|SUB-?ESP|SUB-?CAST"))},
        {"de", RE(QStringLiteral("\\bOMU\\b|\\bOMDU\\b|VOST-?DE|SUB-?GER|SUB-?DEU"))},
        {"it", RE(QStringLiteral("SUB-?ITA|\\bSUBITA\\b|ITA-?SUB|VOST-?IT"))},
        {"pt", RE(QStringLiteral("LEGENDAD[OA]|VOST-?PT|SUB-?PT"))},
        {"nl", RE(QStringLiteral("VOST-?NL|SUB-?NL|ONDERTITELD"))},
        {"pl", RE(QStringLiteral("\\bNAPISY\\b|VOST-?PL|SUB-?PL"))},
        {"ru", RE(QStringLiteral("VOST-?RU|SUB-?RUS?"))},
        {"ja", RE(QStringLiteral("VOST-?JP|VOST-?JA|SUB-?JPN?"))},
    };
    return rules;
}
// Only when no language matched; the first that matches.
const std::vector<SubtitleRule> &markerRules() {
    static const std::vector<SubtitleRule> rules = {
        {"hardsub", RE(QStringLiteral("\\bHARD" KIVO_S "*SUB|\\bHARDSUB\\b"))},
        {"softsub", RE(QStringLiteral("\\bSOFT" KIVO_S "*SUB|\\bSOFTSUB\\b"))},
        {"sub", RE(QStringLiteral("\\[SUB\\]|\\(SUB\\)|\\bSUBBED\\b|\\bWITH" KIVO_S "+SUBS?\\b"))},
        {"cc", RE(QStringLiteral("\\bCC\\b|\\bSDH\\b|\\bCLOSED" KIVO_S "*CAPTION"))},
    };
    return rules;
}

// The text must already be upper-cased. A multi-subtitle tag ends the search at once, then all
// language rules are tried, and the markers serve only as a last resort. "FILM VOSTFR SUB-ITA"
// gives fr and it; "FILM SUBBED" gives just sub.
QStringList subtitleTagsOf(const QString &upperHaystack) {
    if (multiSubtitle().match(upperHaystack).hasMatch())
        return {QStringLiteral("multi")};
    QStringList out;
    for (const SubtitleRule &rule : languageRules())
        if (rule.re.match(upperHaystack).hasMatch())
            out.append(QString::fromLatin1(rule.code));
    if (!out.isEmpty())
        return out;
    for (const SubtitleRule &rule : markerRules())
        if (rule.re.match(upperHaystack).hasMatch())
            return {QString::fromLatin1(rule.code)};
    return out;
}

// Argument order matters here: group and subtitle have the same type, as do the two language
// lists, so a swap would still compile.
QString itemHaystack(const MediaItem &item) {
    return VodGrouping::tagHaystackFor(item.audioLanguages, item.group, item.subtitle, item.subtitleLanguages,
                                       item.title);
}

// The part before the first "_" or "-", trimmed and lower-cased.
QString primarySubtag(const QString &code) {
    const QString t = code.trimmed().toLower();
    qsizetype cut = t.size();
    for (qsizetype i = 0; i < t.size(); ++i)
        if (t[i] == u'_' || t[i] == u'-') {
            cut = i;
            break;
        }
    return t.left(cut);
}

// n / 100 rounded to the nearest integer, halves away from zero.
int roundHundredths(int n) {
    // Integer division truncates towards zero, so half the divisor is added to the magnitude
    // first: 5060 becomes 5110 / 100 = 51. The negative branch is reached for the fourteenth
    // preference onwards, where the weight is -4 or less.
    return n >= 0 ? (n + 50) / 100 : -((-n + 50) / 100);
}

// Tries each language against each preference and keeps the highest value. The weight drops by 8
// per position, so the second preference gives 92 for audio and 51 for subtitles. Preferences must
// be normalized already, because they are compared as they stand. No match gives 0.
int bestLanguageScore(const QStringList &languages, const QStringList &prefs, bool subtitles) {
    std::optional<int> best;
    for (const QString &language : languages) {
        const QString sub = primarySubtag(language);
        for (qsizetype i = 0; i < prefs.size(); ++i) {
            const int w = 100 - 8 * static_cast<int>(i);
            const int match = subtitles ? roundHundredths(w * 55) : w;
            std::optional<int> value;
            // An exact code is tested first, so "multi" gets the reduced value only when the
            // preference is not itself "multi". For the first preference that value is 85 for
            // audio and 50 for subtitles.
            if (sub == prefs[i])
                value = match;
            else if (sub == u"multi")
                value = subtitles ? match - 5 : w - 15;
            if (value && (!best || *value > *best))
                best = value;
        }
    }
    return best.value_or(0);
}

int originWeight(MediaOrigin origin) {
    switch (origin) {
    case MediaOrigin::jellyfin:
    case MediaOrigin::emby:
    case MediaOrigin::plex:
        return 25;
    case MediaOrigin::customCatalog:
        return 15;
    case MediaOrigin::localFile:
    case MediaOrigin::download:
        return 10;
    default:
        return 0;
    }
}

// An unknown language gets 40, more than the 30 of a known language outside the listed ones, so an
// untagged item is ranked above one tagged with, say, German.
int languageBase(const std::optional<QString> &code) {
    if (!code)
        return 40;
    if (*code == u"en")
        return 80;
    if (*code == u"multi")
        return 60;
    if (*code == u"fr")
        return 50;
    return 30;
}

// QString::compare promises only the sign of its result, so comparisons are reduced to -1, 0 or 1
// here.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// Both spellings of the multi-language tag become "multi". Two- or three-letter codes still have
// to pass knownLangCode, since a bracketed tag of that length need not be a language.
std::optional<QString> VodGrouping::languageFromCategory(QStringView name) {
    const QRegularExpressionMatch m = categoryLanguage().match(name.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString code = m.captured(1).toUpper();
    if (code.startsWith(u"MULTI"))
        return QStringLiteral("multi");
    return knownLangCode(code);
}

// Sources are asked from most to least explicit: audio fields, title, then category. The first
// audio entry with a known code wins, so list order matters.
std::optional<QString> VodGrouping::languageCode(const MediaItem &item) {
    for (const QString &audio : item.audioLanguages)
        if (std::optional<QString> code = knownLangCode(audio))
            return code;
    if (std::optional<QString> code = languageFromTitle(item.title))
        return code;
    // A group settles the answer even when it carries no language tag; the subtitle is read only
    // for items without a group.
    if (item.group)
        return languageFromCategory(*item.group);
    if (item.subtitle)
        return languageFromCategory(*item.subtitle);
    return std::nullopt;
}

// Reduces "fr-FR" or "FR_ca" to "fr" and drops blanks and repeats. The first occurrence keeps its
// place, because scoring takes the index as the priority. Running it on its own output changes
// nothing, so callers may normalize twice.
QStringList VodGrouping::normalizePreferredLangs(const QStringList &codes) {
    QStringList out;
    for (const QString &code : codes) {
        const QString first = code.trimmed().toLower().split(preferenceSplit()).front();
        if (!first.isEmpty() && !out.contains(first))
            out.append(first);
    }
    return out;
}

// Missing parts are joined as empty strings, and the spaces between parts keep word boundaries
// intact, so a tag at the end of the title does not fuse with the group name.
QString VodGrouping::tagHaystackFor(const QStringList &audioLanguages, const std::optional<QString> &group,
                                    const std::optional<QString> &subtitle,
                                    const QStringList &subtitleLanguages, const QString &title) {
    QStringList parts;
    parts.reserve(3 + subtitleLanguages.size() + audioLanguages.size());
    parts << title << group.value_or(QString()) << subtitle.value_or(QString());
    parts << subtitleLanguages << audioLanguages;
    return parts.join(u' ');
}

// Three sources in falling order of trust, and the first non-empty one decides alone. Declared
// languages without a known code therefore give an empty result rather than falling through to the
// text search.
QStringList VodGrouping::inferredSubtitleLanguagesFor(const QStringList &audioLanguages,
                                                      const std::optional<QString> &group,
                                                      const std::optional<QString> &subtitle,
                                                      const QStringList &subtitleLanguages,
                                                      const QString &title,
                                                      const QStringList &externalSubtitleLanguages) {
    if (!subtitleLanguages.isEmpty()) {
        QStringList out;
        for (const QString &language : subtitleLanguages)
            if (std::optional<QString> code = knownLangCode(language))
                out.append(*code);
        return out;
    }
    // These codes are passed on unchanged apart from removing repeats, so the caller has to trim
    // and lower-case them.
    if (!externalSubtitleLanguages.isEmpty()) {
        QStringList out;
        for (const QString &language : externalSubtitleLanguages)
            if (!out.contains(language))
                out.append(language);
        return out;
    }
    return subtitleTagsOf(
        tagHaystackFor(audioLanguages, group, subtitle, subtitleLanguages, title).toUpper());
}

QStringList VodGrouping::inferredSubtitleLanguages(const MediaItem &item) {
    QStringList external;
    for (const ExternalSubtitle &sub : item.subtitles) {
        if (!sub.language)
            continue;
        const QString language = sub.language->trimmed().toLower();
        if (!language.isEmpty())
            external.append(language);
    }
    return inferredSubtitleLanguagesFor(item.audioLanguages, item.group, item.subtitle,
                                        item.subtitleLanguages, item.title, external);
}

// One source is chosen by being non-empty: declared languages, then audio tracks, then the primary
// language. Tracks that carry no language still block the third source, leaving only the text
// search at the end.
QStringList VodGrouping::inferredAudioLanguages(const MediaItem &item) {
    QStringList source;
    if (!item.audioLanguages.isEmpty()) {
        source = item.audioLanguages;
    } else if (!item.audioTracks.isEmpty()) {
        for (const ExternalAudio &track : item.audioTracks) {
            if (!track.language)
                continue;
            const QString language = track.language->trimmed();
            if (!language.isEmpty())
                source.append(language);
        }
    } else if (std::optional<QString> primary = languageCode(item); primary && !primary->isEmpty()) {
        source.append(*primary);
    }
    QStringList out;
    for (const QString &language : source)
        if (std::optional<QString> code = knownLangCode(language))
            out.append(*code);
    if (!out.isEmpty())
        return out;
    // Reached only when no source gave a known code, so a multi-audio tag never overrides a
    // concrete language.
    if (multiAudio().match(itemHaystack(item).toUpper()).hasMatch())
        return {QStringLiteral("multi")};
    return out;
}

bool VodGrouping::explicitlyNoCaptions(const MediaItem &item) {
    return noCaptions().match(itemHaystack(item).toUpper()).hasMatch();
}

// Sorting and removing repeats make the text independent of list order, so two items can be
// compared by plain equality. Audio fr and en with subtitles fr gives "en,fr|fr"; an item with
// nothing known gives "|".
QString VodGrouping::languageFingerprint(const MediaItem &item) {
    QStringList audio = inferredAudioLanguages(item);
    audio.removeDuplicates();
    std::sort(audio.begin(), audio.end());
    QStringList subs;
    for (const QString &language : inferredSubtitleLanguages(item)) {
        const QString s = language.trimmed().toLower();
        if (!s.isEmpty())
            subs.append(s);
    }
    if (explicitlyNoCaptions(item))
        subs.append(QStringLiteral("none"));
    subs.removeDuplicates();
    std::sort(subs.begin(), subs.end());
    return audio.join(u',') + u'|' + subs.join(u',');
}

// Scores fall into separate bands: audio 1001 to 1100, subtitles 401 to 455, title or category 251
// to 340. Any positive audio match therefore beats the best subtitle match, whatever the positions
// in the preference list. Without preferences the result is 0.
int VodGrouping::languagesAffinity(const QStringList &audioLanguages, const QStringList &subtitleLanguages,
                                   const QString &title, const AffinityOptions &options) {
    const QStringList prefs = normalizePreferredLangs(options.preferredLangs);
    if (prefs.isEmpty())
        return 0;
    const ContentLocale locale =
        IptvLocaleHints::normalize(options.locale ? *options.locale : IptvLocaleHints::contentLocale());
    const QString l = locale.languageCode.toLower();
    const QString c = locale.countryCode.toLower();
    const QStringList regions = IptvLocaleHints::regionTagsFor(locale);

    const int audio = bestLanguageScore(audioLanguages, prefs, false);
    const int subtitle = bestLanguageScore(subtitleLanguages, prefs, true);

    std::optional<QString> s = languageFromTitle(title);
    // The category is read only when the title names no language.
    if (!s)
        s = languageFromCategory(options.group.value_or(QString()));
    int titleScore = 0;
    bool penalty = false;
    if (s) {
        const bool multi = *s == u"multi";
        for (qsizetype i = 0; i < prefs.size(); ++i) {
            const QString &p = prefs[i];
            // A region tag counts only for the preference that equals the locale's own language or
            // country, so it does not lift unrelated preferences.
            if (*s == p || multi || (regions.contains(*s) && (p == l || (!c.isEmpty() && p == c)))) {
                // The first preference that matches decides. Second place gives 64, less 20 for
                // "multi", so 44 here and 294 after the band offset.
                titleScore = 70 - 6 * static_cast<int>(i);
                if (multi)
                    titleScore -= 20;
                if (!c.isEmpty() && *s == c)
                    titleScore += 20;
                // From the thirteenth preference the value can drop below zero. Clamped to 0, it
                // no longer counts as a match in the lines below.
                titleScore = std::max(titleScore, 0);
                break;
            }
        }
        penalty = titleScore == 0 && !multi;
    }
    const int best = std::max({audio > 0 ? audio + 1000 : 0, subtitle > 0 ? subtitle + 400 : 0,
                               titleScore > 0 ? titleScore + 250 : 0});
    if (best > 0)
        return best;
    // Only a recognized language that matches no preference is pushed down to -500. An item with
    // no language hint stays at 0 and so sorts above it.
    return penalty ? -500 : 0;
}

// Gathers declared, track and inferred languages into two lists. Repeats do no harm, because
// scoring takes the maximum and not a sum.
int VodGrouping::localeAffinity(const MediaItem &item, const std::optional<ContentLocale> &locale,
                                const QStringList &preferred) {
    const QStringList prefs = normalizePreferredLangs(preferred);
    if (prefs.isEmpty())
        return 0;
    QStringList audio = item.audioLanguages;
    for (const ExternalAudio &track : item.audioTracks)
        if (track.language && !track.language->trimmed().isEmpty())
            audio.append(*track.language);
    QStringList subs = item.subtitleLanguages;
    subs << inferredSubtitleLanguages(item);
    for (const ExternalSubtitle &sub : item.subtitles)
        if (sub.language && !sub.language->trimmed().isEmpty())
            subs.append(*sub.language);
    AffinityOptions options;
    options.group = item.group ? item.group : item.subtitle;
    options.locale = locale;
    options.preferredLangs = prefs;
    return languagesAffinity(audio, subs, item.title, options);
}

int VodGrouping::rankFor(const MediaItem &item, const std::optional<QStringList> &preferred,
                         const std::optional<ContentLocale> &locale,
                         const std::optional<QString> &preferredLang) {
    QStringList given = preferred.value_or(QStringList());
    if (preferredLang)
        given.append(*preferredLang);
    const QStringList prefs = normalizePreferredLangs(given);
    const std::optional<QString> primary = languageCode(item);
    int r = localeAffinity(item, locale, prefs);
    // Affinity compares the codes as given, while the primary code has passed through a lookup.
    // When only the latter matches a preference, this supplies a score near the audio band. A
    // penalty of -500 is left alone.
    if (r == 0 && !prefs.isEmpty() && primary && prefs.contains(*primary))
        r = 1000;
    r += languageBase(primary);
    r += originWeight(item.origin);
    const QString upperTitle = item.title.toUpper();
    if (upperTitle.contains(u"MULTI-SUB"))
        r -= 5;
    if (fourK().match(upperTitle).hasMatch())
        r += 10;
    if (item.tmdbId)
        r += 5;
    if (item.audioLanguages.size() > 1)
        r += 8;
    if (item.hasExternalSubtitles() || !item.subtitleLanguages.isEmpty() ||
        !inferredSubtitleLanguages(item).isEmpty())
        r += 4;
    return r;
}

// Negative means a comes first. The higher rank leads, hence rb minus ra.
int VodGrouping::compareVariants(const MediaItem &a, const MediaItem &b, const RankOptions &options) {
    const int ra = rankFor(a, options.preferredLangs, options.locale, options.preferredLang);
    const int rb = rankFor(b, options.preferredLangs, options.locale, options.preferredLang);
    if (ra != rb)
        return sign(rb - ra);
    return compareDisplayTitle(a, b);
}

// Breaks ties by title, then source, then id, so 0 means that all three agree. A missing source
// compares as empty text.
int VodGrouping::compareDisplayTitle(const MediaItem &a, const MediaItem &b) {
    if (const int t = displayTitle(a).toLower().compare(displayTitle(b).toLower()))
        return sign(t);
    if (const int s = a.sourceId.value_or(QString()).compare(b.sourceId.value_or(QString())))
        return sign(s);
    return sign(a.id.compare(b.id));
}

int VodGrouping::compareForHome(const MediaItem &a, const MediaItem &b, const QStringList &preferred) {
    const int aa = localeAffinity(a, std::nullopt, preferred);
    const int ab = localeAffinity(b, std::nullopt, preferred);
    if (aa != ab)
        return sign(ab - aa);
    return compareDisplayTitle(a, b);
}

// Combines how well the group's name suits the preferences with the share of its items that do. An
// empty group is judged by name alone.
int VodGrouping::groupHomeScore(QStringView name, const std::vector<MediaItem> &items,
                                const QStringList &preferred) {
    const QStringList prefs = normalizePreferredLangs(preferred);
    if (prefs.isEmpty())
        return 0;
    const ContentLocale device = IptvLocaleHints::contentLocale();
    int b = 0;
    for (const QString &p : prefs) {
        // Only the device's own language keeps its country; other preferences are scored without
        // one.
        const ContentLocale locale = p == device.languageCode ? device : ContentLocale{p, QString()};
        b = std::max(b, IptvLocaleHints::scoreGroup(name, locale));
    }
    if (items.empty())
        return 10 * b;
    // Looking at no more than 24 items bounds the cost for large groups. The count is at least 1
    // here, so the division below is defined.
    const size_t examined = std::min<size_t>(items.size(), 24);
    int matching = 0;
    for (size_t i = 0; i < examined; ++i)
        if (localeAffinity(items[i], device, prefs) > 0)
            ++matching;
    const int n = static_cast<int>(examined);
    // share × 40 rounded, halves up: floor((80k + n) / 2n).
    int score = (80 * matching + n) / (2 * n) + 10 * b;
    // The two bonuses add up and are tested with whole numbers. With 20 of 24 matching, the share
    // gives 33 and both bonuses apply, for 83 plus the name part.
    if (2 * matching >= n)
        score += 25;
    if (5 * matching >= 4 * n)
        score += 25;
    return score;
}

} // namespace kivo
