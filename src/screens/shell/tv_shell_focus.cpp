/*
 * Moves window focus between two item scopes, the rail and the content. Window signals drive it: a
 * focus change records the last content stop per shell branch and, while the rail is pinned, pulls
 * focus back; a swapped frame advances the pin and repeats a pending scroll to the top. Those
 * signals are attached through setRailScope, so the focus memory and the pin depend on the rail
 * scope being set. The key handlers return true for a key they used up and false to let it travel
 * on.
 */
#include "screens/shell/tv_shell_focus.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "providers/playback/playback_session.h"
#include "providers/playback_provider.h"
#include "screens/shell/shell_visibility.h"
#include "screens/tv/tv_focus.h"
#include "widgets/tv/tv_focus_geometry.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

namespace {

// Gives the index of the nearest enclosing scope, which serves as the key of the focus memory.
// Items outside every scope share the key -1.
int branchOf(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        auto *v = qobject_cast<ShellVisibility *>(qmlAttachedPropertiesObject<ShellVisibility>(i, false));
        if (v && v->isScope())
            return v->index();
    }
    return -1;
}

// Items under the docked mini player, which the content never enters.
bool isMiniPlayerFocus(const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i->property("tvMiniPlayerHost").toBool())
            return true;
    return false;
}

} // namespace

TvShellFocus::TvShellFocus(QObject *parent) : QObject(parent) {}

TvShellFocus::~TvShellFocus() {
    // The tail callback captures this object, so the timer is stopped before the members go.
    m_tail.cancel();
}

QObject *TvShellFocus::playback() const {
    return m_playback.data();
}

void TvShellFocus::setPlayback(QObject *object) {
    m_playback = qobject_cast<PlaybackProvider *>(object);
    emit wiringChanged();
}

QObject *TvShellFocus::router() const {
    return m_router.data();
}

void TvShellFocus::setRouter(QObject *object) {
    m_router = qobject_cast<KivoRouter *>(object);
    emit wiringChanged();
}

void TvShellFocus::restoreNowPlaying() {
    // The session's current item is dereferenced below, so a session without one has to end here.
    if (!m_playback || !m_router || !m_playback->session().current)
        return;
    m_router->push(QStringLiteral("/player"), *m_playback->session().current);
}

void TvShellFocus::stopMiniPlayer() {
    // The stop runs detached; focus moves to the rail at once without waiting for playback to end.
    if (m_playback)
        detach(m_playback->stop(), QStringLiteral("tv"));
    if (QQuickItem *first = railItem(0))
        first->forceActiveFocus(Qt::OtherFocusReason);
}

bool TvShellFocus::inside(const QQuickItem *scope, const QQuickItem *item) {
    if (!scope)
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i == scope)
            return true;
    return false;
}

QQuickWindow *TvShellFocus::window() const {
    return m_rail ? m_rail->window() : (m_content ? m_content->window() : nullptr);
}

void TvShellFocus::setRailScope(QQuickItem *item) {
    m_rail = item;
    if (item) {
        // An item may enter its window only later or change windows, so the signal and the current
        // window both feed follow().
        connect(item, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) { follow(w); });
        follow(item->window());
    }
    emit wiringChanged();
}

void TvShellFocus::setContentScope(QQuickItem *item) {
    m_content = item;
    emit wiringChanged();
}

void TvShellFocus::setSelectedIndex(int value) {
    if (m_selected != value) {
        m_selected = value;
        emit wiringChanged();
    }
}

void TvShellFocus::setDestinationCount(int value) {
    if (m_count != value) {
        m_count = value;
        emit wiringChanged();
    }
}

void TvShellFocus::follow(QQuickWindow *w) {
    // Returning for the same window keeps a single pair of connections; a second pair would count
    // every frame twice and shorten the pin.
    if (w == m_window)
        return;
    disconnect(m_focusConnection);
    disconnect(m_frameConnection);
    m_window = w;
    if (!w)
        return;
    m_focusConnection =
        connect(w, &QQuickWindow::activeFocusItemChanged, this, &TvShellFocus::onFocusChanged);
    m_frameConnection = connect(w, &QQuickWindow::frameSwapped, this, &TvShellFocus::onFrame);
}

QQuickItem *TvShellFocus::focusedStop() const {
    QQuickWindow *w = window();
    QQuickItem *f = w ? w->activeFocusItem() : nullptr;
    return f ? SpatialNavigator::stopOf(f) : nullptr;
}

void TvShellFocus::onFocusChanged() {
    QQuickItem *stop = focusedStop();
    // Only marked stops inside the content are remembered. Focus on the docked mini player is left
    // out, so Right on the rail does not lead back to it.
    if (stop && inside(m_content, stop) && TvFocus::of(stop) && TvFocus::of(stop)->stop() &&
        !isMiniPlayerFocus(stop))
        m_lastContentFocus.insert(branchOf(stop), stop);
    // Null focus counts as outside the rail too. The m_reasserting test stops recursion, since
    // moving focus in reassert() fires this signal again.
    if (m_pinned && !m_reasserting && !inside(m_rail, stop))
        reassert();
}

