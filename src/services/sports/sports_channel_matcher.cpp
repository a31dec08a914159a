/*
 * Scores live channels against a sports fixture by looking for the team and league names in the
 * channel's title, names, group and current programme. Texts are normalised once into a
 * PreparedChannel, so one prepared list can serve many fixtures. Each public matching call ends in
 * scoreOf, whether it runs directly or through kivoCompute. The usual path for large lists is
 * prepare, then bestMatchOnWorker for each fixture.
 */
#include "services/sports/sports_channel_matcher.h"

#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/epg_channel_matcher.h"

#include <QElapsedTimer>
#include <algorithm>

namespace kivo {

namespace {

// Words under three characters are dropped and repeats removed: "real madrid cf" gives "real" and
// "madrid".
QStringList tokensOf(const QString &norm) {
    QStringList out;
    for (const QString &token : norm.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.size() >= 3 && !out.contains(token))
            out.append(token);
    }
    return out;
}

// Divides by the shorter list, so a short name wholly contained in a long text scores 1.
// "manchester united" against "manchester city live" shares one word of two, giving 0.5. The early
// return also prevents a division by zero.
double overlapOf(const QStringList &a, const QStringList &b) {
    if (a.isEmpty() || b.isEmpty())
        return 0;
    int shared = 0;
    for (const QString &token : a) {
        if (b.contains(token))
            ++shared;
    }
    return double(shared) / double(std::min(a.size(), b.size()));
}

// The raw text is kept beside the normalised one because scoreOf compares it with the programme
// title.
SportsChannelMatcher::Place placeOf(const QString &text) {
    SportsChannelMatcher::Place place{text, SportsChannelMatcher::norm(text), {}};
    place.tokens = tokensOf(place.norm);
    return place;
}

struct PreparedFixture {
    QString home, away, league;
    QStringList homeTokens, awayTokens;

    // The token lists are built from `home` and `away`, so those must stay declared before them:
    // members are initialised in order of declaration.
    explicit PreparedFixture(const SportsFixture &f)
        : home(SportsChannelMatcher::norm(f.homeTeam)), away(SportsChannelMatcher::norm(f.awayTeam)),
          league(SportsChannelMatcher::norm(f.leagueName)), homeTokens(tokensOf(home)),
          awayTokens(tokensOf(away)) {}
};

// Each team counts once, at the first place that fits, in the order prepareChannel stored them. If
// both teams are found first in the programme title, the score is 3 + 3 + 2 = 8; a league hit
// makes it 8.75.
double scoreOf(const SportsChannelMatcher::PreparedChannel &c, const PreparedFixture &f) {
    double total = 0;
    const auto side = [&](const QString &name, const QStringList &tokens) {
        if (name.size() < 3)
            return;
        for (const SportsChannelMatcher::Place &place : c.places) {
            if (place.norm.isEmpty())
                continue;
            const bool inProgramTitle = c.programTitle && place.text == *c.programTitle;
            // Works both ways: the place may contain the team name, or the team name may contain
            // the place. The second way needs four characters, so that a very short channel name
            // does not pass as part of a team.
            if (SportsChannelMatcher::hasTerm(place.norm, name) ||
                (place.norm.size() >= 4 && SportsChannelMatcher::hasTerm(name, place.norm))) {
                total += inProgramTitle ? 3 : 2;
                return;
            }
            // Two shared words of three (0.667) are enough, one of two (0.5) is not. This looser
            // test earns half a point less than a whole term.
            if (overlapOf(tokens, place.tokens) >= 0.66) {
                total += inProgramTitle ? 2.5 : 1.5;
                return;
            }
        }
    };
    side(f.home, f.homeTokens);
    side(f.away, f.awayTokens);
    // Both names must stand in the programme title as whole terms; word overlap does not earn this
    // bonus.
    if (c.programTitle && f.home.size() >= 3 && f.away.size() >= 3 &&
        SportsChannelMatcher::hasTerm(c.programNorm, f.home) &&
        SportsChannelMatcher::hasTerm(c.programNorm, f.away))
        total += 2;
    // Looks only at the channel's own names, not at the programme. A league hit alone gives 0.75,
    // which scoreChannel reports but bestMatch still measures against kMinScore.
    if (f.league.size() >= 5 && SportsChannelMatcher::hasTerm(c.namesNorm, f.league))
        total += 0.75;
    return total;
}

} // namespace

// Keeps a to z and digits and turns each run of other characters into one blank, so terms can be
// compared at blanks. A text with nothing to keep becomes empty, and scoreOf then skips it.
QString SportsChannelMatcher::norm(const QString &text) {
    const QString base = EpgChannelMatcher::normalizeName(ChannelQuality::baseTitle(text));
    QString out;
    out.reserve(base.size());
    bool space = true; // drops leading blanks
    for (const QChar ch : base) {
        const char16_t u = ch.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (kept) {
            out.append(ch);
            space = false;
        } else if (!space) {
            out.append(QLatin1Char(' '));
            space = true;
        }
    }
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Finds whole words only: "ham" is in "west ham" but not in "west hamlet".
bool SportsChannelMatcher::hasTerm(QStringView text, QStringView term) {
    if (text.isEmpty() || term.isEmpty())
        return false;
    if (text == term)
        return true;
    // Searching on from the next character lets a later whole word count after a failed hit: in
    // "hamlet ham" the hit at 0 fails and the one at 7 succeeds.
    for (qsizetype at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + 1)) {
        const qsizetype end = at + term.size();
        if ((at == 0 || text[at - 1] == QLatin1Char(' ')) &&
            (end == text.size() || text[end] == QLatin1Char(' ')))
            return true;
    }
    return false;
}

