/*
 * Keeps the state of the panels shown over live television and turns remote-control actions into
 * library and player calls. Choosing a section or typing a search runs reloadChannels, which fills
 * the channel rows and hands the same list to the player as its zap list; scrolling near the end
 * appends further pages. Tuning goes through promote and tune, which resolve the channel, open it
 * and then flash the info banner. Slow work runs in detached coroutines that look again, after a
 * wait, at whether the model is still shown and the request still current. Library and playback
 * must both be set before start() has any effect.
 */
#include "screens/tv/tv_live_overlay_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/for_you_shelf.h"
#include "models/iptv_source.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/caption_style_provider.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_wait.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/profile_live_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "screens/tv/live_tv_categories.h"
#include "screens/tv/tv_remote_screen_model.h"
#include "services/iptv/live_category_helpers.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/live_list_widgets.h"
#include "widgets/media_item_actions.h"
#include "widgets/player/live_dvr_playhead.h"
#include "widgets/ui_context.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace kivo {

namespace {

const QString kTvLiveOverlayTag = QStringLiteral("tv live overlay");
const QString kForYou = QStringLiteral("for_you");
const QString kFavorites = QStringLiteral("favorites");
const QString kRecents = QStringLiteral("recents");
const QString kAll = QStringLiteral("all");
// Library categories get this prefix so that their ids cannot clash with the four fixed sections:
// a category whose own id is "all" becomes "cat:all".
const QString kCatPrefix = QStringLiteral("cat:");

// Case-insensitive substring match on title or group, so "news" also finds a channel whose title
// lacks the word but whose group is "World News". Used for the sections whose lists arrive whole;
// the paged ones send the query with the request instead.
QList<MediaItem> filtered(const QList<MediaItem> &items, const std::optional<QString> &query) {
    if (!query)
        return items;
    const QString q = query->toLower();
    QList<MediaItem> out;
    for (const MediaItem &m : items)
        if (m.title.toLower().contains(q) || m.group.value_or(QString()).toLower().contains(q))
            out.append(m);
    return out;
}

QList<MediaItem> liveItemsList(const std::vector<MediaItem> &items) {
    return QList<MediaItem>(items.begin(), items.end());
}

// An overlay value outside the enum falls out of the switch and gives an empty name.
QString overlayNameOf(TvLiveOverlay o) {
    switch (o) {
    case TvLiveOverlay::none:
        return QStringLiteral("none");
    case TvLiveOverlay::browse:
        return QStringLiteral("browse");
    case TvLiveOverlay::guide:
        return QStringLiteral("guide");
    case TvLiveOverlay::info:
        return QStringLiteral("info");
    case TvLiveOverlay::settings:
        return QStringLiteral("settings");
    case TvLiveOverlay::epg:
        return QStringLiteral("epg");
    }
    return {};
}

} // namespace

// Whatever is not one of the four fixed ids counts as a category, an empty or unknown id included.
// categoryFor then decides whether such a category exists.
TvLiveBrowseSectionKind tvLiveSectionKind(const QString &id) {
    if (id == kForYou)
        return TvLiveBrowseSectionKind::forYou;
    if (id == kFavorites)
        return TvLiveBrowseSectionKind::favorites;
    if (id == kRecents)
        return TvLiveBrowseSectionKind::recents;
    if (id == kAll)
        return TvLiveBrowseSectionKind::all;
    return TvLiveBrowseSectionKind::category;
}

// Decides how many earlier programmes to ask the guide for. Without catch-up it is a flat 8. With
// catch-up it is six per day held between 12 and 48: 1 day gives 6 and is raised to 12, 3 days
// give 18, 14 days give 84 and are cut to 48. Zero or negative days count as one.
int tvLiveBrowseEpgBeforeCount(int catchupDays, bool supportsCatchup) {
    if (!supportsCatchup)
        return 8;
    return std::clamp(std::clamp(catchupDays, 1, 14) * 6, 12, 48);
}

// Column widths as shares of the window, each held within its own limits. At 1280 they are 204.8,
// 358.4 and 332.8; at 1920 all three hit their upper limits of 280, 520 and 420.
TvLiveBrowseWidths tvLiveBrowseWidths(double width, bool guideExpanded) {
    TvLiveBrowseWidths w;
    w.sections = std::clamp(0.16 * width, 132.0, 280.0);
    w.channels = std::clamp(0.28 * width, 220.0, 520.0);
    w.details = std::clamp(0.26 * width, 180.0, 420.0);
    // The expanded guide takes the sections column plus 10 on top of its own width, using the
    // values already clamped above: at 1920 that is 280 + 10 + 420 = 710. The sections width
    // itself is still reported unchanged.
    if (guideExpanded)
        w.details = std::clamp(w.sections + 10 + w.details, 280.0, 720.0);
    return w;
}

QVariantMap TvLiveOverlayModel::browseWidths(double width, bool guideExpanded) const {
    const TvLiveBrowseWidths w = tvLiveBrowseWidths(width, guideExpanded);
    return {{QStringLiteral("sections"), w.sections},
            {QStringLiteral("channels"), w.channels},
            {QStringLiteral("details"), w.details}};
}

// Two entries are the same channel when their ids match, or when they share a non-empty stream id
// within one source. Stream "101" from two different sources is two channels. A missing channel
// matches nothing, not even another missing one, so callers need no separate check.
bool tvLiveSameChannel(const std::optional<MediaItem> &a, const std::optional<MediaItem> &b) {
    if (!a || !b)
        return false;
    if (a->id == b->id)
        return true;
    if (a->streamId && !a->streamId->isEmpty() && a->streamId == b->streamId)
        return a->sourceId == b->sourceId;
    return false;
}

// ---- Wiring.

TvLiveOverlayModel::TvLiveOverlayModel(QObject *parent) : QObject(parent) {}

// dispose() may already have run by now; its flag makes the second call do nothing.
TvLiveOverlayModel::~TvLiveOverlayModel() {
    dispose();
}

QObject *TvLiveOverlayModel::libraryObject() const {
    return m_library.data();
}
QObject *TvLiveOverlayModel::playbackObject() const {
    return m_playback.data();
}
QObject *TvLiveOverlayModel::routerObject() const {
    return m_router.data();
}
QObject *TvLiveOverlayModel::textsObject() const {
    return m_texts.data();
}
QObject *TvLiveOverlayModel::messengerObject() const {
    return m_messenger.data();
}

// An object of another type casts to null and so clears the library, just as passing null does.
void TvLiveOverlayModel::setLibraryObject(QObject *library) {
    auto *l = qobject_cast<LibraryProvider *>(library);
    if (l == m_library)
        return;
    // The old provider must be cut off first, or its later changes would still redraw rows that
    // now belong to the new one.
    disconnect(m_libraryConnection);
    m_library = l;
    if (l) {
        m_libraryConnection = connect(l, &LibraryProvider::changed, this, [this] {
            decorateRows();
            // Group names are looked up here only while the browse panel is open. A change that
            // arrives with it closed is caught by openBrowseAsync, which makes the same call.
            if (browseOpen())
                ensureGroupNames();
            notify();
            // notify() tests the flag itself, but this signal is emitted directly and needs its
            // own test.
            if (!m_disposed)
                emit previewChanged();
        });
        decorateRows();
    }
    attach();
    emit wiringChanged();
}

