/*
 * Moves focus between items by direction or reading order, for remote control and keyboard use.
 * Items marked through the attached TvFocus enter a shared registry, which SpatialNavigator
 * filters down to the reachable stops of one scope and turns into rectangles for the geometry
 * helpers to choose from. The winner goes through focusStop(), which focuses it and scrolls the
 * flickables around it. TvNavigationMode shares one process-wide flag among its instances, and
 * TvFocusableState passes key and pointer input to a select controller and its results back as
 * signals.
 */
#include "screens/tv/tv_focus.h"

#include <cmath>

#include "screens/shell/shell_visibility.h"
#include "widgets/tv/tv_select_controller.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kivo {

namespace {

// Holds the attached objects whose stop flag is set, in the order they were marked. That order
// says nothing about position on screen.
QList<QPointer<TvFocus>> &registry() {
    static QList<QPointer<TvFocus>> list;
    return list;
}

// An item counts as its own ancestor here, so a scope that is itself a stop passes the test in
// stopsIn().
bool isAncestor(const QQuickItem *ancestor, const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (i == ancestor)
            return true;
    return false;
}

TvDirection toDirection(int direction) {
    // Directions arrive as plain integers; one outside the enum is pulled to the nearest end
    // instead of becoming an invalid value.
    return TvDirection(std::clamp(direction, int(TvDirection::left), int(TvDirection::down)));
}

// Moving right or down brings the target in from the far edge, so it is kept visible at the end;
// left and up use the start.
TvRevealPolicy policyFor(TvDirection direction) {
    return direction == TvDirection::right || direction == TvDirection::down
               ? TvRevealPolicy::keepVisibleAtEnd
               : TvRevealPolicy::keepVisibleAtStart;
}

bool isFlickable(const QObject *object) {
    // Checked by class name, since Flickable's C++ class is not public Qt API; the test also
    // covers its subclasses, such as ListView.
    return object->inherits("QQuickFlickable");
}

double num(const QObject *object, const char *name) {
    return object->property(name).toDouble();
}

} // namespace

TvFocus::TvFocus(QObject *attachee) : QObject(attachee) {}

// Weak pointers to this object are cleared later, in the QObject destructor, so removing by
// address still works here. The second pass sweeps out entries that have already gone null.
TvFocus::~TvFocus() {
    registry().removeAll(this);
    registry().removeAll(nullptr);
}

TvFocus *TvFocus::qmlAttachedProperties(QObject *object) {
    // The attachee becomes the QObject parent, which item() relies on to find its way back.
    return new TvFocus(object);
}

TvFocus *TvFocus::of(const QQuickItem *item) {
    // The false argument asks for a lookup only, so walking up the parents does not attach a
    // TvFocus to items that have none.
    return item ? qobject_cast<TvFocus *>(qmlAttachedPropertiesObject<TvFocus>(item, false)) : nullptr;
}

QQuickItem *TvFocus::item() const {
    return qobject_cast<QQuickItem *>(parent());
}

void TvFocus::setStop(bool value) {
    // The early return also keeps the registry free of duplicates, as an object is appended only
    // when the flag goes from false to true.
    if (m_stop == value)
        return;
    m_stop = value;
    if (value)
        registry().append(this);
    else
        registry().removeAll(this);
    emit changed();
}

void TvFocus::setScope(bool value) {
    if (m_scope != value) {
        m_scope = value;
        emit changed();
    }
}

void TvFocus::setSkip(bool value) {
    if (m_skip != value) {
        m_skip = value;
        emit changed();
    }
}

void TvFocus::setHeader(bool value) {
    if (m_header != value) {
        m_header = value;
        emit changed();
    }
}

void TvFocus::setEnabled(bool value) {
    if (m_enabled != value) {
        m_enabled = value;
        emit changed();
    }
}

const QList<QPointer<TvFocus>> &TvFocus::stops() {
    return registry();
}

namespace {

// One flag for the whole process; the TvNavigationMode instances exist to let bindings hear about
// its changes.
bool &directionalMode() {
    static bool directional = false;
    return directional;
}

QList<QPointer<TvNavigationMode>> &navigationModes() {
    static QList<QPointer<TvNavigationMode>> list;
    return list;
}

} // namespace

TvNavigationMode::TvNavigationMode(QObject *parent) : QObject(parent) {
    navigationModes().append(this);
}

TvNavigationMode::~TvNavigationMode() {
    navigationModes().removeAll(this);
    navigationModes().removeAll(nullptr);
}

