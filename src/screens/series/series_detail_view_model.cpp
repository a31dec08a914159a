/*
 * Backs the detail page of one series: a route item is resolved to a shell, coroutines load its
 * seasons and episodes, and rebuild() turns the result into header texts, season chips, episode
 * cards and a play target. The library and the route item may be set in either order; start() does
 * nothing until both are there. Starting a series or retrying raises m_generation, and load
 * results are stored only if that number still matches after the wait. Library changes reach
 * rebuild() through a stamp comparison, so unrelated signals cost no rebuild. Play and download
 * actions take a row of the visible episodes and work on a copy of that episode.
 */
#include "screens/series/series_detail_view_model.h"

#include "screens/series/progressive_resolver.h"

#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "core/errors.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library/search/library_search.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episode_art.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "screens/detail/download_sheets.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/download_manager.h"
#include "services/iptv/vod_family_layout.h"
#include "theme/adaptive_layout.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/closable_modal.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QRegularExpression>
#include <qcoro/qcorosignal.h>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace kivo {

namespace {

const QString kSeriesTag = QStringLiteral("series");

// Runs `callback` after the next frame, or soon when no frames come.
void afterNextFrame(QObject *owner, std::function<void()> callback) {
    // The frame scheduler is given no owner, so this guard is what stops the callback from running
    // on a destroyed object. The timer path below is bound to the owner as well.
    QPointer<QObject> guard(owner);
    auto run = [guard, callback = std::move(callback)] {
        if (guard)
            callback();
    };
    if (FrameScheduler *frames = FrameScheduler::instance()) {
        frames->addPostFrameCallback(run);
        // A post-frame callback needs a frame to follow, so one is requested in case the screen is
        // idle.
        frames->scheduleFrame();
        return;
    }
    QTimer::singleShot(0, owner, run);
}

// Returns a pointer into the caller's list, valid only while that list lives unchanged. The first
// match wins, and nullptr means that no season has the number.
const SeriesSeason *seasonWithNumber(const QList<SeriesSeason> &seasons, std::int64_t number) {
    for (const SeriesSeason &s : seasons)
        if (s.seasonNumber == number)
            return &s;
    return nullptr;
}

// Pads to at least two digits and never cuts: 3 gives "03", 12 gives "12" and 123 stays "123".
QString pad2(std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Folds a missing text and one of pure whitespace into the empty string, so callers can chain
// fallbacks with a plain isEmpty() test.
QString nonBlank(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

} // namespace

// ---- The version chooser's rows.

EpisodeVersionChoice::EpisodeVersionChoice(QString title, std::vector<Row> rows, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_rows(std::move(rows)) {}

QUrl EpisodeVersionChoice::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/series/EpisodeVersionPicker.qml"));
}

// Hands the row to the closer, and pickEpisodeVariant() receives it as the modal's result. A row
// out of range, or a pick while no closer is set, is ignored.
void EpisodeVersionChoice::pick(int row) {
    if (row >= 0 && row < int(m_rows.size()) && m_closer)
        m_closer(row);
}

// A flat list has no children, so a valid parent must report zero rows.
int EpisodeVersionChoice::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EpisodeVersionChoice::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case LabelRole:
        return r.label;
    case SubtitleRole:
        return r.subtitle;
    case CurrentRole:
        return r.current;
    default:
        return {};
    }
}

QHash<int, QByteArray> EpisodeVersionChoice::roleNames() const {
    return {{LabelRole, "label"}, {SubtitleRole, "subtitle"}, {CurrentRole, "current"}};
}

// ---- Rules.

QStringList SeriesDetailViewModel::genresFromInfo(const std::optional<QString> &text) {
    QStringList out;
    if (!text || text->trimmed().isEmpty())
        return out;
    // Commas, slashes and pipes all separate genres: "Drama, Crime/Thriller" gives Drama, Crime
    // and Thriller. Empty pieces, as in "Drama,,", are dropped, while order and duplicates are
    // kept.
    static const QRegularExpression separators(QStringLiteral("[,/|]"));
    for (const QString &piece : text->split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

std::optional<int> SeriesDetailViewModel::yearFromRelease(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    // Takes the first four digits in a row wherever they stand, so both "2019-05-03" and
    // "03.05.2019" give 2019.
    static const QRegularExpression year(QStringLiteral("\\d{4}"));
    const QRegularExpressionMatch match = year.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toInt();
}

// Builds the label from the saved position: season 2, episode 5 and progress 0.426 give "S02E05"
// and 43 percent. If just one number is missing, season falls back to 1 or episode to 0; with both
// missing the plain resume text is used.
QString SeriesDetailViewModel::resumeLabel(const AppLocalizations &t, const MediaItem &entry) {
    if (!entry.seasonNumber && !entry.episodeNumber)
        return t.resume();
    const QString label = QStringLiteral("S") + pad2(entry.seasonNumber.value_or(1)) + QStringLiteral("E") +
                          pad2(entry.episodeNumber.value_or(0));
    return t.resumeEpisodeProgress(label, std::llround(entry.progress * 100));
}

// Walks the seasons in order and returns the first episode that agrees by id, by stream id or by
// the pair of season and episode numbers. The pair counts only when the entry has both numbers.
std::optional<SeriesEpisode> SeriesDetailViewModel::episodeMatchingResume(const SeriesInfo &info,
                                                                          const MediaItem &entry) {
    // Trimmed to empty when missing, and an empty stream id is left out of the comparison below so
    // that it can't match an episode with an empty id.
    const QString streamId = nonBlank(entry.streamId);
    for (const SeriesSeason &season : info.seasons) {
        for (const SeriesEpisode &e : season.episodes) {
            if (e.id == entry.id || (!streamId.isEmpty() && e.id == streamId))
                return e;
            if (entry.seasonNumber && entry.episodeNumber && e.seasonNumber == *entry.seasonNumber &&
                e.episodeNumber == *entry.episodeNumber)
                return e;
        }
    }
    return std::nullopt;
}

// A season can be listed without its episodes, so a non-empty season list is not enough. The
// loading steps use this test to decide whether episodes must still be fetched.
bool SeriesDetailViewModel::infoHasEpisodes(const SeriesInfo &info) {
    for (const SeriesSeason &s : info.seasons)
        if (!s.episodes.isEmpty())
            return true;
    return false;
}

// ---- Wiring.

SeriesDetailViewModel::SeriesDetailViewModel(QObject *parent) : QObject(parent), m_cards(this) {}

// The resolver is a child object and would be deleted only after this destructor body, so it is
// shut down here while the view model is still whole.
SeriesDetailViewModel::~SeriesDetailViewModel() {
    if (m_resolver)
        m_resolver->dispose();
}

QObject *SeriesDetailViewModel::libraryObject() const {
    return m_library.data();
}

void SeriesDetailViewModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        // These signals can fire for changes that don't touch this series, so they go through the
        // stamp comparison instead of straight to rebuild().
        connect(m_library.data(), &LibraryProvider::changed, this, &SeriesDetailViewModel::rebuildIfStampMoved);
        connect(&m_library->downloads().manager(), &DownloadManager::changed, this,
                &SeriesDetailViewModel::rebuildIfStampMoved);
        connect(&m_library->playbackSettings(), &ProfilePlaybackSettings::mediaServerStreamQualityChanged, this,
                &SeriesDetailViewModel::rebuildIfStampMoved);
    }
    emit wiringChanged();
    // Returns at once if the route item has not come yet; setSeries() then makes the same call
    // later.
    start();
}