void TvLiveOverlayModel::setPlaybackObject(QObject *playback) {
    auto *p = qobject_cast<PlaybackProvider *>(playback);
    if (p == m_playback)
        return;
    disconnect(m_playbackConnection);
    m_playback = p;
    if (p)
        m_playbackConnection = connect(p, &PlaybackProvider::changed, this, [this] {
            // The marked row has to follow the player, which can change channel without any call
            // through this model.
            m_rows.setPlaying(playingChannel());
            notify();
        });
    attach();
    applyCaptionStyle();
    emit wiringChanged();
}

void TvLiveOverlayModel::setRouterObject(QObject *router) {
    m_router = qobject_cast<KivoRouter *>(router);
    emit wiringChanged();
}

void TvLiveOverlayModel::setTextsObject(QObject *texts) {
    m_texts = qobject_cast<Texts *>(texts);
    emit wiringChanged();
    // Section labels are read from the text table on each call, so a new table needs a change
    // signal for the view to ask again.
    notify();
}

void TvLiveOverlayModel::setMessengerObject(QObject *messenger) {
    m_messenger = qobject_cast<AppScaffoldMessenger *>(messenger);
    emit wiringChanged();
}

QObject *TvLiveOverlayModel::modalsObject() const {
    return m_modals.data();
}

void TvLiveOverlayModel::setModalsObject(QObject *modals) {
    m_modals = qobject_cast<AppModalHost *>(modals);
    emit wiringChanged();
}

QObject *TvLiveOverlayModel::captionStyleObject() const {
    return m_captionStyle.data();
}

void TvLiveOverlayModel::setCaptionStyleObject(QObject *captions) {
    auto *c = qobject_cast<CaptionStyleProvider *>(captions);
    if (c == m_captionStyle)
        return;
    disconnect(m_captionConnection);
    m_captionStyle = c;
    if (c)
        m_captionConnection = connect(c, &CaptionStyleProvider::changed, this, [this] { applyCaptionStyle(); });
    applyCaptionStyle();
    emit wiringChanged();
}

// The caption look goes to the player once per change of the style or its
// fonts folder, after the frame.
void TvLiveOverlayModel::applyCaptionStyle() {
    if (!m_captionStyle || !m_playback || m_disposed)
        return;
    const CaptionStyleSettings settings = m_captionStyle->settings();
    const std::optional<QString> fonts = m_captionStyle->extraFontsDir();
    // The stamp joins the style as JSON and the fonts folder, with a line break between them, so a
    // change in either one gives a new stamp. An unset folder and an empty one count as the same.
    QByteArray stamp = QByteArray::fromStdString(settings.toJson().dump());
    stamp += '\n';
    stamp += fonts.value_or(QString()).toUtf8();
    if (m_captionStamp == stamp)
        return;
    m_captionStamp = stamp;
    // Settings and folder are captured by value, so the player gets exactly the pair the stamp was
    // made from. The player pointer is tested again because it may be gone once the frame is over.
    later([this, settings, fonts] {
        if (m_playback)
            detach(m_playback->tracks().applyCaptionStyle(settings, fonts), kTvLiveOverlayTag);
    });
}

void TvLiveOverlayModel::setHostedPanels(const QStringList &panels) {
    if (panels == m_hostedPanels)
        return;
    m_hostedPanels = panels;
    emit wiringChanged();
}

// Runs whenever the library or playback is set, in either order, and waits for playback. The flag
// makes the claim on the video surface happen once however often this is called, so that dispose()
// has a single claim to give back.
void TvLiveOverlayModel::attach() {
    if (m_disposed || !m_playback)
        return;
    if (!m_backGate)
        m_backGate = std::make_unique<TvBackGate>(&m_playback->clock());
    if (!m_exiting && !m_surfaceClaimed) {
        m_surfaceClaimed = true;
        m_playback->opening().claimVideoSurface();
    }
}

// Shuts the model down once. The flag goes up before anything else, so notify() is already silent
// while timers, connections and the player are dealt with.
void TvLiveOverlayModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Every timer callback here uses this model's state, so none may be left to fire after
    // disposal.
    for (Clock::Timer *t : {&m_infoHideTimer, &m_digitTimer, &m_searchDebounce, &m_zapCommitTimer,
                            &m_visibleTimer, &m_leaveTimer})
        t->cancel();
    disconnect(m_libraryConnection);
    disconnect(m_playbackConnection);
    disconnect(m_captionConnection);
    PlaybackProvider *p = m_playback.data();
    // At shutdown the player may have been destroyed or disposed first; then there is nothing to
    // stop or release.
    if (!p || p->isDisposed())
        return;
    // Playback carries on when it has moved to the minimised player or picture-in-picture, and is
    // not stopped here when an exit is already under way. The surface claim below is given back in
    // all of these cases.
    if (!m_exiting && p->session().current && !p->isMinimized() && !p->isInPip())
        detach(p->stop(), kTvLiveOverlayTag);
    if (m_surfaceClaimed)
        p->opening().releaseVideoSurface();
}

// Timers run on the player's clock when there is one, so that they measure time the same way as
// the player does; before that the system clock stands in.
Clock &TvLiveOverlayModel::clock() const {
    return m_playback ? m_playback->clock() : Clock::system();
}

// An installed callback decides first, and without a router the route counts as current. Otherwise
// the location is compared without its query part, so kRoute followed by "?id=1" still matches.
bool TvLiveOverlayModel::routeCurrent() const {
    if (m_routeCurrent)
        return m_routeCurrent();
    if (!m_router)
        return true;
    return m_router->location().section(u'?', 0, 0) == kRoute;
}

void TvLiveOverlayModel::notify() {
    if (!m_disposed)
        emit changed();
}

// Runs fn after the current frame, for work such as moving focus to items that the last change
// signal has yet to bring on screen. Callers may capture this in fn, because the guard runs it
// only if the model still exists and is shown.
void TvLiveOverlayModel::later(std::function<void()> fn) {
    QPointer<TvLiveOverlayModel> self(this);
    auto guarded = [self, fn = std::move(fn)] {
        if (self && self->shown())
            fn();
    };
    if (m_afterFrame)
        m_afterFrame(std::move(guarded));
    else
        QTimer::singleShot(0, this, std::move(guarded));
}

// ---- Sections and channels.

QString TvLiveOverlayModel::overlayName() const {
    return overlayNameOf(m_overlay);
}

// The info banner is left out on purpose: it goes away by itself, whereas a panel stays until it
// is closed. scheduleInfoHide and flashInfo rely on this difference.
bool TvLiveOverlayModel::panelOpen() const {
    return m_overlay == TvLiveOverlay::browse || m_overlay == TvLiveOverlay::guide ||
           m_overlay == TvLiveOverlay::settings || m_overlay == TvLiveOverlay::epg;
}

