/*
 * Decides in which order the home screen's live, movies and series blocks appear, from the watch
 * history or from a stored order. rank() sorts history items into types with classify(), adds up
 * scores that fade with age, and orders the types by them. encodeOrder() and parseOrder() carry an
 * order through JSON by name, and minRevealPhase() turns a position in it into a phase. No state
 * is kept between calls.
 */
#include "models/home_type_affinity.h"

#include "core/enum_names.h"
#include "core/json_read.h"
#include "models/media_item.h"

#include <QSet>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {
// The names are listed in enum order and are also the stored form, so renaming one makes
// parseOrder() reject orders saved earlier.
constexpr EnumNames<HomeContentType, 3> kTypeNames{"HomeContentType", {"live", "movies", "series"}};
constexpr int kRankWindow = 80;
constexpr int kLiveRunCap = 4;
constexpr double kStepDecay = 0.9;
constexpr double kScoreMargin = 0.75;

// The prefixes keep the id spaces apart: stream "5" and channel "5" count as two identities.
QString liveIdentity(const MediaItem &item) {
    const QString stream = item.streamId.value_or(QString()).trimmed();
    if (!stream.isEmpty())
        return QStringLiteral("stream:") + stream;
    const QString channel = item.channelId.value_or(QString()).trimmed();
    if (!channel.isEmpty())
        return QStringLiteral("ch:") + channel;
    return QStringLiteral("id:") + item.id;
}
} // namespace

QString HomeTypeAffinity::name(HomeContentType type) {
    return kTypeNames.name(type);
}

HomeContentType HomeTypeAffinity::classify(const MediaItem &item) {
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup)
        return HomeContentType::live;
    if (item.kind == MediaKind::series || item.isEpisode())
        return HomeContentType::series;
    return HomeContentType::movies;
}

QList<HomeContentType> HomeTypeAffinity::rank(const QList<MediaItem> &history,
                                              const std::optional<QList<HomeContentType>> &storedOrder) {
    if (history.isEmpty())
        return sanitizeOrder(storedOrder.value_or(QList<HomeContentType>{}));

    // Indexed by enum value, so slot 0 is live.
    std::array<double, 3> scores{};
    const qsizetype limit = std::min<qsizetype>(kRankWindow, history.size());
    int step = 0;
    // The step advances once per film or series item but once per whole run of live items, so
    // zapping does not age the older history. For live A, A, B and then a film, live gets 2 × 1.0
    // and movies 1 × 0.9; the gap of 1.1 exceeds 0.75 and live leads.
    for (qsizetype i = 0; i < limit; ++step) {
        const double weight = std::pow(kStepDecay, step);
        const HomeContentType type = classify(history[i]);
        if (type != HomeContentType::live) {
            scores[static_cast<int>(type)] += weight;
            ++i;
            continue;
        }
        QSet<QString> identities;
        for (; i < limit && classify(history[i]) == HomeContentType::live; ++i)
            identities.insert(liveIdentity(history[i]));
        // Ten different channels in one run count as 4. A channel seen again in a later run counts
        // again there.
        scores[0] += double(std::min<qsizetype>(identities.size(), kLiveRunCap)) * weight;
    }

    // Not a strict weak order (ties are not transitive), so the insertion
    // sort is part of the rule.
    const auto before = [&scores](HomeContentType a, HomeContentType b) {
        const double sa = scores[static_cast<int>(a)];
        const double sb = scores[static_cast<int>(b)];
        if (std::abs(sa - sb) > kScoreMargin)
            return sa > sb;
        return static_cast<int>(a) < static_cast<int>(b);
    };
    QList<HomeContentType> order{HomeContentType::live, HomeContentType::movies, HomeContentType::series};
    // The starting order and the neighbour-by-neighbour moves affect the result. With live 0,
    // movies 0.5 and series 1, series only ties with movies and stops there, so it stays last
    // although it beats live by more than the margin.
    for (qsizetype i = 1; i < order.size(); ++i) {
        for (qsizetype j = i; j > 0 && before(order[j], order[j - 1]); --j)
            std::swap(order[j], order[j - 1]);
    }
    return order;
}

QList<HomeContentType> HomeTypeAffinity::sanitizeOrder(const QList<HomeContentType> &order) {
    QList<HomeContentType> complete;
    for (HomeContentType t : order) {
        if (!complete.contains(t))
            complete.append(t);
    }
    for (HomeContentType t : kTypeNames.values()) {
        if (!complete.contains(t))
            complete.append(t);
    }
    return complete;
}

QStringList HomeTypeAffinity::encodeOrder(const QList<HomeContentType> &order) {
    QStringList names;
    for (HomeContentType t : sanitizeOrder(order))
        names.append(name(t));
    return names;
}

std::optional<QList<HomeContentType>> HomeTypeAffinity::parseOrder(const Json &value) {
    if (!value.is_array())
        return std::nullopt;
    QList<HomeContentType> order;
    for (const Json &element : value) {
        const auto type = kTypeNames.fromName(json::textForm(element));
        if (type && !order.contains(*type))
            order.append(*type);
    }
    // Repeats were dropped above, so a size of 3 proves that each type is present.
    if (order.size() != static_cast<qsizetype>(kTypeNames.size()))
        return std::nullopt;
    return order;
}

HomeContentType HomeTypeAffinity::firstVodType(const QList<HomeContentType> &order) {
    for (HomeContentType t : order) {
        if (t != HomeContentType::live)
            return t;
    }
    return HomeContentType::movies;
}

// Live waits for the non-live blocks ahead of it; the first non-live block gets phase 1, even at
// the very front, and a later one 2. For movies, live, series the phases are 1, 1 and 2. A type
// missing from the order gets 2.
int HomeTypeAffinity::minRevealPhase(HomeContentType type, const QList<HomeContentType> &order) {
    int nonLiveBefore = 0;
    for (HomeContentType t : order) {
        if (t == type) {
            if (type == HomeContentType::live)
                return std::min(nonLiveBefore, 2);
            return nonLiveBefore == 0 ? 1 : 2;
        }
        if (t != HomeContentType::live)
            ++nonLiveBefore;
    }
    return 2;
}

} // namespace kivo
