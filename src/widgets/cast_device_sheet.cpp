/*
 * Runs the cast device sheet: an object holding what the sheet shows and does, and the coroutine
 * flow that opens it and acts on how it closed. User actions start detached tasks or end in
 * closeWith, which records one result and opens a latch; waitClosed passes that result to the
 * flow. State changes go through update, which compares a snapshot of the shown values and emits
 * changed only on a difference. While a connection attempt runs, m_busy turns other actions away.
 * The flow starts discovery before the sheet opens and stops it afterwards.
 */
#include "widgets/cast_device_sheet.h"

#include "compat/copy_of.h"
#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/cast/cast_mime.h"
#include "services/cast/cast_service.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/message_dialog.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kivo {

namespace {

const QString kCastSheetTag = QStringLiteral("cast sheet");

QString loadModeLabel(const AppLocalizations &t, CastLoadMode mode) {
    switch (mode) {
    case CastLoadMode::direct:
        return t.castLoadModeDirect();
    case CastLoadMode::proxy:
        return t.castLoadModeProxy();
    case CastLoadMode::serverTranscode:
        return t.castLoadModeTranscode();
    }
    return {};
}

QString protocolLabel(const AppLocalizations &t, CastProtocol protocol) {
    switch (protocol) {
    case CastProtocol::chromecast:
        return t.googleCast();
    case CastProtocol::dlna:
        return t.dlna();
    case CastProtocol::airplay:
        return t.airPlay();
    }
    return {};
}

QString protocolIcon(CastProtocol protocol) {
    switch (protocol) {
    case CastProtocol::chromecast:
        return QStringLiteral("cast");
    case CastProtocol::dlna:
        return QStringLiteral("tv");
    case CastProtocol::airplay:
        return QStringLiteral("airplay");
    }
    return {};
}

} // namespace

// The standard failure text serves as a key and is swapped for its translation; other messages
// pass through unchanged, so calling this twice on one message does no harm.
QString castErrorLabel(const AppLocalizations &texts, const QString &message) {
    if (message == kCastStandardFailureText)
        return texts.contentCannotBeCastToThisDevice();
    return message;
}

// A classified failure replaces the message with a fixed explanation and lists the load modes
// tried. An unknown kind counts as connect, which returns the message itself without that list.
QString castFailureBody(const AppLocalizations &texts, const QString &message, const CastService &cast) {
    QString body;
    switch (cast.lastFailureKind().value_or(CastFailureKind::connect)) {
    case CastFailureKind::codecVideo:
        body = texts.castCannotPlayVideoCodec();
        break;
    case CastFailureKind::codecAudio:
        body = texts.castCannotPlayAudioCodec();
        break;
    case CastFailureKind::fetch:
        body = texts.castCannotFetchStream();
        break;
    case CastFailureKind::rejected:
        body = texts.castReceiverRejected();
        break;
    case CastFailureKind::connect:
        return castErrorLabel(texts, message);
    }
    if (!cast.triedLoadModes().isEmpty()) {
        QStringList modes;
        for (CastLoadMode mode : cast.triedLoadModes())
            modes.append(loadModeLabel(texts, mode));
        // With direct and proxy tried, both labels are joined by a comma and set as a separate
        // paragraph below the explanation.
        body += QStringLiteral("\n\n") + texts.castTriedModes(modes.join(QStringLiteral(", ")));
    }
    return body;
}

// ---- The sheet.

CastDeviceSheet::CastDeviceSheet(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_playback(m_options.playback), m_texts(m_options.texts),
      m_extras(new CastTransportExtras(this)), m_closedLatch(std::make_shared<SignalLatch>()) {
    m_extras->setPlayback(m_options.playback);
    m_extras->setModals(m_options.modals);
    m_extras->setTexts(m_options.texts);
    m_extras->setLive(live());
    // An empty change makes update only compare the snapshot again, so provider signals that alter
    // nothing shown stop there.
    if (m_playback)
        connect(m_playback.data(), &PlaybackProvider::changed, this, [this] { update({}); });
    if (CastService *service = cast())
        connect(service, &CastService::changed, this, [this] { update({}); });
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] { update({}); });
    // The baseline for the first comparison, taken once the inputs are in place.
    m_shown = snapshot();
}

