/*
 * Lists the episodes of the playing episode's series, one season at a time, and opens the chosen
 * one. `start` runs `load` once, which resolves the series, fetches its seasons and picks the
 * playing season and episode index, or ends in `stop` with an error text. The getters derive their
 * values from that result and from the session's current item, so the playing mark follows the
 * session without another load. `select` hands an episode to `play`, which closes the panel when
 * the open returns. Both coroutines can outlive the panel, so they check a guarded pointer after
 * each await.
 */
#include "screens/player/tv_episode_picker_state.h"

#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"

#include <algorithm>

namespace kivo {
namespace {

const QString kEpisodePickerTag = QStringLiteral("tv episode picker");

} // namespace

TvEpisodePickerState::TvEpisodePickerState(PlaybackProvider &playback, Texts *texts, QObject *parent)
    : QObject(parent), m_playback(&playback), m_texts(texts) {
    // The session notifies on every position tick: the view hears of it only
    // when what it shows changes.
    connect(&playback, &PlaybackProvider::changed, this, [this] {
        // Moving from episode 3 to 4 flips `playing` in two rows and so counts as a change; a mere
        // position tick yields equal rows and focus and stays silent.
        const QVariantList now = rows();
        const int focus = autofocusIndex();
        if (now != m_shownRows || focus != m_shownAutofocus)
            emit changed();
    });
    // The snapshot is refreshed on each `changed`, including those from `selectSeason` and `load`,
    // so the comparison above is always with what was last announced.
    connect(this, &TvEpisodePickerState::changed, this, [this] {
        m_shownRows = rows();
        m_shownAutofocus = autofocusIndex();
    });
}

QString TvEpisodePickerState::title() const {
    // The English table serves when no `Texts` was given or it has since been destroyed.
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).episodes();
}

std::optional<MediaItem> TvEpisodePickerState::current() const {
    return m_playback ? m_playback->session().current : std::nullopt;
}

std::optional<MediaItem> TvEpisodePickerState::seriesOf(const MediaItem &episode) const {
    if (!m_playback)
        return std::nullopt;
    LibraryVodShells &shells = m_playback->library().vod().shells();
    // The series found for the episode is preferred and the shell is the fallback. If neither
    // exists, `load` reports an error and `play` gives up quietly.
    if (std::optional<MediaItem> series = shells.seriesForEpisode(episode))
        return series;
    return shells.seriesShellForEpisode(episode);
}

void TvEpisodePickerState::start() {
    // `m_started` is never reset, so a failed load is not repeated by a second call.
    if (m_started || m_closed)
        return;
    m_started = true;
    detach(load(), kEpisodePickerTag);
}

void TvEpisodePickerState::stop(const QString &error) {
    m_error = error;
    // Loading must end before the signal, because `emptyText` hides the error while `m_loading` is
    // set.
    m_loading = false;
    emit changed();
}

QCoro::Task<> TvEpisodePickerState::load() {
    QPointer<TvEpisodePickerState> self(this);
    // A current item implies a live provider, so `m_playback` can be used below without its own
    // check. This copy also keeps the season and episode numbers fixed across the await, even if
    // the session moves on meanwhile.
    const std::optional<MediaItem> playing = current();
    if (!playing || !playing->isEpisode()) {
        stop(QStringLiteral("Not an episode"));
        co_return;
    }
    const std::optional<MediaItem> series = seriesOf(*playing);
    if (!series) {
        stop(QStringLiteral("Series not found"));
        co_return;
    }
    SeriesInfo info;
    try {
        auto loading = m_playback->library().vod().titles().loadSeriesInfo(*series);
        info = co_await loading;
    } catch (const std::exception &e) {
        // The message may carry a source's address with its credentials.
        if (self && !self->m_closed)
            self->stop(LogRedactor::instance().redact(errorText(e)));
        co_return;
    }
    // The panel may have been destroyed or closed during the await. No member may be touched
    // before this check, and a closed panel drops the answer.
    if (!self || self->m_closed)
        co_return;
    // An episode without a season number opens on the first season; with no seasons at all the
    // selection stays empty.
    std::optional<std::int64_t> season = playing->seasonNumber;
    if (!season && !info.seasons.isEmpty())
        season = info.seasons.front().seasonNumber;
    QList<SeriesEpisode> listed;
    if (!info.seasons.isEmpty()) {
        auto found = std::find_if(info.seasons.begin(), info.seasons.end(),
                                  [&](const SeriesSeason &s) { return season && s.seasonNumber == *season; });
        // If the playing season is 4 and the series lists 1 to 3, the first season's episodes are
        // used. `episodes` falls back the same way, so the index computed below refers to the list
        // that will be shown.
        listed = found != info.seasons.end() ? found->episodes : info.seasons.front().episodes;
    }
    int index = 0;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const SeriesEpisode &e = listed.at(i);
        // Both numbers must be known and match. For S2E3 in a season listing episodes 1, 2 and 3
        // the index becomes 2; without a match it stays 0.
        if (playing->seasonNumber && playing->episodeNumber && e.seasonNumber == *playing->seasonNumber &&
            e.episodeNumber == *playing->episodeNumber) {
            index = int(i);
            break;
        }
    }
    // The result is stored in one go, with no await between the assignments, so the view never
    // reads seasons from one state and an index from another.
    m_info = std::move(info);
    m_selectedSeason = season;
    m_episodeIndex = index;
    m_loading = false;
    emit changed();
}