QObject *SeriesDetailViewModel::routerObject() const {
    return m_router.data();
}

void SeriesDetailViewModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *SeriesDetailViewModel::textsObject() const {
    return m_texts.data();
}

void SeriesDetailViewModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &SeriesDetailViewModel::rebuild);
    // Labels are stored as finished strings, so a language change has to build them again.
    emit wiringChanged();
    rebuild();
}

QObject *SeriesDetailViewModel::actionsObject() const {
    return m_actions.data();
}

void SeriesDetailViewModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

void SeriesDetailViewModel::setItemValue(const QVariant &value) {
    m_itemValue = value;
    const RouteExtra extra = KivoRouteExtraCodec::fromVariant(value);
    // A value that does not decode to a media item is still kept in m_itemValue, but the current
    // series stays as it is.
    if (const auto *item = std::get_if<MediaItem>(&extra))
        setSeries(*item);
}

void SeriesDetailViewModel::setSeries(const MediaItem &series) {
    // Setting the same series again must not throw away a running load or the loaded page. Before
    // the start has happened, the item is stored again and start() gets another try.
    if (m_routeItem && m_routeItem->id == series.id && m_started)
        return;
    m_routeItem = series;
    m_started = false;
    emit wiringChanged();
    start();
}

void SeriesDetailViewModel::setViewWidth(double width) {
    if (!assignField(m_viewWidth, width))
        return;
    // Compares the form the existing cards were built in with the one the new width asks for, so
    // resizing within one form leaves the cards alone. With no cards, the old form counts as not
    // compact.
    const bool wasCompact = !m_cards.cards().empty() && m_cards.cards().front().compact;
    emit layoutChanged();
    if (wasCompact != compact())
        rebuild();
}

int SeriesDetailViewModel::columns() const {
    const LayoutContext context = LayoutContext::of(QSizeF(m_viewWidth, 0), 1.0, false);
    return EpisodeCards::columnsFor(AdaptiveLayout::contentWidth(context));
}

void SeriesDetailViewModel::setShown(bool shown) {
    if (!assignField(m_shown, shown))
        return;
    if (m_resolver)
        m_resolver->setShown(shown);
    emit layoutChanged();
    // Brings the page up to date when it returns. The resolver has been told above that the page
    // is shown, before this rebuild can ask it for a fill.
    if (shown)
        rebuild();
}

bool SeriesDetailViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Tasks ask this again after a co_await, because the library can be unset or disposed while they
// are suspended.
bool SeriesDetailViewModel::usable() const {
    return m_library && !m_library->isDisposed();
}

bool SeriesDetailViewModel::isCatalogueShell() const {
    return m_activeShell.origin == MediaOrigin::customCatalog;
}