CastDeviceSheet::~CastDeviceSheet() {
    // Nobody waits on a sheet that is gone.
    m_closedLatch->open();
}

// Looked up anew on each call instead of being kept, because the provider or its library can be
// disposed while the sheet is open. Callers have to handle null.
CastService *CastDeviceSheet::cast() const {
    if (!m_playback || m_playback->isDisposed())
        return nullptr;
    LibraryProvider &library = m_playback->library();
    if (library.isDisposed())
        return nullptr;
    return &library.castService();
}

AppLocalizations CastDeviceSheet::texts() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Lists the values update compares. A shown value left out of this list could change without
// changed being emitted.
QVariantList CastDeviceSheet::snapshot() const {
    return {m_busy,      error(),   sessionConnected(), searching(), noDevices(),    devicesValue(),
            cardTitle(), cardArtUrl(), castingToText(), playing(),   buffering(),    live(),
            volumeShown(), volumeValue(), labels()};
}

// Runs the change first, then passes the state to the extras even when the snapshot stays equal,
// and emits at most once however many fields the change touched.
void CastDeviceSheet::update(const std::function<void()> &change) {
    if (change)
        change();
    m_extras->setLive(live());
    m_extras->setEnabled(!m_busy);
    QVariantList next = snapshot();
    if (next == m_shown)
        return;
    m_shown = std::move(next);
    emit changed();
}

bool CastDeviceSheet::sessionConnected() const {
    const CastService *service = cast();
    return service && service->isCasting();
}

QList<CastTarget> CastDeviceSheet::devices() const {
    const CastService *service = cast();
    return service ? service->devices() : QList<CastTarget>();
}

// True only while discovery runs and has found nothing, so the first device found ends it.
bool CastDeviceSheet::searching() const {
    const CastService *service = cast();
    return service && service->discovering() && devices().isEmpty();
}

// Never true together with searching, since it needs discovery to be stopped. An available Google
// Cast picker also suppresses it, as there is still something to choose.
bool CastDeviceSheet::noDevices() const {
    const CastService *service = cast();
    return !(service && service->discovering()) && devices().isEmpty() && !googleCastPicker();
}

QVariantList CastDeviceSheet::devicesValue() const {
    const AppLocalizations t = texts();
    const CastService *service = cast();
    const std::optional<CastTarget> current = service ? service->activeTarget() : std::nullopt;
    QVariantList out;
    for (const CastTarget &target : devices()) {
        // The current mark compares whole targets, not just ids; without an active target no row
        // gets it.
        out.append(QVariantMap{{QStringLiteral("id"), target.id},
                               {QStringLiteral("name"), target.name},
                               {QStringLiteral("protocolLabel"), protocolLabel(t, target.protocol)},
                               {QStringLiteral("icon"), protocolIcon(target.protocol)},
                               {QStringLiteral("current"), current && *current == target}});
    }
    return out;
}

bool CastDeviceSheet::live() const {
    return m_playback && !m_playback->isDisposed() && m_playback->session().current &&
           m_playback->session().current->kind == MediaKind::live;
}

QString CastDeviceSheet::cardTitle() const {
    if (!m_playback || m_playback->isDisposed() || !m_playback->session().current)
        return texts().nowPlaying();
    const MediaItem &item = *m_playback->session().current;
    // Live items take their title from the guide; if the library is already disposed, the item's
    // own title is used.
    if (item.kind == MediaKind::live && !m_playback->library().isDisposed())
        return m_playback->library().guide().liveOrCatchupDisplayTitle(item);
    return item.title;
}

QString CastDeviceSheet::cardArtUrl() const {
    if (!m_playback || m_playback->isDisposed() || !m_playback->session().current)
        return {};
    const MediaItem &item = *m_playback->session().current;
    if (auto art = item.artUrlFor(false))
        return *art;
    return item.artUrl().value_or(QString());
}

QString CastDeviceSheet::castingToText() const {
    const CastService *service = cast();
    return texts().castingTo(service && service->deviceName() ? *service->deviceName() : QString());
}

bool CastDeviceSheet::playing() const {
    return m_playback && !m_playback->isDisposed() && m_playback->playing();
}

bool CastDeviceSheet::buffering() const {
    return m_playback && !m_playback->isDisposed() && m_playback->buffering();
}

