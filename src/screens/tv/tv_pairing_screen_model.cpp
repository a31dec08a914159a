/*
 * Runs the television side of device pairing: starts a pairing server, shows its PIN, addresses
 * and QR code, and puts its questions to the viewer. openPage() leaves a waiter in a shared slot,
 * the next model constructed takes it, and that model's destructor hands back the result. The
 * library, profiles and backends must be in place before start(), which works only once. Questions
 * queue up in confirm() until an answer, a timeout or the end of the screen settles them. Imports
 * set a notice and may move the screen on by themselves.
 */
#include "screens/tv/tv_pairing_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_pairing_host.h"
#include "providers/library_provider.h"
#include "providers/profiles_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/assign_field.h"
#include "widgets/qr_code_image_provider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

const QString kPairingScreenTag = QStringLiteral("pairing");

// The open screen's result, handed from the screen to its opener.
class PairingPageResult : public QObject {
    Q_OBJECT
public:
    std::optional<bool> result;
    bool done = false;
    // Only the first call counts. done is set before the signal, so code that arrives later can
    // see that finished() has already gone out and must not wait for it.
    void finish(std::optional<bool> value) {
        if (done)
            return;
        done = true;
        result = value;
        emit finished();
    }
signals:
    void finished();
};

// The opener waiting for the next screen to be built.
std::shared_ptr<PairingPageResult> &pendingResult() {
    static std::shared_ptr<PairingPageResult> pending;
    return pending;
}

TvPairingScreenModel::SyncSetupOpener &defaultSyncSetup() {
    static TvPairingScreenModel::SyncSetupOpener opener;
    return opener;
}

// Each new screen copies these when it is constructed, so changing them does not affect one
// already open.
struct ScreenDefaults {
    TvPairingScreenModel::Backends backends;
    SourcePairingServer::Options options;
};

ScreenDefaults &screenDefaults() {
    static ScreenDefaults defaults;
    return defaults;
}

// The screen models and the results they close with.
QHash<const TvPairingScreenModel *, std::shared_ptr<PairingPageResult>> &screenResults() {
    // Keyed by the model's address: the constructor adds the entry and the destructor takes it
    // out, so a later model at the same address cannot pick up an old waiter.
    static QHash<const TvPairingScreenModel *, std::shared_ptr<PairingPageResult>> results;
    return results;
}

} // namespace

QCoro::Task<std::optional<bool>> TvPairingEntry::openPage(QPointer<KivoRouter> router) {
    if (!router)
        co_return std::nullopt;
    auto waiter = std::make_shared<PairingPageResult>();
    // One slot serves all openers. The new waiter goes in before the old one is finished, because
    // finishing can resume the earlier opener at once, and it must not find itself still in the
    // slot.
    if (std::shared_ptr<PairingPageResult> old = std::exchange(pendingResult(), waiter))
        old->finish(std::nullopt);
    router->push(kRoute);
    const RoutePage *top = router->topPage();
    // If the push did not bring this route to the top, the opener must not wait for a screen. The
    // slot is cleared only if it still holds this waiter, since another opener may have replaced
    // it.
    if (!top || top->path != kRoute) {
        if (pendingResult() == waiter)
            pendingResult().reset();
        co_return std::nullopt;
    }
    // The screen may have closed during the push already, and the signal is not repeated. The
    // local shared pointer keeps the emitter alive during the wait.
    if (!waiter->done)
        co_await qCoro(waiter.get(), &PairingPageResult::finished);
    co_return waiter->result;
}

void TvPairingEntry::open(QObject *router) {
    // The router is passed as a parameter because parameters are kept in the coroutine frame,
    // while captures would vanish with the temporary lambda. An object of another type becomes
    // null, and openPage() then ends at once.
    detach(
        [](QPointer<KivoRouter> r) -> QCoro::Task<> {
            auto opening = openPage(r);
            co_await opening;
        }(qobject_cast<KivoRouter *>(router)),
        kPairingScreenTag);
}

void TvPairingScreenModel::setDefaultSyncSetupOpener(SyncSetupOpener opener) {
    defaultSyncSetup() = std::move(opener);
}

void TvPairingScreenModel::setDefaultBackends(Backends backends, SourcePairingServer::Options options) {
    screenDefaults() = ScreenDefaults{std::move(backends), std::move(options)};
}

// One question waiting for the viewer. It is found by id and not by position, because settling an
// earlier one shifts the list.
struct TvPairingScreenModel::Prompt {
    quint64 id = 0;
    PairingQuestion question;
    std::shared_ptr<PairingPageResult> answer;
    Clock::Timer timeout;
};

