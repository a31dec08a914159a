/*
 * Turns the guide data of one channel into panel rows and acts on the row chosen. Each rebuild()
 * replaces the row list and raises changed; it runs at construction, when the library changes, and
 * around the fetch that start() launches. select() hands a copy of the row to the runSelect()
 * coroutine, which goes to the live edge, seeks, or opens a catch-up item, and then closes the
 * panel. Once closed, the state ignores further rebuilds and choices.
 */
#include "screens/tv/tv_epg_overlay_state.h"

#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_scaffold_messenger.h"

#include <QDateTime>
#include <algorithm>

namespace kivo {
namespace {

const QString kEpgOverlayTag = QStringLiteral("tv epg overlay");

QString clockText(const DateTime &t) {
    return t.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

TvEpgOverlayState::TvEpgOverlayState(PlaybackProvider &playback, MediaItem channel, Texts *texts,
                                     AppScaffoldMessenger *messenger, QObject *parent)
    : QObject(parent), m_playback(&playback), m_channel(std::move(channel)), m_texts(texts),
      m_messenger(messenger) {
    // The library outlives neither check in rebuild(): a signal that arrives after close() or
    // after the provider is disposed changes nothing.
    connect(&playback.library(), &LibraryProvider::changed, this, [this] { rebuild(); });
    rebuild();
}

int TvEpgOverlayState::beforeCount(int catchupDays) {
    if (catchupDays <= 0)
        return 8;
    // The inner clamp bounds the days, the outer one the count: 1 day gives 6, raised to 12; 3
    // days give 18; 10 days give 60, cut to 48.
    return std::clamp(std::clamp(catchupDays, 1, 14) * 6, 12, 48);
}

bool TvEpgOverlayState::isAiring(const EpgProgram &program, const DateTime &at) {
    // The start counts and the end does not, so of two programmes that meet at 20:00 just the
    // later one is airing at 20:00.
    return program.start <= at && program.end > at;
}

bool TvEpgOverlayState::isReplayable(const EpgProgram &program, const DateTime &at, int catchupDays) {
    // Strictly past: a programme ending at this very instant is neither airing nor replayable. Its
    // own archive flag is enough when the channel offers no catch-up days.
    return program.end < at && (catchupDays >= 1 || program.hasArchive);
}

QString TvEpgOverlayState::title() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).guide();
}

QString TvEpgOverlayState::closeLabel() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).close();
}

QString TvEpgOverlayState::channelTitle() const {
    // The channel's own title stands in once the playback provider is gone.
    return m_playback ? m_playback->library().live().officialLiveTitle(m_channel) : m_channel.title;
}

bool TvEpgOverlayState::loading() const {
    return m_playback && m_playback->library().guide().isGuideLoading(m_channel);
}

QString TvEpgOverlayState::emptyText() const {
    if (!m_rows.empty())
        return QString();
    return loading() ? QStringLiteral("Loading guide\u2026")
                     : QStringLiteral("No guide entries for this channel yet.");
}

QVariantList TvEpgOverlayState::rows() const {
    QVariantList out;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        out.append(QVariantMap{{QStringLiteral("title"), r.title},
                               {QStringLiteral("subtitle"), r.subtitle},
                               {QStringLiteral("mark"), r.airing       ? QStringLiteral("live")
                                                        : r.replayable ? QStringLiteral("replay")
                                                                       : QString()},
                               {QStringLiteral("selected"), r.airing},
                               {QStringLiteral("autofocus"), int(i) == m_autofocus}});
    }
    return out;
}

// Works once per panel; later calls, or a call after close(), return without fetching.
void TvEpgOverlayState::start() {
    if (m_started || m_closed || !m_playback)
        return;
    m_started = true;
    detach(
        [](QPointer<TvEpgOverlayState> self, QPointer<PlaybackProvider> playback, MediaItem channel) -> QCoro::Task<> {
            if (!playback)
                co_return;
            auto fetching = playback->library().guide().fetchChannelGuide(channel);
            co_await fetching;
            // A fetch that found nothing tells the library's listeners nothing;
            // the panel leaves "Loading guide…" all the same.
            if (self)
                self->rebuild();
        }(this, m_playback, m_channel),
        kEpgOverlayTag);
    // Raises changed without waiting for the fetch, so that bindings read loading and the empty
    // text again.
    rebuild();
}

