// Guide queries of live channels: the programme at a moment, its neighbours,
// a window, the channels with something on now, and the two caches behind
// them (per-channel guides of the channel's own source, and windows of the
// guide database).
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/library_helpers.h"
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "models/epg_program.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/background/work_priority.h"
#include "services/database/epg_program_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/epg_channel_matcher.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_client.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <QUuid>
#include <algorithm>
#include <span>

namespace kivo {

namespace {

const QString kLibraryEpgQueriesTag = QStringLiteral("epg");

// A cached per-channel guide of a catch-up channel with fewer programmes is
// fetched again.
constexpr qsizetype kEnoughCatchupProgrammes = 40;
// Counts the channels accepted for the scan, not the ones looked at.
constexpr int kOnNowScanCap = 180;
// The 64-bit type matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kEpgDayMs = 86'400'000;
constexpr std::int64_t kDefaultReachBackDays = 7;

// A channel without catch-up still reaches back seven days. The memory window and the database
// window both use this value, so they cover the same span.
std::int64_t reachBackDays(const MediaItem &channel) {
    return channel.catchupDays >= 1 ? channel.catchupDays : kDefaultReachBackDays;
}

// Both bounds are inclusive: a programme that ends exactly at the start of the window, or starts
// exactly at its end, is kept.
bool overlaps(const EpgProgram &p, const DateTime &from, const DateTime &to) {
    return !(p.end < from) && !(p.start > to);
}

template <typename Range>
QList<EpgProgram> inWindow(const Range &programmes, const DateTime &from, const DateTime &to) {
    QList<EpgProgram> out;
    for (const EpgProgram &p : programmes)
        if (overlaps(p, from, to))
            out.append(p);
    return out;
}

// The end is exclusive, so at 20:00 the programme starting at 20:00 is found and not the one
// ending then. With overlapping entries the first in list order wins. The pointer leads into the
// given range and lasts no longer than its storage.
template <typename Range> const EpgProgram *airingIn(const Range &programmes, const DateTime &at) {
    for (const EpgProgram &p : programmes)
        if (p.start <= at && at < p.end)
            return &p;
    return nullptr;
}

// The merged guide's programmes of a channel, read in place: the lookup
// index in memory mode, the window cache in database mode (a miss schedules
// the window's load). Valid until the guide state changes.
std::span<const EpgProgram> xmltvProgrammesIn(LibraryGuide &guide, const MediaItem &channel) {
    LibraryGuideState &s = guide.state();
    if (s.epgDbActive) {
        const std::optional<QString> id = guide.resolveXmltvChannelId(channel);
        if (!id)
            return {};
        // A cached window with no programmes is a hit too. Without that, a channel with an empty
        // guide would be loaded again on each read.
        const auto it = s.xmltvGuideCache.constFind(*id);
        if (it != s.xmltvGuideCache.constEnd())
            return {it->constData(), std::size_t(it->size())};
        // The caller gets nothing this time. When the load succeeds it raises the revision and
        // notifies, and the next read finds the window.
        guide.scheduleXmltvGuidePrefetch(channel);
        return {};
    }
    guide.ensureEpgChannelIndex();
    if (!s.epgLookupIndex)
        return {};
    const EpgProgramList &list =
        s.epgLookupIndex->programmesFor(channel.channelName, channel.title, channel.epgChannelId);
    return {list.data(), list.size()};
}

// Null means that nothing is cached for the channel; an empty list means that a lookup was made
// and gave nothing. Callers treat the two differently. The pointer is good until guideByChannel
// changes.
const QList<EpgProgram> *channelGuideOf(const LibraryGuideState &s, const MediaItem &channel) {
    const auto it = s.guideByChannel.constFind(LibraryGuide::guideChannelKey(channel));
    return it == s.guideByChannel.constEnd() ? nullptr : &*it;
}

// An Xtream guide is requested by stream id, so a channel without one has nothing to ask with.
bool canFetchOwnGuide(const IptvSource &source, const MediaItem &channel) {
    switch (source.type) {
    case IptvSourceType::xtream:
        return hasStreamId(channel);
    case IptvSourceType::plex:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
        return true;
    default:
        return false;
    }
}

// The guide channel a Jellyfin or Emby server knows a channel by: its guide
// id, else its stream id; empty when it has neither.
QString mediaServerGuideChannel(const MediaItem &channel) {
    const QString epg = channel.epgChannelId.value_or(QString()).trimmed();
    return epg.isEmpty() ? channel.streamId.value_or(QString()).trimmed() : epg;
}

// The profile's Plex client identifier, made once and kept.
QCoro::Task<QString> plexClientIdentifierOf(LibraryStore store) {
    QCoro::Task<std::optional<QString>> loading = store.loadPlexClientId();
    if (const std::optional<QString> kept = co_await loading)
        co_return *kept;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Saved before it is handed out, so a later call loads the same identifier instead of making
    // another.
    QCoro::Task<> saving = store.savePlexClientId(made);
    co_await saving;
    co_return made;
}

// A Plex channel's own guide: a DVR channel by its live id, a FAST channel
// (or any channel of the FAST source) without a DVR.
QCoro::Task<QList<EpgProgram>> fetchPlexChannelGuide(std::shared_ptr<PlexClient> client, LibraryStore store,
                                                     IptvSource source, MediaItem channel) {
    const QString serverItemId = channel.serverItemId.value_or(QString());
    const std::optional<PlexLiveServerItemId> live = PlexClient::parseLiveServerItemId(serverItemId);
    const bool fast = PlexClient::parseFastServerItemId(serverItemId).has_value();
    const QString guideChannel = channel.epgChannelId.value_or(QString()).trimmed();
    // An item id that parses neither as live nor as FAST is accepted just when the whole source is
    // a FAST provider.
    if (guideChannel.isEmpty() || (!live && !fast && !client->isFastProvider(source)))
        co_return {};
    QCoro::Task<QString> identifying = plexClientIdentifierOf(store);
    // The identifier is set before the guide request is made on the same client.
    client->setClientIdentifier(co_await identifying);
    QCoro::Task<QList<EpgProgram>> fetching =
        client->liveGuide(source, guideChannel, live ? live->dvr : QString(), WorkPriority::interactive);
    co_return co_await fetching;
}

// Runs detached, so it holds its own copies of the channel and the id, and tests the library again
// after the load before touching any state.
QCoro::Task<> loadScheduledWindow(QPointer<LibraryProvider> self, MediaItem channel, QString id) {
    bool stored = false;
    try {
        QCoro::Task<QList<EpgProgram>> loading = self->guide().ensureXmltvGuide(channel);
        co_await loading;
        stored = true;
    } catch (const std::exception &e) {
        KivoLog::w(kLibraryEpgQueriesTag, QStringLiteral("guide window load failed"), errorText(e));
    }
    if (!self)
        co_return;
    // The mark goes on failure as well. One left behind would use up one of the limited load slots
    // and keep this window from being requested again.
    self->guide().state().xmltvGuidePrefetchIds.remove(id);
    // A failed read raises nothing: screens would ask again at once.
    if (stored && !self->isDisposed()) {
        // The revision rises before the listeners run, so whatever they compare with it already
        // sees the new number.
        self->guide().raiseRevisionForNotedWrites();
        self->notifyListeners();
    }
}

} // namespace

// The key of guideByChannel and guideLoadingIds. onNowChannels looks up a stream id there
// directly, so a change of the key has to be made there too.
QString LibraryGuide::guideChannelKey(const MediaItem &channel) {
    return hasStreamId(channel) ? *channel.streamId : channel.id;
}

// The guide is on unless a known source of a type that can attach a guide has it switched off. A
// channel with no source or an unknown one passes.
bool LibraryGuide::isEpgEnabledForChannel(const MediaItem &channel) const {
    const QString sourceId = channel.sourceId.value_or(QString());
    if (sourceId.isEmpty())
        return true;
    const IptvSource *source = m_library.sources().sourceById(sourceId);
    if (source && canAttachEpg(source->type))
        return source->epgEnabled;
    return true;
}

// "Everything" absorbs the rest: once it is set on either side, the single keys are cleared
// because they add nothing.
void GuideWrites::add(const GuideWrites &other) {
    everything = everything || other.everything;
    if (everything) {
        channelKeys.clear();
        guideIds.clear();
        return;
    }
    channelKeys.unite(other.channelKeys);
    guideIds.unite(other.guideIds);
}

// Notes collect here without any visible effect until raiseRevisionForNotedWrites binds them to a
// revision.
void LibraryGuide::noteChannelGuideWritten(const QString &channelKey) {
    if (!m_notedWrites.everything)
        m_notedWrites.channelKeys.insert(channelKey);
}

void LibraryGuide::noteGuideWindowWritten(const QString &guideChannelId) {
    if (!m_notedWrites.everything)
        m_notedWrites.guideIds.insert(guideChannelId);
}

// Does not raise the revision; the next raise carries the note.
void LibraryGuide::noteWholeGuideWritten() {
    m_notedWrites.add(GuideWrites{.everything = true});
}

// The number is raised first, so the log entry carries the revision that readers will see after
// these writes.
void LibraryGuide::raiseRevisionForNotedWrites() {
    ++m_library.epgRevision;
    m_writeLog.emplace_back(m_library.epgRevision, std::move(m_notedWrites));
    // The reset is needed after the move, which leaves the "everything" flag as it was; the next
    // revision would otherwise inherit it.
    m_notedWrites = {};
    // The oldest entries go first. A reader further behind than the log reaches gets no value from
    // guideWritesSince.
    while (m_writeLog.size() > std::size_t(kGuideWriteLogCap))
        m_writeLog.pop_front();
}

// No value means that the writes cannot be named one by one, and the caller has to treat the whole
// guide as changed. With current 12 and revision 10, entries 12 and 11 are merged and returned. If
// 12 came from bumpEpgRevision, the newest entry is 11, which does not match, and there is no
// value. Equal revisions give an empty set.
std::optional<GuideWrites> LibraryGuide::guideWritesSince(int revision) const {
    const int current = m_library.epgRevision;
    if (revision > current)
        return std::nullopt;
    GuideWrites out;
    // Every revision in (revision, current] must be a logged one; a revision
    // raised elsewhere leaves a gap.
    int expected = current;
    for (auto it = m_writeLog.crbegin(); it != m_writeLog.crend() && expected > revision; ++it) {
        if (it->first > expected)
            continue;
        if (it->first != expected)
            return std::nullopt;
        out.add(it->second);
        if (out.everything)
            return std::nullopt;
        --expected;
    }
    // The log ended before it reached the asked revision.
    if (expected != revision)
        return std::nullopt;
    return out;
}

bool LibraryGuide::guideWritesTouch(const GuideWrites &writes, const MediaItem &channel) const {
    if (writes.everything)
        return true;
    if (writes.channelKeys.contains(guideChannelKey(channel)))
        return true;
    // The guide id is resolved last, and just when a window was written. A channel that resolves
    // to no id is not touched by window writes.
    if (writes.guideIds.isEmpty())
        return false;
    const std::optional<QString> id = resolveXmltvChannelId(channel);
    return id && writes.guideIds.contains(*id);
}

// Covers the requests to a channel's own source in fetchChannelGuide. Window loads from the guide
// database are tracked in xmltvGuidePrefetchIds.
bool LibraryGuide::isGuideLoading(const MediaItem &channel) const {
    return m_state.guideLoadingIds.contains(guideChannelKey(channel));
}

// Tries the per-channel cache, then the merged guide, then the channel's own source. With notify
// false the revision still rises, and the caller does the notifying. An empty list can mean a
// disabled guide, an unknown source, a request already under way, a failure or simply no
// programmes.
QCoro::Task<QList<EpgProgram>> LibraryGuide::fetchChannelGuide(MediaItem channel, bool notify) {
    if (!isEpgEnabledForChannel(channel))
        co_return {};
    QPointer<LibraryProvider> self(&m_library);
    const QString key = guideChannelKey(channel);
    if (const QList<EpgProgram> *cached = channelGuideOf(m_state, channel)) {
        // Without catch-up any cached entry is final, even an empty one. With catch-up, 39
        // programmes are looked up again and 40 are enough.
        if (channel.catchupDays < 1 || cached->size() >= kEnoughCatchupProgrammes)
            co_return *cached;
    }

    // The merged guide first. Its programmes are read directly: the
    // per-channel cache must not answer for itself here.
    QList<EpgProgram> merged;
    // A failed read of the database is logged and leaves the merged list empty, so the channel's
    // own source still gets its turn.
    if (m_state.epgDbActive) {
        QCoro::Task<QList<EpgProgram>> reading = ensureXmltvGuide(channel);
        try {
            merged = co_await reading;
        } catch (const std::exception &e) {
            KivoLog::w(kLibraryEpgQueriesTag, QStringLiteral("guide window read failed"), errorText(e));
        }
        if (gone(self))
            co_return {};
    } else {
        const DateTime now = DateTime::nowUtc(m_library.clock());
        merged = inWindow(xmltvProgrammesIn(*this, channel), now.addMs(-reachBackDays(channel) * kEpgDayMs),
                          now.addMs(kEpgDayMs));
    }
    if (!merged.isEmpty()) {
        // Has to be read before the insert below, which would make the key known.
        const bool isNew = !m_state.guideByChannel.contains(key);
        m_state.guideByChannel.insert(key, merged);
        noteChannelGuideWritten(key);
        // In database mode the first entry for a channel raises the revision; replacing one does
        // not. In memory mode the same programmes could already be read through the lookup index,
        // so the note waits for the next raise.
        if (m_state.epgDbActive && isNew) {
            raiseRevisionForNotedWrites();
            if (notify)
                m_library.notifyListeners();
        }
        co_return merged;
    }

    const IptvSource *found = m_library.sources().sourceById(channel.sourceId.value_or(QString()));
    if (!found)
        co_return {};
    if (!canFetchOwnGuide(*found, channel)) {
        // The empty entry keeps a channel without catch-up from going through the lookup again.
        m_state.guideByChannel.insert(key, {});
        co_return {};
    }
    // A second caller gets an empty list rather than the pending answer. No suspension lies
    // between this test and the insert, so two calls on one thread cannot both go on.
    if (m_state.guideLoadingIds.contains(key))
        co_return {};
    m_state.guideLoadingIds.insert(key);
    // Copied because the pointer leads into the source list, which may change while the requests
    // below are suspended.
    const IptvSource source = *found;
    QList<EpgProgram> answer;
    try {
        if (source.type == IptvSourceType::plex) {
            std::shared_ptr<PlexClient> client = m_library.network().plex();
            if (!client)
                throw std::runtime_error("no Plex client");
            LibraryStore store = m_library.store();
            QCoro::Task<QList<EpgProgram>> fetching =
                m_library.runUserFacing([client, store, source, channel]() {
                    return fetchPlexChannelGuide(client, store, source, channel);
                });
            answer = co_await fetching;
        } else if (source.type == IptvSourceType::jellyfin || source.type == IptvSourceType::emby) {
            const QString guideChannel = mediaServerGuideChannel(channel);
            if (!guideChannel.isEmpty()) {
                // The sign-in goes before the interactive work: its requests
                // are background ones, which that work holds back.
                LibraryMediaServers &servers = m_library.sources().mediaServers();
                QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = servers.preparedClientFor(source.type);
                auto client = std::static_pointer_cast<JellyfinClient>(co_await preparing);
                // The throw leaves for the shared handler below; the tests after it then end the
                // call without using the library.
                if (gone(self))
                    throw std::runtime_error("library closed");
                QCoro::Task<MediaServerSession> opening = servers.sessionFor(source);
                const MediaServerSession session = co_await opening;
                if (gone(self))
                    throw std::runtime_error("library closed");
                QCoro::Task<QList<EpgProgram>> fetching =
                    m_library.runUserFacing([client, source, session, guideChannel]() {
                        return client->liveGuide(source, session, guideChannel, WorkPriority::interactive);
                    });
                answer = co_await fetching;
            }
        } else {
            std::shared_ptr<XtreamClient> client = m_library.network().xtream();
            if (!client)
                throw std::runtime_error("no Xtream client");
            const bool archive = channel.catchupDays > 0;
            const QString streamId = channel.streamId.value_or(QString());
            QCoro::Task<QList<EpgProgram>> fetching =
                m_library.runUserFacing([client, source, archive, streamId]() {
                    return client->fetchChannelEpg(source, archive, streamId, WorkPriority::interactive);
                });
            answer = co_await fetching;
        }
    } catch (const std::exception &e) {
        // A failure is stored below like an empty answer, so a channel without catch-up is not
        // asked again while that entry stays.
        answer.clear();
        if (self)
            KivoLog::w(kLibraryEpgQueriesTag,
                       QStringLiteral("channel guide fetch failed source=") + source.id, errorText(e));
    }
    // The guide state belongs to the library, so this comes before any use of it. The loading mark
    // is then removed even when the library is already disposed.
    if (!self)
        co_return {};
    m_state.guideLoadingIds.remove(key);
    if (m_library.isDisposed())
        co_return {};
    m_state.guideByChannel.insert(key, answer);
    noteChannelGuideWritten(key);
    // An empty answer is noted but raises no revision by itself, as there is nothing new to show.
    if (!answer.isEmpty()) {
        raiseRevisionForNotedWrites();
        if (notify)
            m_library.notifyListeners();
    }
    co_return answer;
}

// A fixed number of workers share one list, each taking the next channel when its last one is
// done. The guides are fetched without notifying, and the listeners hear once at the end if any
// revision was raised.
QCoro::Task<> LibraryGuide::fetchChannelGuides(QList<MediaItem> channels, int concurrency) {
    if (channels.isEmpty())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    const int revision = m_library.epgRevision;
    // The empty list is turned away above because clamp needs an upper bound of at least 1. With 5
    // channels, a concurrency of 8 gives 5 workers and 0 gives 1.
    const int workers = std::clamp(concurrency, 1, int(channels.size()));
    auto cursor = std::make_shared<qsizetype>(0);
    auto list = std::make_shared<const QList<MediaItem>>(std::move(channels));
    // The state comes in as parameters, which the coroutine frame keeps; captures would live in
    // the lambda object instead.
    auto worker = [](QPointer<LibraryProvider> library, std::shared_ptr<qsizetype> next,
                     std::shared_ptr<const QList<MediaItem>> all) -> QCoro::Task<> {
        while (library && !library->isDisposed() && *next < all->size()) {
            // The index is read and advanced without a suspension in between, so workers on one
            // thread do not take the same channel.
            const MediaItem channel = all->at((*next)++);
            QCoro::Task<QList<EpgProgram>> fetching = library->guide().fetchChannelGuide(channel, false);
            co_await fetching;
        }
    };
    std::vector<QCoro::Task<>> running;
    running.reserve(std::size_t(workers));
    // QCoro tasks start when they are called, so all workers are under way before the first is
    // awaited, and awaiting them in turn does not make them run in turn.
    for (int i = 0; i < workers; ++i)
        running.push_back(worker(self, cursor, list));
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
    if (!gone(self) && m_library.epgRevision != revision)
        m_library.notifyListeners();
}

// Reads what is already held and requests nothing from the channel's source, though in database
// mode a missing window schedules its load.
QList<EpgProgram> LibraryGuide::guideFor(const MediaItem &channel, std::optional<DateTime> from,
                                         std::optional<DateTime> to) {
    if (!isEpgEnabledForChannel(channel))
        return {};
    const DateTime now = DateTime::nowUtc(m_library.clock());
    const DateTime start = from.value_or(now.addMs(-reachBackDays(channel) * kEpgDayMs));
    const DateTime end = to.value_or(now.addMs(kEpgDayMs));
    // A non-empty own guide is used alone, even when none of its programmes fall into the window.
    // The two guides are not mixed.
    if (const QList<EpgProgram> *own = channelGuideOf(m_state, channel); own && !own->isEmpty())
        return inWindow(*own, start, end);
    return inWindow(xmltvProgrammesIn(*this, channel), start, end);
}

// Copies the programmes, so the result outlasts later changes of the guide state. Neither a time
// window nor the source's guide switch is applied.
QList<EpgProgram> LibraryGuide::xmltvProgrammesFor(const MediaItem &channel) {
    const std::span<const EpgProgram> programmes = xmltvProgrammesIn(*this, channel);
    return QList<EpgProgram>(programmes.begin(), programmes.end());
}

std::optional<EpgProgram> LibraryGuide::programAt(const MediaItem &channel, std::optional<DateTime> at) {
    if (!isEpgEnabledForChannel(channel))
        return std::nullopt;
    const DateTime moment = at.value_or(DateTime::nowUtc(m_library.clock())).toUtc();
    // Unlike guideFor, a gap in the own guide falls through to the merged one, so either can
    // supply the programme.
    if (const QList<EpgProgram> *own = channelGuideOf(m_state, channel))
        if (const EpgProgram *p = airingIn(*own, moment))
            return *p;
    if (const EpgProgram *p = airingIn(xmltvProgrammesIn(*this, channel), moment))
        return *p;
    return std::nullopt;
}

// The returned function may outlive the library and then gives no value. It reads the clock on
// each call, not when it is made.
std::function<std::optional<EpgProgram>(const MediaItem &)> LibraryGuide::nowPlayingFor() {
    QPointer<LibraryProvider> self(&m_library);
    return [self](const MediaItem &channel) -> std::optional<EpgProgram> {
        if (!self || self->isDisposed())
            return std::nullopt;
        return self->guide().programAt(channel);
    };
}

// Searches guideFor's default window, which lies around the present and does not move with the
// given moment. A programme starting exactly at the moment is not the next one.
std::optional<EpgProgram> LibraryGuide::nextProgramFor(const MediaItem &channel, std::optional<DateTime> at) {
    const DateTime moment = at.value_or(DateTime::nowUtc(m_library.clock()));
    std::optional<EpgProgram> best;
    for (const EpgProgram &p : guideFor(channel))
        if (p.start > moment && (!best || p.start < best->start))
            best = p;
    return best;
}

std::optional<EpgProgram> LibraryGuide::previousProgramFor(const MediaItem &channel) {
    const DateTime now = DateTime::nowUtc(m_library.clock());
    std::optional<EpgProgram> best;
    // The latest end wins, and a programme ending exactly now already counts as past.
    for (const EpgProgram &p : guideFor(channel))
        if (p.end <= now && (!best || p.end > best->end))
            best = p;
    return best;
}

// The centre is the programme on air, else the last one started, else the first. With ten
// programmes, centre 4, two before and three after, indexes 2 to 7 are returned. The slice is cut
// at both ends of the list, and negative counts are taken as zero.
QList<EpgProgram> LibraryGuide::nearbyPrograms(const MediaItem &channel, int after, int before,
                                               std::optional<DateTime> at) {
    QList<EpgProgram> sorted = guideFor(channel);
    if (sorted.isEmpty())
        return {};
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    const DateTime moment = at.value_or(DateTime::nowUtc(m_library.clock()));
    qsizetype centre = -1;
    for (qsizetype i = 0; i < sorted.size() && centre < 0; ++i)
        if (sorted[i].isAiringAt(moment))
            centre = i;
    // In a gap between programmes the loop runs to the end, so the last one already started is
    // kept.
    if (centre < 0)
        for (qsizetype i = 0; i < sorted.size(); ++i)
            if (sorted[i].start <= moment)
                centre = i;
    if (centre < 0)
        centre = 0;
    const qsizetype first = std::max<qsizetype>(0, centre - std::max(0, before));
    const qsizetype last = std::min<qsizetype>(sorted.size() - 1, centre + std::max(0, after));
    return sorted.mid(first, last - first + 1);
}

// Favourites come first, then recent channels, then the live list, and the limit cuts in that
// order. Entries are cached with the revision, channel list and lock stamp they were made from; a
// change in any of them forces a new scan.
std::vector<LiveOnNowEntry> LibraryGuide::onNowChannels(int limit) {
    if (limit < 1)
        return {};
    LibraryGuideState &s = m_state;
    LibraryState &shared = m_library.state();
    const bool applied = s.epgDbProgramCount > 0 || !s.epgPrograms->empty();
    if (s.guideByChannel.isEmpty() && !applied && s.xmltvGuideCache.isEmpty())
        return {};
    const QString stamp =
        m_library.parentalLock ? m_library.parentalLock->lockFilterStamp() : QStringLiteral("none");
    const SharedList<MediaItem> live = m_library.live().liveChannels();
    // A cached list of 20 answers a limit of 10 with its first ten. One of 7 does not answer it,
    // and the scan runs again.
    if (shared.onNowCache && s.onNowCacheEpgRevision == m_library.epgRevision &&
        s.onNowCacheChannels == live && shared.onNowCacheKey == stamp &&
        shared.onNowCache->size() >= std::size_t(limit))
        return std::vector<LiveOnNowEntry>(shared.onNowCache->begin(), shared.onNowCache->begin() + limit);

    std::vector<MediaItem> candidates;
    for (const MediaItem &c : m_library.live().pins().favoriteChannels())
        candidates.push_back(c);
    for (const MediaItem &c : m_library.live().pins().recentChannels())
        candidates.push_back(c);
    // With the live channels in the database, the favourites and recent channels are the sole
    // candidates.
    if (!m_library.liveDbActive) {
        int accepted = 0;
        for (const MediaItem &c : *live) {
            if (accepted >= kOnNowScanCap)
                break;
            if (m_library.parentalLock && m_library.parentalLock->isItemHidden(c))
                continue;
            // A channel with neither a cached guide of its own nor a guide id is skipped and does
            // not count towards the cap.
            const bool ownGuide = hasStreamId(c) && s.guideByChannel.contains(*c.streamId);
            if (!ownGuide && c.epgChannelId.value_or(QString()).trimmed().isEmpty())
                continue;
            candidates.push_back(c);
            ++accepted;
        }
        candidates = m_library.live().collapseLiveQualities(candidates);
    }

    std::vector<LiveOnNowEntry> entries;
    QSet<QString> seen;
    for (const MediaItem &c : candidates) {
        if (entries.size() >= std::size_t(limit))
            break;
        // A channel that is both a favourite and recent keeps its first place and is looked up
        // once.
        if (seen.contains(c.id))
            continue;
        seen.insert(c.id);
        if (std::optional<EpgProgram> p = programAt(c))
            entries.push_back(LiveOnNowEntry{c, std::move(*p)});
    }
    // Window loads started above raise the revision later, which drops this.
    shared.onNowCache = entries;
    s.onNowCacheEpgRevision = m_library.epgRevision;
    s.onNowCacheChannels = live;
    shared.onNowCacheKey = stamp;
    return entries;
}

std::optional<QString> LibraryGuide::resolveXmltvChannelId(const MediaItem &channel) const {
    const LibraryState &shared = m_library.state();
    if (!shared.epgChannelAliases)
        return std::nullopt;
    return shared.epgChannelAliases->resolve(channel.channelName, channel.title, channel.epgChannelId);
}

// The span that is read from the guide database. For a channel with 3 catch-up days it runs from
// 259,200,000 ms before now to 86,400,000 ms after.
QPair<qint64, qint64> LibraryGuide::xmltvWindowMs(const MediaItem &channel) const {
    const qint64 now = m_library.clock().nowMs();
    return {now - reachBackDays(channel) * kEpgDayMs, now + kEpgDayMs};
}

// Answers from the window cache, else reads the database and remembers the result, even an empty
// one. Read errors go on to the caller, and both callers in these queries catch them.
QCoro::Task<QList<EpgProgram>> LibraryGuide::ensureXmltvGuide(MediaItem channel) {
    const std::optional<QString> id = resolveXmltvChannelId(channel);
    if (!id)
        co_return {};
    if (const auto it = m_state.xmltvGuideCache.constFind(*id); it != m_state.xmltvGuideCache.constEnd())
        co_return *it;
    if (!m_state.epgDbActive)
        co_return {};
    QPointer<LibraryProvider> self(&m_library);
    const QPair<qint64, qint64> window = xmltvWindowMs(channel);
    QCoro::Task<std::vector<EpgProgram>> reading =
        m_library.epgDb().programsForChannel(*id, window.first, window.second);
    std::vector<EpgProgram> rows = co_await reading;
    if (gone(self))
        co_return {};
    QList<EpgProgram> programmes(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    rememberXmltvGuide(*id, programmes);
    co_return programmes;
}

// A request over the load limit is dropped, not queued; a later read of the channel asks again.
void LibraryGuide::scheduleXmltvGuidePrefetch(const MediaItem &channel) {
    if (!m_state.epgDbActive || m_library.isDisposed())
        return;
    const std::optional<QString> id = resolveXmltvChannelId(channel);
    LibraryGuideState &s = m_state;
    if (!id || s.xmltvGuideCache.contains(*id) || s.xmltvGuidePrefetchIds.size() >= kGuideWindowLoadsMax ||
        s.xmltvGuidePrefetchIds.contains(*id))
        return;
    // Marked before the load starts, because the load removes the mark when it ends, and that may
    // happen before detach returns.
    s.xmltvGuidePrefetchIds.insert(*id);
    detach(loadScheduledWindow(QPointer<LibraryProvider>(&m_library), channel, *id), kLibraryEpgQueriesTag);
}

// Eviction follows the time of writing: storing a window again moves it to the end, reading it
// does not.
void LibraryGuide::rememberXmltvGuide(const QString &guideChannelId, QList<EpgProgram> programs) {
    LibraryGuideState &s = m_state;
    s.xmltvGuideCache.insert(guideChannelId, std::move(programs));
    noteGuideWindowWritten(guideChannelId);
    // An id listed twice would let its older place evict the window that was just stored.
    s.xmltvGuideCacheOrder.removeAll(guideChannelId);
    s.xmltvGuideCacheOrder.append(guideChannelId);
    while (s.xmltvGuideCacheOrder.size() > kGuideWindowCacheCap)
        s.xmltvGuideCache.remove(s.xmltvGuideCacheOrder.takeFirst());
}

// The order list has to be emptied along with the windows. Without cached bodies the next feed
// downloads are unconditional. The per-channel guides stay, and the revision is left to the
// caller.
void LibraryGuide::dropTransientMemoryCaches() {
    m_state.xmltvGuideCache.clear();
    m_state.xmltvGuideCacheOrder.clear();
    m_state.epgHttpCache.clear();
    noteWholeGuideWritten();
}

// The index is kept while the programmes and channel names it was built from are unchanged, so
// calling this before each lookup is cheap.
void LibraryGuide::ensureEpgChannelIndex() {
    LibraryGuideState &s = m_state;
    const QHash<QString, QString> &channelNames = m_library.state().epgChannelNames;
    if (s.epgLookupIndex && s.epgLookupIndexPrograms == s.epgPrograms && s.epgLookupIndexNames &&
        *s.epgLookupIndexNames == channelNames)
        return;
    // A sorted map gives the index builder the same order for the same names, which the iteration
    // of a hash does not promise.
    QMap<QString, QString> names;
    for (auto it = channelNames.cbegin(); it != channelNames.cend(); ++it)
        names.insert(it.key(), it.value());
    s.epgLookupIndex =
        std::make_shared<const EpgLookupIndex>(EpgChannelMatcher::buildIndex(names, *s.epgPrograms));
    // The inputs are remembered together with the index; the test at the top compares against
    // them.
    s.epgLookupIndexPrograms = s.epgPrograms;
    s.epgLookupIndexNames = channelNames;
}

} // namespace kivo