bool TvNavigationMode::directional() {
    return directionalMode();
}

void TvNavigationMode::setDirectional(bool value) {
    if (directionalMode() == value)
        return;
    directionalMode() = value;
    // Walks a copy, because a slot may create or destroy a TvNavigationMode and so alter the list;
    // the null check covers one destroyed along the way.
    for (const QPointer<TvNavigationMode> &mode : QList(navigationModes()))
        if (mode)
            emit mode->changed();
}

// Finds the nearest marked item at or above the given one. Without any it returns the item itself,
// so null comes back only for null.
QQuickItem *SpatialNavigator::stopOf(QQuickItem *item) {
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        TvFocus *f = TvFocus::of(i);
        if (f && f->stop())
            return i;
    }
    return item;
}

QQuickItem *SpatialNavigator::scopeOf(QQuickItem *item) {
    // The search begins at the parent, so a scope looks for the scope around it rather than
    // finding itself. With none marked, the topmost ancestor serves, or the item itself when it
    // has no parent.
    QQuickItem *last = item;
    for (QQuickItem *i = item ? item->parentItem() : nullptr; i; i = i->parentItem()) {
        TvFocus *f = TvFocus::of(i);
        if (f && f->scope())
            return i;
        last = i;
    }
    return last;
}

QRectF SpatialNavigator::windowRect(const QQuickItem *item) {
    // An item without size yields an empty rectangle, which callers read as "cannot be a target or
    // a starting point".
    if (!item || item->width() <= 0 || item->height() <= 0)
        return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool SpatialNavigator::canTakeFocus(const QQuickItem *item) {
    if (!item || !item->window() || !item->isVisible() || !item->isEnabled())
        return false;
    TvFocus *f = TvFocus::of(item);
    if (f && !f->isEnabled())
        return false;
    return ShellVisibility::isActiveOf(item);
}

// Collects the stops of the scope that are visible, enabled and active, leaving out the starting
// item. A second pass then decides which header actions are skipped, since that depends on the
// other stops found.
std::vector<SpatialNavigator::Stop> SpatialNavigator::stopsIn(QQuickItem *scope, QQuickItem *from) {
    std::vector<Stop> out;
    if (!scope)
        return out;
    QQuickWindow *window = scope->window();
    // The tiles of a row share their parent: its branch is looked up once.
    QHash<const QQuickItem *, bool> activeByParent;
    for (const QPointer<TvFocus> &f : TvFocus::stops()) {
        QQuickItem *item = f ? f->item() : nullptr;
        if (!item || item == from || !window || item->window() != window || !item->isVisible() ||
            !item->isEnabled() || !f->isEnabled() || !isAncestor(scope, item))
            continue;
        auto *own = qobject_cast<ShellVisibility *>(qmlAttachedPropertiesObject<ShellVisibility>(item, false));
        bool active;
        // An item that is a visibility scope in its own right answers for itself; the answer
        // cached for its parent would miss that state.
        if (own && own->isScope()) {
            active = own->active();
        } else {
            const QQuickItem *parent = item->parentItem();
            auto at = activeByParent.constFind(parent);
            // A missing parent counts as active. The result is kept for this call alone, so it
            // cannot go stale between moves.
            if (at == activeByParent.constEnd())
                at = activeByParent.insert(parent, !parent || ShellVisibility::isActiveOf(parent));
            active = *at;
        }
        if (!active)
            continue;
        const QRectF rect = windowRect(item);
        if (rect.isEmpty())
            continue;
        out.push_back(Stop{item, f.data(), TvFocusCandidate{rect, f->skip()}});
    }
    const QRectF fromRect = windowRect(from);
    // Whether a non-header stop lies below or right of the focus depends on
    // the header's scope only: worked out once per scope (a page's headers
    // usually share one).
    QQuickItem *flagsScope = nullptr;
    bool below = false, right = false;
    for (Stop &s : out) {
        if (!s.focus->header() || s.candidate.skip)
            continue;
        // Without a starting rectangle there is no direction to judge by, so headers are marked as
        // skipped. next() meets this case, as it passes no starting item.
        if (fromRect.isEmpty()) {
            s.candidate.skip = true;
            continue;
        }
        QQuickItem *headerScope = scopeOf(s.item);
        // The null test forces the first computation; after that, below and right are reused until
        // a header from another scope turns up.
        if (headerScope != flagsScope || !flagsScope) {
            flagsScope = headerScope;
            below = right = false;
            // When the header's scope is the searched one or encloses it, the collected stops all
            // lie inside, and the ancestor walk per stop can be spared.
            const bool all = headerScope == scope || isAncestor(headerScope, scope);
            for (const Stop &o : out) {
                // Headers are passed over before their skip flag is looked at, so the flags
                // written in this loop do not influence the verdict on later headers.
                if (o.focus->header() || o.candidate.skip || (!all && !isAncestor(headerScope, o.item)))
                    continue;
                below = below || tvIsTargetBelow(fromRect, o.candidate.rect);
                right = right || tvIsTargetRight(fromRect, o.candidate.rect);
                if (below && right)
                    break;
            }
        }
        s.candidate.skip = !tvHeaderActionAcceptsFocusFrom(fromRect, s.candidate.rect, below, right);
    }
    return out;
}

// Starts from the stop around the given item, so focus on an inner child moves as if the whole
// stop had it. Returns false when there is no target, leaving the caller to handle the key.
bool SpatialNavigator::move(QQuickItem *from, int direction) {
    QQuickItem *stop = stopOf(from);
    if (!stop)
        return false;
    const QRectF fromRect = windowRect(stop);
    if (fromRect.isEmpty())
        return false;
    const std::vector<Stop> stops = stopsIn(scopeOf(stop), stop);
    // Built in the same order as stops, because the picked index is used on both.
    std::vector<TvFocusCandidate> candidates;
    candidates.reserve(stops.size());
    for (const Stop &s : stops)
        candidates.push_back(s.candidate);
    const auto pick = tvNearestInDirection(fromRect, toDirection(direction), candidates);
    if (!pick)
        return false;
    return focusStop(stops[*pick].item, direction);
}

// Moves along Qt's own focus chain, so it also reaches items that carry no TvFocus mark.
// Candidates are judged by their centres: along is the distance in the direction of travel, across
// the distance sideways.
bool SpatialNavigator::moveInChain(QQuickItem *from, int direction) {
    if (!from || !from->window())
        return false;
    const TvDirection d = toDirection(direction);
    const bool forward = d == TvDirection::down || d == TvDirection::right;
    const bool vertical = d == TvDirection::down || d == TvDirection::up;
    const QRectF fromRect = windowRect(from);
    QQuickItem *candidate = from;
    // A bounded walk: the chain is a ring.
    for (int step = 0; step < 200; ++step) {
        candidate = candidate->nextItemInFocusChain(forward);
        // Back at the start means the full ring held no suitable item.
        if (!candidate || candidate == from)
            return false;
        if (!candidate->isVisible() || !candidate->isEnabled() || candidate->width() <= 0)
            continue;
        const QRectF r = windowRect(candidate);
        const double along = vertical ? r.center().y() - fromRect.center().y()
                                      : r.center().x() - fromRect.center().x();
        const double across = vertical ? r.center().x() - fromRect.center().x()
                                       : r.center().y() - fromRect.center().y();
        // With a starting height of 40, a candidate whose centre is 15 lower is under the limit of
        // 20 and is passed over; one 45 lower goes on to the next tests.
        if (vertical && std::abs(along) < fromRect.height() / 2)
            continue; // a neighbour on the same line
        if (!vertical && std::abs(across) > fromRect.height() / 2)
            return false; // Left and Right stay on the line
        // Going Down from a centre at y 100 to one at y 60 gives -40: the chain has returned to
        // the top, so the walk ends rather than jumping there.
        if (forward ? along <= 0 : along >= 0)
            return false; // the chain wrapped
        return focusStop(candidate, direction);
    }
    return false;
}

bool SpatialNavigator::next(QQuickItem *scope, bool forward) {
    if (!scope || !scope->window())
        return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    // Focus outside the scope counts as no current stop, so at stays empty and the helper chooses
    // without a starting point.
    QQuickItem *current = focused && isAncestor(scope, focused) ? stopOf(focused) : nullptr;
    const std::vector<Stop> stops = stopsIn(scope, nullptr);
    std::vector<TvFocusCandidate> candidates;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        candidates.push_back(stops[i].candidate);
        if (stops[i].item == current)
            at = i;
    }
    const auto pick = tvNextInReadingOrder(at, forward, candidates);
    if (!pick)
        return false;
    // The step has no real direction; Down or Up is passed so that reveal() uses the matching
    // edge.
    return focusStop(stops[*pick].item, forward ? int(TvDirection::down) : int(TvDirection::up));
}

