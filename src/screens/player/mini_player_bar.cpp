/*
 * Drives the bar that stands in for the player while it is minimized. Stateless rules decide which
 * routes may show it, what its labels say, how far its progress line runs and where restoring
 * leads. The bar's model listens to playback, router and texts, funnels each change into one
 * refresh that rebuilds a full snapshot through those rules, and signals just the groups that
 * differ. A smaller model does the same for the bottom inset of scrolling pages. Playback can be
 * absent or disposed at any time, so both check for that before reading it.
 */
#include "screens/player/mini_player_bar.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/media_hints.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/cast/cast_service.h"
#include "widgets/assign_field.h"

#include <algorithm>

namespace kivo {

namespace {

// Used both to join subtitle parts and to split a stored subtitle, so changing it also changes
// which series names can be recovered in labels().
const QString kMiniBarDot = QStringLiteral(" · ");

// The trimmed text, or none when it is blank.
std::optional<QString> filled(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Pads to at least two digits and never cuts: 5 gives "05", 123 stays "123".
QString twoDigits(std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A null router gives an empty path, which matches no tab and no excluded route.
QString currentPathOf(const KivoRouter *router) {
    return router ? RouteLocation::parse(router->location()).path : QString();
}

} // namespace

namespace MiniPlayerRules {

// Tabs match exactly, so a deeper route such as "/library/x" is not a tab; settings is the
// exception, where subpages count too. The trailing slash in the prefix keeps a route like
// "/settingsx" from matching.
bool isShellTabPath(const QString &path) {
    static const QStringList tabs{QStringLiteral("/home"),    QStringLiteral("/tv"),
                                  QStringLiteral("/catalog"), QStringLiteral("/music"),
                                  QStringLiteral("/library"), QStringLiteral("/settings")};
    return tabs.contains(path) || path.startsWith(QLatin1String("/settings/"));
}

// Routes where the floating dock must stay away: the full players, the cast remote, and the tab
// pages, which a bar with a non-dock placement covers instead (see placementShowsNow).
bool overlayExcluded(const QString &path) {
    return path == kTvWatchPath || path == kPlayerPath || path == kCastPath || isShellTabPath(path);
}

bool shouldHostDock(bool minimized, const QString &path) {
    return minimized && !overlayExcluded(path);
}

// Matches shouldHostDock but also needs a session and a non-TV shell. Keep the two in step, or
// pages reserve room for a dock that isn't there.
bool shouldInflateInsets(bool session, bool minimized, const QString &path, bool tvShell) {
    return session && minimized && !tvShell && !overlayExcluded(path);
}

// Computes the insets for a page that ends at the dock's top edge. Bottom paddings drop to zero
// because the dock now lies between the page and the window edge. The view inset is measured from
// the window bottom, so the dock's share comes off: 300 with a dock of 64 leaves 236, and 40
// leaves 0 rather than a negative value.
ViewInsets insetsAboveDock(QSizeF size, const ViewInsets &window, double dockHeight) {
    ViewInsets out = window;
    out.size = size;
    out.bottomPadding = 0;
    out.bottomViewPadding = 0;
    out.bottomViewInset = std::max(0.0, window.bottomViewInset - dockHeight);
    return out;
}

double scrollBottomInset(bool tvShell, bool minimized) {
    return tvShell && minimized ? kTvScrollInset : kDesktopScrollInset;
}

// The order of the checks is the priority: without an item nothing opens, and casting wins over
// both local players, even for a live session on TV.
RestoreTarget restoreTarget(bool hasItem, bool casting, bool tvShell, bool liveSession) {
    if (!hasItem)
        return RestoreTarget::nothing;
    if (casting)
        return RestoreTarget::castRemote;
    return tvShell && liveSession ? RestoreTarget::tvWatch : RestoreTarget::player;
}

// Returns a fraction from 0 to 1. The live edge counts as full and comes first, then the DVR
// window, then plain position over duration: 30000 ms of 120000 ms gives 0.25. A duration below 1
// ms gives 0, which avoids dividing by zero, and the final clamp catches a position past the end.
double progress(bool atLiveEdge, bool canLiveDvr, double dvrProgress, std::chrono::milliseconds position,
                std::chrono::milliseconds duration) {
    double value = 0;
    if (atLiveEdge)
        value = 1;
    else if (canLiveDvr)
        value = dvrProgress;
    else if (duration.count() < 1)
        value = 0;
    else
        value = double(position.count()) / double(duration.count());
    return std::clamp(value, 0.0, 1.0);
}

// Picks title and subtitle. Each subtitle falls through programme, stored subtitle and group to a
// generic text, and blank strings count as missing because filled() has turned them into none. The
// radio wording is a fallback for live and catch-up items alone.
Labels labels(const LabelInput &in, const AppLocalizations &texts) {
    const MediaItem &item = in.item;
    const QString fallback =
        mediaTagsIndicateAudioOnly(item.tags) || in.audioOnly ? texts.radio() : texts.nowPlaying();
    const std::optional<QString> sub = filled(localizePersistedSubtitle(texts, item.subtitle));
    const std::optional<QString> group = filled(item.group);
    const std::optional<QString> programme = filled(in.programmeTitle);

    if (in.liveOrCatchup)
        return {in.liveTitle, programme.value_or(sub.value_or(group.value_or(fallback)))};

    if (item.isEpisode()) {
        // Without a series title from the caller, the part of the stored subtitle before the first
        // dot separator serves: "Show · Season 1" yields "Show". If that fails too, the episode is
        // labelled like any other item at the end.
        std::optional<QString> series = filled(in.seriesTitle);
        if (!series) {
            const QString subtitle = item.subtitle.value_or(QString()).trimmed();
            if (subtitle.contains(kMiniBarDot))
                series = filled(subtitle.left(subtitle.indexOf(kMiniBarDot)));
        }
        if (series) {
            QStringList parts;
            QString code;
            // One known number is enough for a code; a missing season becomes 1 and a missing
            // episode 0. Episode 4 alone gives "S01E04".
            if (item.seasonNumber || item.episodeNumber) {
                code = QStringLiteral("S") + twoDigits(item.seasonNumber.value_or(1)) + QStringLiteral("E") +
                       twoDigits(item.episodeNumber.value_or(0));
                parts << code;
            }
            const QString episodeTitle = item.title.trimmed();
            // Skips a title that would only repeat the code or the series name. Season 2, episode
            // 5, "Pilot" reads "S02E05 · Pilot", while a title of "S02E05" leaves just the code.
            if (!episodeTitle.isEmpty() && episodeTitle != code &&
                episodeTitle.compare(*series, Qt::CaseInsensitive) != 0)
                parts << episodeTitle;
            const QString joined = parts.join(kMiniBarDot);
            return {*series, !joined.isEmpty() ? joined : sub.value_or(group.value_or(texts.nowPlaying()))};
        }
    }
    return {item.title, programme.value_or(sub.value_or(group.value_or(texts.nowPlaying())))};
}

} // namespace MiniPlayerRules

// Opens the cast remote at most once on top of the stack. From the full player it pops first, so
// the remote takes the player's place and going back does not land on it; when nothing can be
// popped, go() is used instead of push().
void pushCastRemote(KivoRouter *router) {
    if (!router)
        return;
    const QString path = currentPathOf(router);
    if (path == MiniPlayerRules::kCastPath)
        return;
    if (path != MiniPlayerRules::kPlayerPath)
        router->push(MiniPlayerRules::kCastPath);
    else if (router->pop())
        router->push(MiniPlayerRules::kCastPath);
    else
        router->go(MiniPlayerRules::kCastPath);
}

// Leaves the minimized state for the screen that restoreTarget picks. Casting goes to the remote
// and returns early, so the local video surface is claimed only when a local player is about to
// open.
void pushMiniPlayerRestore(KivoRouter *router, PlaybackProvider *playback, bool tvShell) {
    if (!router || !playback || playback->isDisposed())
        return;
    const std::optional<MediaItem> &current = playback->session().current;
    // A live channel marks the session as live even when the current item has another kind.
    const bool live =
        current && (current->kind == MediaKind::live || playback->live().liveChannel().has_value());
    using MiniPlayerRules::RestoreTarget;
    switch (MiniPlayerRules::restoreTarget(current.has_value(), playback->isCasting(), tvShell, live)) {
    case RestoreTarget::nothing:
        return;
    case RestoreTarget::castRemote:
        pushCastRemote(router);
        return;
    case RestoreTarget::player:
    case RestoreTarget::tvWatch:
        break;
    }
    // Copied because current is a reference into the session, and the calls below act on the same
    // playback before the item is handed to the route.
    const MediaItem item = *current;
    playback->controls().applyIncomingPlayerChrome();
    playback->opening().claimVideoSurface();
    if (tvShell && live)
        router->push(MiniPlayerRules::kTvWatchPath);
    else
        router->push(MiniPlayerRules::kPlayerPath, item);
}

// The bar may draw video only when it plays locally, an engine exists (revision not 0) and no
// other screen has claimed the surface. pushMiniPlayerRestore makes that claim before it
// navigates.
bool miniPlayerShouldHostVideo(const PlaybackProvider &playback) {
    return !playback.isCasting() && playback.engineRevision() != 0 && !playback.session().surfaceClaimed &&
           playback.isMinimized();
}

MiniPlayerBarModel::MiniPlayerBarModel(QObject *parent)
    : MiniPlayerBarModel(TvPlatform::isTvShell(), parent) {}

MiniPlayerBarModel::MiniPlayerBarModel(bool tvShell, QObject *parent) : QObject(parent), m_tvShell(tvShell) {}

QObject *MiniPlayerBarModel::playbackObject() const {
    return m_playback.data();
}

// An object of another type casts to null, so it acts like clearing the playback. The router and
// texts setters behave the same way.
void MiniPlayerBarModel::setPlaybackObject(QObject *playback) {
    setPlayback(qobject_cast<PlaybackProvider *>(playback));
}

// Refreshes at once as well as on later changes, since the new playback may already be minimized
// and would otherwise stay unseen until its next signal.
void MiniPlayerBarModel::setPlayback(PlaybackProvider *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &MiniPlayerBarModel::refresh);
    emit wiringChanged();
    refresh();
}

QObject *MiniPlayerBarModel::routerObject() const {
    return m_router.data();
}

void MiniPlayerBarModel::setRouterObject(QObject *router) {
    setRouter(qobject_cast<KivoRouter *>(router));
}

// Location changes matter because the route decides, through placementShowsNow, whether this bar
// may host the video.
void MiniPlayerBarModel::setRouter(KivoRouter *router) {
    if (!rebindTo(m_router, router, this))
        return;
    if (m_router)
        connect(m_router.data(), &KivoRouter::locationChanged, this, &MiniPlayerBarModel::refresh);
    emit wiringChanged();
    refresh();
}

QObject *MiniPlayerBarModel::textsObject() const {
    return m_texts.data();
}

void MiniPlayerBarModel::setTextsObject(QObject *texts) {
    setTexts(qobject_cast<Texts *>(texts));
}

void MiniPlayerBarModel::setTexts(Texts *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &MiniPlayerBarModel::refresh);
    emit wiringChanged();
    refresh();
}

void MiniPlayerBarModel::setPlacement(const QString &placement) {
    if (!assignField(m_placement, placement))
        return;
    emit wiringChanged();
    refresh();
}

bool MiniPlayerBarModel::alive() const {
    return m_playback && !m_playback->isDisposed();
}

// Tells whether this bar's placement fits the current route, so that a dock bar and a tab bar
// don't both host video: shouldHostDock rejects every tab path. Without a router there is nothing
// to check and the answer is yes. The dock rule gets a fixed true because refresh() has already
// tested for minimized.
bool MiniPlayerBarModel::placementShowsNow() const {
    if (!m_router)
        return true;
    const QString path = currentPathOf(m_router);
    if (m_placement == QLatin1String("dock"))
        return MiniPlayerRules::shouldHostDock(true, path);
    return MiniPlayerRules::isShellTabPath(path);
}

// Requires a live playback with a current item, since both are dereferenced unchecked; refresh()
// guarantees this before calling. A live channel takes precedence over the session's item as the
// source of the texts.
MiniPlayerRules::Labels MiniPlayerBarModel::currentLabels() const {
    const AppLocalizations texts = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    PlaybackProvider &p = *m_playback;
    const std::optional<MediaItem> liveChannel = p.live().liveChannel();
    MiniPlayerRules::LabelInput in;
    in.item = liveChannel ? *liveChannel : *p.session().current;
    in.liveOrCatchup = in.item.kind == MediaKind::live || in.item.kind == MediaKind::catchup;
    in.audioOnly = p.isAudioOnly();
    if (const std::optional<EpgProgram> programme = p.dvr().currentProgram())
        in.programmeTitle = programme->title;
    LibraryProvider *library = p.session().current ? &p.library() : nullptr;
    if (library && !library->isDisposed()) {
        if (in.liveOrCatchup)
            in.liveTitle = library->guide().liveOrCatchupDisplayTitle(in.item);
        else if (in.item.isEpisode())
            if (const std::optional<MediaItem> shell = library->vod().shells().seriesShellForEpisode(in.item))
                in.seriesTitle = shell->title;
    }
    // Covers a missing or disposed library as well as a guide that returned no title.
    if (in.liveOrCatchup && in.liveTitle.isEmpty())
        in.liveTitle = in.item.title;
    MiniPlayerRules::Labels out = MiniPlayerRules::labels(in, texts);
    // While casting, the device line replaces whatever subtitle the rules chose; the title stays.
    if (p.isCasting()) {
        const CastService *cast = p.castSession();
        out.subtitle = texts.castingTo(cast && cast->deviceName() ? *cast->deviceName() : QString());
    }
    return out;
}

// Rebuilds everything from default values, so with no usable playback, no item, or
// picture-in-picture active, the bar ends up hidden with empty labels and progress.
void MiniPlayerBarModel::refresh() {
    State state;
    MiniPlayerRules::Labels labels;
    Progress progress;
    if (alive() && m_playback->session().current && !m_playback->isInPip()) {
        PlaybackProvider &p = *m_playback;
        state.shown = p.isMinimized();
        // On TV a hidden bar takes no height. Elsewhere the height stays while an item is loaded,
        // even when the bar is not shown.
        state.barHeight = state.shown || !m_tvShell ? MiniPlayerRules::kBarHeight : 0;
        state.playing = p.playing();
        state.casting = p.isCasting();
        state.hostVideo = state.shown && miniPlayerShouldHostVideo(p) && placementShowsNow();
        const MediaItem &item = *p.session().current;
        state.artUrl = item.artUrlFor(false).value_or(item.artUrl().value_or(QString()));
        if (state.shown) {
            // The texts follow what they read, not the playhead.
            const std::optional<MediaItem> live = p.live().liveChannel();
            const std::optional<EpgProgram> programme = p.dvr().currentProgram();
            const CastService *cast = state.casting ? p.castSession() : nullptr;
            // Holds the inputs whose change must rebuild the labels. Position updates leave the
            // key equal, so the library lookups in currentLabels() are not repeated for them. A
            // new input to currentLabels() needs a field here, or the bar keeps stale text.
            LabelKey key{item.id,
                         live ? live->id : QString(),
                         programme ? programme->title : QString(),
                         cast && cast->deviceName() ? *cast->deviceName() : QString(),
                         m_texts ? m_texts->languageCode() : QString(),
                         state.casting,
                         p.isAudioOnly()};
            if (!m_labelKey || *m_labelKey != key) {
                m_labelKey = std::move(key);
                m_cachedLabels = currentLabels();
            }
            labels = m_cachedLabels;
            const bool atEdge = p.dvr().isAtLiveEdge();
            const bool dvr = p.dvr().canLiveDvr();
            // The 1 is just a filler: progress() ignores that argument when DVR is unavailable.
            progress.value = MiniPlayerRules::progress(atEdge, dvr, dvr ? p.dvr().liveDvrProgress() : 1,
                                                       p.position(), p.duration());
            progress.live = dvr && !atEdge;
        }
    }
    // Forgetting the key forces fresh labels the next time the bar appears, which picks up library
    // titles that changed meanwhile and are not part of the key.
    if (!state.shown)
        m_labelKey.reset();
    // All three groups are stored before the first signal goes out, so a slot that reads another
    // group sees values from the same refresh.
    const bool stateMoved = assignField(m_state, state);
    const bool labelsMoved = assignField(m_labels, labels);
    const bool progressMoved = assignField(m_progress, progress);
    if (stateMoved)
        emit stateChanged();
    if (labelsMoved)
        emit labelsChanged();
    if (progressMoved)
        emit progressChanged();
}

void MiniPlayerBarModel::togglePlayPause() {
    if (alive() && m_playback->session().current)
        detach(m_playback->controls().togglePlayPause(), QStringLiteral("mini player play/pause"));
}

// Needs no current item, unlike togglePlayPause, so playback can still be stopped when none is
// set.
void MiniPlayerBarModel::close() {
    if (alive())
        detach(m_playback->stop(), QStringLiteral("mini player close"));
}

void MiniPlayerBarModel::restore() {
    if (alive())
        pushMiniPlayerRestore(m_router, m_playback, m_tvShell);
}

MiniPlayerScrollInset::MiniPlayerScrollInset(QObject *parent)
    : MiniPlayerScrollInset(TvPlatform::isTvShell(), parent) {}

MiniPlayerScrollInset::MiniPlayerScrollInset(bool tvShell, QObject *parent)
    : QObject(parent), m_tvShell(tvShell) {}

QObject *MiniPlayerScrollInset::playbackObject() const {
    return m_playback.data();
}

void MiniPlayerScrollInset::setPlaybackObject(QObject *playback) {
    setPlayback(qobject_cast<PlaybackProvider *>(playback));
}

// Refreshes first, so the signal that follows a swap of playback already carries the new value.
void MiniPlayerScrollInset::setPlayback(PlaybackProvider *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &MiniPlayerScrollInset::refresh);
    refresh();
    emit valueChanged();
}

// A missing or disposed playback counts as not minimized, which gives the desktop inset. Off TV
// the value is that same inset in either case.
void MiniPlayerScrollInset::refresh() {
    const bool minimized = m_playback && !m_playback->isDisposed() && m_playback->isMinimized();
    if (assignField(m_value, MiniPlayerRules::scrollBottomInset(m_tvShell, minimized)))
        emit valueChanged();
}

} // namespace kivo
