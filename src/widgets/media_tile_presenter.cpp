/*
 * Turns one media item and its tile settings into a finished MediaTileView: texts, artwork,
 * badges, progress and glyph. The present method settles the source label and version count first,
 * then portrait, title, meta text, progress label and subtitle; the caption, line count, artwork
 * and glyph are derived from those, so that order matters. The helpers read the subtitle as
 * segments divided by a spaced middle dot, as in "Show · S01E02 · 4K", and answer nullopt when the
 * part they look for is absent. Nothing is kept between calls but the separators and the compiled
 * expressions.
 */
#include "widgets/media_tile_presenter.h"

#include "l10n/text_helpers.h"
#include "services/iptv/vod_grouping.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace kivo {

namespace {

// The surrounding spaces are part of the match: "Show·4K" counts as one segment here, though
// continueWatchingEpisodeTitle also splits on the bare dot.
const QString kDotSeparator = QStringLiteral(" · ");
const QString kCaptionSeparator = QStringLiteral(" • ");

QString trimmedSubtitle(const MediaItem &item) {
    return item.subtitle ? item.subtitle->trimmed() : QString();
}

bool notBlank(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

// Pads to at least two digits without cutting longer numbers: 5 gives "05", 123 gives "123".
QString twoDigits(std::int64_t n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// Drops empty parts before joining so no separator is left dangling; if all are empty the result
// is empty.
QString joinPresent(const QStringList &parts, const QString &separator) {
    QStringList present;
    for (const QString &part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(separator);
}

} // namespace

bool MediaTilePresenter::usePortrait(const MediaTileInput &input) {
    // Comes before the explicit choice, so a live channel stays landscape even when the caller
    // asks for portrait.
    if (input.item.kind == MediaKind::live)
        return false;
    if (input.portrait)
        return *input.portrait;
    // Without an explicit choice a list row is landscape, and a shelf card is portrait only if it
    // has a poster to fill the shape.
    return input.compact && notBlank(input.item.posterUrl);
}

// Builds the code from the item's numbers if it has at least one, else looks for it in the last
// subtitle segment. The parsed form is upper-cased but not padded: "Show · s1e2" gives "S1E2".
std::optional<QString> MediaTilePresenter::episodeCode(const MediaItem &item) {
    if (!item.seasonNumber && !item.episodeNumber) {
        const QString subtitle = trimmedSubtitle(item);
        if (!subtitle.contains(kDotSeparator))
            return std::nullopt;
        const QString last = subtitle.split(kDotSeparator).constLast().trimmed();
        static const QRegularExpression code(QStringLiteral("^S\\d+E\\d+$"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (!code.match(last).hasMatch())
            return std::nullopt;
        return last.toUpper();
    }
    // One number is enough: a missing season counts as 1 and a missing episode as 0, so episode 7
    // alone gives "S01E07" and season 2 alone "S02E00".
    return QStringLiteral("S") + twoDigits(item.seasonNumber.value_or(1)) + QStringLiteral("E") +
           twoDigits(item.episodeNumber.value_or(0));
}

std::optional<QString> MediaTilePresenter::seriesNameFromSubtitle(const MediaItem &item) {
    const QString subtitle = trimmedSubtitle(item);
    if (!subtitle.contains(kDotSeparator))
        return std::nullopt;
    const QString first = subtitle.split(kDotSeparator).constFirst().trimmed();
    if (first.isEmpty())
        return std::nullopt;
    // A dot in the subtitle proves nothing by itself. The first segment is taken for a series name
    // only if a season, an episode or a series id ties the item to a series.
    if (!item.seasonNumber && !item.episodeNumber && !notBlank(item.seriesId))
        return std::nullopt;
    return first;
}

// Recognises titles that say no more than the number, such as "Episode 12" or "ep3"; "Episode 12:
// Pilot" is not generic. The expression is anchored and allows no leading space, so callers pass
// trimmed text.
bool MediaTilePresenter::isGenericEpisodeTitle(const QString &text) {
    static const QRegularExpression generic(QStringLiteral("^(episode|épisode|ep)\\s*\\d+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return generic.match(text).hasMatch();
}

// Takes everything from the third segment on, so "Show · S01E02 · 4K · HDR" gives "4K · HDR". With
// fewer segments, or a blank rest, the item's resolution is used instead.
std::optional<QString> MediaTilePresenter::versionLabel(const MediaItem &item) {
    const QString subtitle = trimmedSubtitle(item);
    if (subtitle.contains(kDotSeparator)) {
        const QStringList parts = subtitle.split(kDotSeparator);
        if (parts.size() >= 3) {
            const QString rest = parts.mid(2).join(kDotSeparator).trimmed();
            if (!rest.isEmpty())
                return rest;
        }
    }
    if (notBlank(item.resolution))
        return item.resolution->trimmed();
    return std::nullopt;
}

std::optional<QString> MediaTilePresenter::continueWatchingEpisodeTitle(const MediaItem &item) {
    if (item.kind != MediaKind::series)
        return std::nullopt;
    const QString subtitle = trimmedSubtitle(item);
    if (subtitle.isEmpty())
        return std::nullopt;
    QString result;
    const std::optional<QString> code = episodeCode(item);
    // The subtitle opens with the code: cut it off together with the dot after it. With code
    // "S01E02", "S01E02 · Pilot" leaves "Pilot".
    if (code && subtitle.toUpper().startsWith(code->toUpper())) {
        static const QRegularExpression leadingDot(QStringLiteral("^\\s*\u00b7\\s*"));
        result = subtitle.mid(code->size()).remove(leadingDot).trimmed();
    } else if (subtitle.contains(QChar(0x00b7))) {
        // Otherwise the first segment is dropped and the rest kept whole, dots included: "Show ·
        // Pilot" gives "Pilot".
        const QStringList parts = subtitle.split(QChar(0x00b7));
        if (parts.size() >= 2)
            result = parts.mid(1).join(QChar(0x00b7)).trimmed();
    }
    if (result.isEmpty() || isGenericEpisodeTitle(result))
        return std::nullopt;
    return result;
}

// An episode gets a value even when all its parts are empty, and present relies on telling that
// apart from nullopt. Season 1, episode 2, titled "Pilot" with subtitle "Show · S01E02 · 4K" gives
// "S01E02 · Pilot · 4K".
std::optional<QString> MediaTilePresenter::metaText(const MediaItem &item) {
    const std::optional<QString> code = episodeCode(item);
    if (item.isEpisode()) {
        QStringList parts;
        parts << code.value_or(QString());
        const QString title = item.title.trimmed();
        // When a series name is found, displayTitle shows it as the tile's title, so the episode's
        // own title moves here.
        if (seriesNameFromSubtitle(item) && !title.isEmpty() && !isGenericEpisodeTitle(title))
            parts << title;
        parts << versionLabel(item).value_or(QString());
        return joinPresent(parts, kDotSeparator);
    }
    if (item.kind == MediaKind::series && code)
        return joinPresent({*code, continueWatchingEpisodeTitle(item).value_or(QString())}, kDotSeparator);
    return std::nullopt;
}

std::optional<QString> MediaTilePresenter::progressLabel(const MediaTileInput &input,
                                                         const AppLocalizations &texts) {
    // An explicit share replaces the item's progress, so a time left worked out from the item
    // would not match the bar.
    if (input.progress)
        return std::nullopt;
    const MediaItem &item = input.item;
    if (item.kind == MediaKind::series) {
        static const QRegularExpression episodes(QStringLiteral("\\d+\\s*/\\s*\\d+\\s*eps"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // A subtitle that already counts episodes, such as "3 / 10 eps", takes the place of a
        // label.
        if (episodes.match(trimmedSubtitle(item)).hasMatch())
            return std::nullopt;
    }
    const double progress = item.progress;
    // Written as a negated range so that NaN is turned away too.
    if (!(progress > 0.02 && progress < 0.95))
        return std::nullopt;
    if (item.duration && *item.duration >= std::chrono::seconds(1)) {
        // Durations are counted in milliseconds. Two hours watched to 0.25 leave 5400000, shown as
        // 1 hour 30 minutes; the divisions below round down, so 90 seconds left reads as 1 minute.
        const auto left = std::llround(static_cast<double>(item.duration->count()) * (1.0 - progress));
        constexpr std::int64_t kHour = 3600000;
        constexpr std::int64_t kMinute = 60000;
        if (left >= kHour)
            return texts.hoursMinutesLeft(left / kHour, (left % kHour) / kMinute);
        if (left < kMinute)
            return texts.secondsLeft(left / 1000);
        return texts.minutesLeft(left / kMinute);
    }
    // Without a duration of at least one second there is no time to give, so the watched share is
    // shown: 0.426 becomes 43.
    return texts.percentWatched(std::llround(progress * 100));
}

QString MediaTilePresenter::displayTitle(const MediaItem &item, const MediaTileLibrary &library) {
    if (item.isEpisode())
        if (const std::optional<QString> series = seriesNameFromSubtitle(item))
            return *series;
    switch (item.kind) {
    case MediaKind::live:
    case MediaKind::catchup: {
        const QString title =
            library.liveOrCatchupDisplayTitle ? library.liveOrCatchupDisplayTitle(item) : QString();
        // A missing lookup and a blank answer both fall back to the item's own title.
        return title.trimmed().isEmpty() ? item.title : title;
    }
    case MediaKind::vod:
    case MediaKind::series:
        return VodGrouping::displayTitle(item);
    default:
        return item.title;
    }
}

// The given source label works as a switch: a film or series that is not an episode asks the
// library only when the caller passed a label, even an empty one.
bool MediaTilePresenter::resolvesSourceLabel(const MediaTileInput &input) {
    const MediaKind kind = input.item.kind;
    return (kind == MediaKind::vod || kind == MediaKind::series) && !input.item.isEpisode() &&
           input.sourceLabel.has_value();
}

// Scales each colour channel by 0.72 and rounds; the input's alpha is ignored. 0xFFFFFFFF gives
// 0xFFB8B8B8, as 255 becomes 184.
std::uint32_t MediaTilePresenter::sourceBadgeFill(std::uint32_t color) {
    const auto channel = [color](int shift) {
        return static_cast<std::uint32_t>(std::lround(((color >> shift) & 0xFF) * 0.72));
    };
    return 0xFF000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

MediaTileView MediaTilePresenter::present(const MediaTileInput &input, const MediaTileLibrary &library,
                                          const AppLocalizations &texts) {
    const MediaItem &item = input.item;
    const bool live = item.kind == MediaKind::live;
    const bool series = item.kind == MediaKind::series;
    MediaTileView view;

    // Source label and version count: shelf films and series ask the library.
    std::optional<QString> sourceLabel = input.sourceLabel;
    std::optional<int> variants = input.variantCount;
    if (resolvesSourceLabel(input)) {
        if (library.shelfSourceLabelFor)
            sourceLabel = library.shelfSourceLabelFor(item);
        if (library.vodVariantCountFor) {
            const int count = library.vodVariantCountFor(item);
            // The library's answer replaces the caller's count, and fewer than two versions clears
            // it.
            variants = count >= 2 ? std::optional<int>(count) : std::nullopt;
        }
    }

    view.portrait = usePortrait(input);
    view.title = displayTitle(item, library);
    view.metaText = metaText(item);
    view.progressLabel = progressLabel(input, texts);
    view.subtitle = localizePersistedSubtitle(texts, item.subtitle).value_or(QString()).trimmed();

    const QString meta = view.metaText.value_or(QString());
    const QString &subtitle = view.subtitle;
    // An episode's meta text may be present but empty, so emptiness decides here; the subtitle and
    // then the group step in.
    QString described = !meta.isEmpty() ? meta : subtitle;
    if (described.isEmpty() && notBlank(item.group))
        described = *item.group;
    const QString label = sourceLabel.value_or(QString());
    // Of the source labels, only one that counts several sources joins the caption; others are
    // shown by the badge alone.
    view.caption = joinPresent({isMultiSourceCountLabel(texts, label) ? label : QString(), described,
                                series ? texts.series() : QString(), view.progressLabel.value_or(QString())},
                               kCaptionSeparator);
    view.secondLine = !meta.isEmpty() ? meta : subtitle;
    // The title may take a second line only when nothing stands below it. This tests for absent
    // meta text, not empty, so an episode keeps one line.
    const bool twoLines =
        input.compact && view.portrait && !view.metaText && !view.progressLabel && subtitle.isEmpty();
    view.titleLines = twoLines ? 2 : 1;

    // The artwork.
    view.programImageMode = live && !input.compact && notBlank(input.programImageUrl);
    view.artUrl = view.programImageMode ? input.programImageUrl->trimmed()
                                        : item.artUrlFor(view.portrait).value_or(QString());
    // A live tile's own artwork is fitted whole, while a programme image or other artwork is not.
    view.artContain = live && !view.programImageMode;
    view.artDecodeWidth = !input.compact ? 176 : (view.portrait ? 236 : 440);
    view.artFadeIn = !input.compact;
    if (view.programImageMode && notBlank(item.thumbnailUrl))
        view.logoUrl = item.thumbnailUrl->trimmed();
    view.thumbRadius = input.compact ? 14 : 9;

    // Badges.
    view.liveBadge = live && !view.programImageMode;
    view.seriesBadge = series;
    // Checked again because a count taken straight from the input has not passed the limit above.
    if (variants && *variants > 1) {
        view.versionCount = *variants;
        view.versionsBadge = texts.versionsCount(*variants);
    }
    if (!label.isEmpty()) {
        view.sourceLabel = label;
        if (library.sourceColorFor)
            view.sourceColor = library.sourceColorFor(item);
    }

    // Progress: the explicit share, else the item's own while it is under way.
    if (input.progress)
        view.progressBar = std::clamp(*input.progress, 0.0, 1.0);
    else if (item.progress > 0.02 && item.progress < 0.99)
        view.progressBar = item.progress;
    view.progressBarHeight = input.compact && view.portrait ? 4 : 3;

    // Portrait tiles and programme images go without a glyph.
    if (!view.portrait && !view.programImageMode) {
        view.glyph = live ? MediaTileGlyph::live : (series ? MediaTileGlyph::series : MediaTileGlyph::play);
        view.glyphSize = input.compact ? 42 : 22;
    }
    return view;
}

} // namespace kivo
