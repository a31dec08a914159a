/*
 * Fills up to five shelves from recents, favourites and locale samples. One UniqueTaker runs
 * through the whole build, so a channel claimed by an earlier shelf is gone for the later ones,
 * and the order of the calls decides where it lands. The on-now shelf is filled without the taker
 * and may repeat channels. The group that scores highest over recents and favourites selects the
 * channels of the shelf placed before the locale one.
 */
#include "services/recommendations/for_you_live_recommender.h"

#include "services/iptv/iptv_locale_hints.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace kivo {

namespace {

// Takes channels not on an earlier shelf, up to `cap`.
class UniqueTaker {
public:
    // Walks the lists in the order given and remembers the ids it hands out, across calls as well
    // as within one. A channel that accept turns down is not remembered, so a later shelf can
    // still take it.
    QList<MediaItem> take(std::initializer_list<const QList<MediaItem> *> lists, int cap,
                          const std::function<bool(const MediaItem &)> &accept = {}) {
        QList<MediaItem> out;
        for (const QList<MediaItem> *list : lists) {
            for (const MediaItem &channel : *list) {
                // Tested before the channel is claimed, so one that no longer fits stays free for
                // a later shelf.
                if (out.size() >= cap)
                    return out;
                if (m_taken.contains(channel.id) || (accept && !accept(channel)))
                    continue;
                m_taken.insert(channel.id);
                out.append(channel);
            }
        }
        return out;
    }

private:
    QSet<QString> m_taken;
};

void addShelf(QList<ForYouShelf> &shelves, QString id, QString title, std::optional<QString> subtitle,
              QList<MediaItem> items) {
    if (!items.isEmpty())
        shelves.append(ForYouShelf{std::move(id), std::move(title), std::move(subtitle), std::move(items)});
}

} // namespace

std::optional<QString> ForYouLiveRecommender::topAffinityGroup(const QList<MediaItem> &favourites,
                                                               const QList<MediaItem> &recents) {
    QHash<QString, int> scores;
    // QHash has no fixed iteration order, so the order of first appearance is kept apart to settle
    // ties.
    QStringList order;
    const auto score = [&](const MediaItem &channel, int points) {
        const QString group = channel.group.value_or(QString()).trimmed();
        if (group.isEmpty())
            return;
        if (!scores.contains(group))
            order.append(group);
        scores[group] += points;
    };
    // With three recents in groups A, B, B, group A gets 3 and B gets 2 + 1 = 3; A was met first
    // and wins. One favourite in B would lift it to 11.
    const int n = int(recents.size());
    for (int i = 0; i < n; ++i)
        score(recents[i], n - i);
    for (const MediaItem &channel : favourites)
        score(channel, 8);
    std::optional<QString> best;
    for (const QString &group : order)
        if (!best || scores.value(group) > scores.value(*best))
            best = group;
    return best;
}

QList<ForYouShelf> ForYouLiveRecommender::build(const QList<MediaItem> &favourites,
                                                const ContentLocale &locale,
                                                const QList<MediaItem> &localeSamples,
                                                const OnAirLookup &nowPlayingFor, int perShelf,
                                                const QList<MediaItem> &recents) {
    QList<ForYouShelf> shelves;
    UniqueTaker shared;
    addShelf(shelves, QStringLiteral("jump_back"), QStringLiteral("Jump back in"),
             QStringLiteral("Recently watched"), shared.take({&recents}, perShelf));
    addShelf(shelves, QStringLiteral("favorites"), QStringLiteral("Favorites"), std::nullopt,
             shared.take({&favourites}, perShelf));

    QList<MediaItem> onNow;
    // Calling an empty std::function would throw, so without a lookup the shelf stays empty and is
    // dropped.
    if (nowPlayingFor) {
        // Keeps a channel that is both favourite and recent from being looked up or shown twice
        // here.
        QSet<QString> walked;
        for (const QList<MediaItem> *list : {&favourites, &recents, &localeSamples}) {
            for (const MediaItem &channel : *list) {
                if (onNow.size() >= perShelf)
                    break;
                if (walked.contains(channel.id))
                    continue;
                walked.insert(channel.id);
                if (const std::optional<EpgProgram> programme = nowPlayingFor(channel)) {
                    MediaItem shown = channel;
                    shown.subtitle = programme->title;
                    onNow.append(std::move(shown));
                }
            }
        }
    }
    addShelf(shelves, QStringLiteral("on_now"), QStringLiteral("On now for you"),
             QStringLiteral("Airing on channels you know"), std::move(onNow));

    if (const std::optional<QString> group = topAffinityGroup(favourites, recents)) {
        const QString top = *group;
        addShelf(shelves, QStringLiteral("because_") + top, QStringLiteral("Because you watch"), top,
                 shared.take({&favourites, &recents, &localeSamples}, perShelf,
                             [&top](const MediaItem &c) { return c.group.value_or(QString()) == top; }));
    }
    addShelf(shelves, QStringLiteral("locale"), QStringLiteral("In your language"),
             QStringLiteral("Matched to ") + IptvLocaleHints::matchCode(locale),
             shared.take({&localeSamples}, 2 * perShelf));
    return shelves;
}

} // namespace kivo
