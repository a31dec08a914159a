/*
 * Works out what the home bar's cast control shows and runs the device sheet behind it. The
 * connection state is read afresh each time, from the playback provider if the actions object
 * supplies one, else from the library's cast service, and `changed` makes bindings read it again.
 * open() packs callbacks into a context for showCastDeviceSheet(), which is given present() as the
 * way to hand over its sheet. The work can outlive the button, so those callbacks hold guarded
 * pointers instead of `this`.
 */
#include "home_cast_button.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/kivo_host.h"
#include "platform/tv_platform.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "screens/player/player_screen_model.h"
#include "services/cast/cast_service.h"
#include "widgets/assign_field.h"
#include "widgets/cast_device_sheet.h"
#include "widgets/item_actions.h"
#include "widgets/ui_context.h"

#include <exception>

namespace kivo {

namespace {
const QString kHomeCastTag = QStringLiteral("home cast");
} // namespace

HomeCastButton::HomeCastButton(QObject *parent) : QObject(parent) {}

HomeCastButton::~HomeCastButton() {
    // An open sheet is told that the view it belongs to is going away.
    if (m_sheet)
        m_sheet->viewGone();
}

QObject *HomeCastButton::libraryObject() const {
    return m_library.data();
}

void HomeCastButton::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library && !m_library->isDisposed())
        connect(&m_library->castService(), &CastService::changed, this, &HomeCastButton::changed);
    emit wiringChanged();
    emit changed();
}

QObject *HomeCastButton::actionsObject() const {
    return m_actions.data();
}

void HomeCastButton::setActionsObject(QObject *actions) {
    if (!rebindTo(m_actions, actions, this))
        return;
    emit wiringChanged();
    // connected() reaches the playback provider through the actions object, so a new one can
    // change the icon and tooltip.
    emit changed();
}

QObject *HomeCastButton::routerObject() const {
    return m_router.data();
}

void HomeCastButton::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *HomeCastButton::textsObject() const {
    return m_texts.data();
}

void HomeCastButton::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &HomeCastButton::changed);
    emit wiringChanged();
    emit changed();
}

bool HomeCastButton::available() {
    // The app bar's actions are not offered in the TV shell.
    return AppCapabilities::castToDevice() && !TvPlatform::isTvShell();
}

// The service belongs to the library; the pointer is fetched for each use and is null without a
// usable library.
CastService *HomeCastButton::cast() const {
    if (!m_library || m_library->isDisposed())
        return nullptr;
    return &m_library->castService();
}

bool HomeCastButton::connected() const {
    if (m_actions) {
        const UiContext context = m_actions->contextFor(const_cast<HomeCastButton *>(this));
        // Once a live playback provider is found its answer is final, even when it is no; the cast
        // service is asked only in its absence.
        if (context.playback && !context.playback->isDisposed())
            return context.playback->isCasting();
    }
    const CastService *service = cast();
    return service && service->isCasting();
}

QString HomeCastButton::iconName() const {
    return connected() ? QStringLiteral("cast_connected") : QStringLiteral("cast");
}

QString HomeCastButton::tooltip() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    if (!connected())
        return t.castToDevice();
    const CastService *service = cast();
    // The connection may be known from the playback provider while the service has no device name,
    // so the name can be empty.
    return t.castingTo(service && service->deviceName() ? *service->deviceName() : QString());
}

QObject *HomeCastButton::sheetObject() const {
    return m_sheet.data();
}

// Takes over a sheet to show and returns whether it was accepted.
bool HomeCastButton::present(CastDeviceSheet *sheet) {
    if (!sheet)
        return false;
    QPointer<CastDeviceSheet> shown(sheet);
    connect(sheet, &CastDeviceSheet::closed, this, [this, shown] {
        // A late close from an earlier sheet must not clear the one now shown, so the closing
        // sheet is compared first.
        if (m_sheet != shown)
            return;
        m_sheet = nullptr;
        emit changed();
    });
    m_sheet = sheet;
    emit changed();
    return true;
}

void HomeCastButton::open() {
    // m_opening covers the run of showCastDeviceSheet() and m_sheet the time a sheet is held, so a
    // press during either does nothing.
    if (m_opening || m_sheet || !m_actions || !available())
        return;
    const UiContext context = m_actions->contextFor(this);
    if (!context.playback)
        return;
    CastSheetContext c;
    c.playback = context.playback;
    c.texts = m_texts;
    c.modals = context.modals;
    c.messenger = context.messenger;
    c.chromecastPicker = AppCapabilities::chromecast();
    QPointer<HomeCastButton> self(this);
    c.present = [self](CastDeviceSheet *sheet) { return self && self->present(sheet); };
    QPointer<PlaybackProvider> playback(context.playback);
    QPointer<KivoRouter> router(m_router);
    // Holds the playback provider and router rather than the button, so the hand-off does not
    // depend on the button still existing.
    c.handOffToCastRemote = [playback, router]() -> QCoro::Task<> {
        handOffPlayerToCastRemote(playback.data(), router.data());
        co_return;
    };
    c.mounted = [self] { return !self.isNull(); };
    // Set before the coroutine is started: a QCoro task runs at once up to its first suspension,
    // so it could finish inside the call, and a later assignment would leave the flag stuck at
    // true.
    m_opening = true;
    // The lambda captures nothing and takes its values as parameters, which are kept in the
    // coroutine's frame; captures would die with the temporary lambda at the end of this
    // statement.
    detach(
        [](QPointer<HomeCastButton> self, CastSheetContext c) -> QCoro::Task<> {
            // The error is held back until the flag is reset, so a failed attempt does not block
            // the next press, and is then passed on to detach().
            std::exception_ptr failure;
            try {
                auto showing = showCastDeviceSheet(std::move(c));
                co_await showing;
            } catch (...) {
                failure = std::current_exception();
            }
            if (self)
                self->m_opening = false;
            if (failure)
                std::rethrow_exception(failure);
        }(self, std::move(c)),
        kHomeCastTag);
}

} // namespace kivo