bool SpatialNavigator::focusStop(QQuickItem *item, int direction) {
    if (!item)
        return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    reveal(item, direction);
    // Reads the focus back rather than assuming the request worked, so callers report a move only
    // when it took place.
    return item->hasActiveFocus();
}

// Scrolls every overflowing flickable above the item, inner ones first, so a tile in a row inside
// a page gets both the row and the page moved. The rectangle is mapped again at each level, after
// the inner one has scrolled.
void SpatialNavigator::reveal(QQuickItem *item, int direction) {
    if (!item)
        return;
    const TvDirection d = toDirection(direction);
    const TvRevealPolicy policy = policyFor(d);
    for (QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (!isFlickable(i))
            continue;
        auto *content = i->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        // Content coordinates share their origin with contentX and contentY, so edges and offsets
        // can be compared directly.
        const QRectF r = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const double w = i->width(), h = i->height();
        const double cw = num(i, "contentWidth"), ch = num(i, "contentHeight");
        // Half a pixel of slack hides rounding. Content that overflows both ways is handled by the
        // vertical branch, and content that fits is left alone.
        const bool horizontal = cw > w + 0.5 && !(ch > h + 0.5);
        if (horizontal) {
            TvHorizontalReveal reveal;
            reveal.itemStart = r.left();
            reveal.itemExtent = r.width();
            reveal.viewportExtent = w;
            reveal.offset = num(i, "contentX");
            // List views can have an origin other than zero, so the scroll range starts there,
            // widened by the margins.
            reveal.minOffset = num(i, "originX") - num(i, "leftMargin");
            reveal.maxOffset = num(i, "originX") + cw + num(i, "rightMargin") - w;
            reveal.policy = policy;
            const double target = tvHorizontalRevealOffset(reveal);
            if (target != reveal.offset)
                i->setProperty("contentX", target);
        } else if (ch > h + 0.5) {
            const double y = num(i, "contentY");
            const double minY = num(i, "originY") - num(i, "topMargin");
            // The upper bound is kept at or above the lower one, because std::clamp is undefined
            // when they are reversed.
            const double maxY = std::max(minY, num(i, "originY") + ch + num(i, "bottomMargin") - h);
            // Scrolls as little as needed: at offset 100 with a height of 400, an item from 450 to
            // 550 ends past 500, so the target is 150. If its top is hidden, the top wins, even
            // when the item is taller than the view.
            double target = y;
            if (r.top() < y)
                target = r.top();
            else if (r.bottom() > y + h)
                target = r.bottom() - h;
            target = std::clamp(target, minY, maxY);
            if (target != y)
                i->setProperty("contentY", target);
        }
    }
}

