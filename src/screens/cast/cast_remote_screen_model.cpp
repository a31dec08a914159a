/*
 * Turns the state of playback, library and cast service into values a QML page can bind to, and
 * turns its gestures into detached coroutines. Change signals from those objects funnel into
 * changed(), which refreshes the bindings and, once start() has run, may schedule the check that
 * closes the page. Getters read through weak pointers on demand, so nothing is cached; a slider
 * being dragged overrides the reported value until its release. Every way out goes through
 * leaveTask(), where m_leaving lets the first caller win.
 */
#include "screens/cast/cast_remote_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/cast/cast_service.h"
#include "services/playback/playback_rules.h"
#include "widgets/app_modal.h"
#include "widgets/assign_field.h"
#include "widgets/cast_transport_extras.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kCastRemoteTag = QStringLiteral("cast remote");

} // namespace

CastRemoteScreenModel::CastRemoteScreenModel(QObject *parent)
    : QObject(parent), m_extras(new CastTransportExtras(this)) {
    // Any change may be the one that ended the cast, so the leave check hangs on the same signal
    // as the bindings.
    connect(this, &CastRemoteScreenModel::changed, this, &CastRemoteScreenModel::scheduleAutoLeaveCheck);
    connect(this, &CastRemoteScreenModel::changed, this, [this] { m_extras->setLive(live()); });
}

CastRemoteScreenModel::~CastRemoteScreenModel() = default;

QObject *CastRemoteScreenModel::playbackObject() const {
    return m_playback.data();
}

// The extras get the same playback object. Both signals are needed: wiringChanged for the property
// itself, changed for the values derived from it.
void CastRemoteScreenModel::setPlaybackObject(QObject *playback) {
    if (!rebindTo(m_playback, playback, this))
        return;
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, &CastRemoteScreenModel::onChanged);
    m_extras->setPlayback(m_playback.data());
    emit wiringChanged();
    emit changed();
}

QObject *CastRemoteScreenModel::libraryObject() const {
    return m_library.data();
}

void CastRemoteScreenModel::setLibraryObject(QObject *library) {
    if (qobject_cast<LibraryProvider *>(library) == m_library)
        return;
    // The cast service is reached through the library, so its connection has to go while m_library
    // still points at the old one; after the rebind the old service could no longer be found.
    if (m_library)
        disconnect(&m_library->castService(), nullptr, this, nullptr);
    rebindTo(m_library, library, this);
    // cast() gives null for a missing or disposed library, and then there is nothing to listen to.
    if (CastService *service = cast())
        connect(service, &CastService::changed, this, &CastRemoteScreenModel::onChanged);
    emit wiringChanged();
    emit changed();
}

QObject *CastRemoteScreenModel::routerObject() const {
    return m_router.data();
}

// The router matters only when leaving and feeds no displayed value, so changed() is not emitted.
void CastRemoteScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *CastRemoteScreenModel::textsObject() const {
    return m_texts.data();
}

void CastRemoteScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &CastRemoteScreenModel::changed);
    m_extras->setTexts(m_texts.data());
    emit wiringChanged();
    emit changed();
}

QObject *CastRemoteScreenModel::modalsObject() const {
    return m_modals.data();
}

void CastRemoteScreenModel::setModalsObject(QObject *modals) {
    if (!rebindTo(m_modals, modals, this))
        return;
    m_extras->setModals(m_modals.data());
    emit wiringChanged();
}

QObject *CastRemoteScreenModel::extrasObject() const {
    return m_extras;
}

// Looked up on each use rather than stored, because the service belongs to the library and the
// library can be disposed. Callers must handle null.
CastService *CastRemoteScreenModel::cast() const {
    if (!m_library || m_library->isDisposed())
        return nullptr;
    return &m_library->castService();
}

void CastRemoteScreenModel::onChanged() {
    emit changed();
}

bool CastRemoteScreenModel::castActive() const {
    const CastService *service = cast();
    return service && service->isCasting();
}

// Guards every dereference of session().current in the getters below; call it before reading the
// item.
bool CastRemoteScreenModel::hasItem() const {
    return m_playback && !m_playback->isDisposed() && m_playback->session().current.has_value();
}

bool CastRemoteScreenModel::live() const {
    return hasItem() && m_playback->session().current->kind == MediaKind::live;
}