// Only these two kinds are fetched page by page. The other three load in one go, so
// loadMoreChannels must not ask for more of them.
bool TvLiveOverlayModel::sectionPages() const {
    const auto kind = tvLiveSectionKind(m_sectionId);
    return kind == TvLiveBrowseSectionKind::all || kind == TvLiveBrowseSectionKind::category;
}

// Builds the section list afresh on each call: the four fixed entries, then the library's
// categories with favourites first. Row numbers are therefore valid only until the library or the
// group names change. Without a library just the fixed four are returned, and without a text table
// the labels are English.
QList<TvLiveBrowseSection> TvLiveOverlayModel::sections() const {
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    QList<TvLiveBrowseSection> out{{kForYou, t.forYou(), std::nullopt, false},
                                   {kFavorites, t.favorites(), std::nullopt, false},
                                   {kRecents, t.recentlyWatched(), std::nullopt, false},
                                   {kAll, t.all(), std::nullopt, false}};
    if (!m_library)
        return out;
    const QStringList favourites = m_library->favoriteCategoryIds;
    const QList<IptvCategory> categories = iptvCategoriesWithFavoritesFirst(
        liveBrowseCategories(m_groupNames, m_library->live().liveCategories()), favourites);
    for (const IptvCategory &c : categories)
        out.append(
            {kCatPrefix + c.id, cleanIptvDisplayName(c.name), c, iptvCategoryIsFavorite(c, favourites)});
    return out;
}

QVariantList TvLiveOverlayModel::sectionsVariant() const {
    QVariantList out;
    for (const TvLiveBrowseSection &s : sections())
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("label"), s.label},
                               {QStringLiteral("favourite"), s.favourite},
                               {QStringLiteral("hasCategory"), s.category.has_value()}});
    return out;
}

// Falls back to the first row when the chosen section is no longer listed, for instance after its
// category has disappeared.
int TvLiveOverlayModel::selectedSectionRow() const {
    const auto all = sections();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).id == m_sectionId)
            return i;
    return 0;
}

// Looks for the channel being shown, so during a zap this is the row of the channel previewed, not
// the one still playing. Gives -1 when that channel is not in the loaded rows.
int TvLiveOverlayModel::playingRow() const {
    const std::optional<MediaItem> current = shownChannel();
    for (int i = 0; i < m_rows.items().size(); ++i)
        if (tvLiveSameChannel(m_rows.items().at(i), current))
            return i;
    return -1;
}

// Turns a section id back into a category. "cat:Sports" gives the key "Sports", which may match a
// category's id or its name.
std::optional<IptvCategory> TvLiveOverlayModel::categoryFor(const QString &sectionId) const {
    if (tvLiveSectionKind(sectionId) != TvLiveBrowseSectionKind::category || !m_library)
        return std::nullopt;
    const QString key = sectionId.mid(kCatPrefix.size());
    for (const IptvCategory &c : m_library->live().liveCategories())
        if (c.id == key || c.name == key)
            return c;
    // A group known only by name has no category record, so one is made up with the name as both
    // id and name. Without this, sections built from group names alone would open empty.
    if (m_groupNames.contains(key))
        return IptvCategory{key, key, IptvCategoryKind::live, std::nullopt, std::nullopt, false};
    return std::nullopt;
}

void TvLiveOverlayModel::ensureGroupNames() {
    if (!m_library || m_disposed)
        return;
    // An answer (also an empty one) holds until the live database changes.
    if (m_groupNamesRevision == m_library->liveDbRevision)
        return;
    // Raising the counter makes the answer to any earlier request stale.
    detach(fetchGroupNames(++m_groupNamesRequest), kTvLiveOverlayTag);
}

// Needs m_library to be set, which ensureGroupNames has checked. It runs up to the first wait
// within that call.
QCoro::Task<> TvLiveOverlayModel::fetchGroupNames(int request) {
    QPointer<TvLiveOverlayModel> self(this);
    QPointer<LibraryProvider> lib = m_library;
    // Read before the wait: if the database moves on while the query runs, the stored number is
    // then the older one and the next check fetches again.
    const int revision = lib->liveDbRevision;
    m_groupNamesRevision = revision;
    QStringList names = co_await lib->live().liveGroupNames();
    // An answer that comes back after a newer request has started is dropped, so old names cannot
    // overwrite new ones.
    if (!self || !self->shown() || !lib || request != m_groupNamesRequest)
        co_return;
    m_groupNames = std::move(names);
    m_groupNamesRevision = revision;
    notify();
}

// Fetches the first channels of a section and returns them without touching the rows;
// reloadChannels decides whether the result is still wanted. The arguments are taken by value
// because the member strings they come from can change while this waits.
QCoro::Task<std::vector<MediaItem>> TvLiveOverlayModel::loadSection(QString sectionId,
                                                                    std::optional<QString> query) {
    QPointer<LibraryProvider> lib = m_library;
    if (!lib)
        co_return {};
    switch (tvLiveSectionKind(sectionId)) {
    case TvLiveBrowseSectionKind::forYou: {
        LivePageRequest r;
        std::vector<MediaItem> page = co_await lib->live().pageLiveChannels(kForYouLimit, r);
        // With nothing on the first page, the list is put together from the shelves instead. The
        // library is tested again because it may have gone during the wait.
        if (page.empty() && lib) {
            // Given up after a while: the empty state rather than a spinner.
            std::function<QCoro::Task<QList<ForYouShelf>>()> build = [lib]() -> QCoro::Task<QList<ForYouShelf>> {
                if (!lib)
                    co_return {};
                ForYouLiveRequest fy;
                fy.perShelf = 24;
                co_return co_await lib->live().pins().buildForYouLiveShelves(fy);
            };
            const std::optional<QList<ForYouShelf>> built = co_await valueWithin<QList<ForYouShelf>>(
                clock(), this, kForYouShelvesMs, std::move(build), kTvLiveOverlayTag);
            // Running out of time gives no value, which is treated like no shelves at all.
            const QList<ForYouShelf> shelves = built.value_or(QList<ForYouShelf>());
            // A channel may sit on several shelves; its first appearance wins. Shelves A, B and B,
            // C give A, B, C.
            QSet<QString> seen;
            for (const ForYouShelf &s : shelves)
                for (const MediaItem &m : s.items)
                    if (!seen.contains(m.id)) {
                        seen.insert(m.id);
                        page.push_back(m);
                    }
        }
        // The request above carried no query, so a search in this section covers only the channels
        // just gathered.
        const QList<MediaItem> out = filtered(liveItemsList(page), query);
        co_return std::vector<MediaItem>(out.begin(), out.end());
    }
    case TvLiveBrowseSectionKind::favorites: {
        const QList<MediaItem> out = filtered(lib->live().pins().favoriteChannels(), query);
        co_return std::vector<MediaItem>(out.begin(), out.end());
    }
    case TvLiveBrowseSectionKind::recents: {
        const QList<MediaItem> out = filtered(lib->live().pins().recentChannels(), query);
        co_return std::vector<MediaItem>(out.begin(), out.end());
    }
    case TvLiveBrowseSectionKind::all: {
        // Named first: temporaries inside a co_await are not safe here.
        std::function<QCoro::Task<>()> ensure = [lib]() -> QCoro::Task<> {
            if (lib)
                co_await lib->live().ensureLiveListingsWarm();
        };
        // The query travels inside the request here. Filtering afterwards would miss matches
        // beyond the first kPageSize rows, and would make a full page look short, which
        // reloadChannels takes as the end of the list.
        std::function<QCoro::Task<std::vector<MediaItem>>()> load =
            [lib, query]() -> QCoro::Task<std::vector<MediaItem>> {
            if (!lib)
                co_return {};
            LivePageRequest r;
            r.query = query;
            co_return co_await lib->live().pageLiveChannels(kPageSize, r);
        };
        std::vector<MediaItem> page = co_await pageLiveCategoryWithEnsure(std::move(ensure), std::move(load));
        co_return page;
    }
    case TvLiveBrowseSectionKind::category: {
        // The category may have vanished since the section was chosen; the section is then simply
        // empty.
        const std::optional<IptvCategory> category = categoryFor(sectionId);
        if (!category)
            co_return {};
        // A plain copy, so that both callbacks below hold their own and do not depend on the
        // library's list staying unchanged.
        const IptvCategory c = *category;
        std::function<QCoro::Task<>()> ensure = [lib, c]() -> QCoro::Task<> {
            if (lib)
                co_await lib->live().ensureLiveCategoryAvailable(c);
        };
        std::function<QCoro::Task<std::vector<MediaItem>>()> load =
            [lib, c, query]() -> QCoro::Task<std::vector<MediaItem>> {
            if (!lib)
                co_return {};
            LivePageRequest r;
            // Channels are selected by the category's name, not by its id.
            r.groupName = c.name;
            r.query = query;
            co_return co_await lib->live().pageLiveChannels(kPageSize, r);
        };
        std::vector<MediaItem> page = co_await pageLiveCategoryWithEnsure(std::move(ensure), std::move(load));
        co_return page;
    }
    }
    co_return {};
}