bool CastDeviceSheet::volumeShown() const {
    const CastService *service = cast();
    return service && service->isCasting() && service->activeProtocol() == CastProtocol::chromecast;
}

double CastDeviceSheet::volumeValue() const {
    // A drag in progress wins over the service's volume, so updates arriving meanwhile don't pull
    // the slider away from the finger.
    if (m_dragValue)
        return *m_dragValue;
    const CastService *service = cast();
    if (!service || service->muted())
        return 0;
    return std::clamp(service->volume(), 0.0, 1.0);
}

// Takes 38 % of the screen, held to 300..360, then caps it at 86 % of the screen. A width of 1000
// gives 380, so 360; a width of 320 gives 121.6, raised to 300 and capped at 275.2. The inner max
// keeps the upper bound from going below zero.
double CastDeviceSheet::panelWidth(double screenWidth) {
    // As wide as the player's settings panel.
    return std::clamp(std::clamp(0.38 * screenWidth, 300.0, 360.0), 0.0, std::max(0.0, 0.86 * screenWidth));
}

QObject *CastDeviceSheet::extrasObject() const {
    return m_extras;
}

QVariantMap CastDeviceSheet::labels() const {
    const AppLocalizations t = texts();
    return {{QStringLiteral("title"), t.castToDevice()},
            {QStringLiteral("close"), t.close()},
            {QStringLiteral("searching"), t.searchingCastDevices()},
            {QStringLiteral("noDevices"), t.noCastDevicesFound()},
            {QStringLiteral("googleCastPicker"), t.googleCastPicker()},
            {QStringLiteral("googleCast"), t.googleCast()},
            {QStringLiteral("rewind"), t.rewind10Seconds()},
            {QStringLiteral("forward"), t.forward10Seconds()},
            {QStringLiteral("playPause"), playing() ? t.pause() : t.play()},
            {QStringLiteral("stopCasting"), t.stopCasting()},
            {QStringLiteral("nowPlaying"), t.nowPlaying()}};
}

// An id that is no longer in the device list does nothing. The task takes the target by value, so
// its copy outlasts changes to the list.
void CastDeviceSheet::connectTo(const QString &id) {
    if (m_busy || m_closed)
        return;
    for (const CastTarget &target : devices()) {
        if (target.id == id) {
            detach(connectTask(target), kCastSheetTag);
            return;
        }
    }
}

QCoro::Task<> CastDeviceSheet::connectTask(CastTarget target) {
    CastService *service = cast();
    if (m_busy || m_closed || !service)
        co_return;
    // Both fields change in one update, so the old error disappears and the busy state appears
    // with a single signal.
    update([this] {
        m_busy = true;
        m_error.reset();
    });
    QPointer<CastDeviceSheet> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    // With nothing playing there is nothing to cast yet, so the target is only remembered as
    // preferred and the sheet closes with that result.
    if (!playback->session().current) {
        service->setPreferredTarget(target);
        closeWith(kCastSheetPreferred);
        co_return;
    }
    auto casting = playback->casting().castCurrent(target);
    co_await casting;
    // The sheet may have been destroyed or closed during the wait; in that case its result is
    // already settled.
    if (!self || self->m_closed)
        co_return;
    // Fetched again because the service from before the wait may no longer be valid.
    service = self->cast();
    if (service && service->isCasting()) {
        self->closeWith(kCastSheetConnected);
        co_return;
    }
    if (self->m_viewGone) {
        // The failure has nowhere to show.
        self->closeWith(std::nullopt);
        co_return;
    }
    // The sheet stays open after a failure and accepts actions again, so another device can be
    // tried.
    self->update([self, service] {
        self->m_busy = false;
        if (service && service->lastError())
            self->m_error = castFailureBody(self->texts(), *service->lastError(), *service);
        else
            self->m_error.reset();
    });
}

void CastDeviceSheet::stopCasting() {
    if (!m_busy && !m_closed)
        detach(stopTask(), kCastSheetTag);
}

QCoro::Task<> CastDeviceSheet::stopTask() {
    if (m_closed)
        co_return;
    QPointer<CastDeviceSheet> self(this);
    if (CastService *service = cast()) {
        auto stopping = service->stop();
        co_await stopping;
    }
    // Closing waits until the service has stopped; if the sheet was closed in the meantime,
    // closeWith ignores the call.
    if (self)
        self->closeWith(std::nullopt);
}

