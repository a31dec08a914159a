/*
 * Decides what one episode card shows and serves a list of such cards to a Qt view. build() takes
 * the episode's state and the localized strings and fills a card, using the small helpers for the
 * column-free details: repeated titles, minutes and the kind of variant. EpisodeCardModel holds
 * the finished cards, and setCards() compares a new list with the held one to signal either
 * changed rows or a reset. data() then hands out one field per role, under the names from
 * roleNames().
 */
#include "screens/series/episode_cards.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace EpisodeCards {

// The widest limit is tested first, so the first match decides: 899.5 fails 1200 and 900 and gives
// 2. Zero, negative or NaN widths fail each test and give 1, so a caller can divide by the result.
int columnsFor(double contentWidth) {
    if (contentWidth >= 1200)
        return 4;
    if (contentWidth >= 900)
        return 3;
    if (contentWidth >= 560)
        return 2;
    return 1;
}

bool titleRepeatsNumber(const QString &title, std::int64_t number, const QString &numberText) {
    if (title == numberText)
        return true;
    // Compiled once and anchored at both ends, so "Episode 5: Home" does not match and keeps its
    // title. The leading zeros stay outside the group: "ep. 007" captures "7".
    static const QRegularExpression repeat(QStringLiteral("^(?:episode|épisode|ep\\.?)\\s*0*(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = repeat.match(title);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    // A number too long for 64 bits clears ok, and the title then counts as a real one.
    const qlonglong value = match.captured(1).toLongLong(&ok);
    // All zeros leave no digits for the group; the pattern then took one zero.
    return ok && value == number;
}

std::int64_t shortMinutes(std::chrono::microseconds duration) {
    // The cast drops the fraction, so 119 s gives 1 and 59 s gives 0, which the clamp lifts to 1.
    const std::int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    return std::clamp<std::int64_t>(minutes, 1, 1440);
}

bool isMediaServerTier(const EpisodePlayVariant &variant) {
    // The id prefix alone decides, and its case matters.
    return variant.id.startsWith(QLatin1String("msq-"));
}

EpisodeCard build(const EpisodeCardInput &input, const AppLocalizations &t) {
    const SeriesEpisode &e = input.episode;
    EpisodeCard card;
    card.id = e.id;
    card.compact = input.compact;
    card.busy = input.busy;

    const QString numberText = t.episodeNumber(e.episodeNumber);
    QString title = e.title.trimmed();
    // An empty title becomes the number text, which titleRepeatsNumber() later matches, so such a
    // card ends up without a title.
    if (title.isEmpty())
        title = numberText;

    const double progress = input.progress;
    card.progress = progress;
    // The two flags exclude each other: 0.95 is watched, 0.5 is in progress, and exactly 0.02 is
    // neither.
    card.watched = progress >= kWatchedFrom;
    card.inProgress = progress > kInProgressAbove && progress < kWatchedFrom;

    QStringList meta{numberText};
    if (input.upcoming) {
        meta << t.notAiredYet();
    } else {
        // Shorter durations are left out here because shortMinutes() would turn even zero into 1
        // minute.
        if (e.duration && *e.duration >= std::chrono::seconds(1))
            meta << t.minutesShort(shortMinutes(*e.duration));
        // The size test must come first, since first() needs a non-empty list.
        const bool tiers = input.variants.size() >= 2 && isMediaServerTier(input.variants.first());
        // At most one status is added, and the order ranks them: a busy episode at 0.5 shows its
        // percentage, not the resolving text. Rounding is to the nearest whole, so 0.946 shows as
        // 95 while still in progress.
        if (card.watched)
            meta << t.watchedStatus();
        else if (card.inProgress)
            meta << t.percentWatched(std::llround(progress * 100));
        else if (input.busy)
            meta << t.resolvingEllipsis();
        else if (input.needsResolve)
            meta << t.loadingEllipsis();
        else if (tiers)
            meta << (input.preferred ? input.preferred->label : t.quality());
        else if (input.variants.size() >= 2)
            meta << t.versionsCount(input.variants.size());
    }
    card.meta = meta.join(QStringLiteral(" · "));

    if (!titleRepeatsNumber(title, e.episodeNumber, numberText))
        card.title = title;
    const QString plot = e.plot.value_or(QString()).trimmed();
    if (!plot.isEmpty())
        card.plot = plot;
    const QString image = e.thumbnailUrl.value_or(QString()).trimmed();
    card.imageUrl = image.isEmpty() ? input.seriesArt : image;

    card.highlight = card.inProgress || input.resumeTarget;
    card.isResumeTarget = input.compact && input.resumeTarget;

    // A busy card gets no button. Past this test, a card that needs no resolve has at least two
    // variants, which is what makes first() valid in the second branch.
    if (!input.busy && (input.variants.size() >= 2 || input.needsResolve)) {
        if (input.needsResolve) {
            card.versionButton = EpisodeCard::VersionButton::resolve;
            card.versionTip = t.resolveVersions();
        } else if (isMediaServerTier(input.variants.first())) {
            card.versionButton = EpisodeCard::VersionButton::quality;
            card.versionTip = t.chooseQuality();
        } else {
            card.versionButton = EpisodeCard::VersionButton::version;
            card.versionTip = t.chooseVersion();
        }
    }
    // Busy wins over the other two, so the spinner also hides the download control of an episode
    // that has an item.
    if (input.busy)
        card.trailing = EpisodeCard::Trailing::spinner;
    else if (!input.hasItem)
        card.trailing = EpisodeCard::Trailing::playIcon;
    else
        card.trailing = EpisodeCard::Trailing::download;
    return card;
}

} // namespace EpisodeCards

void EpisodeCardModel::setCards(std::vector<EpisodeCard> cards) {
    // Only ids and their order are compared here. The size check guards std::equal, which would
    // read past the end of a shorter m_cards.
    const bool sameRows = cards.size() == m_cards.size() &&
                          std::equal(cards.begin(), cards.end(), m_cards.begin(),
                                     [](const EpisodeCard &a, const EpisodeCard &b) { return a.id == b.id; });
    // Same episodes in the same order: only rows whose content differs are signalled, so views
    // need not rebuild the list as they do after a reset.
    if (sameRows) {
        for (size_t i = 0; i < cards.size(); ++i) {
            if (cards[i] == m_cards[i])
                continue;
            m_cards[i] = std::move(cards[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // Taken before the move below replaces m_cards; countChanged() follows the reset so that
    // listeners read the new count.
    const bool countMoved = cards.size() != m_cards.size();
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
    if (countMoved)
        emit countChanged();
}

int EpisodeCardModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant EpisodeCardModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_cards.size())
        return {};
    const EpisodeCard &c = m_cards[size_t(index.row())];
    switch (role) {
    case IdRole:
        return c.id;
    case TitleRole:
        return c.title.value_or(QString());
    case HasTitleRole:
        // Lets a view tell a missing title from an empty string, which TitleRole returns in both
        // cases.
        return c.title.has_value();
    case MetaRole:
        return c.meta;
    case PlotRole:
        return c.plot.value_or(QString());
    case ImageUrlRole:
        return c.imageUrl;
    case CompactRole:
        return c.compact;
    case ResumeTargetRole:
        return c.isResumeTarget;
    case WatchedRole:
        return c.watched;
    case InProgressRole:
        return c.inProgress;
    case ProgressRole:
        // The card keeps the raw progress; only the view's value is limited, so 1.3 is shown as 1.
        return std::clamp(c.progress, 0.0, 1.0);
    case HighlightRole:
        return c.highlight;
    case BusyRole:
        return c.busy;
    case VersionButtonRole:
        switch (c.versionButton) {
        case EpisodeCard::VersionButton::resolve:
            return QStringLiteral("resolve");
        case EpisodeCard::VersionButton::quality:
            return QStringLiteral("quality");
        case EpisodeCard::VersionButton::version:
            return QStringLiteral("version");
        case EpisodeCard::VersionButton::none:
            break;
        }
        return QString();
    case VersionTipRole:
        return c.versionTip;
    case TrailingRole:
        switch (c.trailing) {
        case EpisodeCard::Trailing::spinner:
            return QStringLiteral("spinner");
        case EpisodeCard::Trailing::download:
            return QStringLiteral("download");
        case EpisodeCard::Trailing::playIcon:
            break;
        }
        return QStringLiteral("play");
    default:
        return {};
    }
}

QHash<int, QByteArray> EpisodeCardModel::roleNames() const {
    // Delegates read the roles by these strings, so renaming one breaks its bindings without a
    // compile error.
    return {{IdRole, "episodeId"},          {TitleRole, "title"},
            {HasTitleRole, "hasTitle"},     {MetaRole, "meta"},
            {PlotRole, "plot"},             {ImageUrlRole, "imageUrl"},
            {CompactRole, "compact"},       {ResumeTargetRole, "resumeTarget"},
            {WatchedRole, "watched"},       {InProgressRole, "inProgress"},
            {ProgressRole, "progress"},     {HighlightRole, "highlight"},
            {BusyRole, "busy"},             {VersionButtonRole, "versionButton"},
            {VersionTipRole, "versionTip"}, {TrailingRole, "trailing"}};
}

} // namespace kivo