// Loads the current section from the start with the current query. It leaves m_loading alone: the
// caller clears it after checking that the section or query it asked for is still the chosen one.
QCoro::Task<> TvLiveOverlayModel::reloadChannels() {
    QPointer<TvLiveOverlayModel> self(this);
    // Each reload takes a new number, and a result is used only if the number has not moved on.
    // Two quick searches can finish in either order and only the later one fills the rows.
    const int generation = ++m_listGeneration;
    m_offset = 0;
    m_hasMore = false;
    // A query of blanks alone counts as no query and brings back the whole section.
    const QString trimmed = m_query.trimmed();
    const std::optional<QString> query = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    const bool pages = sectionPages();
    std::vector<MediaItem> result = co_await loadSection(m_sectionId, query);
    if (!self || !self->shown() || generation != m_listGeneration)
        co_return;
    // A full page means there may be more, a short one that the list has ended. If the list ends
    // exactly on a page boundary, the next fetch comes back empty and clears the flag.
    m_hasMore = pages && int(result.size()) >= kPageSize;
    setChannels(liveItemsList(result));
    prefetchGuides(m_rows.items().mid(0, kPrefetchHead));
    notify();
}

// Appends the next page to the rows. It does nothing for sections that load whole, after the last
// page, or while another load is under way, so callers may ask as often as they like.
QCoro::Task<> TvLiveOverlayModel::loadMoreChannels() {
    if (!sectionPages() || !m_hasMore || m_loadingMore || m_loading || !m_library)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    QPointer<LibraryProvider> lib = m_library;
    // The number is read but not raised: a later reload must cancel this page, while this page
    // must not cancel a reload.
    const int generation = m_listGeneration;
    m_loadingMore = true;
    struct Done {
        QPointer<TvLiveOverlayModel> self;
        int generation;
        ~Done() {
            if (self && self->m_listGeneration == generation)
                self->m_loadingMore = false;
        }
    } done{self, generation};
    const QString trimmed = m_query.trimmed();
    LivePageRequest r;
    r.query = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    r.offset = m_offset;
    std::vector<MediaItem> page;
    if (tvLiveSectionKind(m_sectionId) == TvLiveBrowseSectionKind::category) {
        const std::optional<IptvCategory> category = categoryFor(m_sectionId);
        if (category) {
            r.groupName = category->name;
            page = co_await lib->live().pageLiveChannels(kPageSize, r);
        }
    } else {
        page = co_await lib->live().pageLiveChannels(kPageSize, r);
    }
    // A page belonging to an earlier section or query must not be added to the new list.
    if (!self || !self->shown() || generation != m_listGeneration)
        co_return;
    m_loadingMore = false;
    if (page.empty()) {
        m_hasMore = false;
        notify();
        co_return;
    }
    QSet<QString> added;
    QList<MediaItem> fresh;
    // Channels already in the rows, or repeated within the page, are left out, so that an id is
    // not added twice.
    for (const MediaItem &m : page)
        if (!m_rows.holds(m.id) && !added.contains(m.id)) {
            added.insert(m.id);
            fresh.append(m);
        }
    // A page with nothing new ends the paging. The offset follows the row count, so it would not
    // move, and the next scroll would fetch this very page again.
    if (fresh.isEmpty()) {
        m_hasMore = false;
        notify();
        co_return;
    }
    // The zap list shares the rows' items: let go of it first, so that
    // appending does not copy every row held.
    if (m_playback)
        m_playback->live().setLiveZapList({});
    m_rows.append(fresh);
    m_offset = int(m_rows.items().size());
    // Judged by the page as received, not by what was left after removing duplicates: a full page
    // with some repeats still means more may follow.
    m_hasMore = int(page.size()) >= kPageSize;
    if (m_playback)
        m_playback->live().setLiveZapList(m_rows.items());
    prefetchGuides(fresh.mid(0, kPrefetchHead));
    notify();
}

// Replaces the rows and keeps the playing mark, the paging offset and the player's zap list in
// step with them. Passing an empty list also empties the zap list, after which a pending zap no
// longer resolves to a channel.
void TvLiveOverlayModel::setChannels(QList<MediaItem> channels) {
    m_rows.replace(std::move(channels));
    m_rows.setPlaying(playingChannel());
    m_offset = int(m_rows.items().size());
    if (m_playback)
        m_playback->live().setLiveZapList(m_rows.items());
}

// Gives the rows three lookups into the library: display title, current programme and favourite
// mark. They hold a guarded pointer, so if the library goes away they fall back to the plain
// title, an empty programme and no mark.
void TvLiveOverlayModel::decorateRows() {
    QPointer<LibraryProvider> lib = m_library;
    if (!lib)
        return;
    m_rows.setDecorations(
        [lib](const MediaItem &m) { return lib ? lib->live().officialLiveTitle(m) : m.title; },
        [lib](const MediaItem &m) {
            if (!lib)
                return QString();
            const std::optional<EpgProgram> p = lib->guide().programAt(m);
            return p ? p->title : QString();
        },
        [lib](const MediaItem &m) { return lib && lib->live().pins().isFavoriteChannel(m); });
    m_rows.refresh();
}

