/*
 * Feeds the detail page of one film or series by merging three sources: the item the route
 * brought, the library's current copy with its chosen variant, and details loaded in the
 * background. Setting another title or another library runs start(), which requests the details;
 * later library changes arrive at refresh(), which compares a key of the watched state before
 * announcing a change. Getters compute their values on demand, while art, variants and the trailer
 * flag are kept so that they survive poorer answers. Work that suspends runs detached and checks
 * the shared m_alive flag before touching the object again, and a generation number drops details
 * that are out of date.
 */
#include "screens/detail/title_detail_view_model.h"

#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_locale.h"
#include "providers/library/search/library_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_collections.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "screens/detail/download_sheets.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/vod_grouping.h"
#include "services/metadata/metadata_enricher.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/vod_availability_line.h"

#include <QMap>

namespace kivo {

namespace {

// The opener shared by all view models, empty until setDefaultUrlOpener is called. An instance's
// own m_openUrl takes precedence over it.
TitleDetailViewModel::UrlOpenFn &titleUrlOpener() {
    static TitleDetailViewModel::UrlOpenFn open;
    return open;
}

// Absent text and blank text both become an empty string, so callers need a single test.
QString titleTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

bool titleHasText(const std::optional<QString> &text) {
    return !titleTrimmed(text).isEmpty();
}

} // namespace

// Decides who may handle a trailer address. A remote URL goes outside only if it parses strictly
// and names a host; if it does not, it is refused and not offered to the player. Other addresses
// reach the player only when they count as network play URLs.
TrailerRoute trailerRouteFor(const QString &address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return TrailerRoute::refused;
    if (LocalSourcePath::isRemoteUrl(text)) {
        // Strict parsing rejects a malformed address, where the default tolerant mode would try to
        // correct it.
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() ? TrailerRoute::external : TrailerRoute::refused;
    }
    return LocalSourcePath::isNetworkPlayUrl(text) ? TrailerRoute::player : TrailerRoute::refused;
}

TitleDetailViewModel::TitleDetailViewModel(QObject *parent) : QObject(parent) {}

// Suspended coroutines hold their own reference to this flag, so they can still read it once the
// object is gone.
TitleDetailViewModel::~TitleDetailViewModel() {
    *m_alive = false;
}

void TitleDetailViewModel::setDefaultUrlOpener(UrlOpenFn open) {
    titleUrlOpener() = std::move(open);
}

// Scores how good a starting point an item is for loading details. A TMDB id of at least 1 weighs
// 8, as much as all the rest together (4 + 2 + 1 + 1). An item with id and plot scores 10, one
// with backdrop, plot and art but no id scores 7.
int TitleDetailViewModel::detailsRichness(const MediaItem &item) {
    int score = 0;
    if (item.tmdbId && *item.tmdbId >= 1)
        score += 8;
    if (titleHasText(item.backdropUrl))
        score += 4;
    if (titleHasText(item.plot))
        score += 2;
    if (titleHasText(item.artUrl()))
        score += 1;
    if (item.origin == MediaOrigin::customCatalog)
        score += 1;
    return score;
}

// The opened item wins ties, as a variant must score strictly higher to replace it. With the item
// at 6 and variants at 6, 14 and 14, the first 14 is used.
MediaItem TitleDetailViewModel::detailsSeed(const MediaItem &item, const std::vector<MediaItem> &variants) {
    const MediaItem *best = &item;
    int bestScore = detailsRichness(item);
    for (const MediaItem &variant : variants) {
        const int score = detailsRichness(variant);
        if (score > bestScore) {
            best = &variant;
            bestScore = score;
        }
    }
    return *best;
}

// Keeps the variant list from shrinking when a lookup finds fewer than two. A list of two or more,
// or any list while fewer than two are kept, replaces what is kept. Otherwise kept is left alone:
// with [a, b] kept and a new [b] found, the result is [a, b] with the new b in its place.
std::vector<MediaItem> TitleDetailViewModel::stableVariants(const std::vector<MediaItem> &list,
                                                            std::vector<MediaItem> &kept) {
    if (list.size() > 1 || kept.size() < 2) {
        kept = list;
        return list;
    }
    // An empty answer shows nothing new, so the kept variants stand.
    if (list.empty())
        return kept;
    std::vector<MediaItem> merged = kept;
    const MediaItem &one = list.front();
    auto same =
        std::find_if(merged.begin(), merged.end(), [&](const MediaItem &m) { return m.id == one.id; });
    // A variant already known by id is replaced by its newer copy, so it never appears twice; an
    // unknown one goes last.
    if (same != merged.end())
        *same = one;
    else
        merged.push_back(one);
    return merged;
}

// Falls back to the art already shown, so a picture is not lost when a later answer lacks one. The
// caller has to clear the previous value when the title changes.
QString TitleDetailViewModel::stickyArt(const std::optional<QString> &preferred,
                                        const std::optional<QString> &fallback, const QString &previous) {
    if (titleHasText(preferred))
        return preferred->trimmed();
    if (titleHasText(fallback))
        return fallback->trimmed();
    return previous;
}

// Whole minutes, rounded down: 59 min 59 s gives "59m", 95 min gives "1h 35m" and 120 min gives
// "2h 0m".
QString TitleDetailViewModel::formatDuration(std::chrono::milliseconds duration) {
    const qint64 totalMinutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    const qint64 hours = totalMinutes / 60;
    const qint64 minutes = totalMinutes % 60;
    if (hours < 1)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

// Missing parts are left out together with their separator. Year 2019, rating 7.5 and 95 minutes
// give "2019 · ★ 7.5 · 1h 35m".
QString TitleDetailViewModel::metaLineFor(const MetaParts &parts) {
    QStringList bits;
    if (parts.year)
        bits << QString::number(*parts.year);
    if (titleHasText(parts.contentRating))
        bits << parts.contentRating->trimmed();
    if (parts.rating)
        bits << QStringLiteral("★ ") + QString::number(*parts.rating, 'f', 1);
    if (parts.duration && parts.duration->count() > 0)
        bits << formatDuration(*parts.duration);
    if (titleHasText(parts.studio))
        bits << parts.studio->trimmed();
    // A single source can be named here; with several the label would describe just one of them.
    if (!parts.manySources && titleHasText(parts.sourceLabel))
        bits << parts.sourceLabel->trimmed();
    return bits.join(QStringLiteral(" · "));
}

// The loaded details' trailer comes first, and a blank one falls through to the item's own. An
// empty result means there is no trailer.
QString TitleDetailViewModel::trailerAddress(const std::optional<MediaDetails> &details,
                                             const MediaItem &chosen) {
    if (details) {
        if (const std::optional<QString> url = details->youtubeTrailerUrl(); titleHasText(url))
            return url->trimmed();
    }
    return titleTrimmed(chosen.trailerUrl);
}

// Wraps a trailer address in an item the player route can take. The prefixed id keeps it apart
// from the title it belongs to.
MediaItem TitleDetailViewModel::trailerItem(const std::optional<MediaDetails> &details,
                                            const MediaItem &chosen, const QString &address,
                                            const QString &title) {
    MediaItem m;
    m.id = QStringLiteral("trailer-") + (details ? details->id : chosen.id);
    m.title = title;
    m.playUrl = address;
    m.kind = MediaKind::network;
    m.origin = MediaOrigin::url;
    // Backdrop, then poster from the details, then whatever art the chosen item has.
    std::optional<QString> thumb;
    if (details && titleHasText(details->backdropUrl))
        thumb = details->backdropUrl;
    else if (details && titleHasText(details->posterUrl))
        thumb = details->posterUrl;
    else
        thumb = chosen.artUrl();
    m.thumbnailUrl = thumb;
    m.catchupDays = 0;
    m.progress = 0;
    m.isAdult = false;
    return m;
}

QObject *TitleDetailViewModel::libraryObject() const {
    return m_library.data();
}

// An object of another type is treated as null. Once the new library is in place the page starts
// over, because details and variants come from it.
void TitleDetailViewModel::setLibraryObject(QObject *library) {
    auto *typed = qobject_cast<LibraryProvider *>(library);
    if (typed == m_library)
        return;
    // Without this, changes in the previous library would go on refreshing the page.
    if (m_library)
        disconnect(m_library.data(), nullptr, this, nullptr);
    m_library = typed;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &TitleDetailViewModel::refresh);
    emit wiringChanged();
    start();
}

QObject *TitleDetailViewModel::routerObject() const {
    return m_router.data();
}

void TitleDetailViewModel::setRouterObject(QObject *router) {
    m_router = qobject_cast<KivoRouter *>(router);
    emit wiringChanged();
}

QObject *TitleDetailViewModel::textsObject() const {
    return m_texts.data();
}

void TitleDetailViewModel::setTextsObject(QObject *texts) {
    auto *typed = qobject_cast<Texts *>(texts);
    if (typed == m_texts)
        return;
    if (m_texts)
        disconnect(m_texts.data(), nullptr, this, nullptr);
    m_texts = typed;
    // A language change alters texts but no library state, so it is announced directly and does
    // not pass through refresh().
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &TitleDetailViewModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *TitleDetailViewModel::actionsObject() const {
    return m_actions.data();
}

void TitleDetailViewModel::setActionsObject(QObject *actions) {
    m_actions = qobject_cast<ItemActions *>(actions);
    emit wiringChanged();
    rebuildDownloadButton();
}

// The value may be an encoded route extra or a plain item, so both readings are tried in that
// order. If neither yields an item, the current title stays.
void TitleDetailViewModel::setItemValue(const QVariant &value) {
    m_itemValue = value;
    const RouteExtra extra = KivoRouteExtraCodec::decode(KivoRouteExtraCodec::fromVariant(value));
    if (const auto *item = std::get_if<MediaItem>(&extra))
        setRouteItem(*item);
    else if (std::optional<MediaItem> plain = mediaItemFromRouteExtra(value))
        setRouteItem(*plain);
}

// A new copy of the same title only replaces the stored item. A different id drops everything
// gathered for the old title and starts loading again.
void TitleDetailViewModel::setRouteItem(const MediaItem &item) {
    const bool other = !m_route || m_route->id != item.id;
    m_route = item;
    if (other) {
        // Another title: its own details, never the last one's plot.
        m_variants.clear();
        m_details.reset();
        m_trailerSeen = false;
        // stickyArt falls back to these, so leaving them would show the old title's pictures on
        // the new page.
        m_backdropUrl.clear();
        m_posterUrl.clear();
        m_watchKey.clear();
        emit itemChanged();
        start();
    }
}

// Runs from both the title and the library setters, so it does not matter which comes first:
// without a title it stops, and without a library it only updates what can be shown.
void TitleDetailViewModel::start() {
    if (!m_route)
        return;
    if (m_library && !m_library->isDisposed()) {
        // Not awaited, so the seed below is picked from the variants the index holds at this
        // moment.
        detach(m_library->search().hydrateVodFamilyFromDb(*m_route), QStringLiteral("title family"));
        // Details are requested for the richest variant, which need not be the one that was opened
        // or the one that will play.
        const MediaItem seed = detailsSeed(*m_route, m_library->vod().index().vodVariantsFor(*m_route));
        bindDetails(m_library->vod().titles().loadMediaDetails(seed));
    }
    // A real watch key is never empty, as it starts with "w" or "-". Clearing the old one
    // therefore makes the next refresh() count as a change.
    m_watchKey.clear();
    refresh();
    rebuildDownloadButton();
    emit changed();
}

// Each call outdates the ones before it. If load 1 is still running when load 2 starts, load 1
// finds generation 2 on its return and leaves the state alone.
void TitleDetailViewModel::bindDetails(QCoro::Task<std::optional<MediaDetails>> request) {
    const std::uint64_t generation = ++m_generation;
    m_pending = true;
    detach(runDetails(std::move(request), generation), QStringLiteral("title details"));
    emit changed();
}

QCoro::Task<> TitleDetailViewModel::runDetails(QCoro::Task<std::optional<MediaDetails>> request,
                                               std::uint64_t generation) {
    // Copied before the first suspension, since reading m_alive through this afterwards would
    // itself need a live object.
    std::shared_ptr<bool> alive = m_alive;
    std::optional<MediaDetails> result;
    bool failed = false;
    try {
        result = co_await request;
    } catch (const std::exception &e) {
        failed = true;
        KivoLog::w(QStringLiteral("title"), QStringLiteral("details failed"), errorText(e));
    }
    // The flag is tested first; m_generation may only be read if the object still exists.
    if (!*alive || generation != m_generation)
        co_return;
    m_pending = false;
    // A failed or empty answer keeps the details already shown.
    if (!failed && result)
        m_details = std::move(result);
    // The watch key does not cover the details, so refresh() may see no difference. It updates the
    // art first, and the change is then announced here in any case.
    refresh();
    emit changed();
}

// Prefers the library's current copy over the one the route brought, which may have aged since.
// Without a title the result is a default item, so callers for whom that matters test m_route.
MediaItem TitleDetailViewModel::shownItem() const {
    if (!m_route)
        return {};
    if (m_library && !m_library->isDisposed()) {
        if (std::optional<MediaItem> current = m_library->vod().itemById(m_route->id))
            return *current;
    }
    return *m_route;
}

// The variant that playing and downloading use, as resolved by the index. Without a usable library
// it is the shown item itself.
MediaItem TitleDetailViewModel::chosen() const {
    const MediaItem item = shownItem();
    if (!m_library || m_library->isDisposed() || !m_route)
        return item;
    return m_library->vod().index().resolveVodVariant(item);
}

// Condenses the library state the page depends on into one string, to be compared between
// refreshes. Without a download it looks like "-|12|3|group|id": watchlist mark, cache revision,
// variant count, group key and chosen variant. A download adds its status and progress after the
// mark.
QString TitleDetailViewModel::watchKey() const {
    if (!m_library || m_library->isDisposed() || !m_route)
        return {};
    const MediaItem item = shownItem();
    LibraryVodIndex &index = m_library->vod().index();
    QStringList parts;
    parts << (m_library->history().lists().isInWatchlist(item) ? QStringLiteral("w") : QStringLiteral("-"));
    // Progress is cut to three decimals, so going from 0.5001 to 0.5002 leaves the key as it was
    // and the page is not rebuilt.
    if (const std::optional<DownloadTask> task = m_library->downloads().downloadTaskFor(item))
        parts << QString::number(int(task->status)) << QString::number(task->progress, 'f', 3);
    parts << QString::number(m_library->vod().cacheRevision())
          << QString::number(index.vodVariantCountFor(item))
          << index.canonicalVodGroupKey(item).value_or(QString()) << index.resolveVodVariant(item).id;
    return parts.join(u'|');
}

// Brings the kept state up to date after a library change or new details. The kept values are
// updated on each run, and only the signal depends on whether something changed.
void TitleDetailViewModel::refresh() {
    if (!m_route || !m_library || m_library->isDisposed())
        return;
    const QString key = watchKey();
    // Only a change of what the page shows rebuilds it.
    const bool same = key == m_watchKey;
    m_watchKey = key;
    // The call is made for its effect on m_variants, which metaLine() and familyLayout() read.
    stableVariants(m_library->vod().index().vodVariantsFor(shownItem()), m_variants);
    const MediaItem c = chosen();
    m_backdropUrl =
        stickyArt(m_details ? m_details->backdropUrl : std::nullopt, c.backdropUrl, m_backdropUrl);
    m_posterUrl = stickyArt(m_details ? m_details->posterUrl : std::nullopt, c.artUrl(), m_posterUrl);
    // Either source is enough, and the flag stays set until another title is opened. A trailer
    // first seen in this run is announced even when the key is the same.
    const bool trailer = (m_details && m_details->hasTrailer()) || titleHasText(c.trailerUrl);
    const bool newlySeen = trailer && !m_trailerSeen;
    m_trailerSeen = m_trailerSeen || trailer;
    if (m_downloadFor != c.id)
        rebuildDownloadButton();
    if (!same || newlySeen)
        emit changed();
}

// Makes a button for the chosen variant, and does nothing if the present one already belongs to
// it.
void TitleDetailViewModel::rebuildDownloadButton() {
    if (!m_route)
        return;
    const MediaItem c = chosen();
    if (m_downloadButton && m_downloadFor == c.id)
        return;
    m_downloadFor = c.id;
    auto button = std::make_unique<DownloadStatusButtonModel>(context(), c);
    button->setShowLabel(true);
    // After the swap the local pointer holds the old button, or null on the first build. The
    // signal goes out while both exist, so a listener can move to the new one before the old is
    // deleted from the event loop.
    std::swap(m_downloadButton, button);
    emit downloadButtonChanged();
    if (button)
        button.release()->deleteLater();
}

// The shared actions supply the full context when set. The fallback fills in only owner, library,
// texts and the TV flag, so users of its modals and messenger must check for null.
UiContext TitleDetailViewModel::context() {
    if (m_actions)
        return m_actions->contextFor(this);
    UiContext c;
    c.owner = this;
    c.library = m_library;
    if (m_texts)
        c.texts = m_texts->table();
    c.tvShell = TvPlatform::isTvShell();
    return c;
}

// The details' title wins if it has one; otherwise the name is derived from the chosen variant.
QString TitleDetailViewModel::title() const {
    if (m_details && !m_details->title.isEmpty())
        return m_details->title;
    return VodGrouping::displayTitle(chosen());
}

// Each field is taken from the details when they have it and from the chosen item when not.
// Duration is the exception: the item's own positive length comes before the details' runtime.
QString TitleDetailViewModel::metaLine() const {
    const MediaItem c = chosen();
    MetaParts parts;
    const std::optional<MediaDetails> &d = m_details;
    parts.year = d && d->year ? d->year : c.year;
    parts.contentRating = d && titleHasText(d->contentRating) ? d->contentRating : c.contentRating;
    parts.rating = d && d->rating ? d->rating : c.rating;
    if (c.duration && c.duration->count() > 0)
        parts.duration = c.duration;
    else if (d && d->runtime)
        parts.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*d->runtime);
    parts.studio = d && titleHasText(d->studio) ? d->studio : c.studio;
    if (m_library && !m_library->isDisposed()) {
        const VodFamilyLayout layout =
            VodGrouping::familyLayout(m_variants, m_library->locale().preferredContentLangs());
        parts.manySources = layout.hasMultipleSources();
        parts.sourceLabel = m_library->sources().streamUrls().sourceLabelFor(c);
    }
    return metaLineFor(parts);
}

// The lists are not merged: the details' genres replace the item's entirely, and the result is cut
// to kMaxGenres.
QStringList TitleDetailViewModel::genres() const {
    QStringList all = m_details && !m_details->genres.isEmpty() ? m_details->genres : chosen().genres;
    return all.mid(0, kMaxGenres);
}

QString TitleDetailViewModel::overview() const {
    if (m_details && titleHasText(m_details->plot))
        return *m_details->plot;
    return chosen().plot.value_or(QString());
}

// Empty until details have arrived, since items carry no cast here. A blank name still gets a row,
// with "?" as its initial.
QVariantList TitleDetailViewModel::cast() const {
    QVariantList rows;
    if (!m_details)
        return rows;
    for (const CastMember &member : m_details->cast) {
        const QString name = member.name.trimmed();
        rows.push_back(
            QVariantMap{{QStringLiteral("name"), name},
                        {QStringLiteral("character"), titleTrimmed(member.character)},
                        {QStringLiteral("portrait"), titleTrimmed(member.profileUrl)},
                        {QStringLiteral("initial"), name.isEmpty() ? QStringLiteral("?") : name.left(1)}});
    }
    return rows;
}

QString TitleDetailViewModel::collectionName() const {
    return m_details ? titleTrimmed(m_details->collectionName) : QString();
}

bool TitleDetailViewModel::inWatchlist() const {
    return m_library && !m_library->isDisposed() && m_route &&
           m_library->history().lists().isInWatchlist(shownItem());
}

bool TitleDetailViewModel::series() const {
    return m_route && chosen().kind == MediaKind::series;
}

// Matching needs an enricher that exists and reports itself available.
bool TitleDetailViewModel::matchAvailable() const {
    if (!m_library || m_library->isDisposed())
        return false;
    const std::shared_ptr<MetadataEnricher> enricher = m_library->vod().titles().activeEnricher();
    return enricher && enricher->isAvailable();
}

// Without a library an empty layout is returned instead of an invalid variant, so the reader
// always gets the same type.
QVariant TitleDetailViewModel::familyLayout() const {
    if (!m_library || m_library->isDisposed())
        return QVariant::fromValue(VodFamilyLayout{});
    return QVariant::fromValue(
        VodGrouping::familyLayout(m_variants, m_library->locale().preferredContentLangs()));
}

QStringList TitleDetailViewModel::languageCodes() const {
    if (!m_library || m_library->isDisposed())
        return {};
    return m_library->locale().preferredContentLangs();
}

QObject *TitleDetailViewModel::downloadButton() const {
    return m_downloadButton.get();
}

bool TitleDetailViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

void TitleDetailViewModel::pushRoute(const QString &location, const MediaItem &item) {
    if (m_router)
        m_router->push(location, item);
}

void TitleDetailViewModel::showMessage(const QString &text) {
    const UiContext c = context();
    if (c.messenger) {
        c.messenger->clearSnackBars();
        c.messenger->showText(text);
    }
}

// A series has no single stream to play, so the call is ignored for it.
void TitleDetailViewModel::play() {
    if (!m_route || series())
        return;
    pushRoute(QStringLiteral("/player"), chosen());
}

void TitleDetailViewModel::toggleWatchlist() {
    if (!m_route || !m_library || m_library->isDisposed())
        return;
    detach(m_library->history().lists().toggleWatchlist(chosen()), QStringLiteral("title watchlist"));
}

void TitleDetailViewModel::openTrailer() {
    detach(runTrailer(), QStringLiteral("title trailer"));
}

// Picks a route for the trailer and follows it. Nothing in here is awaited, so the object cannot
// go midway and no m_alive check is needed.
QCoro::Task<> TitleDetailViewModel::runTrailer() {
    if (!m_route)
        co_return;
    const MediaItem c = chosen();
    const QString address = trailerAddress(m_details, c);
    if (address.isEmpty())
        co_return;
    const AppLocalizations t = context().texts;
    const MediaItem trailer = trailerItem(m_details, c, address, t.trailerNamed(title()));
    switch (trailerRouteFor(address)) {
    case TrailerRoute::external: {
        // Both openers may be empty, which counts as not opened.
        const UrlOpenFn &open = m_openUrl ? m_openUrl : titleUrlOpener();
        bool opened = false;
        try {
            opened = open && open(QUrl(address, QUrl::StrictMode));
        } catch (const std::exception &e) {
            KivoLog::w(QStringLiteral("title"), QStringLiteral("trailer open failed"), errorText(e));
        }
        // An opener that is missing, reports false or throws leads to the in-app player, so the
        // press still has a result.
        if (!opened)
            pushRoute(QStringLiteral("/player"), trailer);
        break;
    }
    case TrailerRoute::player:
        pushRoute(QStringLiteral("/player"), trailer);
        break;
    case TrailerRoute::refused:
        KivoLog::w(QStringLiteral("title"), QStringLiteral("trailer address refused"));
        showMessage(t.nothingToPlay());
        break;
    }
}

// One match at a time: the flag stays set while the search, the sheet and the applying run, and
// further calls are dropped.
void TitleDetailViewModel::matchMetadata() {
    if (m_matching)
        return;
    detach(runMatch(), QStringLiteral("title match"));
}

// Searches by title, lets the user pick a hit, applies it and reloads the details. It suspends at
// each of these steps, so the object and the library are checked again after every one.
QCoro::Task<> TitleDetailViewModel::runMatch() {
    if (!m_route || !m_library)
        co_return;
    std::shared_ptr<bool> alive = m_alive;
    QPointer<LibraryProvider> library = m_library;
    m_matching = true;
    emit changed();
    // Has to run on each way out after the flag is set, or matchMetadata() would refuse from then
    // on. It is harmless once the object has gone.
    const auto clear = [this, alive] {
        if (*alive) {
            m_matching = false;
            emit changed();
        }
    };
    try {
        const MediaItem item = shownItem();
        auto searching = library->trackers().accounts().searchMetadata(item.title);
        QList<MetadataSearchHit> hits = co_await searching;
        if (!*alive || !library) {
            clear();
            co_return;
        }
        // Taken after the search, so texts and modal host are those in force when the sheet opens.
        const UiContext c = context();
        if (hits.isEmpty()) {
            showMessage(c.texts.noMetadataMatches());
            clear();
            co_return;
        }
        std::vector<DownloadSheetModel::Row> rows;
        // The hit's id serves as the row's action name, which makes the sheet return the id of the
        // picked hit. A hit of type "movie" from 1999 gets the subtitle "movie · 1999"; without a
        // year it is just the type.
        for (const MetadataSearchHit &hit : hits) {
            QString detail = hit.type;
            if (hit.year)
                detail += QStringLiteral(" · ") + QString::number(*hit.year);
            rows.push_back(
                {hit.id, QStringLiteral("movie"), hit.title, detail, hit.posterUrl.value_or(QString())});
        }
        // Stays empty when there is no modal host, which then ends the same way as a dismissed
        // sheet.
        std::optional<QVariant> picked;
        if (c.modals) {
            auto model = makeModalModel<DownloadSheetModel>(std::move(rows), false);
            auto shown = showClosable(*c.modals, DownloadSheetModel::contentUrl(), model.get());
            picked = co_await shown;
        }
        if (!*alive || !library || !picked) {
            clear();
            co_return;
        }
        const QString id = picked->toString();
        // The pick brings back only an id, but applying also needs the type, so the hit is looked
        // up again. If two hits share an id, the first is used.
        const auto hit =
            std::find_if(hits.begin(), hits.end(), [&](const MetadataSearchHit &h) { return h.id == id; });
        if (hit != hits.end()) {
            auto applying = library->trackers().accounts().applyMetadataMatch(item, hit->id, hit->type);
            co_await applying;
            // The item is read afresh, because applying the match may have changed the library's
            // copy. The new request also outdates any details load still running.
            if (*alive && library)
                bindDetails(library->vod().titles().loadMediaDetails(shownItem(), true));
        }
    } catch (...) {
        // The flag is released before the exception travels on to the detached task's handling.
        clear();
        throw;
    }
    clear();
}

// Both the collection's id and a name with text are needed; if either is missing the call does
// nothing.
void TitleDetailViewModel::openCollection() {
    if (!m_details || !m_details->collectionId || !titleHasText(m_details->collectionName) || !m_library)
        return;
    detach(m_library->vod().collections().ensureTmdbCollection(*m_details->collectionId,
                                                               *m_details->collectionName, chosen().id),
           QStringLiteral("title collection"));
}

void TitleDetailViewModel::showSeriesDownloadOptions() {
    detach(runSeriesDownload(), QStringLiteral("title series download"));
}

// Offers the whole series or a choice of episodes. Choosing only opens the series page, while the
// whole series is queued from here.
QCoro::Task<> TitleDetailViewModel::runSeriesDownload() {
    if (!m_route)
        co_return;
    const UiContext c = context();
    if (!c.modals)
        co_return;
    // Fixed before the sheet opens, so the pick applies to the title it was opened for even if the
    // page has moved on.
    const MediaItem show = chosen();
    std::vector<DownloadSheetModel::Row> rows{
        {QStringLiteral("series"),
         QStringLiteral("download"),
         c.texts.downloadEntireSeries(),
         c.texts.queueEveryEpisodeOffline(),
         {}},
        {QStringLiteral("choose"), QStringLiteral("playlist_play"), c.texts.chooseSeasonEpisodes(), {}, {}}};
    // Held in this frame because the sheet gets only a raw pointer; it has to outlive the await
    // below.
    auto model = makeModalModel<DownloadSheetModel>(std::move(rows), false);
    std::shared_ptr<bool> alive = m_alive;
    auto shown = showClosable(*c.modals, DownloadSheetModel::contentUrl(), model.get());
    const std::optional<QVariant> picked = co_await shown;
    if (!*alive || !picked)
        co_return;
    if (picked->toString() == u"choose")
        pushRoute(QStringLiteral("/series"), show);
    else if (picked->toString() == u"series") {
        auto queueing = runEntireSeries(show);
        co_await queueing;
    }
}

// The episode list is not known on this page, so it is loaded before anything can be queued. The
// context is taken up front, and the later feedback and error text both use it.
QCoro::Task<> TitleDetailViewModel::runEntireSeries(MediaItem show) {
    std::shared_ptr<bool> alive = m_alive;
    QPointer<LibraryProvider> library = m_library;
    const UiContext c = context();
    if (!library)
        co_return;
    try {
        auto loading = library->vod().titles().loadSeriesInfo(show);
        SeriesInfo info = co_await loading;
        if (!*alive || !library)
            co_return;
        // The batch captures copies and no this, so it does not depend on the view model. With the
        // library gone it reports 0 queued.
        std::function<QCoro::Task<int>()> batch = [library, show, info]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            auto queueing = library->downloads().enqueueDownloadEntireSeries(show, info);
            co_return co_await queueing;
        };
        auto feedback = enqueueDownloadsWithFeedback(c, std::move(batch));
        co_await feedback;
    } catch (const std::exception &e) {
        // The error text is shown on screen, so it goes through the redactor first. If the page
        // has closed meanwhile, the failure is not shown.
        if (*alive)
            showMessage(c.texts.couldNotLoadSeriesError(LogRedactor::instance().redact(errorText(e))));
    }
}

void TitleDetailViewModel::leave() {
    if (!m_router)
        return;
    // pop() reports false when it did not go back, and the home page is opened instead.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