QQuickItem *TvShellFocus::railItem(int node) const {
    if (!m_rail)
        return nullptr;
    for (const auto &s : SpatialNavigator::stopsIn(m_rail, nullptr)) {
        bool ok = false;
        // An item without the property converts to 0 with ok false, so without the ok test it
        // would pass for node 0.
        if (s.item->property("railNode").toInt(&ok) == node && ok)
            return s.item;
    }
    return nullptr;
}

QRectF TvShellFocus::contentViewport() const {
    return SpatialNavigator::windowRect(m_content);
}

bool TvShellFocus::isUsableContentFocus(QQuickItem *stop) const {
    if (!stop || !inside(m_content, stop) || !SpatialNavigator::canTakeFocus(stop) || isMiniPlayerFocus(stop))
        return false;
    TvFocus *f = TvFocus::of(stop);
    // The focus memory may hold skipped stops or headers, because onFocusChanged does not test for
    // them; they are turned down here.
    if (!f || !f->stop() || f->skip() || f->header())
        return false;
    return tvIsUsableContentRect(SpatialNavigator::windowRect(stop), contentViewport());
}

bool TvShellFocus::canMoveLeftWithinContent(QQuickItem *focus) const {
    // A focus without an area gives false, and contentKey then sends Left to the rail.
    const QRectF r = SpatialNavigator::windowRect(focus);
    if (r.isEmpty())
        return false;
    for (const auto &s : SpatialNavigator::stopsIn(m_content, focus)) {
        if (s.candidate.skip || !isUsableContentFocus(s.item))
            continue;
        if (tvIsLeftWithinRow(r, s.candidate.rect))
            return true;
    }
    return false;
}

QQuickItem *TvShellFocus::findBestContentEntry(std::optional<double> railY) const {
    const QRectF viewport = contentViewport();
    if (viewport.isEmpty())
        return nullptr;
    QQuickItem *best = nullptr;
    double bestScore = 0;
    for (const auto &s : SpatialNavigator::stopsIn(m_content, nullptr)) {
        if (s.candidate.skip || !isUsableContentFocus(s.item))
            continue;
        const double score = tvContentEntryScore(s.candidate.rect, viewport, railY);
        // The lowest score wins, and on a tie the stop listed first is kept.
        if (!best || score < bestScore) {
            best = s.item;
            bestScore = score;
        }
    }
    return best;
}

QQuickItem *TvShellFocus::rememberedContentFocus() const {
    for (auto it = m_lastContentFocus.begin(); it != m_lastContentFocus.end(); ++it) {
        QQuickItem *item = it.value();
        // A destroyed item reads as null through its QPointer. For the others the usability test
        // decides, and entries are tried in hash order.
        if (item && isUsableContentFocus(item))
            return item;
    }
    return nullptr;
}

bool TvShellFocus::railKey(int key, bool autoRepeat) {
    QQuickItem *stop = focusedStop();
    if (key == Qt::Key_Up) {
        if (!stop)
            return false;
        if (stop->property("railNode").toInt() == -2 && stop->property("railNode").isValid())
            return true; // "Now playing": nothing lies above it
        bool ok = false;
        // Up on the first destination first brings a scrolled rail to its top. With originY at -20
        // and contentY at 35 the key is used up and the list goes to -20; at the next Up both are
        // equal and the key is passed on.
        if (stop->property("railNode").toInt(&ok) == 0 && ok && m_railList &&
            m_railList->property("contentY").toDouble() > m_railList->property("originY").toDouble()) {
            revealScrollTop(m_railList);
            return true;
        }
        return false;
    }
    // Only a fresh press crosses over; an auto-repeated Right is reported as unhandled.
    if (key == Qt::Key_Right && !autoRepeat && stop && inside(m_rail, stop))
        return enterContentFromRail();
    return false;
}

bool TvShellFocus::contentKey(int key, bool autoRepeat) {
    if (key != Qt::Key_Left || autoRepeat)
        return false;
    QQuickItem *stop = focusedStop();
    if (!stop || !inside(m_content, stop) || canMoveLeftWithinContent(stop))
        return false;
    focusPreferredRailItem();
    return true;
}

void TvShellFocus::focusPreferredRailItem() {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // Selected 7 of 5 destinations gives node 4; a count of 0 gives node 0.
    const int node = std::clamp(m_selected, 0, std::max(0, m_count - 1));
    if (QQuickItem *item = railItem(node)) {
        item->forceActiveFocus(Qt::OtherFocusReason);
        SpatialNavigator::reveal(item, int(TvDirection::left));
    } else if (m_rail) {
        // With no matching rail item the rail scope itself takes focus, so focus still ends up on
        // the rail.
        m_rail->forceActiveFocus(Qt::OtherFocusReason);
    }
}