// Fetches guide data for channels that lack it, at most kPrefetchBatch per call; the rest have to
// wait for a later call. Channels with the guide switched off, already loaded, loading now or
// asked for earlier are passed over and do not use up the batch.
void TvLiveOverlayModel::prefetchGuides(const QList<MediaItem> &channels) {
    if (channels.isEmpty() || m_disposed || !m_library)
        return;
    LibraryGuide &guide = m_library->guide();
    QList<MediaItem> taken;
    for (const MediaItem &m : channels) {
        if (taken.size() >= kPrefetchBatch)
            break;
        const QString key = LibraryGuide::guideChannelKey(m);
        if (!guide.isEpgEnabledForChannel(m) || guide.state().guideByChannel.contains(key) ||
            guide.isGuideLoading(m) || m_guidePrefetchKeys.contains(key))
            continue;
        // Marked before the fetch starts, so that an overlapping scroll does not ask for the same
        // channel again.
        m_guidePrefetchKeys.insert(key);
        taken.append(m);
    }
    if (taken.isEmpty())
        return;
    QPointer<TvLiveOverlayModel> self(this);
    QPointer<LibraryProvider> lib = m_library;
    // The pointers and the list are passed as arguments rather than captured. The lambda object is
    // gone once this statement ends, but arguments are copied into the coroutine and last as long
    // as it does.
    detach(
        [](QPointer<TvLiveOverlayModel> self, QPointer<LibraryProvider> lib,
           QList<MediaItem> taken) -> QCoro::Task<> {
            // A failed fetch is swallowed so that the clean-up below still runs.
            try {
                co_await lib->guide().fetchChannelGuides(taken, 6);
            } catch (...) {
            }
            if (!self || !lib)
                co_return;
            for (const MediaItem &m : taken) {
                const QString key = LibraryGuide::guideChannelKey(m);
                // Channels that still have no guide are unmarked, so that a later scroll may try
                // them again.
                if (lib->guide().isEpgEnabledForChannel(m) &&
                    !lib->guide().state().guideByChannel.contains(key))
                    self->m_guidePrefetchKeys.remove(key);
            }
        }(self, lib, taken),
        kTvLiveOverlayTag);
}

// Switches to another section and loads it. Search text and focus from the old section are
// dropped, and the rows are emptied first so that old channels are not shown under the new section
// while it loads.
QCoro::Task<> TvLiveOverlayModel::selectSectionById(QString id) {
    if (id == m_sectionId)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    m_sectionId = id;
    m_query.clear();
    m_focusedBrowseChannel.reset();
    // Done before setChannels empties the zap list, since a pending zap is an index into that list
    // and shownChannel could not find it afterwards.
    refreshProgrammes(shownChannel());
    setChannels({});
    m_offset = 0;
    m_hasMore = false;
    m_loading = true;
    notify();
    co_await reloadChannels();
    // If another section was chosen meanwhile, that call owns the loading state and this one must
    // not end it early.
    if (!self || !self->shown() || m_sectionId != id)
        co_return;
    m_loading = false;
    notify();
}

void TvLiveOverlayModel::selectSection(int row) {
    const auto all = sections();
    if (row < 0 || row >= all.size())
        return;
    detach(selectSectionById(all.at(row).id), kTvLiveOverlayTag);
}

UiContext TvLiveOverlayModel::uiContext() {
    UiContext ctx;
    ctx.owner = this;
    ctx.library = m_library;
    ctx.modals = m_modals;
    ctx.messenger = m_messenger;
    ctx.playback = m_playback;
    if (m_texts)
        ctx.texts = m_texts->table();
    ctx.desktopUi = false;
    ctx.tvShell = true;
    return ctx;
}

// Only category sections have actions; the four fixed ones carry no category and are ignored.
void TvLiveOverlayModel::openSectionActions(int row) {
    const auto all = sections();
    if (row < 0 || row >= all.size() || !all.at(row).category || !m_modals)
        return;
    QPointer<TvLiveOverlayModel> self(this);
    // The id is kept rather than the row, because marking a favourite reorders the sections while
    // the dialog is open.
    const QString id = all.at(row).id;
    detach(showLiveCategoryActions(*all.at(row).category, uiContext(),
                                   [self, id] {
                                       if (self && self->shown())
                                           detach(self->selectSectionById(id), kTvLiveOverlayTag);
                                   }),
           kTvLiveOverlayTag);
}

void TvLiveOverlayModel::openChannelActions(int row) {
    if (row < 0 || row >= m_rows.items().size() || !m_modals || !m_library)
        return;
    // A copy, since the rows can be replaced while the dialog is open and its actions must still
    // apply to the channel it was opened for.
    const MediaItem channel = m_rows.items().at(row);
    const std::optional<EpgProgram> now = m_library->guide().programAt(channel);
    // Starting over needs a programme on air now, plus catch-up on the channel or an archive for
    // that programme. Because this implies that now is set, it can be dereferenced below.
    const bool catchup = now && (m_library->live().liveSupportsCatchup(channel) || now->hasArchive);
    QPointer<TvLiveOverlayModel> self(this);
    MediaActionOptions options;
    options.onPlay = [self, channel] {
        if (self && self->shown())
            detach(self->promote(channel), kTvLiveOverlayTag);
    };
    if (catchup)
        options.onStartOver = [self, channel, programme = *now] {
            if (self && self->shown())
                detach(self->openCatchup(channel, programme), kTvLiveOverlayTag);
        };
    options.showDetails = false;
    options.showWatchlist = false;
    options.showDownload = false;
    options.showPlaylists = false;
    detach(showMediaItemActions(uiContext(), channel, std::move(options)), kTvLiveOverlayTag);
}

// Waits for a pause in typing: each change cancels the previous timer. The text is compared when
// the timer fires, so typing a letter and deleting it again causes no search.
void TvLiveOverlayModel::searchChanged(const QString &text) {
    m_searchDebounce.cancel();
    QPointer<TvLiveOverlayModel> self(this);
    m_searchDebounce = clock().callAfter(kSearchDebounceMs, this, [this, text] {
        if (shown() && text != m_query)
            detach(searchAsync(text), kTvLiveOverlayTag);
    });
}

// Unlike a change of section, a search leaves the old rows in place until the new ones arrive.
QCoro::Task<> TvLiveOverlayModel::searchAsync(QString text) {
    QPointer<TvLiveOverlayModel> self(this);
    m_query = text;
    m_loading = true;
    notify();
    co_await reloadChannels();
    // A newer search has changed the text and will end the loading state itself.
    if (!self || !self->shown() || m_query != text)
        co_return;
    m_loading = false;
    notify();
}