TvPairingScreenModel::TvPairingScreenModel(QObject *parent)
    : QObject(parent), m_backends(screenDefaults().backends), m_serverOptions(screenDefaults().options),
      m_openSyncSetup(defaultSyncSetup()) {
    // Emptying the slot ties the waiter to this one screen. A screen reached without openPage()
    // finds none and reports to nobody.
    if (std::shared_ptr<PairingPageResult> waiter = std::exchange(pendingResult(), nullptr))
        screenResults().insert(this, waiter);
}

TvPairingScreenModel::~TvPairingScreenModel() {
    m_autoContinue.cancel();
    // Questions still open are declined while the server still runs.
    const QList<std::shared_ptr<Prompt>> open = std::exchange(m_prompts, {});
    for (const std::shared_ptr<Prompt> &p : open) {
        p->timeout.cancel();
        p->answer->finish(false);
    }
    if (m_server) {
        // Disconnecting first keeps signals sent during the stop from reaching a model that is
        // being destroyed.
        disconnect(m_server.get(), nullptr, this, nullptr);
        m_server->stop();
    }
    m_server.reset();
    // m_result is set only by continueOn(), so leaving the screen any other way gives the opener
    // an empty result.
    if (std::shared_ptr<PairingPageResult> waiter = screenResults().take(this))
        waiter->finish(m_result);
}

QObject *TvPairingScreenModel::libraryObject() const {
    return m_library.data();
}

void TvPairingScreenModel::setLibraryObject(QObject *library) {
    if (rebindTo(m_library, library, this))
        emit wiringChanged();
}

QObject *TvPairingScreenModel::profilesObject() const {
    return m_profiles.data();
}

void TvPairingScreenModel::setProfilesObject(QObject *profiles) {
    if (rebindTo(m_profiles, profiles, this))
        emit wiringChanged();
}

QObject *TvPairingScreenModel::textsObject() const {
    return m_texts.data();
}

void TvPairingScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // Labels are looked up each time they are read, so a language switch only needs changed(). A
    // notice is stored as finished text and keeps its language.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &TvPairingScreenModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *TvPairingScreenModel::routerObject() const {
    return m_router.data();
}

void TvPairingScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

Clock &TvPairingScreenModel::clock() const {
    return m_serverOptions.clock ? *m_serverOptions.clock : Clock::system();
}

void TvPairingScreenModel::start() {
    // The flag stays set after a failure too, so a second call on the same model does not try
    // again.
    if (m_started)
        return;
    m_started = true;
    PairingHost *host = m_backends.host;
    PairingProfiles *profiles = m_backends.profiles;
    // Configured backends take precedence. Otherwise adapters are built over the library and
    // profiles, and members own them because the server gets references that must outlast this
    // function.
    if (!host && m_library) {
        m_ownHost = std::make_unique<LibraryProviderPairingHost>(*m_library);
        host = m_ownHost.get();
    }
    if (!profiles && m_profiles) {
        m_ownProfiles = std::make_unique<ProfileProviderPairingProfiles>(*m_profiles);
        profiles = m_ownProfiles.get();
    }
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    if (!host || !profiles) {
        m_starting = false;
        m_error = t.devicePairHostStartFailed(QStringLiteral("the library is not open"));
        emit changed();
        return;
    }
    SourcePairingServer::Options options = m_serverOptions;
    // options is a copy, so the pointer to this model does not end up in the settings it was
    // constructed with.
    options.confirmer = this;
    // The server stays local until start() has succeeded. If it throws, it is destroyed here,
    // m_server stays null, and the code and address getters return empty strings.
    auto server = std::make_unique<SourcePairingServer>(*host, *profiles, options);
    try {
        server->start();
    } catch (const PairingStateError &e) {
        m_starting = false;
        m_error = t.devicePairHostStartFailed(e.printed());
        emit changed();
        return;
    } catch (const std::exception &e) {
        m_starting = false;
        m_error = t.devicePairHostStartFailed(QString::fromUtf8(e.what()));
        emit changed();
        return;
    }
    connect(server.get(), &SourcePairingServer::sourceAdded, this, &TvPairingScreenModel::onSourceAdded);
    connect(server.get(), &SourcePairingServer::sourcesImported, this, &TvPairingScreenModel::onSourcesImported);
    connect(server.get(), &SourcePairingServer::codesChanged, this, &TvPairingScreenModel::changed);
    m_server = std::move(server);
    m_starting = false;
    // Having no address is reported but does not stop the server; the emulator path can still
    // offer its adb command. The message appears only if both the LAN address and the effective
    // host are absent.
    if (!m_server->lanIp() && !m_server->effectiveHost())
        m_error = t.devicePairNoLanIp();
    emit changed();
}

void TvPairingScreenModel::onSourceAdded(const SourcePairingAdded &added) {
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    onSourcesLanded(t.devicePairHostAdded(added.name), false);
}