TvFocusableState::TvFocusableState(QObject *parent)
    : QObject(parent), m_controller(new TvSelectController(this)) {
    wire();
}

TvFocusableState::~TvFocusableState() = default;

// Gives the controller a handler only while the matching flag is set, and null otherwise. It has
// to run again after either flag changes.
void TvFocusableState::wire() {
    m_controller->onSelect = m_hasSelect ? std::function<void()>([this] { emit selected(); }) : nullptr;
    m_controller->onLongPress =
        m_hasLongPress ? std::function<void()>([this] { emit longPressed(); }) : nullptr;
}

bool TvFocusableState::isEnabled() const {
    return m_controller->enabled;
}

void TvFocusableState::setEnabled(bool value) {
    if (m_controller->enabled == value)
        return;
    m_controller->enabled = value;
    // Disabling is reported to the controller as a loss of focus, before changed goes out.
    if (!value)
        m_controller->focusLost();
    emit changed();
}

void TvFocusableState::setHasSelect(bool value) {
    if (m_hasSelect == value)
        return;
    m_hasSelect = value;
    wire();
    emit changed();
}

void TvFocusableState::setHasLongPress(bool value) {
    if (m_hasLongPress == value)
        return;
    m_hasLongPress = value;
    wire();
    emit changed();
}

bool TvFocusableState::keyPress(int key, bool autoRepeat) {
    return m_controller->keyPress(key, autoRepeat);
}

bool TvFocusableState::keyRelease(int key, bool autoRepeat) {
    return m_controller->keyRelease(key, autoRepeat);
}

bool TvFocusableState::activateIntent() {
    return m_controller->activateIntent();
}

void TvFocusableState::tap() {
    m_controller->tap();
}

void TvFocusableState::pointerLongPress() {
    m_controller->pointerLongPress();
}

void TvFocusableState::focusLost() {
    m_controller->focusLost();
}

} // namespace kivo