// Splits both texts as given, without normalising them, so callers should pass the result of norm.
double SportsChannelMatcher::tokenOverlap(const QString &a, const QString &b) {
    return overlapOf(tokensOf(a), tokensOf(b));
}

SportsChannelMatcher::PreparedChannel
SportsChannelMatcher::prepareChannel(const MediaItem &channel, const std::optional<EpgProgram> &program) {
    PreparedChannel c;
    c.channel = channel;
    c.places.push_back(placeOf(channel.title));
    if (channel.channelName)
        c.places.push_back(placeOf(*channel.channelName));
    if (channel.group)
        c.places.push_back(placeOf(*channel.group));
    if (program) {
        c.programTitle = program->title;
        c.places.push_back(placeOf(program->title));
        // Must be read before the description is added, while the programme title is still the
        // last place.
        c.programNorm = c.places.back().norm;
        if (program->description)
            c.places.push_back(placeOf(*program->description));
    }
    c.namesNorm = norm(channel.title + QLatin1Char(' ') + channel.channelName.value_or(QString()) +
                       QLatin1Char(' ') + channel.group.value_or(QString()));
    return c;
}

std::optional<SportsChannelMatch>
SportsChannelMatcher::scoreChannel(const MediaItem &channel, const SportsFixture &fixture,
                                   const std::optional<EpgProgram> &program) {
    const double score = scoreOf(prepareChannel(channel, program), PreparedFixture(fixture));
    if (!(score > 0))
        return std::nullopt;
    return SportsChannelMatch{channel, score};
}

std::optional<SportsChannelMatch> SportsChannelMatcher::bestMatch(const QList<MediaItem> &channels,
                                                                  const SportsFixture &fixture,
                                                                  const OnAirLookup &onAir) {
    std::vector<PreparedChannel> prepared;
    for (const MediaItem &channel : channels) {
        // Filtering first spares the programme lookup for channels that are not live. Without a
        // lookup function, channels are scored on their names alone.
        if (channel.kind == MediaKind::live)
            prepared.push_back(prepareChannel(channel, onAir ? onAir(channel) : std::nullopt));
    }
    return bestMatch(prepared, fixture);
}

std::optional<SportsChannelMatch>
SportsChannelMatcher::bestMatch(const std::vector<PreparedChannel> &channels, const SportsFixture &fixture) {
    const PreparedFixture f(fixture);
    const PreparedChannel *best = nullptr;
    double bestScore = 0;
    for (const PreparedChannel &c : channels) {
        if (c.channel.kind != MediaKind::live)
            continue;
        const double score = scoreOf(c, f);
        // The strict comparison keeps the earlier channel on a tie.
        if (score >= kMinScore && (!best || score > bestScore)) {
            best = &c;
            bestScore = score;
        }
    }
    if (!best)
        return std::nullopt;
    return SportsChannelMatch{best->channel, bestScore};
}

// Programme lookups run here, in slices, because `onAir` belongs to the caller; only the
// normalising goes to the worker.
QCoro::Task<SportsChannelMatcher::PreparedChannels>
SportsChannelMatcher::prepare(std::vector<MediaItem> channels, OnAirLookup onAir) {
    struct Pending {
        MediaItem channel;
        std::optional<EpgProgram> program;
    };
    // Four milliseconds, in nanoseconds.
    constexpr qint64 kSliceNs = 4'000'000;
    auto pending = std::make_shared<std::vector<Pending>>();
    pending->reserve(channels.size());
    QElapsedTimer slice;
    slice.start();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        MediaItem &channel = channels[i];
        if (channel.kind == MediaKind::live) {
            // The lookup has to come before the next statement, which moves the channel away.
            std::optional<EpgProgram> program = onAir ? onAir(channel) : std::nullopt;
            pending->push_back({std::move(channel), std::move(program)});
        }
        // The clock is read only at every sixteenth channel, skipped ones included, to keep the
        // check cheap.
        if ((i & 15) == 15 && slice.nsecsElapsed() >= kSliceNs) {
            co_await yieldAfterWorkerChunk();
            slice.restart();
        }
    }
    // Releases the leftover channels before the wait for the worker.
    channels = {};
    auto job = [pending] {
        // Prepared and freed here, off the UI loop.
        std::vector<Pending> taken = std::move(*pending);
        auto out = std::make_shared<std::vector<PreparedChannel>>();
        out->reserve(taken.size());
        for (const Pending &p : taken)
            out->push_back(prepareChannel(p.channel, p.program));
        return PreparedChannels(std::move(out));
    };
    QCoro::Task<PreparedChannels> computing = kivoCompute(std::move(job), QStringLiteral("sports-prepare"));
    co_return co_await computing;
}

QCoro::Task<std::optional<SportsChannelMatch>>
SportsChannelMatcher::bestMatchOnWorker(PreparedChannels channels, SportsFixture fixture) {
    // The job owns the list pointer and the fixture, so they outlive the caller's copies. A null
    // list gives no match.
    auto job = [channels = std::move(channels), fixture = std::move(fixture)] {
        return channels ? bestMatch(*channels, fixture) : std::nullopt;
    };
    QCoro::Task<std::optional<SportsChannelMatch>> computing =
        kivoCompute(std::move(job), QStringLiteral("sports-match"));
    co_return co_await computing;
}

} // namespace kivo