void TvEpgOverlayState::rebuild() {
    if (m_closed || !m_playback || m_playback->isDisposed())
        return;
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    // One reading of the provider's clock serves the whole pass, so the rows are judged against
    // the same instant.
    const DateTime now = DateTime::nowLocal(m_playback->clock());
    const int days = m_channel.catchupDays;
    QList<EpgProgram> programs =
        m_playback->library().guide().nearbyPrograms(m_channel, kAfter, beforeCount(days), now);
    // Stable, so programmes with equal start times keep the order the guide gave them.
    std::stable_sort(programs.begin(), programs.end(),
                     [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    std::vector<Row> rows;
    int autofocus = -1;
    for (const EpgProgram &program : programs) {
        Row row{program, program.title, clockText(program.start) + u'\u2013' + clockText(program.end),
                isAiring(program, now), isReplayable(program, now, days)};
        if (row.airing)
            row.subtitle += QStringLiteral(" \u00b7 ") + t.now();
        else if (row.replayable)
            row.subtitle += QStringLiteral(" \u00b7 ") + t.catchup();
        if (row.airing && autofocus < 0)
            autofocus = int(rows.size());
        rows.push_back(std::move(row));
    }
    m_rows = std::move(rows);
    // One autofocus row: the airing one, else the first.
    m_autofocus = std::max(autofocus, 0);
    emit changed();
}

void TvEpgOverlayState::close() {
    if (m_closed)
        return;
    // Set before the signals go out, so a listener that calls close() again finds it done and
    // closed() is emitted once.
    m_closed = true;
    emit changed();
    emit closed();
}

void TvEpgOverlayState::select(int index) {
    // The index comes from the view, so it is checked against the current rows; a choice made
    // while another is still running is dropped.
    if (m_closed || m_busy || !m_playback || index < 0 || size_t(index) >= m_rows.size())
        return;
    const Row &row = m_rows[size_t(index)];
    if (!row.airing && !row.replayable)
        return;
    detach(runSelect(row), kEpgOverlayTag);
}

// Takes the row by value because rebuild() may replace m_rows during any of the awaits. After an
// await, members are reached only once the weak self pointer has been checked.
QCoro::Task<> TvEpgOverlayState::runSelect(Row row) {
    QPointer<TvEpgOverlayState> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    m_busy = true;
    try {
        if (row.airing) {
            auto jumping = playback->dvr().jumpToLive();
            co_await jumping;
        } else if (playback->dvr().canLiveDvr()) {
            auto seeking = playback->dvr().seekLiveDvrTo(row.program.start.usSinceEpoch());
            co_await seeking;
        } else {
            // No live DVR on this channel: the programme plays as catch-up.
            auto finding = playback->library().guide().catchupItemAsync(m_channel, row.program);
            const std::optional<MediaItem> item = co_await finding;
            // Either object may have been destroyed during the lookup, and both are needed below.
            if (!self || !playback)
                co_return;
            // No item means there is nothing to open: the viewer gets a message, and the panel
            // still closes below.
            if (!item) {
                if (m_messenger)
                    m_messenger->showSnackBar(
                        {(m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en"))
                             .catchupRequiresArchive()});
            } else {
                auto opening = playback->open(*item, false);
                co_await opening;
            }
        }
    } catch (const std::exception &e) {
        KivoLog::w(kEpgOverlayTag, QStringLiteral("programme choice failed"), QString::fromUtf8(e.what()));
        // After a failure the panel stays open and accepts choices again, unlike the normal path,
        // which ends in close().
        if (self)
            m_busy = false;
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    close();
}

} // namespace kivo