// Falls back to English without a texts object. Live items take their title from the guide when
// the library is usable, others use their own.
QString CastRemoteScreenModel::title() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    if (!hasItem())
        return t.nowPlaying();
    const MediaItem &item = *m_playback->session().current;
    if (item.kind == MediaKind::live && m_library && !m_library->isDisposed())
        return m_library->guide().liveOrCatchupDisplayTitle(item);
    return item.title;
}

QString CastRemoteScreenModel::subtitle() const {
    if (!hasItem())
        return {};
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return localizePersistedSubtitle(t, m_playback->session().current->subtitle).value_or(QString()).trimmed();
}

// Art picked by artUrlFor(false) comes first, then the general art; an empty string means no
// picture.
QString CastRemoteScreenModel::posterUrl() const {
    if (!hasItem())
        return {};
    const MediaItem &item = *m_playback->session().current;
    if (auto art = item.artUrlFor(false))
        return *art;
    return item.artUrl().value_or(QString());
}

QString CastRemoteScreenModel::castingToText() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const CastService *service = cast();
    return t.castingTo(service && service->deviceName() ? *service->deviceName() : QString());
}

bool CastRemoteScreenModel::playing() const {
    return m_playback && !m_playback->isDisposed() && m_playback->playing();
}

bool CastRemoteScreenModel::buffering() const {
    return m_playback && !m_playback->isDisposed() && m_playback->buffering();
}

// A negative duration becomes 0, which the rest of the class reads as unknown: seeking is then
// disabled and jumps have no upper limit.
CastRemoteScreenModel::ms CastRemoteScreenModel::duration() const {
    if (!m_playback || m_playback->isDisposed())
        return ms(0);
    return std::max(ms(0), m_playback->duration());
}

CastRemoteScreenModel::ms CastRemoteScreenModel::position() const {
    const ms total = duration();
    if (m_seekDrag) {
        // A drag to 0.25 of 7,200,000 ms gives 1,800,000 ms. With an unknown duration the result
        // is 0.
        const auto dragged = static_cast<std::int64_t>(std::llround(*m_seekDrag * double(total.count())));
        return ms(std::clamp<std::int64_t>(dragged, 0, total.count()));
    }
    if (const CastService *service = cast(); service && service->isCasting())
        return service->position();
    if (!m_playback || m_playback->isDisposed())
        return ms(0);
    return m_playback->opening().enginePosition();
}

// Returns before the division when the duration is 0. The clamp covers a position beyond the end:
// 90,000 of 60,000 ms would be 1.5 and becomes 1.0.
double CastRemoteScreenModel::seekFraction() const {
    const ms total = duration();
    if (total <= ms(0))
        return 0;
    return std::clamp(double(position().count()) / double(total.count()), 0.0, 1.0);
}

QString CastRemoteScreenModel::positionLabel() const {
    return formatPlayerClock(std::chrono::microseconds(position()), false);
}

QString CastRemoteScreenModel::durationLabel() const {
    return formatPlayerClock(std::chrono::microseconds(duration()), false);
}

bool CastRemoteScreenModel::volumeVisible() const {
    const CastService *service = cast();
    return service && service->isCasting() && service->activeProtocol() == CastProtocol::chromecast;
}

// The dragged level wins over the reported one, so the slider follows the finger. Muted shows as 0
// whatever volume the service holds.
double CastRemoteScreenModel::volumeValue() const {
    if (m_volumeDrag)
        return *m_volumeDrag;
    const CastService *service = cast();
    if (!service || service->muted())
        return 0;
    return std::clamp(service->volume(), 0.0, 1.0);
}

bool CastRemoteScreenModel::nothingCast() const {
    return !castActive() || !hasItem();
}

// Runs once. Changes before this point were ignored by scheduleAutoLeaveCheck(), so the case of
// nothing being cast is tested here directly.
void CastRemoteScreenModel::start() {
    if (m_started)
        return;
    m_started = true;
    if (CastService *service = cast())
        detach(service->refreshVolume(), kCastRemoteTag);
    if (!m_leaving && nothingCast())
        detach(leaveTask(false), kCastRemoteTag);
}

// Several changes in one turn share a single pending check.
void CastRemoteScreenModel::scheduleAutoLeaveCheck() {
    if (!m_started || m_leaving || m_checkPending || !nothingCast())
        return;
    m_checkPending = true;
    // After the frame the change builds.
    QTimer::singleShot(0, this, [this] {
        // Cleared first so that later changes can schedule again. The condition is tested a second
        // time because a cast or an item may have come back since the check was queued.
        m_checkPending = false;
        if (!m_leaving && nothingCast())
            detach(leaveTask(false), kCastRemoteTag);
    });
}