void TvPairingScreenModel::onSourcesImported(const SourcePairingImported &imported) {
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    if (imported.profileName) {
        onSourcesLanded(t.devicePairHostAddedProfile(*imported.profileName), false);
        return;
    }
    // Sync setup is offered if the imported settings still need a folder, or if no sync is
    // configured at all. An imported profile, handled above, does not lead to the offer.
    const bool needsFolder = imported.sync && imported.sync->syncNeedsFolder;
    onSourcesLanded(t.devicePairHostImported(imported.count), needsFolder || !syncConfigured());
}

void TvPairingScreenModel::onSourcesLanded(const QString &message, bool offerSyncSetup) {
    // Without a way to set sync up there is nothing to offer.
    offerSyncSetup = offerSyncSetup && bool(m_openSyncSetup);
    m_notice = message;
    m_landed = true;
    m_offerSyncSetup = offerSyncSetup;
    emit changed();
    // Each arrival restarts the wait, so a second source landing shortly after the first gets the
    // full time. The screen moves on by itself only before onboarding is complete, and not while
    // sync setup is on offer, which would vanish with it.
    m_autoContinue.cancel();
    if (!onboardingCompleted() && !offerSyncSetup) {
        m_autoContinue = clock().callAfter(kAutoContinueMs, this, [this] {
            if (m_landed)
                continueOn();
        });
    }
}

bool TvPairingScreenModel::syncConfigured() const {
    if (m_backends.profiles)
        return m_backends.profiles->syncSettings().isConfigured();
    return m_profiles && m_profiles->syncSettings().isConfigured();
}

bool TvPairingScreenModel::onboardingCompleted() const {
    if (m_backends.onboardingCompleted)
        return m_backends.onboardingCompleted();
    return m_library && m_library->lifecycle().onboardingCompleted();
}

void TvPairingScreenModel::continueOn() {
    m_autoContinue.cancel();
    // The result doubles as a guard, so the timer and a button press cannot both leave the screen.
    // It is set before the pop because the destructor passes it to the opener.
    if (m_result)
        return;
    m_result = true;
    if (m_onContinue)
        m_onContinue();
    else if (m_router)
        m_router->pop();
}

void TvPairingScreenModel::openSyncSetup() {
    detach(runSyncSetup(), kPairingScreenTag);
}

QCoro::Task<> TvPairingScreenModel::runSyncSetup() {
    if (!m_openSyncSetup)
        co_return;
    QPointer<TvPairingScreenModel> self(this);
    // The opener is copied into the coroutine frame, so the callable outlasts the model if the
    // screen closes during the wait.
    SyncSetupOpener open = m_openSyncSetup;
    QCoro::Task<bool> opening = open();
    co_await opening;
    if (!self)
        co_return;
    // The opener's own result is not used; the offer goes away only if sync really is configured
    // now.
    self->m_offerSyncSetup = !self->syncConfigured();
    emit self->changed();
}

QCoro::Task<bool> TvPairingScreenModel::confirm(PairingQuestion question) {
    auto prompt = std::make_shared<Prompt>();
    prompt->id = ++m_nextPrompt;
    prompt->question = std::move(question);
    prompt->answer = std::make_shared<PairingPageResult>();
    const quint64 id = prompt->id;
    // The time runs from when the question is queued, not from when it is shown, so one waiting
    // behind another can be declined before it appears.
    prompt->timeout = clock().callAfter(kPromptTimeoutMs, this, [this, id] { settle(id, false); });
    m_prompts.append(prompt);
    emit changed();
    // The answer outlives this screen: a screen that goes declines.
    std::shared_ptr<PairingPageResult> answer = prompt->answer;
    // Dropping this reference leaves the queue as the owner, so the prompt and its timer go as
    // soon as it is settled and do not live on in the suspended coroutine.
    prompt.reset();
    // Code reacting to changed() may have answered already; waiting for the signal then would
    // never end.
    if (!answer->done)
        co_await qCoro(answer.get(), &PairingPageResult::finished);
    // Anything but an explicit yes counts as a refusal.
    co_return answer->result.value_or(false);
}

std::optional<PairingQuestion> TvPairingScreenModel::currentQuestion() const {
    if (m_prompts.isEmpty())
        return std::nullopt;
    // Questions are shown oldest first, and answerPrompt() settles this same entry.
    return m_prompts.first()->question;
}

QString TvPairingScreenModel::promptText() const {
    const std::optional<PairingQuestion> q = currentQuestion();
    if (!q)
        return {};
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    switch (q->kind) {
    case PairingQuestion::Kind::exportSources:
        return t.pairingAskExport(q->clientAddress, q->sourceCount);
    case PairingQuestion::Kind::replaceSources:
        return t.pairingAskReplace(q->clientAddress, q->sourceCount);
    case PairingQuestion::Kind::applySyncSettings:
        return t.pairingAskSyncSettings(q->clientAddress);
    }
    return {};
}

