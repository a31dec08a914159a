// Edition, caption and availability labels of on-demand titles: fixed English texts.
#include "services/iptv/vod_grouping.h"

#include "services/metadata/external_ids.h"
#include "services/playback/track_language.h"

#include <QSet>
#include <algorithm>

namespace kivo {
namespace {

// Separator between the parts of a label. Every label built from several parts joins with it, so a
// label nested in another one, as in editionDownloadLabel, reads as one flat line.
const QString kDot = QStringLiteral(" \u00b7 ");

// Exact comparison: callers pass tokens that are already lower-case, as catalogLangSet makes sure
// of.
bool isSeveralMarker(QStringView token) {
    return token == u"multi" || token == u"multisub" || token == u"msub";
}

// Tokens that tell how subtitles are delivered, not which language they are in; catalogLangSet
// drops them before any code lookup.
bool isNonLanguageTrackToken(QStringView token) {
    return token == u"hardsub" || token == u"softsub" || token == u"cc" || token == u"sdh" ||
           token == u"sub" || token == u"subbed";
}

template <typename Pred> bool allOf(const QStringList &list, Pred pred) {
    return std::all_of(list.begin(), list.end(), pred);
}

// Language codes of a track list, with "several" set apart so that a marker such as "multi" never
// appears among the codes.
struct CatalogLangSet {
    QStringList codes;
    bool several = false;
};

// Order of first appearance is kept. With "en" normalising to itself, {"EN", "multi", "hardsub"}
// gives codes {en} and several = true.
CatalogLangSet catalogLangSet(const QStringList &tokens) {
    CatalogLangSet out;
    for (const QString &raw : tokens) {
        const QString token = raw.trimmed().toLower();
        if (token.isEmpty())
            continue;
        if (isSeveralMarker(token)) {
            out.several = true;
            continue;
        }
        if (isNonLanguageTrackToken(token))
            continue;
        const std::optional<QString> code = TrackLanguage::normalize(QStringView(token));
        if (!code)
            continue;
        // Duplicates are judged on the normalised code, so two spellings of one language count
        // once. A token that is no catalogue tag passes only when its normalised code has two
        // characters.
        if ((TrackLanguage::isCatalogLanguageTag(token) || code->size() == 2) && !out.codes.contains(*code))
            out.codes.append(*code);
    }
    return out;
}

// The preferred codes present among the codes first, in preference order, then the rest.
QStringList orderLangCodes(const QStringList &codes, const QStringList &preferred) {
    // Codes {en, de, fr} with preferences {fr, es} give {fr, en, de}: a preference only moves
    // codes that are present and adds none.
    QStringList out;
    for (const QString &code : preferred)
        if (codes.contains(code) && !out.contains(code))
            out.append(code);
    for (const QString &code : codes)
        if (!out.contains(code))
            out.append(code);
    return out;
}

QString upperJoined(const QStringList &codes) {
    QStringList upper;
    upper.reserve(codes.size());
    for (const QString &code : codes)
        upper.append(code.toUpper());
    return upper.join(u'/');
}

// Turns blank text into none, so the label builders need a single test before appending a part.
std::optional<QString> nonBlankTrimmed(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Goes from the most general statement to single codes. The empty list must be handled first,
// because allOf holds for an empty list and would answer "Hardsub".
std::optional<QString> VodGrouping::captionLabel(const MediaItem &item) {
    const QStringList subs = inferredSubtitleLanguages(item);
    if (subs.isEmpty())
        return explicitlyNoCaptions(item) ? std::optional<QString>(QStringLiteral("No captions"))
                                          : std::nullopt;
    // One such marker outweighs all codes: {en, multi} gives "Multi-sub" here, while
    // localeAvailabilityLabel gives "Subs EN" for the same list.
    if (std::any_of(subs.begin(), subs.end(), [](const QString &s) { return isSeveralMarker(s); }))
        return QStringLiteral("Multi-sub");
    if (allOf(subs, [](const QString &s) { return s == u"hardsub"; }))
        return QStringLiteral("Hardsub");
    if (allOf(subs, [](const QString &s) { return s == u"softsub"; }))
        return QStringLiteral("Softsub");
    if (allOf(subs, [](const QString &s) { return s == u"cc" || s == u"sdh"; }))
        return QStringLiteral("CC");
    if (allOf(subs, [](const QString &s) { return s == u"sub" || s == u"subbed"; }))
        return QStringLiteral("Subbed");
    QStringList shown;
    // Longer markers are skipped by the length test and "sub" by name, so {en, hardsub, fr} gives
    // "Subs EN/FR".
    for (const QString &s : subs) {
        if (s.size() <= 3 && s != u"sub")
            shown.append(s);
        if (shown.size() == 4)
            break;
    }
    // Reached by mixed markers without codes: {hardsub, softsub} passes none of the uniform tests
    // above and still shows that subtitles exist.
    if (shown.isEmpty())
        return QStringLiteral("Subbed");
    return QStringLiteral("Subs ") + upperJoined(shown);
}

// Reads from item and writes to out throughout, so no step sees values already changed by an
// earlier one.
MediaItem VodGrouping::decorate(const MediaItem &item) {
    if (item.kind != MediaKind::vod && item.kind != MediaKind::series)
        return item;
    MediaItem out = item;
    // A stored year wins; the title is searched only when there is none.
    std::optional<std::int64_t> year = item.year;
    if (!year)
        if (const std::optional<qint64> fromTitle = yearFromTitle(item.title))
            year = *fromTitle;
    if (year)
        out.year = year;
    const std::optional<qint64> storedTmdb = item.tmdbId ? std::optional<qint64>(*item.tmdbId) : std::nullopt;
    // The ids are overwritten only when one is resolved; otherwise the copy keeps what the item
    // had.
    if (const auto tmdb =
            ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title, storedTmdb, item.tags))
        out.tmdbId = *tmdb;
    if (const auto imdb =
            ExternalIds::resolvedImdbId(item.id, item.imdbId, item.originalTitle, item.title, item.tags))
        out.imdbId = imdb;
    // Poster and thumbnail stand in for each other: whichever is missing takes the other's value,
    // and when both are set neither changes.
    const std::optional<QString> poster = item.posterUrl ? item.posterUrl : item.thumbnailUrl;
    if (poster)
        out.posterUrl = poster;
    if (!item.thumbnailUrl && poster)
        out.thumbnailUrl = poster;

    const std::optional<QString> lang = languageCode(item);
    QStringList audioSource = item.audioLanguages;
    // The language derived from title or category fills in only when no audio is declared. "multi"
    // is left out, as it names no language.
    if (audioSource.isEmpty() && lang && *lang != u"multi")
        audioSource.append(*lang);
    // Entries that knownLangCode does not recognise are dropped, so the result can be shorter than
    // the declared list, or empty.
    QStringList audio;
    for (const QString &entry : audioSource)
        if (std::optional<QString> code = knownLangCode(entry))
            audio.append(*code);
    out.audioLanguages = audio;

    // Declared subtitle languages stay untouched. Inferred ones lose their delivery markers, since
    // the field is meant for languages.
    if (item.subtitleLanguages.isEmpty()) {
        QStringList subs = inferredSubtitleLanguages(item);
        subs.removeIf([](const QString &s) {
            return s == u"sub" || s == u"subbed" || s == u"hardsub" || s == u"softsub" || s == u"cc";
        });
        out.subtitleLanguages = subs;
    }

    QStringList line;
    if (lang)
        line << lang->toUpper();
    // Uses item, not out: the markers removed above would otherwise be lost and "Hardsub" could
    // not appear in the line.
    if (const std::optional<QString> caption = captionLabel(item))
        line << *caption;
    if (year)
        line << QString::number(*year);
    if (item.group && !item.group->isEmpty())
        line << *item.group;
    // Replaces any earlier subtitle, even with an empty text when no part is known.
    out.subtitle = line.join(kDot);
    return out;
}

QString VodGrouping::variantLabel(const MediaItem &item, const std::optional<QString> &sourceLabel) {
    QStringList parts;
    // With at most one declared language, languageCode can still fall back to the title prefix or
    // the category.
    if (item.audioLanguages.size() <= 1) {
        const std::optional<QString> lang = languageCode(item);
        if (lang && *lang == u"multi")
            parts << QStringLiteral("Multi audio");
        else if (lang)
            parts << QStringLiteral("Audio ") + lang->toUpper();
    } else {
        // The first four entries are cut before blanks are dropped: {en, " ", fr, de, es} gives
        // "Audio EN/FR/DE". The codes appear as declared, without normalising.
        QStringList codes;
        for (const QString &entry : item.audioLanguages.mid(0, 4)) {
            const QString code = entry.trimmed().toUpper();
            if (!code.isEmpty())
                codes << code;
        }
        if (!codes.isEmpty())
            parts << QStringLiteral("Audio ") + codes.join(u'/');
    }
    if (const std::optional<QString> caption = captionLabel(item))
        parts << *caption;
    if (const std::optional<QString> resolution = nonBlankTrimmed(item.resolution))
        parts << resolution->toUpper();
    if (const std::optional<QString> hdr = nonBlankTrimmed(item.hdr))
        parts << hdr->toUpper();
    if (const std::optional<QString> source = nonBlankTrimmed(sourceLabel))
        parts << *source;
    // The group is a last resort; a source label alone is enough to keep it out.
    if (parts.isEmpty()) {
        if (const std::optional<QString> group = nonBlankTrimmed(item.group))
            parts << *group;
    }
    return parts.isEmpty() ? QStringLiteral("Version") : parts.join(kDot);
}

QString VodGrouping::editionDownloadLabel(const MediaItem &item, const QStringList &preferredLangs,
                                          const std::optional<QString> &sourceLabel) {
    QStringList parts;
    const QString candidates[] = {sourceLabel.value_or(QString()).trimmed(), qualityKey(item).label(),
                                  localeAvailabilityLabel(inferredAudioLanguages(item), preferredLangs,
                                                          inferredSubtitleLanguages(item))};
    for (const QString &part : candidates)
        if (!part.trimmed().isEmpty())
            parts << part;
    // Still useful with no languages: subtitles known only as "hardsub" leave the availability
    // part empty, but variantLabel shows them through captionLabel.
    return parts.isEmpty() ? variantLabel(item, sourceLabel) : parts.join(kDot);
}

QString VodGrouping::localeAvailabilityLabel(const QStringList &audio, const QStringList &preferredLangs,
                                             const QStringList &subs) {
    QStringList preferred;
    // Preferences go through the same normalisation as the track codes, or orderLangCodes would
    // not find them equal; a code unknown to it is kept as it is.
    for (const QString &code : normalizePreferredLangs(preferredLangs))
        preferred << TrackLanguage::normalize(QStringView(code)).value_or(code);
    const CatalogLangSet audioSet = catalogLangSet(audio);
    const CatalogLangSet subSet = catalogLangSet(subs);
    QStringList parts;
    // Codes win over the marker: {multi, en, fr} with fr preferred gives "Audio FR/EN", and "Multi
    // audio" needs a list without any usable code.
    if (!audioSet.codes.isEmpty())
        parts << QStringLiteral("Audio ") + upperJoined(orderLangCodes(audioSet.codes, preferred));
    else if (audioSet.several)
        parts << QStringLiteral("Multi audio");
    if (!subSet.codes.isEmpty())
        parts << QStringLiteral("Subs ") + upperJoined(orderLangCodes(subSet.codes, preferred));
    else if (subSet.several)
        parts << QStringLiteral("Multi-sub");
    return parts.join(kDot);
}

} // namespace kivo