// Moves only the shown position; no seek is sent until the release. NaN is turned away because
// std::clamp would pass it through.
void CastRemoteScreenModel::dragSeek(double fraction) {
    if (std::isnan(fraction))
        return;
    m_seekDrag = std::clamp(fraction, 0.0, 1.0);
    emit changed();
}

void CastRemoteScreenModel::releaseSeek(double fraction) {
    detach(releaseSeekTask(fraction), kCastRemoteTag);
}

// The drag ends before any early return, so even an unusable fraction or an unknown duration gives
// the slider back to the reported position.
QCoro::Task<> CastRemoteScreenModel::releaseSeekTask(double fraction) {
    m_seekDrag.reset();
    emit changed();
    const ms total = duration();
    if (!m_playback || m_playback->isDisposed() || total <= ms(0) || std::isnan(fraction))
        co_return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    auto seeking = m_playback->progress().seekTo(ms(std::llround(f * double(total.count()))));
    co_await seeking;
}

// Starts from the reported position and ignores a drag in progress. With 4,000 ms and a delta of
// -10,000 the target is 0, not -6,000.
CastRemoteScreenModel::ms CastRemoteScreenModel::jumpTarget(ms delta) const {
    ms from{0};
    if (const CastService *service = cast(); service && service->isCasting())
        from = service->position();
    else if (m_playback && !m_playback->isDisposed())
        from = m_playback->opening().enginePosition();
    // A negative target is no seek a renderer takes, and libmpv counts it from the end.
    ms target = std::max(ms(0), from + delta);
    // At 595,000 of 600,000 ms a jump of +10,000 stops at 600,000; with an unknown duration it
    // stays 605,000.
    if (const ms total = duration(); total > ms(0))
        target = std::min(target, total);
    return target;
}

QCoro::Task<> CastRemoteScreenModel::jumpTask(ms delta) {
    if (!m_playback || m_playback->isDisposed())
        co_return;
    auto seeking = m_playback->progress().seekTo(jumpTarget(delta));
    co_await seeking;
}

void CastRemoteScreenModel::rewind() {
    detach(jumpTask(-kJump), kCastRemoteTag);
}

void CastRemoteScreenModel::forward() {
    detach(jumpTask(kJump), kCastRemoteTag);
}

void CastRemoteScreenModel::togglePlayPause() {
    if (m_playback && !m_playback->isDisposed())
        detach(m_playback->controls().togglePlayPause(), kCastRemoteTag);
}

void CastRemoteScreenModel::dragVolume(double level) {
    if (std::isnan(level))
        return;
    m_volumeDrag = std::clamp(level, 0.0, 1.0);
    emit changed();
}

void CastRemoteScreenModel::releaseVolume(double level) {
    detach(releaseVolumeTask(level), kCastRemoteTag);
}

// Dropping the drag value first makes volumeValue() read the service again, also when the level is
// NaN or there is no service.
QCoro::Task<> CastRemoteScreenModel::releaseVolumeTask(double level) {
    m_volumeDrag.reset();
    emit changed();
    CastService *service = cast();
    if (!service || std::isnan(level))
        co_return;
    auto setting = service->setRemoteVolume(level);
    co_await setting;
}

void CastRemoteScreenModel::minimize() {
    detach(leaveTask(false), kCastRemoteTag);
}

void CastRemoteScreenModel::stopCasting() {
    detach(leaveTask(true), kCastRemoteTag);
}

// m_leaving is not reset, so a second call does nothing, even one that asks to stop the cast after
// a minimise. It is set before changed() is emitted, which keeps the auto-leave check from
// starting another exit.
QCoro::Task<> CastRemoteScreenModel::leaveTask(bool stopCast) {
    if (m_leaving)
        co_return;
    m_leaving = true;
    emit changed();
    // Stopping the cast can outlast this object, so after the await members are reached only
    // through this pointer.
    QPointer<CastRemoteScreenModel> self(this);
    if (m_playback && !m_playback->isDisposed())
        m_playback->minimize();
    if (stopCast) {
        if (CastService *service = cast()) {
            auto stopping = service->stop();
            co_await stopping;
        }
    }
    if (!self || !self->m_router)
        co_return;
    // When pop() reports false, the home route takes over so the user is not left on a remote
    // without a cast.
    if (!self->m_router->pop())
        self->m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