// Starts the guide fetch without waiting for it and lists the programmes the guide holds at this
// moment. The fetch uses the resolved channel, while the focus keeps the row's own entry.
void TvLiveOverlayModel::focusRow(int row) {
    if (row < 0 || row >= m_rows.items().size() || !m_library)
        return;
    const MediaItem resolved = m_library->live().resolveLiveChannel(m_rows.items().at(row));
    detach(m_library->guide().fetchChannelGuide(resolved), kTvLiveOverlayTag);
    m_focusedBrowseChannel = m_rows.items().at(row);
    refreshProgrammes(m_focusedBrowseChannel);
}

// Refills the programme list for the given channel, or empties it when there is none. With
// catch-up over 7 days, before is 42, so the list reaches far enough back to pick older
// programmes.
void TvLiveOverlayModel::refreshProgrammes(const std::optional<MediaItem> &channel) {
    if (!m_disposed)
        emit previewChanged();
    if (!channel || !m_library) {
        m_programmes.replace({}, clock().nowUs(), false);
        return;
    }
    const bool catchup = m_library->live().liveSupportsCatchup(*channel);
    const int before = tvLiveBrowseEpgBeforeCount(m_library->live().liveFamilyCatchupDays(*channel), catchup);
    m_programmes.replace(m_library->guide().nearbyPrograms(*channel, 6, before), clock().nowUs(), catchup);
}

void TvLiveOverlayModel::watchRow(int row) {
    if (row < 0 || row >= m_rows.items().size())
        return;
    detach(promote(m_rows.items().at(row)), kTvLiveOverlayTag);
}

void TvLiveOverlayModel::tuneChannel(const MediaItem &channel) {
    detach(promote(channel), kTvLiveOverlayTag);
}

void TvLiveOverlayModel::playCatchup(const MediaItem &channel, const EpgProgram &programme) {
    detach(openCatchup(channel, programme), kTvLiveOverlayTag);
}

// An ended programme with catch-up plays from the archive, and the one on air tunes the channel.
// Other rows, such as future programmes, do nothing. A programme ending at this very moment counts
// as ended.
void TvLiveOverlayModel::watchProgramme(int row) {
    if (!m_focusedBrowseChannel || row < 0 || row >= m_programmes.items().size())
        return;
    const EpgProgram p = m_programmes.items().at(row);
    const bool past = p.end.usSinceEpoch() <= clock().nowUs();
    if (past && m_programmes.data(m_programmes.index(row), TvLiveProgrammeRows::catchupRole).toBool())
        detach(openCatchup(*m_focusedBrowseChannel, p), kTvLiveOverlayTag);
    else if (row == m_programmes.airingRow())
        detach(promote(*m_focusedBrowseChannel), kTvLiveOverlayTag);
}

// Reacts once scrolling has rested for kVisibleSettleMs, as each new call restarts the timer. With
// 100 rows and a visible range of 5 to 200, the end is cut to 99, guides are prefetched from row 5
// on, and the next page is requested.
void TvLiveOverlayModel::setVisibleRows(int first, int last) {
    m_visibleTimer.cancel();
    m_visibleTimer = clock().callAfter(kVisibleSettleMs, this, [this, first, last] {
        // Counted when the timer fires, as the rows may have changed since. With no rows the
        // clamps below would have an upper limit of -1 under a lower one of 0, which std::clamp
        // does not allow.
        const int count = int(m_rows.items().size());
        if (count == 0 || first < 0)
            return;
        const int from = std::clamp(first, 0, count - 1);
        // The lower limit is from, so a last row before the first still leaves a range of at least
        // one row.
        const int to = std::clamp(last + kVisibleAhead, from, count - 1);
        m_visibleLimit = to + 1;
        prefetchGuides(m_rows.items().mid(from, to - from + 1));
        if (to >= count - 1 - kVisibleAhead)
            loadMore();
    });
}

void TvLiveOverlayModel::loadMore() {
    detach(loadMoreChannels(), kTvLiveOverlayTag);
}

// ---- Start-up and tuning.

void TvLiveOverlayModel::start() {
    if (m_bootstrapped || m_disposed)
        return;
    detach(bootstrap(), kTvLiveOverlayTag);
}

// First load after opening: fills the rows, then either takes over the channel already playing or
// starts one.
QCoro::Task<> TvLiveOverlayModel::bootstrap() {
    if (m_bootstrapped || m_disposed || !m_playback || !m_library)
        co_return;
    // Set only once playback and library are both present, so an early start() has no effect and
    // can be repeated later.
    m_bootstrapped = true;
    QPointer<TvLiveOverlayModel> self(this);
    QPointer<PlaybackProvider> pb = m_playback;
    QPointer<LibraryProvider> lib = m_library;
    co_await reloadChannels();
    if (!self || !self->shown() || !pb || !lib)
        co_return;
    // With no channels there is nothing to tune; loading ends so that the view can show its empty
    // state.
    if (m_rows.items().isEmpty()) {
        m_loading = false;
        notify();
        co_return;
    }
    // The player may still be opening something, and its current item cannot be judged until that
    // settles. This waits at most 40 turns of 50, 2000 in all, and then goes on regardless.
    for (int i = 0; i < 40 && pb && pb->session().opening; ++i) {
        co_await sleepOnClock(clock(), this, 50);
        if (!self || !self->shown() || !pb)
            co_return;
    }
    const std::optional<MediaItem> live = pb->live().liveChannel();
    const std::optional<MediaItem> current = pb->session().current;
    const std::optional<MediaItem> inPlay = live ? live : current;
    // Catch-up started from a live channel counts as live playback, so it is taken over rather
    // than replaced. A film playing with no live channel set does not count, and a channel is
    // opened instead.
    const bool playsLive = inPlay && (inPlay->kind == MediaKind::live ||
                                      (live && current && current->kind == MediaKind::catchup));
    if (playsLive) {
        const MediaItem resolved = lib->live().resolveLiveChannel(*inPlay);
        const bool held = std::any_of(m_rows.items().begin(), m_rows.items().end(),
                                      [&](const MediaItem &m) { return tvLiveSameChannel(m, resolved); });
        // The playing channel may lie outside the loaded page. It is put in front so that it has a
        // row and the zap list contains it.
        if (!held) {
            QList<MediaItem> list = m_rows.items();
            list.prepend(resolved);
            setChannels(std::move(list));
        } else {
            pb->live().setLiveZapList(m_rows.items());
        }
        detach(lib->guide().fetchChannelGuide(resolved), kTvLiveOverlayTag);
        if (pb->isMinimized())
            co_await pb->expand();
    } else {
        pb->live().setLiveZapList(m_rows.items());
        const QList<MediaItem> recents = lib->live().pins().recentChannels();
        // Prefers the most recently watched channel; with no history, the first row is used.
        const MediaItem first = recents.isEmpty() ? m_rows.items().first() : recents.first();
        const MediaItem resolved = lib->live().resolveLiveChannel(first);
        co_await pb->open(resolved, true);
        if (lib)
            detach(lib->guide().fetchChannelGuide(resolved), kTvLiveOverlayTag);
    }
    if (!self || !self->shown())
        co_return;
    m_loading = false;
    emit focusRoot();
    flashInfo();
}

