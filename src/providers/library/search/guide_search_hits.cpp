/*
 * Turns a text query into guide programme hits, and such a hit back into its programme. The
 * database path reads matching programmes and joins them to channels through a map of guide ids;
 * the in-memory path walks the on-now, pinned and passed-in channels and serves as the fallback.
 * Both drop hidden channels, score the same text, build items with epgSearchItem and end in
 * takeBest, which ranks and removes duplicates. The tags and the id written by epgSearchItem are a
 * contract: epgProgramFromSearchItem reads the times from the tags, and takeBest tells programmes
 * apart by the id. The database path suspends, so it checks after its awaits that the library
 * still exists.
 */
#include "providers/library/search/guide_search_hits.h"

#include "compat/ui_yield.h"
#include "l10n/app_localizations.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/iptv_search_query.h"
#include "services/parental/parental_lock_provider.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace kivo {

namespace {

const QString kEpgLogTag = QStringLiteral("epg");
const QString kJoin = QStringLiteral(" · ");

// Asks for four rows per wanted hit, within 16 to 160, because rows can still drop out later as
// hidden, duplicate or without a channel. A limit of 2 gives 16, 10 gives 40 and 50 gives 160.
int guideRowLimit(int limit) {
    return std::min(std::max(4 * limit, 16), 160);
}

// The channel title is part of the searched text, so a query can combine a channel name with words
// from the programme.
QString programmeHay(const MediaItem &channel, const EpgProgram &program) {
    IptvSearchQuery::HayParts parts;
    parts.subtitle = program.description;
    return IptvSearchQuery::hay(channel.title, program.title, parts);
}

// Treats an empty string like a missing one, so that value_or moves on to the next candidate.
std::optional<QString> present(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}

// The number after the prefix, or nothing when the prefix differs or the rest is not a whole
// number: "epg-start:1000" gives 1000, "epg-start:" gives nothing.
std::optional<qint64> tagMs(const QString &tag, const QString &prefix) {
    if (!tag.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 value = QStringView(tag).sliced(prefix.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

GuideSearchHits::GuideSearchHits(LibraryProvider &library) : m_library(library) {}

bool GuideSearchHits::channelHidden(const MediaItem &channel) const {
    // The parental lock is optional; without one, only the visibility of the source decides.
    if (m_library.parentalLock && m_library.parentalLock->isItemHidden(channel))
        return true;
    return !m_library.sources().isSourceContentVisible(channel.sourceId.value_or(QString()));
}

std::vector<MediaItem> GuideSearchHits::takeBest(std::vector<Scored> scored, int limit) {
    // The stable sort keeps equal scores in the order they were gathered, so earlier passes win
    // ties. Duplicates are removed after sorting, so the best-scored copy stays: a with 5, b with
    // 9 and a with 7 give b, then the a with 7.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored &a, const Scored &b) { return a.score > b.score; });
    std::vector<MediaItem> out;
    QSet<QString> taken;
    for (Scored &hit : scored) {
        if (int(out.size()) >= limit)
            break;
        if (taken.contains(hit.item.id))
            continue;
        // The id is recorded before the item is moved out, because it cannot be relied on
        // afterwards.
        taken.insert(hit.item.id);
        out.push_back(std::move(hit.item));
    }
    return out;
}

// The query and the channels are taken by value because the coroutine outlives the call
// expression: references to a caller's temporaries could dangle after the first suspension.
QCoro::Task<std::vector<MediaItem>> GuideSearchHits::searchEpgHitsAsync(QString query, int limit,
                                                                        std::vector<MediaItem> live) {
    if (!m_library.guide().epgDbActive())
        co_return searchEpgHits(query, limit, live);
    const QStringList tokens = IptvSearchQuery::tokens(query);
    if (tokens.isEmpty() || limit < 1)
        co_return {};
    QPointer<LibraryProvider> self(&m_library);
    const DateTime now = DateTime::nowUtc(m_library.clock());
    const qint64 nowMs = now.msSinceEpoch();
    std::vector<EpgProgram> programs;
    try {
        QCoro::Task<std::vector<EpgProgram>> reading = m_library.epgDb().searchTitles(
            query.trimmed(), nowMs - kWindowMs, nowMs + kWindowMs, guideRowLimit(limit));
        programs = co_await reading;
    } catch (const std::exception &error) {
        // Checked before the fallback, which reads the library and must not run once it is gone.
        if (gone(self))
            co_return {};
        KivoLog::w(kEpgLogTag, QStringLiteral("title search failed"), errorText(error));
        co_return searchEpgHits(query, limit, live);
    }
    if (gone(self))
        co_return {};
    if (programs.empty())
        co_return searchEpgHits(query, limit, live);

    // The first channel to claim a guide id keeps it. The order of the calls below therefore
    // decides which channel stands for a programme: favourites, then recent channels, then the
    // passed-in ones, then those looked up in the database. The map holds copies, so it stays
    // valid while the loops below suspend.
    QHash<QString, MediaItem> byGuideId;
    // Registers a channel under its resolved guide id and under its own trimmed one, so a
    // programme row carrying either finds it.
    auto remember = [&](const MediaItem &channel) {
        if (const std::optional<QString> id = m_library.guide().resolveXmltvChannelId(channel);
            id && !id->isEmpty())
            if (!byGuideId.contains(*id))
                byGuideId.insert(*id, channel);
        const QString own = channel.epgChannelId.value_or(QString()).trimmed();
        if (!own.isEmpty() && !byGuideId.contains(own))
            byGuideId.insert(own, channel);
    };
    for (const MediaItem &c : m_library.live().pins().favoriteChannels())
        remember(c);
    for (const MediaItem &c : m_library.live().pins().recentChannels())
        remember(c);
    for (const MediaItem &c : live)
        remember(c);
    if (m_library.liveDbActive) {
        // Only ids without a channel so far are looked up, each once: ten programmes of one
        // unknown channel cost a single id.
        QStringList missing;
        QSet<QString> asked;
        for (const EpgProgram &p : programs)
            if (!byGuideId.contains(p.channelId) && !asked.contains(p.channelId)) {
                asked.insert(p.channelId);
                missing.append(p.channelId);
            }
        if (!missing.isEmpty()) {
            try {
                QCoro::Task<std::vector<MediaItem>> looking =
                    m_library.liveDb().channelsByEpgChannelIds(missing);
                const std::vector<MediaItem> found = co_await looking;
                if (gone(self))
                    co_return {};
                for (const MediaItem &c : found)
                    remember(c);
            } catch (const std::exception &) {
                // A failed lookup does not end the search: programmes left without a channel are
                // skipped below and the others still become hits.
                if (gone(self))
                    co_return {};
            }
        }
    }

    const AppLocalizations l10n = m_library.locale().uiL10n();
    std::vector<Scored> scored;
    Stopwatch slice;
    // A hit resolves its channel's family and local times (near a millisecond
    // on a large list): the slice is checked after every one.
    for (qsizetype i = 0; i < qsizetype(programs.size()); ++i) {
        QCoro::Task<> yielding = yieldUiSlice(slice, i, 0, QStringLiteral("search-guide-hits"));
        co_await yielding;
        // Yielding lets other work run, which may include the end of the library, so this comes
        // before any use of it in the round.
        if (gone(self))
            co_return {};
        const EpgProgram &p = programs[std::size_t(i)];
        const auto at = byGuideId.constFind(p.channelId);
        if (at == byGuideId.constEnd() || channelHidden(*at))
            continue;
        // Either the channel or the single programme can offer catch-up.
        const bool catchup = m_library.live().liveSupportsCatchup(*at) || p.hasArchive;
        const int score = IptvSearchQuery::scoreNorm(programmeHay(*at, p), tokens);
        if (score > 0)
            scored.push_back({epgSearchItem(*at, p, now, catchup, l10n), score});
    }
    co_return takeBest(std::move(scored), limit);
}

std::vector<MediaItem> GuideSearchHits::searchEpgHits(const QString &query, int limit,
                                                      const std::vector<MediaItem> &live) {
    const QStringList tokens = IptvSearchQuery::tokens(query);
    if (tokens.isEmpty() || limit < 1)
        return {};
    const DateTime now = DateTime::nowUtc(m_library.clock());
    const qint64 nowMs = now.msSinceEpoch();
    const qint64 horizonMs = nowMs + kWindowMs;
    const qint64 pastMs = nowMs - kWindowMs;
    const AppLocalizations l10n = m_library.locale().uiL10n();
    std::vector<Scored> scored;
    // Shared filter of the three passes. The same programme may arrive from more than one of them;
    // takeBest sorts that out by id.
    auto consider = [&](const MediaItem &channel, const EpgProgram &p) {
        if (channelHidden(channel))
            return;
        const bool catchup = m_library.live().liveSupportsCatchup(channel) || p.hasArchive;
        const qint64 startMs = p.start.msSinceEpoch();
        if (startMs > horizonMs)
            return;
        // A programme that is over stays only if it can be replayed and began within the window.
        // On a catch-up channel one that began 3 hours ago passes and one from 40 hours ago does
        // not. An end equal to now counts as over.
        if (p.end.msSinceEpoch() <= nowMs && !(catchup && startMs >= pastMs))
            return;
        const int score = IptvSearchQuery::scoreNorm(programmeHay(channel, p), tokens);
        if (score > 0)
            scored.push_back({epgSearchItem(channel, p, now, catchup, l10n), score});
    };
    LibraryGuide &guide = m_library.guide();
    for (const LiveOnNowEntry &entry : guide.onNowChannels(120))
        consider(entry.channel, entry.program);
    // Favourites come first, so the cap of 80 channels cuts recent ones before them. These
    // channels have their whole guide searched, while the larger live list below gets only the
    // programmes around now.
    QList<MediaItem> pinned = m_library.live().pins().favoriteChannels();
    pinned.append(m_library.live().pins().recentChannels());
    for (qsizetype i = 0; i < pinned.size() && i < 80; ++i)
        for (const EpgProgram &p : guide.guideFor(pinned.at(i)))
            consider(pinned.at(i), p);
    // Four times the limit, counting hits from the earlier passes too. With a limit of 10 the walk
    // stops after the channel that brings the total to 40, so a long list is not scanned to its
    // end for a common word. The conversion relies on the limit being at least 1, checked above.
    const std::size_t enough = std::size_t(4 * limit);
    for (const MediaItem &channel : live) {
        if (const std::optional<EpgProgram> current = guide.programAt(channel))
            consider(channel, *current);
        // The previous programme is over, so it is fetched only where the channel supports
        // catch-up.
        if (m_library.live().liveSupportsCatchup(channel))
            if (const std::optional<EpgProgram> previous = guide.previousProgramFor(channel))
                consider(channel, *previous);
        if (const std::optional<EpgProgram> next = guide.nextProgramFor(channel))
            consider(channel, *next);
        if (scored.size() >= enough)
            break;
    }
    return takeBest(std::move(scored), limit);
}

MediaItem GuideSearchHits::epgSearchItem(const MediaItem &channel, const EpgProgram &program,
                                         const DateTime &now, bool catchup) {
    // For single items; the search loops fetch the localisation once and pass it in for each hit.
    return epgSearchItem(channel, program, now, catchup, m_library.locale().uiL10n());
}

MediaItem GuideSearchHits::epgSearchItem(const MediaItem &channel, const EpgProgram &program,
                                         const DateTime &now, bool catchup, const AppLocalizations &l10n) {
    const qint64 startMs = program.start.msSinceEpoch();
    const qint64 endMs = program.end.msSinceEpoch();
    const qint64 nowMs = now.msSinceEpoch();
    // The end is exclusive, so of two back-to-back programmes only the later one is airing at the
    // moment they meet.
    const bool airing = startMs <= nowMs && nowMs < endMs;
    // A programme that has not begun gets no catch-up badge, even on a channel that supports it.
    const bool badge = catchup && startMs <= nowMs;

    MediaItem hit;
    // Channel id plus start time: channel "c1" with a start of 1000 gives "c1|epg|1000". Two
    // programmes of one channel stay distinct, and the same programme found twice gets the same
    // id.
    hit.id = channel.id + QStringLiteral("|epg|") + QString::number(startMs);
    hit.title = program.title;
    hit.playUrl = channel.playUrl;
    hit.kind = MediaKind::live;
    hit.origin = channel.origin;
    hit.thumbnailUrl =
        program.imageUrl && !program.imageUrl->isEmpty() ? program.imageUrl : channel.thumbnailUrl;
    hit.duration = std::chrono::milliseconds(endMs - startMs);
    hit.channelId = channel.channelId;
    hit.streamId = channel.streamId;
    hit.epgChannelId = channel.epgChannelId;
    hit.catchupDays = channel.catchupDays;
    hit.sourceId = channel.sourceId;
    hit.httpHeaders = channel.httpHeaders;
    // The title of the hit is the programme's, so the channel title is kept here when the channel
    // has no separate name.
    hit.channelName = channel.channelName ? channel.channelName : std::optional<QString>(channel.title);
    hit.plot = program.description;
    // Keep these in step with epgProgramFromSearchItem: the start is read back from its tag alone,
    // and without it the programme cannot be rebuilt.
    hit.tags = {kEpgTag, kStartTag + QString::number(startMs), kEndTag + QString::number(endMs)};
    if (badge)
        hit.tags.append(kCatchupTag);

    const QString display = m_library.guide().liveOrCatchupDisplayTitle(channel);
    QStringList parts{display};
    // Takes the hit itself, so the source fields must be filled in before this call. A label equal
    // to the channel title is left out to avoid showing it twice.
    const QString label = m_library.sources().streamUrls().sourceLabelFor(hit);
    if (!label.isEmpty() && label != display)
        parts.append(label);
    QStringList when{epgSearchDayLabel(program.start, now, l10n), program.timeWindow()};
    if (airing)
        when.append(l10n.liveBadge());
    if (badge)
        when.append(l10n.catchup());
    parts.append(when.join(kJoin));
    hit.subtitle = parts.join(kJoin);
    return hit;
}

QString GuideSearchHits::epgSearchDayLabel(const DateTime &start, const DateTime &now,
                                           const AppLocalizations &l10n) {
    const QDate day = start.toQDateTime().toLocalTime().date();
    const QDate today = now.toQDateTime().toLocalTime().date();
    const QString date = day.toString(QStringLiteral("dd/MM"));
    // Compares calendar dates, not elapsed hours: at 23:30 a programme at 00:15 is already
    // tomorrow's, though only 45 minutes away. Both times are converted to local time first, or
    // the day could change at the wrong hour.
    switch (today.daysTo(day)) {
    case 0:
        return l10n.todayStamp(date);
    case 1:
        return l10n.tomorrowStamp(date);
    case -1:
        return l10n.yesterdayStamp(date);
    default:
        return date;
    }
}

std::optional<EpgProgram> GuideSearchHits::epgProgramFromSearchItem(const MediaItem &item) {
    if (!item.tags.contains(kEpgTag))
        return std::nullopt;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    for (const QString &tag : item.tags) {
        // If a tag occurs more than once, the last readable one counts; an unreadable one leaves
        // the earlier value.
        if (const std::optional<qint64> s = tagMs(tag, kStartTag))
            startMs = s;
        else if (const std::optional<qint64> e = tagMs(tag, kEndTag))
            endMs = e;
    }
    if (!startMs)
        return std::nullopt;
    // Without an end tag the duration supplies it: a start of 1000 and a duration of 500 give
    // 1500. With no duration either, the programme has zero length.
    if (!endMs)
        endMs = *startMs + (item.duration ? qint64(item.duration->count()) : 0);
    EpgProgram program;
    // Takes the first non-empty of guide id, stream id and item id, so the programme always names
    // some channel key.
    program.channelId = present(item.epgChannelId).value_or(present(item.streamId).value_or(item.id));
    program.title = item.title;
    program.start = DateTime::fromMsSinceEpoch(*startMs);
    program.end = DateTime::fromMsSinceEpoch(*endMs);
    program.description = item.plot;
    // May be the channel's picture, since epgSearchItem falls back to it when the programme has
    // none.
    program.imageUrl = item.thumbnailUrl;
    // Reflects the badge and not the programme's own flag: a programme that had not begun when the
    // hit was built comes back as false.
    program.hasArchive = item.tags.contains(kCatchupTag);
    return program;
}

} // namespace kivo