void CastDeviceSheet::openRemote() {
    if (!m_busy)
        closeWith(kCastSheetRemote);
}

void CastDeviceSheet::chooseGoogleCastPicker() {
    if (m_busy || m_closed || !m_options.onGoogleCastPicker)
        return;
    // The callback has to run before closing, because closing wakes the flow, which then reads the
    // flag the callback sets.
    m_options.onGoogleCastPicker();
    closeWith(std::nullopt);
}

void CastDeviceSheet::dismiss() {
    closeWith(std::nullopt);
}

// During a connection attempt the sheet outlives its view, so connectTask can still report
// success. That task closes the sheet itself when it ends.
void CastDeviceSheet::viewGone() {
    m_viewGone = true;
    if (!m_busy)
        closeWith(std::nullopt);
}

void CastDeviceSheet::seekBy(std::chrono::milliseconds delta) {
    // Live items don't seek, so rewind and forward do nothing for them.
    if (m_busy || live() || !m_playback || m_playback->isDisposed())
        return;
    detach(m_playback->progress().seekTo(m_playback->position() + delta), kCastSheetTag);
}

void CastDeviceSheet::rewind() {
    seekBy(std::chrono::seconds(-10));
}

void CastDeviceSheet::forward() {
    seekBy(std::chrono::seconds(10));
}

void CastDeviceSheet::togglePlayPause() {
    if (!m_busy && m_playback && !m_playback->isDisposed())
        detach(m_playback->controls().togglePlayPause(), kCastSheetTag);
}

void CastDeviceSheet::dragVolume(double level) {
    // The clamp would let NaN through, so it is turned away first.
    if (m_busy || std::isnan(level))
        return;
    // Moves only the shown value; the receiver hears nothing until the slider is released.
    update([this, level] { m_dragValue = std::clamp(level, 0.0, 1.0); });
}

void CastDeviceSheet::releaseVolume(double level) {
    if (m_busy || std::isnan(level))
        return;
    // Dropping the drag value lets the slider follow the service's volume again.
    update([this] { m_dragValue.reset(); });
    if (CastService *service = cast())
        detach(service->setRemoteVolume(std::clamp(level, 0.0, 1.0)), kCastSheetTag);
}

// The first close wins and later ones are ignored. The result is stored before the signal and the
// latch, since either can set off code that reads it.
void CastDeviceSheet::closeWith(std::optional<QString> result) {
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    emit closed();
    m_closedLatch->open();
}

QCoro::Task<std::optional<QString>> CastDeviceSheet::waitClosed() {
    // The coroutine shares ownership of the latch, because the destructor opens it and the sheet
    // is gone by the time the wait ends. That case gives no result, the same as a plain dismissal.
    std::shared_ptr<SignalLatch> latch = m_closedLatch;
    QPointer<CastDeviceSheet> self(this);
    co_await latch->wait();
    if (!self)
        co_return std::nullopt;
    co_return copyOf(self->m_result);
}

// ---- The flow.