AppLocalizations SeriesDetailViewModel::texts() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Loaded data wins over an error, so a page that already has its info is not replaced by the error
// view.
QString SeriesDetailViewModel::phase() const {
    if (m_info)
        return QStringLiteral("page");
    if (m_error)
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

QVariant SeriesDetailViewModel::selectedSeasonValue() const {
    return m_chosenVisibleSeason ? QVariant(qint64(*m_chosenVisibleSeason)) : QVariant();
}

// ---- Loading.

void SeriesDetailViewModel::start() {
    if (m_started || !usable() || !m_routeItem)
        return;
    m_started = true;
    // From here on, results of tasks begun under an earlier number are dropped when they come
    // back.
    const int generation = ++m_generation;
    LibraryProvider &library = *m_library;
    m_activeShell = library.vod().index().resolveVodVariant(*m_routeItem);
    // A resolver belongs to one shell, so a new series gets a new one. The old one is disposed
    // now, while its deletion waits for the event loop.
    if (m_resolver) {
        m_resolver->dispose();
        m_resolver->deleteLater();
    }
    m_resolver = new ProgressiveResolver(std::make_shared<LibraryEpisodeResolveSource>(&library), library.clock(),
                                         this);
    m_resolver->setSeries(m_activeShell);
    m_resolver->setShown(m_shown);
    connect(m_resolver.data(), &ProgressiveResolver::rebuildNeeded, this, &SeriesDetailViewModel::rebuild);
    m_coldDelayCancelled = false;
    m_playPreparingIds.clear();
    detach(library.search().hydrateVodFamilyFromDb(*m_routeItem), kSeriesTag);
    m_info.reset();
    m_error.reset();
    m_selectedSeason.reset();
    // The season of the resume entry comes first, then the one the shell names. If neither exists
    // the selection stays empty, and rebuild() settles on the first season without storing it as a
    // choice.
    if (const std::optional<MediaItem> entry = library.vod().episodes().resumeEpisodeForSeries(m_activeShell);
        entry && entry->seasonNumber)
        m_selectedSeason = entry->seasonNumber;
    else if (m_activeShell.seasonNumber)
        m_selectedSeason = m_activeShell.seasonNumber;
    // This must begin before the follow-up below, because it sets m_loadPending, the flag
    // waitForInfo() uses to know that there is a load to wait for.
    detach(loadInfo(generation), kSeriesTag);
    QPointer<SeriesDetailViewModel> self(this);
    // The follow-up work waits for a frame so that it does not hold back the first picture of the
    // page. The captured generation turns it into a no-op if another series or a retry began in
    // the meantime.
    afterNextFrame(this, [self, generation] {
        if (self && self->m_generation == generation)
            detach(self->afterInitialSeriesLoad(generation), kSeriesTag);
    });
    rebuild();
}

QCoro::Task<> SeriesDetailViewModel::loadInfo(int generation) {
    QPointer<SeriesDetailViewModel> self(this);
    m_loadPending = true;
    std::optional<SeriesInfo> info;
    std::optional<QString> error;
    try {
        info = co_await m_library->vod().titles().loadSeriesInfo(m_activeShell);
    } catch (const std::exception &e) {
        // This text is kept for the error phase of the page, so it passes through the redactor
        // first.
        error = LogRedactor::instance().redact(kivo::errorText(e));
    }
    // A stale load leaves without clearing m_loadPending, since that flag now belongs to the load
    // of the newer generation.
    if (!self || self->m_generation != generation || !self->usable())
        co_return;
    m_loadPending = false;
    // An error is recorded only when there is nothing to show; info that is already present stays
    // in place after a failed load.
    if (info)
        m_info = std::move(*info);
    else if (!m_info)
        m_error = error.value_or(texts().couldNotLoadSeries());
    // Comes after the flag and the result are set, because woken waiters test them again. Waiters
    // of an older generation wake here too and end with false.
    emit loadSettled();
    rebuild();
}

// Waits for the first load of this generation; false when it is gone.
QCoro::Task<bool> SeriesDetailViewModel::waitForInfo(int generation) {
    QPointer<SeriesDetailViewModel> self(this);
    // The signal is shared by all generations, so waking up proves nothing by itself and the
    // conditions are tested again.
    while (self && self->m_generation == generation && self->m_loadPending)
        co_await qCoro(this, &SeriesDetailViewModel::loadSettled);
    // A load that failed without leaving any info also gives false, so callers may dereference
    // m_info right after true.
    co_return self && self->m_generation == generation && self->usable() && self->m_info.has_value();
}

QCoro::Task<> SeriesDetailViewModel::afterInitialSeriesLoad(int generation) {
    QPointer<SeriesDetailViewModel> self(this);
    try {
        if (!co_await waitForInfo(generation))
            co_return;
        // Without a single episode there is nothing to decorate or refresh, so the full fetch
        // takes over and the steps below are skipped.
        if (!infoHasEpisodes(*m_info)) {
            co_await hydrateEpisodes(generation);
            co_return;
        }
        // The task gets its own copy of the info, because m_info can be replaced while the art is
        // being fetched.
        detach(enrichEpisodeArt(generation, *m_info, std::nullopt), kSeriesTag);
        if (!isCatalogueShell())
            co_return;
        // A chosen season that exists without episodes loads as its chip does.
        if (m_chosenVisibleSeason) {
            const SeriesSeason *season = seasonWithNumber(m_info->seasons, *m_chosenVisibleSeason);
            if (season && season->episodes.isEmpty())
                detach(selectSeasonTask(*m_chosenVisibleSeason), kSeriesTag);
        }
        const std::optional<MediaDetails> details = m_library->vod().titles().detailsFor(m_activeShell);
        // Missing details or a missing update time count as stale. The refresh runs detached, so
        // the page keeps showing the episodes it has until fresh ones arrive.
        const bool stale = !details || !details->updatedAt ||
                           m_library->vod().seriesEpisodes().isCustomCatalogShellStale(*details);
        if (stale)
            detach(softRefreshSeries(generation), kSeriesTag);
    } catch (const std::exception &e) {
        KivoLog::w(kSeriesTag, QStringLiteral("series start-up load failed"), kivo::errorText(e));
    }
}

QCoro::Task<> SeriesDetailViewModel::softRefreshSeries(int generation) {
    QPointer<SeriesDetailViewModel> self(this);
    try {
        if (!co_await waitForInfo(generation))
            co_return;
        if (!infoHasEpisodes(*m_info)) {
            co_await hydrateEpisodes(generation);
            co_return;
        }
        // The page already has episodes at this point, so a failure here is only logged and the
        // current info stays.
        SeriesInfo fresh = co_await m_library->vod().seriesEpisodes().refreshSeriesInfo(m_activeShell, false);
        if (self && self->m_generation == generation && self->usable())
            replaceInfo(std::move(fresh));
    } catch (const std::exception &e) {
        KivoLog::w(kSeriesTag, QStringLiteral("series soft refresh failed"), kivo::errorText(e));
    }
}

QCoro::Task<> SeriesDetailViewModel::hydrateEpisodes(int generation) {
    // Allows one hydration at a time; a second caller returns without waiting for the first.
    if (m_hydrating || !usable())
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    // Set before the work begins, so that a series which still has no episodes afterwards shows as
    // empty. Until then m_hydrating keeps the section in its loading state.
    m_hydrateAttempted = true;
    m_hydrating = true;
    rebuild();
    try {
        LibraryProvider &library = *m_library;
        SeriesInfo info;
        if (isCatalogueShell()) {
            info = co_await library.vod().seriesEpisodes().refreshSeriesInfo(m_activeShell, true);
            std::optional<std::int64_t> season = m_selectedSeason;
            if (!season && !info.seasons.isEmpty())
                season = info.seasons.first().seasonNumber;
            if (self && self->usable() && season) {
                bool filled = false;
                for (const SeriesSeason &s : info.seasons)
                    if (s.seasonNumber == *season && !s.episodes.isEmpty())
                        filled = true;
                // The refresh may list the wanted season without its episodes, and only then is
                // that season fetched by itself. If this brings nothing, the refreshed info is
                // kept.
                if (!filled) {
                    std::optional<SeriesInfo> more =
                        co_await library.vod().titles().ensureSeasonEpisodes(*season, m_activeShell);
                    if (more)
                        info = std::move(*more);
                }
            }
        } else {
            co_await library.vod().titles().loadMediaDetails(m_activeShell, true);
            if (self && self->usable())
                info = co_await library.vod().titles().loadSeriesInfo(m_activeShell);
        }
        if (self && self->m_generation == generation && self->usable()) {
            replaceInfo(info);
            detach(enrichEpisodeArt(generation, std::move(info), std::nullopt), kSeriesTag);
        }
    } catch (const std::exception &e) {
        KivoLog::w(kSeriesTag, QStringLiteral("series episode hydration failed"), kivo::errorText(e));
    }
    // Runs after success and failure alike and without a generation test, since a flag left set
    // would block later hydrations and keep the section loading. Only a destroyed view model is
    // left untouched.
    if (self) {
        m_hydrating = false;
        rebuild();
    }
}

QCoro::Task<> SeriesDetailViewModel::enrichEpisodeArt(int generation, SeriesInfo info,
                                                      std::optional<std::int64_t> season) {
    QPointer<SeriesDetailViewModel> self(this);
    if (!usable())
        co_return;
    try {
        // An explicit season wins over the selected one. Callers pass a number when the season was
        // just picked or loaded, and nullopt to follow the current selection.
        SeriesInfo art = co_await m_library->vod().episodeArt().enrichSeriesEpisodeArt(
            m_activeShell, std::move(info), season ? season : m_selectedSeason);
        if (self && self->m_generation == generation && self->usable())
            replaceInfo(std::move(art));
    } catch (const std::exception &e) {
        KivoLog::w(kSeriesTag, QStringLiteral("episode art failed"), kivo::errorText(e));
    }
}

void SeriesDetailViewModel::replaceInfo(SeriesInfo info) {
    m_info = std::move(info);
    m_error.reset();
    rebuild();
}

void SeriesDetailViewModel::retry() {
    if (!usable())
        return;
    // Raised first so that a late result of the failed attempt can't land on the cleared page. The
    // shell and the selected season are kept; dropping info and error puts phase() back to
    // loading.
    const int generation = ++m_generation;
    m_error.reset();
    m_info.reset();
    rebuild();
    detach(loadInfo(generation), kSeriesTag);
}

void SeriesDetailViewModel::leave() {
    if (!m_router)
        return;
    // When there is no page to go back to, the home page is opened instead of staying here.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

void SeriesDetailViewModel::pullRefresh() {
    detach(pullRefreshTask(), kSeriesTag);
}

QCoro::Task<> SeriesDetailViewModel::pullRefreshTask() {
    if (!usable())
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    // A pull refresh joins the current generation instead of raising it, so other running loads
    // stay valid and its own result is dropped if the series changes meanwhile.
    const int generation = m_generation;
    try {
        SeriesInfo info = co_await m_library->vod().seriesEpisodes().refreshSeriesInfo(m_activeShell, true);
        if (self && self->m_generation == generation && self->usable())
            replaceInfo(std::move(info));
    } catch (const std::exception &e) {
        if (self)
            showMessage(texts().couldNotRefreshEpisodes(LogRedactor::instance().redact(kivo::errorText(e))));
    }
}

void SeriesDetailViewModel::selectSeason(int number) {
    detach(selectSeasonTask(number), kSeriesTag);
}

QCoro::Task<> SeriesDetailViewModel::selectSeasonTask(std::int64_t number) {
    if (!usable())
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    const int generation = m_generation;
    // Stored and shown before the wait below, so the chip reacts at once even while the first load
    // is still running.
    m_selectedSeason = number;
    rebuild();
    if (!co_await waitForInfo(generation))
        co_return;
    // Points into m_info, so it must not be used past the next co_await, where m_info may be
    // replaced.
    const SeriesSeason *season = seasonWithNumber(m_info->seasons, number);
    if (season && !season->episodes.isEmpty()) {
        detach(enrichEpisodeArt(generation, *m_info, number), kSeriesTag);
        co_return;
    }
    // Only catalogue shells fetch a season by itself, and one such fetch runs at a time. The
    // selection made above stands even when this returns.
    if (!isCatalogueShell() || m_loadingSeason)
        co_return;
    m_loadingSeason = true;
    rebuild();
    std::optional<SeriesInfo> info;
    std::exception_ptr failure;
    try {
        info = co_await m_library->vod().titles().ensureSeasonEpisodes(number, m_activeShell);
    } catch (...) {
        // The exception is held back so that m_loadingSeason can be cleared and the page rebuilt
        // first. It is thrown again at the end and leaves through the task.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loadingSeason = false;
    // Only the result depends on the generation; the loading flag above is cleared for an outdated
    // fetch too.
    if (info && self->m_generation == generation && usable()) {
        replaceInfo(*info);
        detach(enrichEpisodeArt(generation, std::move(*info), number), kSeriesTag);
    }
    rebuild();
    if (failure)
        std::rethrow_exception(failure);
}

void SeriesDetailViewModel::setOnlyDownloaded(bool on) {
    if (m_onlyDownloaded == on)
        return;
    m_onlyDownloaded = on;
    rebuild();
}

void SeriesDetailViewModel::toggleMyList() {
    if (usable())
        detach(m_library->history().lists().toggleWatchlist(m_activeShell), kSeriesTag);
}

void SeriesDetailViewModel::downloadSeries() {
    if (!usable() || !m_actions || !m_info)
        return;
    // The selected season over all seasons, as the chips pick it.
    std::optional<SeriesSeason> season;
    std::optional<std::int64_t> wanted = m_selectedSeason;
    if (!wanted && m_resumeEntry && m_resumeEntry->seasonNumber)
        wanted = m_resumeEntry->seasonNumber;
    for (const SeriesSeason &s : m_info->seasons)
        if (wanted && s.seasonNumber == *wanted)
            season = s;
    // A wanted number that matches no season falls back to the first one. With no seasons at all
    // the sheet gets an empty season. The season is held as a copy, so the sheet does not depend
    // on m_info staying as it is.
    if (!season && !m_info->seasons.isEmpty())
        season = m_info->seasons.first();
    detach(showSeriesDownloadSheet(m_actions->contextFor(this), m_activeShell, *m_info, std::move(season)),
           kSeriesTag);
}

// ---- Building.

QString SeriesDetailViewModel::libraryStamp() const {
    // The stamp joins library values the page depends on into one string, and equal strings mean
    // that no rebuild is needed. When rebuild() starts to read a further library value, it has to
    // be added here too, or the page won't follow its changes. An unusable library gives an empty
    // stamp.
    if (!usable())
        return {};
    const LibraryProvider &library = *m_library;
    QStringList parts;
    const DownloadManager &downloads = library.downloads().manager();
    parts << QString::number(downloads.tasks().size()) << QString::number(downloads.activeCount());
    // A task counts by its id and status, so a task that changes state is noticed even when the
    // totals stay equal. Other changes to a task do not rebuild the page.
    for (const DownloadTask &task : downloads.tasks())
        parts << task.id + QLatin1Char(':') + QString::number(int(task.status));
    parts << MediaServerStreamQualityX::name(library.playbackSettings().mediaServerStreamQuality());
    parts << QString::number(library.vod().state().episodePlaybackRevision)
          << QString::number(library.state().vodVariantRevision)
          << QString::number(library.state().vodFamilyOverlayRevision);
    for (const auto &[key, value] : library.state().preferredVodVariants)
        parts << key + QLatin1Char('=') + value;
    parts << QString::number(library.historyRevision)
          << QString::number(library.historyList ? library.historyList->size() : 0)
          << QString::number(library.history().lists().isInWatchlist(m_activeShell));
    // The separator keeps neighbouring parts apart: without it "1" and "23" would give the same
    // stamp as "12" and "3".
    return parts.join(QChar(0x1f));
}

void SeriesDetailViewModel::rebuildIfStampMoved() {
    // Compared with the stamp taken by the last rebuild(), whatever caused that one.
    const QString stamp = libraryStamp();
    if (stamp == m_stamp)
        return;
    rebuild();
}

void SeriesDetailViewModel::rebuild() {
    // Taken on every rebuild, also those not caused by the library, so that a following library
    // signal without real change does nothing. If the page can't be built, changed() still goes
    // out so that the view reads the state again.
    m_stamp = libraryStamp();
    if (!usable() || !m_routeItem) {
        emit changed();
        return;
    }
    LibraryProvider &library = *m_library;
    const AppLocalizations t = texts();
    const Clock &clock = library.clock();

    // Must be set before the season choice below, which falls back to the season of this entry.
    m_resumeEntry = library.vod().episodes().resumeEpisodeForSeries(m_activeShell);
    const std::optional<MediaDetails> details = library.vod().titles().detailsFor(m_activeShell);
    m_inMyList = library.history().lists().isInWatchlist(m_activeShell);
    m_primaryLabel = m_resumeEntry ? resumeLabel(t, *m_resumeEntry) : t.play();

    const SeriesInfo empty;
    const SeriesInfo &info = m_info ? *m_info : empty;

    // Seasons.
    const auto pick = [&](const QList<SeriesSeason> &seasons) -> const SeriesSeason * {
        if (seasons.isEmpty())
            return nullptr;
        // The order is the selected season, the resume season, then the first in the list. A
        // wanted season that is not in the list also ends at the first: 3 wanted among 1 and 2
        // gives 1.
        std::optional<std::int64_t> wanted = m_selectedSeason;
        if (!wanted && m_resumeEntry && m_resumeEntry->seasonNumber)
            wanted = m_resumeEntry->seasonNumber;
        if (!wanted)
            wanted = seasons.first().seasonNumber;
        const SeriesSeason *found = seasonWithNumber(seasons, *wanted);
        return found ? found : &seasons.first();
    };
    // Picked from all seasons, while chosen further down is picked from those the filter leaves.
    // With season 2 selected and downloads only in season 1, selected is 2 and chosen is 1: the
    // play target and the fill follow the former, the visible list the latter.
    const SeriesSeason *selected = pick(info.seasons);
    const std::vector<MediaItem> downloaded = library.downloads().downloadedEpisodesForSeries(m_activeShell);
    QSet<QString> downloadedKeys;
    QSet<std::int64_t> downloadedSeasons;
    for (const MediaItem &d : downloaded) {
        // Downloads are matched by numbers, not by ids: season 2, episode 5 gives "2:5". A missing
        // number counts as 0.
        downloadedKeys.insert(QString::number(d.seasonNumber.value_or(0)) + QLatin1Char(':') +
                              QString::number(d.episodeNumber.value_or(0)));
        downloadedSeasons.insert(d.seasonNumber.value_or(0));
    }
    m_hasDownloads = !downloaded.empty();
    // The filter has no effect without downloads, even if it is switched on. Removing the last
    // download therefore brings back the full list and not an empty page.
    const bool filter = m_onlyDownloaded && m_hasDownloads;
    QList<SeriesSeason> visible;
    for (const SeriesSeason &s : info.seasons)
        if (!filter || downloadedSeasons.contains(s.seasonNumber))
            visible.append(s);
    const SeriesSeason *chosen = pick(visible);
    m_chosenVisibleSeason = chosen ? std::optional(chosen->seasonNumber) : std::nullopt;
    m_visibleEpisodes.clear();
    if (chosen)
        for (const SeriesEpisode &e : chosen->episodes)
            if (!filter || downloadedKeys.contains(QString::number(e.seasonNumber) + QLatin1Char(':') +
                                                   QString::number(e.episodeNumber)))
                m_visibleEpisodes.append(e);
    m_seasonChips.clear();
    for (const SeriesSeason &s : visible)
        m_seasonChips.append(QVariantMap{{QStringLiteral("number"), qint64(s.seasonNumber)},
                                         {QStringLiteral("name"), s.name}});

    // Pressing play continues the matched resume episode, or else starts the first episode of the
    // selected season. The search covers all seasons, so the target can lie outside the visible
    // one.
    m_resumeEpisode = m_resumeEntry ? episodeMatchingResume(info, *m_resumeEntry) : std::nullopt;
    m_playTarget = m_resumeEpisode;
    if (!m_playTarget && selected && !selected->episodes.isEmpty())
        m_playTarget = selected->episodes.first();

    // Header.
    m_backdropUrl = nonBlank(info.backdropUrl);
    // Each step runs only while the field is still empty. Real backdrops from the info and the
    // details come first, then the info's poster, then the backdrop and poster of the shell.
    if (m_backdropUrl.isEmpty() && details)
        m_backdropUrl = nonBlank(details->backdropUrl);
    if (m_backdropUrl.isEmpty())
        m_backdropUrl = nonBlank(info.posterUrl);
    if (m_backdropUrl.isEmpty())
        m_backdropUrl = nonBlank(m_activeShell.backdropUrl);
    if (m_backdropUrl.isEmpty())
        m_backdropUrl = nonBlank(m_activeShell.posterUrl);
    // Here the stored details come before the loaded info, the reverse of the backdrop order.
    m_posterUrl = details ? nonBlank(details->posterUrl) : QString();
    if (m_posterUrl.isEmpty())
        m_posterUrl = nonBlank(info.posterUrl);
    if (m_posterUrl.isEmpty())
        m_posterUrl = nonBlank(m_activeShell.artUrl());
    m_title = details && !details->title.isEmpty() ? details->title : info.name;
    if (m_title.isEmpty())
        m_title = m_activeShell.title;

    QStringList facts;
    // A year stored as a number wins. Only without it are the release texts searched, first that
    // of the info, then that of the details.
    std::optional<int> year = details && details->year ? std::optional<int>(int(*details->year)) : std::nullopt;
    if (!year)
        year = yearFromRelease(info.releaseDate);
    if (!year && details)
        year = yearFromRelease(details->releaseDate);
    if (year)
        facts << QString::number(*year);
    QString rating = details ? nonBlank(details->contentRating) : QString();
    if (rating.isEmpty())
        rating = nonBlank(m_activeShell.contentRating);
    if (!rating.isEmpty())
        facts << rating;
    // A rating in the details wins even if it is 0, and a result of 0 adds no star fact.
    const double stars = details && details->rating ? *details->rating : info.rating.value_or(0);
    if (stars > 0)
        facts << QStringLiteral("★ ") + QString::number(stars, 'f', 1);
    if (!info.seasons.isEmpty())
        facts << QString::number(info.seasons.size()) + QLatin1Char(' ') + t.seasons();
    // Once any episode is still to come, the line shows aired and upcoming counts in place of a
    // single total.
    const qsizetype upcoming = info.upcomingEpisodeCount(clock);
    if (upcoming > 0)
        facts << t.episodesAiredAndUpcoming(info.airedEpisodeCount(clock), upcoming);
    else if (info.episodeCount() > 0)
        facts << QString::number(info.episodeCount()) + QLatin1Char(' ') + t.episodes();
    QString studio = details ? nonBlank(details->studio) : QString();
    if (studio.isEmpty())
        studio = nonBlank(m_activeShell.studio);
    if (!studio.isEmpty())
        facts << studio;
    const VodFamilyLayout family = library.vod().index().vodFamilyLayoutFor(m_activeShell);
    m_familyLayout = QVariant::fromValue(family);
    m_contentLanguages = library.locale().preferredContentLangs();
    // A source name is added only when the family has fewer than two source groups, since a single
    // name would not cover several. The layout itself is published in m_familyLayout either way.
    if (family.sourceGroups.size() < 2) {
        const QString source = library.sources().streamUrls().sourceLabelFor(m_activeShell);
        if (!source.isEmpty())
            facts << source;
    }
    m_facts = facts.join(QStringLiteral(" · "));
    m_genres = details && !details->genres.isEmpty() ? details->genres : genresFromInfo(info.genre);
    // Caps the list at six; the first ones are kept in their given order.
    if (m_genres.size() > 6)
        m_genres = m_genres.mid(0, 6);
    m_plot = details ? nonBlank(details->plot) : QString();
    if (m_plot.isEmpty())
        m_plot = nonBlank(info.plot);
    m_cast.clear();
    if (details)
        for (const CastMember &member : details->cast)
            m_cast.append(QVariantMap{
                {QStringLiteral("name"), member.name},
                {QStringLiteral("character"), member.character.value_or(QString())},
                {QStringLiteral("imageUrl"), member.profileUrl.value_or(QString())},
                {QStringLiteral("initial"), member.name.isEmpty() ? QStringLiteral("?") : member.name.left(1)}});

    // The episodes section.
    const bool loading = m_loadingSeason || m_hydrating || (!infoHasEpisodes(info) && !m_hydrateAttempted);
    // A series without episodes counts as loading until a hydration has been tried, so the empty
    // text does not flash up before the fetch begins. The tests are ordered: loading hides the
    // list even if episodes are present.
    if (loading)
        m_body = QStringLiteral("loading");
    else if (!chosen || m_visibleEpisodes.isEmpty())
        m_body = QStringLiteral("empty");
    else
        m_body = QStringLiteral("episodes");
    qsizetype upcomingVisible = 0;
    for (const SeriesEpisode &e : m_visibleEpisodes)
        if (e.isUpcoming(clock))
            ++upcomingVisible;
    // Counts only the episodes in view: 8 visible with 3 upcoming passes 5 and 3, while none
    // upcoming gives the plain total.
    m_countLine = upcomingVisible == 0
                      ? QString::number(m_visibleEpisodes.size()) + QLatin1Char(' ') + t.episodes()
                      : t.episodesAiredAndUpcoming(m_visibleEpisodes.size() - upcomingVisible, upcomingVisible);

    std::vector<EpisodeCard> cards;
    // Cards exist only in the "episodes" state and follow the order of m_visibleEpisodes, so a
    // card's row is also the index episodeAt() uses.
    if (m_body == u"episodes")
        for (const SeriesEpisode &e : m_visibleEpisodes)
            cards.push_back(cardFor(e));
    m_cards.setCards(std::move(cards));
    emit changed();
    // The fill takes the unfiltered episodes of the selected season, not just the visible ones.
    // After a play has cancelled the cold delay no more fills are requested until start() clears
    // the flag. As the resolver's rebuildNeeded signal leads back here, the same request can be
    // made repeatedly.
    if (m_info && isCatalogueShell() && !m_coldDelayCancelled && selected)
        scheduleProgressiveFill(selected->episodes, selected->seasonNumber);
}

EpisodeCard SeriesDetailViewModel::cardFor(const SeriesEpisode &given) const {
    LibraryProvider &library = *m_library;
    LibraryVodEpisodes &episodes = library.vod().episodes();
    EpisodeCardInput in;
    // Resolved first, because the lookups below need the current form of the episode and not the
    // listed one.
    in.episode = episodes.resolvedEpisodeFor(given, m_activeShell);
    in.variants = episodes.episodePlayVariants(in.episode, m_activeShell);
    in.preferred = episodes.preferredEpisodeVariant(in.episode, m_activeShell);
    in.hasItem = episodes.episodeMediaItem(in.episode, m_activeShell).has_value();
    in.needsResolve = needsCatalogResolve(in.episode);
    // A card is busy either while a play or version choice prepares it or while the resolver works
    // on it in the background.
    in.busy = m_playPreparingIds.contains(in.episode.id) || isResolving(in.episode.id);
    if (const std::optional<MediaItem> entry = library.history().historyForSeriesEpisode(in.episode, m_activeShell))
        in.progress = entry->progress;
    // The number pair marks the card even when its id differs from that of the matched resume
    // episode. Both numbers must be known for that.
    in.resumeTarget = (m_resumeEpisode && m_resumeEpisode->id == in.episode.id) ||
                      (m_resumeEntry && m_resumeEntry->seasonNumber && m_resumeEntry->episodeNumber &&
                       *m_resumeEntry->seasonNumber == in.episode.seasonNumber &&
                       *m_resumeEntry->episodeNumber == in.episode.episodeNumber);
    in.upcoming = in.episode.isUpcoming(library.clock());
    in.seriesArt = m_activeShell.artUrl().value_or(QString());
    in.compact = compact();
    return EpisodeCards::build(in, texts());
}

std::optional<SeriesEpisode> SeriesDetailViewModel::episodeAt(int row) const {
    // Every action that starts from a card row passes this test. The state is checked as well,
    // because m_visibleEpisodes may be filled while the section shows loading and has no cards.
    // The episode is returned as a copy that outlives a rebuild.
    if (row < 0 || row >= m_visibleEpisodes.size() || m_body != u"episodes")
        return std::nullopt;
    return m_visibleEpisodes.at(row);
}

// ---- Episode resolution hooks.

bool SeriesDetailViewModel::needsCatalogResolve(const SeriesEpisode &episode) const {
    // The resolver decides once start() has created it; the rule below covers the time before.
    if (m_resolver)
        return m_resolver->needsCatalogResolve(episode);
    return isCatalogueShell() && episode.needsPlaybackResolve();
}

bool SeriesDetailViewModel::shouldAutoResolve(const SeriesEpisode &episode) const {
    if (m_resolver)
        return m_resolver->shouldAutoResolve(episode);
    // An episode with an offline copy needs no address from the catalogue, so it is left out of
    // automatic resolving.
    return needsCatalogResolve(episode) && usable() &&
           !m_library->downloads().hasOfflineCopyForEpisode(episode, m_activeShell);
}

bool SeriesDetailViewModel::isResolving(const QString &episodeId) const {
    return m_resolver && m_resolver->isResolving(episodeId);
}

void SeriesDetailViewModel::enqueueEpisodePrefetch(const SeriesEpisode &episode) {
    if (m_resolver)
        m_resolver->enqueueEpisodePrefetch(episode);
}

void SeriesDetailViewModel::cancelColdDelayForPlay() {
    // The flag stops rebuild() from requesting new fills, and the call below tells the resolver
    // about the play. Both are needed, as rebuilds go on while the play is prepared.
    m_coldDelayCancelled = true;
    if (m_resolver)
        m_resolver->cancelColdDelayForPlay();
}

void SeriesDetailViewModel::scheduleProgressiveFill(const QList<SeriesEpisode> &episodes,
                                                    std::int64_t seasonNumber) {
    if (m_resolver)
        m_resolver->requestProgressiveFill(episodes, m_resumeEpisode, seasonNumber);
}

void SeriesDetailViewModel::cardBuilt(int row) {
    const std::optional<SeriesEpisode> episode = episodeAt(row);
    if (!episode || !usable())
        return;
    // The test uses the resolved form, so an episode that has been resolved since the list was
    // loaded is not queued again.
    const SeriesEpisode resolved = m_library->vod().episodes().resolvedEpisodeFor(*episode, m_activeShell);
    if (shouldAutoResolve(resolved))
        enqueueEpisodePrefetch(resolved);
}

// ---- Playing.

void SeriesDetailViewModel::showMessage(const QString &text) {
    if (!m_actions)
        return;
    if (AppScaffoldMessenger *messenger = m_actions->contextFor(this).messenger)
        messenger->showText(text);
}

void SeriesDetailViewModel::pushPlayer(const MediaItem &item) {
    if (m_router)
        m_router->push(ItemRoutes::kPlayer, item);
}

void SeriesDetailViewModel::playPrimary() {
    if (m_playTarget) {
        detach(playEpisode(*m_playTarget), kSeriesTag);
        return;
    }
    // Reached when the entry matches no loaded episode and the selected season offers none, for
    // example before the info has arrived. The saved item is then played directly.
    if (m_resumeEntry)
        pushPlayer(*m_resumeEntry);
}

void SeriesDetailViewModel::playCard(int row) {
    if (const std::optional<SeriesEpisode> episode = episodeAt(row))
        detach(playEpisode(*episode), kSeriesTag);
}

void SeriesDetailViewModel::chooseCardVersion(int row) {
    if (const std::optional<SeriesEpisode> episode = episodeAt(row))
        detach(playEpisode(*episode, true), kSeriesTag);
}

QCoro::Task<> SeriesDetailViewModel::playEpisode(SeriesEpisode episode, bool pickVersion) {
    if (!usable())
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    cancelColdDelayForPlay();
    LibraryProvider &library = *m_library;
    // A copy, because m_activeShell can change to another series during the waits below, while
    // this play has to finish with the series it began with.
    const MediaItem shell = m_activeShell;
    std::optional<EpisodePlayVariant> variant;
    if (pickVersion) {
        try {
            variant = co_await pickEpisodeVariant(episode);
        } catch (const std::exception &e) {
            if (self)
                showMessage(LogRedactor::instance().redact(kivo::errorText(e)));
            co_return;
        }
        // An empty variant means that the chooser was closed or there was nothing to choose, so
        // the play ends without a message.
        if (!variant || !self || !self->usable())
            co_return;
        co_await library.vod().seriesEpisodes().setPreferredEpisodeVariant(episode, shell, *variant);
        // Ids with this prefix carry the name of a quality after its four characters, so mid(4)
        // turns "msq-x" into "x". Such a choice is saved as the general media server quality too,
        // besides being the preference for this episode.
        if (variant->id.startsWith(QLatin1String("msq-"))) {
            const QString name = variant->id.mid(4);
            const MediaServerStreamQuality quality = MediaServerStreamQualityX::fromName(name);
            // Converting the name to a quality and back must give the same text; otherwise the
            // name was not recognised and nothing is saved.
            if (self && self->usable() && MediaServerStreamQualityX::name(quality) == name)
                co_await library.sources().mediaServers().saveMediaServerStreamQuality(quality);
        }
        if (!self || !self->usable())
            co_return;
    } else if (const std::optional<MediaItem> offline = library.downloads().offlineItemForEpisode(episode, shell)) {
        // A downloaded copy is played without preparing a stream. This branch is only for a plain
        // play; asking for a version skips it.
        pushPlayer(*offline);
        co_return;
    }
    // Marks the card as busy while the stream is prepared. The mark is removed before the outcome
    // is looked at, so a failed play does not leave the card busy.
    m_playPreparingIds.insert(episode.id);
    rebuild();
    std::optional<MediaItem> item;
    std::optional<QString> failure;
    try {
        item = co_await library.vod().episodes().ensureEpisodePlayable(episode, shell, variant);
    } catch (const std::exception &e) {
        failure = LogRedactor::instance().redact(kivo::errorText(e));
    }
    if (!self)
        co_return;
    m_playPreparingIds.remove(episode.id);
    rebuild();
    if (failure) {
        showMessage(*failure);
        co_return;
    }
    // The dereference at the end relies on this test refusing an empty item as well as one without
    // a usable address.
    if (!LibraryVodEpisodes::episodeItemIsPlayable(item)) {
        showMessage(texts().couldNotBuildEpisodeStreamUrl());
        co_return;
    }
    pushPlayer(*item);
}

QCoro::Task<std::optional<EpisodePlayVariant>> SeriesDetailViewModel::pickEpisodeVariant(SeriesEpisode episode) {
    if (!usable())
        co_return std::nullopt;
    QPointer<SeriesDetailViewModel> self(this);
    cancelColdDelayForPlay();
    LibraryProvider &library = *m_library;
    const MediaItem shell = m_activeShell;
    SeriesEpisode resolved = library.vod().episodes().resolvedEpisodeFor(episode, shell);
    // The versions of an unresolved catalogue episode aren't known yet, so its address is fetched
    // before they are listed, with the card marked busy meanwhile.
    if (needsCatalogResolve(resolved)) {
        m_playPreparingIds.insert(episode.id);
        rebuild();
        std::exception_ptr failure;
        try {
            resolved = co_await library.vod().episodes().resolveEpisodePlayback(resolved, shell);
        } catch (...) {
            // Kept until the busy mark is gone, then thrown again so that playEpisode() can show
            // the message.
            failure = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        m_playPreparingIds.remove(episode.id);
        rebuild();
        if (failure)
            std::rethrow_exception(failure);
        // The catalogue gave no address: a failure, not an empty choice.
        if (needsCatalogResolve(resolved))
            throw UserFacingError(texts().couldNotBuildEpisodeStreamUrl());
    }
    if (!usable())
        co_return std::nullopt;
    const QList<EpisodePlayVariant> variants = library.vod().episodes().episodePlayVariants(resolved, shell);
    // No chooser is opened when there is nothing to choose: a single version is returned directly,
    // and none gives an empty result.
    if (variants.size() < 2)
        co_return variants.isEmpty() ? std::nullopt : std::optional(variants.first());
    const AppLocalizations t = texts();
    const bool tiers = EpisodeCards::isMediaServerTier(variants.first());
    const QString label = resolved.shortLabel();
    const std::optional<EpisodePlayVariant> preferred = library.vod().episodes().preferredEpisodeVariant(resolved, shell);
    std::vector<EpisodeVersionChoice::Row> rows;
    for (const EpisodePlayVariant &v : variants) {
        EpisodeVersionChoice::Row row;
        row.label = v.displayLabel();
        const QString subtitle = nonBlank(v.subtitle);
        // A subtitle that the label already contains is left out, so a label "1080p Server A" does
        // not repeat "Server A" below it.
        if (!subtitle.isEmpty() && !row.label.contains(subtitle))
            row.subtitle = subtitle;
        row.current = preferred && preferred->id == v.id;
        rows.push_back(std::move(row));
    }
    if (!m_actions)
        co_return std::nullopt;
    const UiContext context = m_actions->contextFor(this);
    if (!context.modals)
        co_return std::nullopt;
    auto choice = makeModalModel<EpisodeVersionChoice>(
        tiers ? t.qualityForEpisode(label) : t.versionsForEpisode(label), std::move(rows));
    // The model is held by this coroutine, so it stays alive for as long as the modal is open.
    const std::optional<QVariant> result =
        co_await showClosable(*context.modals, EpisodeVersionChoice::contentUrl(), choice.get());
    if (!self || !result)
        co_return std::nullopt;
    // The rows were added in the order of variants, so the returned row is an index into that
    // list. Sorting or filtering the rows would break this link.
    const int index = result->toInt();
    if (index < 0 || index >= variants.size())
        co_return std::nullopt;
    co_return variants.at(index);
}

void SeriesDetailViewModel::openCardActions(int row) {
    if (const std::optional<SeriesEpisode> episode = episodeAt(row))
        detach(openActionsTask(*episode), kSeriesTag);
}

QCoro::Task<> SeriesDetailViewModel::openActionsTask(SeriesEpisode episode) {
    if (!usable())
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    // An item that can be built from known data is used at once; only without one does the sheet
    // wait for the episode to be made playable.
    std::optional<MediaItem> item = m_library->vod().episodes().episodeMediaItem(
        m_library->vod().episodes().resolvedEpisodeFor(episode, m_activeShell), m_activeShell);
    if (!item)
        item = co_await m_library->vod().episodes().ensureEpisodePlayable(episode, m_activeShell);
    // Everything is tested again after the possible wait. That includes m_info, which retry()
    // clears and which is dereferenced below.
    if (!self || !self->usable() || !m_actions || !m_info)
        co_return;
    EpisodeSheetInput input{std::move(episode), *m_info, m_activeShell, std::move(item)};
    auto sheet = showEpisodeDownloadSheet(m_actions->contextFor(this), std::move(input));
    co_await sheet;
}

QObject *SeriesDetailViewModel::downloadButton(int row) {
    const std::optional<SeriesEpisode> episode = episodeAt(row);
    if (!episode || !usable() || !m_actions)
        return nullptr;
    const SeriesEpisode resolved = m_library->vod().episodes().resolvedEpisodeFor(*episode, m_activeShell);
    const std::optional<MediaItem> item = m_library->vod().episodes().episodeMediaItem(resolved, m_activeShell);
    if (!item)
        return nullptr;
    // One button model is kept per episode id, so asking again for the same episode returns the
    // same object with its state. The view model is its parent and owns it.
    if (QObject *known = m_downloadButtons.value(episode->id))
        return known;
    auto *button = new DownloadStatusButtonModel(m_actions->contextFor(this), *item, this);
    button->setTooltip(texts().download());
    QPointer<SeriesDetailViewModel> self(this);
    const SeriesEpisode target = *episode;
    // The handler may run long after this call, so it holds a guarded pointer and its own copy of
    // the episode instead of the row, which can mean another episode by then.
    button->onDownload = [self, target]() -> QCoro::Task<> {
        if (self)
            co_await self->enqueueDownload(target);
    };
    m_downloadButtons.insert(episode->id, button);
    return button;
}

QCoro::Task<> SeriesDetailViewModel::enqueueDownload(SeriesEpisode episode) {
    if (!usable() || !m_actions)
        co_return;
    QPointer<SeriesDetailViewModel> self(this);
    // The item is prepared when the download is asked for, so it does not depend on the one the
    // button was created with. An empty result ends the task here.
    const std::optional<MediaItem> item =
        co_await m_library->vod().episodes().ensureEpisodePlayable(episode, m_activeShell);
    if (!self || !item || !m_actions)
        co_return;
    co_await enqueueDownloadWithFeedback(m_actions->contextFor(this), *item);
}

} // namespace kivo