bool TvShellFocus::enterContentFromRail() {
    // The pin has to end first, or reassert() would pull focus straight back from the content.
    unpinRailFocus();
    QQuickItem *from = focusedStop();
    std::optional<double> y;
    const QRectF fromRect = SpatialNavigator::windowRect(from);
    // The vertical centre of the rail item steers the fallback search towards tiles at the same
    // height; without a rectangle no height is given.
    if (!fromRect.isEmpty())
        y = fromRect.center().y();
    QQuickItem *target = nullptr;
    // Finds the branch whose remembered stop is usable now. -2 means none, because -1 is a real
    // key for stops outside every scope.
    const int branch = [&] {
        for (auto it = m_lastContentFocus.begin(); it != m_lastContentFocus.end(); ++it)
            if (it.value() && isUsableContentFocus(it.value()))
                return it.key();
        return -2;
    }();
    if (branch != -2)
        target = m_lastContentFocus.value(branch);
    if (!target)
        target = findBestContentEntry(y);
    if (!target) {
        // The first stop in reading order, else whatever the page focuses itself.
        if (!m_content)
            return false;
        if (!SpatialNavigator::next(m_content, true)) {
            m_content->forceActiveFocus(Qt::OtherFocusReason);
            // A page with nothing to focus leaves the focus on the rail, never on the bare content.
            QQuickWindow *w = m_content->window();
            if (!w || !w->activeFocusItem() || w->activeFocusItem() == m_content) {
                focusPreferredRailItem();
                return false;
            }
        }
        return true;
    }
    target->forceActiveFocus(Qt::OtherFocusReason);
    ensureNodeVisible(target);
    return true;
}

void TvShellFocus::ensureNodeVisible(QQuickItem *stop) {
    if (!stop)
        return;
    // A stop already in full view is not revealed again, so the page does not scroll without need.
    if (!tvIsFullyVisibleIn(SpatialNavigator::windowRect(stop), contentViewport()))
        SpatialNavigator::reveal(stop, int(TvDirection::right));
}

void TvShellFocus::pinRailFocusAfterDestinationChange() {
    // Ends an earlier pin together with its tail timer, which would otherwise release the new pin
    // too soon.
    unpinRailFocus();
    m_pinned = true;
    m_pinFrames = 0;
    emit pinnedChanged();
    reassert();
    // The pin is counted in swapped frames, and an idle scene may swap none, so one is requested.
    if (QQuickWindow *w = window())
        w->update();
}

void TvShellFocus::unpinRailFocus() {
    m_tail.cancel();
    m_tail = {};
    if (m_pinned) {
        m_pinned = false;
        emit pinnedChanged();
    }
}

void TvShellFocus::reassert() {
    if (!m_pinned || m_reasserting)
        return;
    QQuickItem *node = railItem(std::clamp(m_selected, 0, std::max(0, m_count - 1)));
    QQuickItem *stop = focusedStop();
    if (node && stop == node)
        return;
    // While the selected destination has no rail item, focus anywhere on the rail is good enough
    // and stays where it is.
    if (stop && inside(m_rail, stop) && !node)
        return;
    m_reasserting = true;
    focusPreferredRailItem();
    m_reasserting = false;
}

void TvShellFocus::onFrame() {
    // Frames one and two take focus back and request another frame; frame three starts the 64 ms
    // tail. The counter then stands at 3 and this block no longer runs, but onFocusChanged still
    // guards the rail until the timer unpins it.
    if (m_pinned && m_pinFrames < kPinFrames) {
        reassert();
        if (++m_pinFrames == kPinFrames) {
            m_tail = m_clock->callAfter(kPinTailMs, this, [this] {
                reassert();
                unpinRailFocus();
            });
        } else if (QQuickWindow *w = window()) {
            w->update();
        }
    }
    if (m_scrollTop && m_scrollTopFrames > 0) {
        // Set again on each counted frame, since layout may have moved the list meanwhile. The
        // counter goes from 2 to 1 and requests a frame, then to 0 and stops.
        m_scrollTop->setProperty("contentY", m_scrollTop->property("originY"));
        if (--m_scrollTopFrames > 0)
            if (QQuickWindow *w = window())
                w->update();
    }
}

void TvShellFocus::revealScrollTop(QQuickItem *flickable) {
    if (!flickable)
        return;
    // The top of a Flickable is originY, which need not be 0, for example in a list whose content
    // has shifted.
    flickable->setProperty("contentY", flickable->property("originY"));
    m_scrollTop = flickable;
    m_scrollTopFrames = 2;
    if (QQuickWindow *w = window())
        w->update();
}

} // namespace kivo
