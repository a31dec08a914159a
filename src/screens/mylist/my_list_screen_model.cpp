/*
 * Gives QML the state around the two tabs and condenses library changes into a revision number.
 * Each change signal of the library leads to onLibraryChanged, which hashes what the page depends
 * on and moves the revision when the hash differs. The facts gathered here go into that hash and
 * also serve the watchlist model, so both judge the sources by the same values. Library, router
 * and texts are wired from outside and may be absent, so the getters and actions that use them
 * have a fallback or do nothing.
 */
#include "screens/mylist/my_list_screen_model.h"

#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "core/stable_hash.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/profile_display_settings.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_tracker_plex_watchlist.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

// Returns a reference into the library state, valid as long as that state is. The default stands
// for simklWatching; all and local would land there too, but the callers pass entries of
// kMyListTrackerSources, which has neither.
const TrackerShelf &trackerListOf(const LibraryState &st, MyListSourceFilter source) {
    switch (source) {
    case MyListSourceFilter::simklPlan:
        return st.simklPlanToWatch;
    case MyListSourceFilter::trakt:
        return st.traktWatchlist;
    case MyListSourceFilter::plex:
        return st.plexWatchlist;
    case MyListSourceFilter::letterboxd:
        return st.letterboxdWatchlist;
    case MyListSourceFilter::serializdWatching:
        return st.serializdWatching;
    case MyListSourceFilter::serializdWatchlist:
        return st.serializdWatchlist;
    case MyListSourceFilter::betaseriesWatching:
        return st.betaseriesWatching;
    case MyListSourceFilter::betaseriesPlan:
        return st.betaseriesPlan;
    default:
        return st.simklWatching;
    }
}

} // namespace

MyListScreenModel::MyListScreenModel(QObject *parent) : QObject(parent) {}

QObject *MyListScreenModel::libraryObject() const {
    return m_library.data();
}

void MyListScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &MyListScreenModel::onLibraryChanged);
    emit wiringChanged();
    // Called directly so that a newly wired library gets its revision at once instead of at its
    // next change signal. With a null library it returns without effect.
    onLibraryChanged();
}

QObject *MyListScreenModel::routerObject() const {
    return m_router.data();
}

void MyListScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *MyListScreenModel::textsObject() const {
    return m_texts.data();
}

void MyListScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &MyListScreenModel::textsChanged);
    emit wiringChanged();
    // The title and tab labels notify through this signal, so swapping the texts object must raise
    // it just as a language change inside the object does.
    emit textsChanged();
}

// The raw value is kept for the property, while the filter is decoded from it.
void MyListScreenModel::setArgs(const QVariant &value) {
    m_args = value;
    const RouteExtra extra = KivoRouteExtraCodec::fromVariant(value);
    if (const auto *filter = std::get_if<MyListSourceFilter>(&extra))
        m_initial = *filter == MyListSourceFilter::simkl ? MyListSourceFilter::simklWatching : *filter;
    else
        m_initial.reset();
    emit argsChanged();
}

QString MyListScreenModel::initialSourceName() const {
    return m_initial ? MyListSourceFilterX::name(*m_initial) : QString();
}

// English serves until a texts object is wired.
QString MyListScreenModel::title() const {
    return m_texts ? m_texts->table().myList() : appLocalizationsForLanguageCode(u"en").myList();
}

QStringList MyListScreenModel::tabLabels() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return {t.myList(), t.favorites()};
}

// Valid indexes are 0 and 1, matching the two entries of tabLabels. Other values, and the current
// tab, are ignored without a signal.
void MyListScreenModel::selectTab(int index) {
    if (index < 0 || index > 1 || index == m_tab)
        return;
    m_tab = index;
    emit tabIndexChanged();
}

// True without a usable library. The property notifies through revisionChanged, which works
// because watchHash includes this setting.
bool MyListScreenModel::portrait() const {
    return !m_library || m_library->isDisposed() || m_library->displaySettings().moviesCoverGridPortrait();
}

bool MyListScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

double MyListScreenModel::pageLeft() const {
    return AppLayout::pagePadding().left;
}

double MyListScreenModel::pageTop() const {
    return AppLayout::pagePadding().top;
}