// The live channel goes before the current item, because during catch-up the current item is the
// recording and would not match the channel's row.
std::optional<MediaItem> TvLiveOverlayModel::playingChannel() const {
    if (!m_playback)
        return std::nullopt;
    if (auto live = m_playback->live().liveChannel())
        return live;
    return m_playback->session().current;
}

// A pending zap is stored as an index and looked up in the zap list on each call. That list can be
// replaced by a shorter one in the meantime, so an index outside it means no pending zap.
std::optional<MediaItem> TvLiveOverlayModel::pendingZapChannel() const {
    if (!m_pendingZapIndex || !m_playback)
        return std::nullopt;
    const QList<MediaItem> &list = m_playback->live().liveZapList();
    if (*m_pendingZapIndex < 0 || *m_pendingZapIndex >= list.size())
        return std::nullopt;
    return list.at(*m_pendingZapIndex);
}

std::optional<MediaItem> TvLiveOverlayModel::shownChannel() const {
    if (auto pending = pendingZapChannel())
        return pending;
    return playingChannel();
}

// True while a zap points at a channel other than the one playing; zapping back round to the
// playing channel ends the preview.
bool TvLiveOverlayModel::previewing() const {
    const auto pending = pendingZapChannel();
    return pending && !tvLiveSameChannel(pending, playingChannel());
}

// Opens a channel and settles any zap in progress. With flash the info banner follows; otherwise
// only a change is signalled.
QCoro::Task<> TvLiveOverlayModel::tune(MediaItem channel, bool flash) {
    // A zap still waiting to be committed would otherwise switch away from this channel moments
    // later.
    m_zapCommitTimer.cancel();
    // A pending zap to this same channel is kept until the open has finished, so that shownChannel
    // does not drop back to the old channel in between.
    if (auto pending = pendingZapChannel(); pending && !tvLiveSameChannel(pending, channel))
        m_pendingZapIndex.reset();
    if (!m_library || !m_playback)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    QPointer<LibraryProvider> lib = m_library;
    const MediaItem resolved = lib->live().resolveLiveChannel(channel);
    co_await m_playback->open(resolved, true);
    if (lib)
        detach(lib->guide().fetchChannelGuide(resolved), kTvLiveOverlayTag);
    if (!self || !self->shown())
        co_return;
    // Cleared only if it still points at the channel just opened; if the viewer has zapped on
    // meanwhile, the newer choice stays.
    if (tvLiveSameChannel(pendingZapChannel(), resolved))
        m_pendingZapIndex.reset();
    if (flash)
        flashInfo();
    else
        notify();
}

// Tunes to a channel picked from a panel and closes the panel. If it is already the live channel,
// it is not opened again and just the banner is shown.
QCoro::Task<> TvLiveOverlayModel::promote(MediaItem channel) {
    if (!m_library || !m_playback)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    const MediaItem resolved = m_library->live().resolveLiveChannel(channel);
    const bool same = tvLiveSameChannel(resolved, m_playback->live().liveChannel());
    cancelPendingZap(false);
    closePanelOverlays(false);
    if (same) {
        flashInfo();
        co_return;
    }
    // The banner is left to the line below, so tune is told not to flash it as well.
    co_await tune(resolved, false);
    if (self && self->shown())
        flashInfo();
}

// Plays a past programme from the archive. Panels close only after an item has been found, so on
// failure the viewer keeps their place and sees a message.
QCoro::Task<> TvLiveOverlayModel::openCatchup(MediaItem channel, EpgProgram programme) {
    if (!m_library || !m_playback)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    cancelPendingZap(false);
    const MediaItem resolved = m_library->live().resolveLiveChannel(channel);
    const std::optional<MediaItem> item = co_await m_library->guide().catchupItemAsync(resolved, programme);
    if (!self || !self->shown())
        co_return;
    if (!item) {
        if (m_messenger && m_texts) {
            // Earlier messages are cleared first so that repeated attempts do not pile up.
            m_messenger->clearSnackBars();
            m_messenger->showText(m_texts->table().catchupRequiresArchive());
        }
        co_return;
    }
    closePanelOverlays(false);
    co_await m_playback->open(*item, true);
    if (self && self->shown())
        flashInfo();
}

// ---- Overlays.

void TvLiveOverlayModel::openOverlay(TvLiveOverlay overlay) {
    // The banner's timer is stopped because the overlay it was meant to hide is being replaced.
    m_infoHideTimer.cancel();
    m_overlay = overlay;
    m_infoActionsOpen = false;
    m_infoMenuExpanded = false;
    notify();
}

// Shows the banner for a while without its action rows. An open panel is left as it is and
// receives only the change signal.
void TvLiveOverlayModel::flashInfo() {
    bool rowsClosed = false;
    if (m_overlay == TvLiveOverlay::none || m_overlay == TvLiveOverlay::info) {
        // Noted before the flag is reset below, since it decides whether the focus has to be
        // moved.
        rowsClosed = m_infoActionsOpen;
        m_overlay = TvLiveOverlay::info;
        m_infoActionsOpen = false;
        m_infoMenuExpanded = false;
    }
    notify();
    scheduleInfoHide();
    // The focus was on a button of the rows that just closed.
    if (rowsClosed)
        emit focusRoot();
}

// Starts the countdown again from the beginning, with its own delay when the action rows are open.
// The old timer is cancelled even when a panel is open, in which case no new one starts.
void TvLiveOverlayModel::scheduleInfoHide() {
    m_infoHideTimer.cancel();
    if (panelOpen())
        return;
    m_infoHideTimer = clock().callAfter(m_infoActionsOpen ? kInfoActionsHideMs : kInfoHideMs, this, [this] {
        // Tested when the timer fires, as things may have changed since. A zap still pending keeps
        // the banner up, because it is showing the channel being chosen.
        if (!shown() || m_pendingZapIndex || m_overlay != TvLiveOverlay::info)
            return;
        m_overlay = TvLiveOverlay::none;
        m_infoActionsOpen = false;
        m_infoMenuExpanded = false;
        notify();
        emit focusRoot();
    });
}

void TvLiveOverlayModel::infoKeyMoved() {
    scheduleInfoHide();
}

// Opens the action rows, or merely restarts the countdown when they are open already. Then the
// expanded menu and the focus stay as they are, so repeated rewind presses do not throw the focus
// back to the play button.
void TvLiveOverlayModel::openInfoActions() {
    const bool already = m_infoActionsOpen && m_overlay == TvLiveOverlay::info;
    m_overlay = TvLiveOverlay::info;
    m_infoActionsOpen = true;
    if (!already)
        m_infoMenuExpanded = false;
    notify();
    scheduleInfoHide();
    if (!already)
        later([this] {
            // Tested again because the rows may have closed before the frame ended.
            if (m_infoActionsOpen)
                emit focusInfoPlay();
        });
}