QList<SeriesEpisode> TvEpisodePickerState::episodes() const {
    // Without a current item the list is empty even after a successful load, and `emptyText` then
    // stays blank too.
    if (!m_info || !current() || m_info->seasons.isEmpty())
        return {};
    for (const SeriesSeason &s : m_info->seasons)
        if (m_selectedSeason && s.seasonNumber == *m_selectedSeason)
            return s.episodes;
    return m_info->seasons.front().episodes;
}

bool TvEpisodePickerState::isPlaying(const SeriesEpisode &episode) const {
    const std::optional<MediaItem> playing = current();
    return playing && playing->seasonNumber && playing->episodeNumber &&
           episode.seasonNumber == *playing->seasonNumber && episode.episodeNumber == *playing->episodeNumber;
}

QVariantList TvEpisodePickerState::seasons() const {
    QVariantList out;
    // A single season offers no choice, so no season row is built for it.
    if (!m_info || m_info->seasons.size() <= 1)
        return out;
    for (const SeriesSeason &s : m_info->seasons)
        out.append(QVariantMap{
            {QStringLiteral("name"), s.name},
            {QStringLiteral("number"), qint64(s.seasonNumber)},
            {QStringLiteral("selected"), m_selectedSeason && *m_selectedSeason == s.seasonNumber}});
    return out;
}

QVariantList TvEpisodePickerState::rows() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    QVariantList out;
    for (const SeriesEpisode &e : episodes()) {
        const QString name = e.title.trimmed();
        // A blank or whitespace-only title is replaced by the localized label made from the
        // episode number.
        out.append(
            QVariantMap{{QStringLiteral("number"), QString::number(e.episodeNumber)},
                        {QStringLiteral("title"), name.isEmpty() ? t.episodeNumber(e.episodeNumber) : name},
                        {QStringLiteral("subtitle"), e.shortLabel()},
                        {QStringLiteral("playing"), isPlaying(e)}});
    }
    return out;
}

int TvEpisodePickerState::autofocusIndex() const {
    const qsizetype count = episodes().size();
    if (count <= 0)
        return 0;
    const std::optional<MediaItem> playing = current();
    // The stored index belongs to the season of the episode that was playing at load time, so
    // another selected season starts at 0. The clamp keeps it inside the current list: index 7
    // with 5 episodes gives 4.
    if (playing && playing->seasonNumber && m_selectedSeason && *playing->seasonNumber == *m_selectedSeason)
        return std::clamp(m_episodeIndex, 0, int(count) - 1);
    return 0;
}

QString TvEpisodePickerState::emptyText() const {
    // The order matters: loading shows nothing, then an error wins, and the text for no episodes
    // needs a finished load.
    if (m_loading)
        return QString();
    if (m_error)
        return *m_error;
    if (!m_info || !current())
        return QString();
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).noEpisodesFound();
}

void TvEpisodePickerState::selectSeason(int index) {
    if (!m_info || index < 0 || index >= m_info->seasons.size())
        return;
    // The view passes a position in the season list, but the season's number is stored, since
    // `episodes` and `seasons` match by number. `m_episodeIndex` is left alone so that returning
    // to the playing season restores its focus.
    m_selectedSeason = m_info->seasons.at(index).seasonNumber;
    emit changed();
}

void TvEpisodePickerState::select(int index) {
    const QList<SeriesEpisode> listed = episodes();
    // The index refers to the list as it is now. `m_busy` drops a second press while an earlier
    // choice is still opening.
    if (m_closed || m_busy || index < 0 || index >= listed.size())
        return;
    detach(play(listed.at(index)), kEpisodePickerTag);
}

// The episode is taken by value because the coroutine frame must keep it after the caller's list
// is gone.
QCoro::Task<> TvEpisodePickerState::play(SeriesEpisode episode) {
    QPointer<TvEpisodePickerState> self(this);
    const std::optional<MediaItem> playing = current();
    if (!playing || !m_playback)
        co_return;
    const std::optional<MediaItem> series = seriesOf(*playing);
    if (!series)
        co_return;
    const std::optional<MediaItem> item =
        m_playback->library().vod().episodes().episodeMediaItem(episode, *series);
    if (!item)
        co_return;
    // Raised only after the lookups succeed, so an episode that can't be resolved leaves the panel
    // selectable.
    m_busy = true;
    QPointer<PlaybackProvider> playback = m_playback;
    auto opening = playback->open(*item, true);
    co_await opening;
    if (!self)
        co_return;
    m_busy = false;
    // The user may have closed the panel while the item was opening.
    if (!m_closed)
        close();
}

void TvEpisodePickerState::close() {
    if (m_closed)
        return;
    // Set before the signals, so a handler that calls `close` again returns at once and `closed`
    // is emitted a single time.
    m_closed = true;
    emit changed();
    emit closed();
}

} // namespace kivo