double MyListScreenModel::pageRight() const {
    return AppLayout::pagePadding().right;
}

double MyListScreenModel::pageBottom() const {
    return AppLayout::pagePadding().bottom;
}

// When the router reports that it could not pop, the page goes to the home location instead, so
// leaving still leads somewhere.
void MyListScreenModel::leave() {
    if (!m_router)
        return;
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

void MyListScreenModel::onLibraryChanged() {
    if (!m_library || m_library->isDisposed())
        return;
    const std::uint64_t hash = watchHash(*m_library);
    // The revision test lets the first pass through even if the hash equals the initial 0.
    if (hash == m_hash && m_revision > 0)
        return;
    m_hash = hash;
    // These two must be replaced together with m_hash, since the hash contains the addresses of
    // exactly these lists.
    m_hashedWatchlist = m_library->watchlist;
    m_hashedFavourites = m_library->state().favoriteChannelItems;
    ++m_revision;
    emit revisionChanged();
}

// Values are fed in a fixed order, and anything the page shows that can change on its own needs an
// entry here; otherwise the revision would stay put and the page would keep old content.
std::uint64_t MyListScreenModel::watchHash(LibraryProvider &library) {
    const LibraryState &st = library.state();
    Fnv1a64 h;
    // Takes a list's address and length instead of its items, which keeps the cost independent of
    // the list's length. A null list counts as address 0 and length 0.
    const auto addList = [&h](const void *identity, size_t size) {
        h.addUInt64(std::uint64_t(reinterpret_cast<quintptr>(identity)));
        h.addUInt64(std::uint64_t(size));
    };
    addList(library.watchlist.get(), library.watchlist ? library.watchlist->size() : 0);
    // A tracker list can change in place, keeping its buffer and size; its stamp moves anyway.
    for (MyListSourceFilter source : kMyListTrackerSources)
        h.addUInt64(trackerListOf(st, source).stamp());
    // The count and the separators mark where ids begin and end, so "ab" and "c" are fed
    // differently from "a" and "bc".
    h.addUInt64(std::uint64_t(library.favoriteChannelIds.size()));
    for (const QString &id : library.favoriteChannelIds)
        h.add(id), h.addSeparator();
    // The favourites shown come from the pinned items, not the ids alone.
    addList(st.favoriteChannelItems.get(), st.favoriteChannelItems ? st.favoriteChannelItems->size() : 0);
    h.addUInt64(library.displaySettings().moviesCoverGridPortrait() ? 1 : 0);
    h.addUInt64(std::uint64_t(library.epgRevision));
    h.addUInt64(std::uint64_t(library.sourceVisibilityRevision));
    // A sign-in can add a source chip while its list stays empty, so the flags are hashed in
    // addition to the list stamps.
    const MyListFacts f = facts(library);
    for (bool on : {f.simklSignedIn, f.traktSignedIn, f.serializdSignedIn, f.betaseriesSignedIn,
                    f.plexWatchlistSource, f.letterboxdImported})
        h.addUInt64(on ? 1 : 0);
    return h.value;
}

// Takes a snapshot of plain values, so the rules need no access to the library. The caller must
// pass a library that is not disposed.
MyListFacts MyListScreenModel::facts(LibraryProvider &library) {
    const LibraryState &st = library.state();
    MyListFacts f;
    f.simklSignedIn = st.simklCredentials.isAuthenticated();
    f.traktSignedIn = st.traktCredentials.isAuthenticated();
    f.serializdSignedIn = st.serializdCredentials.isAuthenticated();
    f.betaseriesSignedIn = st.betaseriesCredentials.isAuthenticated();
    f.plexWatchlistSource = library.trackers().plexWatchlist().hasToken();
    f.letterboxdImported = library.trackers().letterboxdImport().hasImport();
    f.ownWatchlistSize = library.watchlist ? int(library.watchlist->size()) : 0;
    // Filled by the index that MyListFacts::trackerSize later looks up.
    for (size_t i = 0; i < kMyListTrackerSources.size(); ++i)
        f.trackerSizes[i] = int(trackerListOf(st, kMyListTrackerSources[i]).size());
    return f;
}

} // namespace kivo
