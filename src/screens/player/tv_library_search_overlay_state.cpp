/*
 * Searches the local library with text handed in from the phone and acts on the chosen result.
 * `start` asks the view for the phone remote through `remoteWanted`, and the view feeds text to
 * `runSearch`, which starts a `search` coroutine tagged with a generation number. The results it
 * stores back `rows`, and `select` indexes into the same list. A series is pushed on the router
 * and leaves the panel open, while other items go through `play`, which closes it. After `close`,
 * late answers and further calls have no effect on the state.
 */
#include "screens/player/tv_library_search_overlay_state.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/search/library_search.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "screens/player/tv_related_overlay_state.h"
#include "services/diagnostics/kivo_log.h"

#include <QStringList>

namespace kivo {
namespace {

const QString kTvLibrarySearchTag = QStringLiteral("tv library search");

} // namespace

TvLibrarySearchOverlayState::TvLibrarySearchOverlayState(PlaybackProvider &playback, KivoRouter *router,
                                                         bool phoneRemote, Texts *texts, QObject *parent)
    : QObject(parent), m_playback(&playback), m_router(router), m_texts(texts), m_phoneRemote(phoneRemote) {}

QString TvLibrarySearchOverlayState::title() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).searchLibrary();
}

QString TvLibrarySearchOverlayState::phoneLabel() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).typeOnPhone();
}

QString TvLibrarySearchOverlayState::emptyText() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    // The query is stored trimmed, so text of spaces alone still shows the prompt to type.
    return m_query.isEmpty() ? t.typeOnPhone() : t.noMatches();
}

QVariantList TvLibrarySearchOverlayState::rows() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    QVariantList out;
    for (const MediaItem &item : m_results) {
        // A series of 1999 gets the series label, a dot and 1999; an item of another kind without
        // a year gets an empty subtitle.
        QStringList parts;
        if (item.kind == MediaKind::live)
            parts.append(t.live());
        else if (item.kind == MediaKind::series)
            parts.append(t.series());
        if (item.year)
            parts.append(QString::number(*item.year));
        out.append(tvTitleRow(item, parts.join(QStringLiteral(" \u00b7 "))));
    }
    return out;
}

void TvLibrarySearchOverlayState::start() {
    if (m_started || m_closed)
        return;
    m_started = true;
    openRemote();
}

void TvLibrarySearchOverlayState::reopenRemote() {
    if (m_closed)
        return;
    // Clearing the flag is what lets `openRemote` emit again; `start` leaves it alone and so can't
    // reopen the remote.
    m_remoteOpened = false;
    openRemote();
}

void TvLibrarySearchOverlayState::openRemote() {
    if (!m_phoneRemote || m_remoteOpened)
        return;
    m_remoteOpened = true;
    emit remoteWanted();
}

void TvLibrarySearchOverlayState::runSearch(const QString &text) {
    if (m_closed || !m_playback)
        return;
    const QString query = text.trimmed();
    // Raised before the empty check so that clearing the text also cancels a running search: if
    // "abc" was generation 1 and clearing makes it 2, the answer to 1 is dropped.
    const int generation = ++m_generation;
    m_query = query;
    if (query.isEmpty()) {
        m_results.clear();
        m_searching = false;
        emit changed();
        return;
    }
    // The earlier results stay listed until the new answer replaces them.
    m_searching = true;
    emit changed();
    detach(search(query, generation), kTvLibrarySearchTag);
}

// The text is taken by value because it must outlive the caller's string while the coroutine
// waits.
QCoro::Task<> TvLibrarySearchOverlayState::search(QString text, int generation) {
    QPointer<TvLibrarySearchOverlayState> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    std::vector<MediaItem> found;
    try {
        found = co_await playback->library().search().searchLocalLibrary(text, kLimit);
    } catch (...) {
        // A failure is logged and not passed on. `found` stays empty and the code below still
        // runs, so `m_searching` ends and the list empties.
        KivoLog::w(kTvLibrarySearchTag, QStringLiteral("library search failed"),
                   errorText(std::current_exception()));
    }
    // A newer query wins: an older answer never lands.
    if (!self || m_closed || generation != m_generation)
        co_return;
    m_results = std::move(found);
    m_searching = false;
    emit changed();
}

void TvLibrarySearchOverlayState::select(int index) {
    if (m_closed || !m_playback || index < 0 || size_t(index) >= m_results.size())
        return;
    // Copied because a newer search may replace `m_results` while the item is being opened.
    const MediaItem item = m_results[size_t(index)];
    if (item.kind == MediaKind::series) {
        // The panel stays open beneath the series page, so going back can return to the results.
        if (m_router)
            m_router->push(QStringLiteral("/series"), item);
        return;
    }
    detach(play(item), kTvLibrarySearchTag);
}

QCoro::Task<> TvLibrarySearchOverlayState::play(MediaItem item) {
    QPointer<TvLibrarySearchOverlayState> self(this);
    co_await m_playback->open(std::move(item), true);
    // The panel may be gone after the await; if it was merely closed, `close` does nothing.
    if (self)
        close();
}

void TvLibrarySearchOverlayState::close() {
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

} // namespace kivo