namespace {

// Checked again after waits in the flow, as playback, library or the caller's view may have gone.
// A context without a mounted callback counts as mounted.
bool stillMounted(const CastSheetContext &c) {
    return c.playback && !c.playback->isDisposed() && !c.playback->library().isDisposed() &&
           (!c.mounted || c.mounted());
}

AppLocalizations contextTexts(const CastSheetContext &c) {
    return c.texts ? c.texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Waits until casting plays or fails, and shows a dialog only for a failure. The context is taken
// by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<> finishCastConnect(CastSheetContext c) {
    if (!stillMounted(c))
        co_return;
    QPointer<CastService> cast(&c.playback->library().castService());
    const bool liveItem = c.playback->session().current && c.playback->session().current->kind == MediaKind::live;
    auto waiting = cast->waitForPlaybackOrError(liveItem);
    const std::optional<QString> error = co_await waiting;
    // No error means playback started, so there is nothing to tell.
    if (!error || !cast || !stillMounted(c) || !c.modals)
        co_return;
    const AppLocalizations t = contextTexts(c);
    auto telling = showCastErrorOnPlayer(*c.modals, t, castErrorLabel(t, *error), *cast);
    co_await telling;
}

QCoro::Task<> handOff(CastSheetContext c) {
    if (!c.handOffToCastRemote)
        co_return;
    auto handing = c.handOffToCastRemote();
    co_await handing;
}

QCoro::Task<> runCastSheet(CastSheetContext c, QPointer<CastService> cast) {
    // Detached, so the sheet opens without waiting for the receiver's volume.
    if (cast->isCasting())
        detach(cast->refreshVolume(), kCastSheetTag);
    if (!stillMounted(c))
        co_return;
    // Choosing the picker closes the sheet with no result, just like a dismissal; this flag tells
    // the two apart. It is shared because the sheet holds the callback that sets it.
    auto pickerChosen = std::make_shared<bool>(false);
    CastDeviceSheet::Options o;
    o.playback = c.playback.data();
    o.texts = c.texts.data();
    o.modals = c.modals.data();
    if (c.chromecastPicker)
        o.onGoogleCastPicker = [pickerChosen] { *pickerChosen = true; };
    // The deleter defers destruction, since the sheet's own closeWith may still be on the call
    // stack when this coroutine resumes and ends.
    std::unique_ptr<CastDeviceSheet, void (*)(CastDeviceSheet *)> sheet(new CastDeviceSheet(std::move(o)),
                                                                         [](CastDeviceSheet *s) { s->deleteLater(); });
    // Without a presented view nobody could close the sheet, so the flow ends here instead of
    // waiting.
    if (!c.present || !c.present(sheet.get()))
        co_return;
    auto closing = sheet->waitClosed();
    const std::optional<QString> result = co_await closing;

    if (*pickerChosen) {
        // No target is passed on this path, unlike in connectTask, which names the chosen device.
        if (stillMounted(c) && c.playback->session().current) {
            auto casting = c.playback->casting().castCurrent();
            co_await casting;
        }
        if (stillMounted(c) && cast && cast->isCasting()) {
            auto handing = handOff(c);
            co_await handing;
        }
        // Runs even when no cast session came up, so that an error can still be shown.
        auto finishing = finishCastConnect(c);
        co_await finishing;
    } else if (result == kCastSheetRemote && stillMounted(c)) {
        // The session was already running, so the remote opens without another wait for playback.
        auto handing = handOff(c);
        co_await handing;
    } else if (result == kCastSheetPreferred && stillMounted(c)) {
        // A missing target or an empty name shows no message.
        const QString name = cast && cast->preferredTarget() ? cast->preferredTarget()->name : QString();
        if (!name.isEmpty() && c.messenger)
            c.messenger->showText(contextTexts(c).castingTo(name));
    } else if (result == kCastSheetConnected && stillMounted(c) && cast && cast->isCasting()) {
        // The hand-off comes first; only then does the flow wait for playback or an error.
        auto handing = handOff(c);
        co_await handing;
        auto finishing = finishCastConnect(c);
        co_await finishing;
    }
}

} // namespace

QCoro::Task<> showCastDeviceSheet(CastSheetContext context) {
    if (!stillMounted(context))
        co_return;
    // Guarded, because the service can disappear during the waits below.
    QPointer<CastService> cast(&context.playback->library().castService());
    auto starting = cast->startDiscovery();
    co_await starting;
    std::exception_ptr failure;
    try {
        auto running = runCastSheet(context, cast);
        co_await running;
    } catch (...) {
        // A handler can't contain co_await, so the exception is kept, discovery is stopped outside
        // the handler, and the exception is thrown again at the end.
        failure = std::current_exception();
    }
    // Discovery's share of this sheet ends on every path.
    if (cast) {
        auto stopping = cast->stopDiscovery();
        co_await stopping;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Texts and message are taken by value to last through the wait, while the modal host is a
// reference and must outlive the dialog. The cast service is read only before the wait.
QCoro::Task<> showCastErrorOnPlayer(AppModalHost &modals, AppLocalizations texts, QString message,
                                    const CastService &cast) {
    // Connect failures and unknown kinds get no title, because their body is the message itself.
    const bool classified = cast.lastFailureKind() && *cast.lastFailureKind() != CastFailureKind::connect;
    const QString title = classified ? texts.contentCannotBeCastToThisDevice() : QString();
    auto showing = showMessageDialog(modals, title, castFailureBody(texts, message, cast), texts.ok());
    co_await showing;
}

} // namespace kivo