// The focus moves after the frame, and only if the menu is still expanded, as its buttons appear
// in response to the signal above.
void TvLiveOverlayModel::expandInfoMenu() {
    if (m_infoMenuExpanded)
        return;
    m_infoMenuExpanded = true;
    notify();
    scheduleInfoHide();
    later([this] {
        if (m_infoActionsOpen && m_infoMenuExpanded)
            emit focusInfoBrowse();
    });
}

void TvLiveOverlayModel::collapseInfoMenu() {
    if (!m_infoMenuExpanded)
        return;
    m_infoMenuExpanded = false;
    notify();
    scheduleInfoHide();
    later([this] {
        if (m_infoActionsOpen)
            emit focusInfoPlay();
    });
}

// Closes whatever is open and returns the focus to the root. With absorbLeave the back gate is
// also claimed and armed and a pending leave is dropped; the tuning paths pass false and leave the
// gate alone.
void TvLiveOverlayModel::closePanelOverlays(bool absorbLeave) {
    if (absorbLeave && m_backGate) {
        m_backGate->claim();
        m_backGate->armAbsorbLeave();
        m_leavePending = false;
    }
    m_overlay = TvLiveOverlay::none;
    m_infoActionsOpen = false;
    m_infoMenuExpanded = false;
    notify();
    emit focusRoot();
}

void TvLiveOverlayModel::closePanels() {
    closePanelOverlays(true);
}

void TvLiveOverlayModel::openBrowse(const QString &sectionId) {
    detach(openBrowseAsync(sectionId), kTvLiveOverlayTag);
}

// Opens the browse panel. An empty section id, or the current one, keeps the loaded rows and
// search; another one loads that section as selectSectionById does.
QCoro::Task<> TvLiveOverlayModel::openBrowseAsync(QString sectionId) {
    QPointer<TvLiveOverlayModel> self(this);
    const bool changes = !sectionId.isEmpty() && sectionId != m_sectionId;
    m_infoHideTimer.cancel();
    ensureGroupNames();
    if (changes) {
        m_sectionId = sectionId;
        m_query.clear();
        setChannels({});
        m_offset = 0;
        m_hasMore = false;
        m_loading = true;
    }
    m_overlay = TvLiveOverlay::browse;
    m_infoActionsOpen = false;
    m_infoMenuExpanded = false;
    m_focusedBrowseChannel = shownChannel();
    refreshProgrammes(m_focusedBrowseChannel);
    notify();
    // Right after a change of section the rows are empty and this is -1. The second focus signal,
    // after the reload, then gives the real row.
    const int row = playingRow();
    later([this, row] { emit focusBrowseRow(row); });
    if (!changes)
        co_return;
    co_await reloadChannels();
    // Another section may have been picked during the load; its own load then ends the loading
    // state and this one must not move the focus.
    if (!self || !self->shown() || m_sectionId != sectionId)
        co_return;
    m_loading = false;
    notify();
    const int playing = playingRow();
    later([this, playing] { emit focusBrowseRow(playing); });
}

void TvLiveOverlayModel::openGuide() {
    if (m_rows.items().isEmpty() || !hosts(QStringLiteral("guide")))
        return;
    prefetchGuides(m_rows.items().mid(0, kPrefetchHead));
    openOverlay(TvLiveOverlay::guide);
}

void TvLiveOverlayModel::openSchedule() {
    if (!hosts(QStringLiteral("epg")) || !m_library)
        return;
    // The fetch is not waited for: the panel opens at once, even when there is no channel to fetch
    // for.
    if (auto ch = shownChannel())
        detach(m_library->guide().fetchChannelGuide(*ch), kTvLiveOverlayTag);
    openOverlay(TvLiveOverlay::epg);
}

void TvLiveOverlayModel::openSettings() {
    if (hosts(QStringLiteral("settings")))
        openOverlay(TvLiveOverlay::settings);
}

bool TvLiveOverlayModel::phoneRemoteAvailable() const {
    return phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled());
}

void TvLiveOverlayModel::openPhoneRemote() {
    if (!m_router || !phoneRemoteAvailable())
        return;
    PhoneRemoteEntry entry;
    entry.open(m_router);
}

void TvLiveOverlayModel::playPause() {
    if (!m_playback)
        return;
    detach(m_playback->controls().togglePlayPause(), kTvLiveOverlayTag);
    // Using a button counts as activity, so the banner's countdown starts again.
    scheduleInfoHide();
}

void TvLiveOverlayModel::startOver() {
    if (!m_playback)
        return;
    QPointer<TvLiveOverlayModel> self(this);
    detach(
        [](QPointer<TvLiveOverlayModel> self, QPointer<PlaybackProvider> pb) -> QCoro::Task<> {
            co_await pb->dvr().startOverCurrentProgram();
            // The banner comes up only after the player has finished the jump, so that it does not
            // show the old position.
            if (self && self->shown())
                self->flashInfo();
        }(self, m_playback),
        kTvLiveOverlayTag);
}

void TvLiveOverlayModel::jumpToLive() {
    if (!m_playback)
        return;
    QPointer<TvLiveOverlayModel> self(this);
    detach(
        [](QPointer<TvLiveOverlayModel> self, QPointer<PlaybackProvider> pb) -> QCoro::Task<> {
            co_await pb->dvr().jumpToLive();
            if (self && self->shown())
                self->flashInfo();
        }(self, m_playback),
        kTvLiveOverlayTag);
}

void TvLiveOverlayModel::rewind() {
    if (!m_playback)
        return;
    QPointer<TvLiveOverlayModel> self(this);
    detach(
        [](QPointer<TvLiveOverlayModel> self, QPointer<PlaybackProvider> pb) -> QCoro::Task<> {
            co_await pb->dvr().seekLiveDvrBy(std::chrono::seconds(-10));
            // The action rows are opened rather than the plain banner, so the button keeps the
            // focus and can be pressed again for another 10 seconds back.
            if (self && self->shown())
                self->openInfoActions();
        }(self, m_playback),
        kTvLiveOverlayTag);
}

void TvLiveOverlayModel::forward() {
    if (!m_playback)
        return;
    QPointer<TvLiveOverlayModel> self(this);
    detach(
        [](QPointer<TvLiveOverlayModel> self, QPointer<PlaybackProvider> pb) -> QCoro::Task<> {
            co_await pb->dvr().seekLiveDvrBy(std::chrono::seconds(10));
            if (self && self->shown())
                self->openInfoActions();
        }(self, m_playback),
        kTvLiveOverlayTag);
}

void TvLiveOverlayModel::retry() {
    if (m_playback)
        detach(m_playback->retry(), kTvLiveOverlayTag);
}

void TvLiveOverlayModel::openSources() {
    if (m_router)
        m_router->push(QStringLiteral("/sources"));
}

void TvLiveOverlayModel::goHome() {
    if (m_router)
        m_router->go(QStringLiteral("/home"));
}

} // namespace kivo