void TvPairingScreenModel::answerPrompt(bool yes) {
    if (!m_prompts.isEmpty())
        settle(m_prompts.first()->id, yes);
}

// An id no longer in the queue is ignored, so a question is settled once at most.
void TvPairingScreenModel::settle(quint64 id, bool yes) {
    for (qsizetype i = 0; i < m_prompts.size(); ++i) {
        if (m_prompts[i]->id != id)
            continue;
        // The prompt leaves the queue before changed() goes out, so the view already reads the
        // next question. finish() comes last because it can resume confirm() at once, and the loop
        // must not go on over a list that has changed.
        std::shared_ptr<Prompt> p = m_prompts.takeAt(i);
        p->timeout.cancel();
        emit changed();
        p->answer->finish(yes);
        return;
    }
}

QString TvPairingScreenModel::readyMessage() const {
    // The last event takes precedence over the standing ready message.
    if (!m_notice.isEmpty())
        return m_notice;
    return m_texts ? m_texts->table().devicePairHostReady() : QString();
}

void TvPairingScreenModel::setNotice(const QString &notice) {
    m_notice = notice;
    emit changed();
}

QString TvPairingScreenModel::qrPayload() const {
    const std::optional<Uri> uri = m_server ? m_server->qrPayloadUri() : std::nullopt;
    return uri ? uri->toString() : QString();
}

QString TvPairingScreenModel::qrSource() const {
    const QString payload = qrPayload();
    if (payload.isEmpty())
        return {};
    return QStringLiteral("image://%1/").arg(QrCodeImageProvider::kName) +
           QString::fromLatin1(QUrl::toPercentEncoding(payload));
}

bool TvPairingScreenModel::emulator() const {
    // Either sign is enough: a positive probe or an emulator network seen by the server. If the
    // probe gives no answer, the network alone decides.
    if (const std::optional<bool> probed = TvPlatform::isEmulator())
        return *probed || (m_server && m_server->isEmulatorNetwork());
    return m_server && m_server->isEmulatorNetwork();
}

bool TvPairingScreenModel::showQr() const {
    // On an emulator the code is hidden even though a payload may exist; copyUrl() can still use
    // it.
    return !qrPayload().isEmpty() && !emulator();
}

QString TvPairingScreenModel::adbCommand() const {
    if (!emulator() || !m_server)
        return {};
    return m_server->adbForwardCommand().value_or(QString());
}

QString TvPairingScreenModel::heading() const {
    if (!m_texts)
        return {};
    return emulator() ? m_texts->table().devicePairEmulatorTitle() : m_texts->table().scanWithYourPhone();
}

QString TvPairingScreenModel::help() const {
    if (!m_texts)
        return {};
    return emulator() ? m_texts->table().devicePairEmulatorHelp() : m_texts->table().devicePairHostHelp();
}

QString TvPairingScreenModel::pin() const {
    return m_server ? m_server->pin().value_or(QString()) : QString();
}

QString TvPairingScreenModel::hostPort() const {
    if (!m_server)
        return {};
    const std::optional<QString> host = m_server->effectiveHost();
    // Host and port are joined by a colon, so host tv with port 8080 reads tv:8080. Without a host
    // the text is empty, not a bare port.
    return host ? *host + u':' + QString::number(m_server->port()) : QString();
}

QString TvPairingScreenModel::homeUri() const {
    const std::optional<Uri> uri = m_server ? m_server->pairingHomeUri() : std::nullopt;
    return uri ? uri->toString() : QString();
}

QString TvPairingScreenModel::pairingUri() const {
    const std::optional<Uri> uri = m_server ? m_server->pairingUri() : std::nullopt;
    return uri ? uri->toString() : QString();
}

void TvPairingScreenModel::copyText(const QString &text) {
    // Empty text leaves both the clipboard and the notice alone, so copyAdbCommand() does nothing
    // outside an emulator.
    if (text.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    setNotice(QStringLiteral("Copied"));
}

void TvPairingScreenModel::copyUrl() {
    // The first address that exists is copied, with the home page preferred to the QR payload and
    // the plain pairing address last.
    for (const QString &candidate : {homeUri(), qrPayload(), pairingUri()}) {
        if (!candidate.isEmpty()) {
            copyText(candidate);
            return;
        }
    }
}

void TvPairingScreenModel::copyAdbCommand() {
    copyText(adbCommand());
}

void TvPairingScreenModel::newCode() {
    if (!m_server)
        return;
    // The notice is set after the rotation and emits changed(), so the view then reads the codes
    // from the server again.
    m_server->rotateToken();
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    setNotice(t.devicePairNewCode());
}

} // namespace kivo

#include "tv_pairing_screen_model.moc"
