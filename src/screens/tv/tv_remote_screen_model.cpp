/*
 * Runs the phone remote screen: it starts a server, gives the views the address at which a phone
 * reaches it, and turns the commands the phone sends into searches, channel changes or added
 * links. An opener's search callback is parked in PhoneRemoteEntry until the pushed screen takes
 * it. Once start() has succeeded, each command signal starts a runCommand coroutine of its own,
 * which reports back through the notice. Address, QR source and help text are worked out from the
 * server on each read, so the shared changed signal is what makes views read them again. Server
 * options must be set before start(), while handlers are looked up per command.
 */
#include "screens/tv/tv_remote_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback_provider.h"
#include "widgets/assign_field.h"
#include "widgets/live_list_widgets.h"
#include "widgets/qr_code_image_provider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace kivo {

bool PhoneRemoteEntry::available() const {
    return phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled());
}

void PhoneRemoteEntry::open(QObject *router, const QJSValue &onSearch) {
    auto *r = qobject_cast<KivoRouter *>(router);
    if (!r)
        return;
    // Stored before the push, so it is in place however early the new screen asks. A value that
    // can't be called clears whatever an earlier open left behind.
    m_pendingSearch = onSearch.isCallable() ? onSearch : QJSValue();
    r->pushLocation(kRoute);
}

QJSValue PhoneRemoteEntry::takeSearch() {
    // Handing the callback out also forgets it, so a second call gets undefined and no later
    // screen inherits it.
    QJSValue out = m_pendingSearch;
    m_pendingSearch = QJSValue();
    return out;
}

TvRemoteScreenModel::TvRemoteScreenModel(QObject *parent) : QObject(parent) {}

TvRemoteScreenModel::~TvRemoteScreenModel() = default;

QObject *TvRemoteScreenModel::libraryObject() const {
    return m_library.data();
}

void TvRemoteScreenModel::setLibraryObject(QObject *library) {
    if (rebindTo(m_library, library, this))
        emit wiringChanged();
}

QObject *TvRemoteScreenModel::playbackObject() const {
    return m_playback.data();
}

void TvRemoteScreenModel::setPlaybackObject(QObject *playback) {
    if (rebindTo(m_playback, playback, this))
        emit wiringChanged();
}

QObject *TvRemoteScreenModel::textsObject() const {
    return m_texts.data();
}

void TvRemoteScreenModel::setTextsObject(QObject *texts) {
    // Leaving here when rebindTo returns false also avoids a second currentChanged connection for
    // the same object.
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts) {
        // The phone page follows the app's language from its next load.
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            // Before start() there is no server to update; start() builds the strings itself from
            // the language current then.
            if (m_server)
                m_server->setStrings(pageStrings());
            emit changed();
        });
    }
    emit wiringChanged();
    emit changed();
}

void TvRemoteScreenModel::setSearchCallback(const QJSValue &callback) {
    m_searchCallback = callback;
    emit wiringChanged();
}

TvRemoteUiStrings TvRemoteScreenModel::pageStrings() const {
    const AppLocalizations table = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    QString tag = m_texts ? m_texts->languageCode() : QStringLiteral("en");
    // Turns a code such as pt_BR into pt-BR, the hyphenated form web pages use for language tags.
    tag.replace(u'_', u'-');
    return tvRemoteUiStringsFor(table, tag);
}

void TvRemoteScreenModel::start() {
    if (m_started)
        return;
    // Set before anything can fail and never reset, so one model makes one attempt. m_starting is
    // separate: it stays true until that attempt has ended, well or badly.
    m_started = true;
    // Kept in a local until it runs. After a failed start m_server is still null, and the getters
    // then give an empty address.
    auto server = std::make_unique<TvRemoteServer>(pageStrings(), m_serverOptions);
    try {
        server->start();
    } catch (const PairingStateError &e) {
        m_starting = false;
        m_error = QStringLiteral("Could not start phone remote: ") + e.message();
        emit changed();
        return;
    } catch (const std::exception &e) {
        m_starting = false;
        m_error = QStringLiteral("Could not start phone remote: ") + QString::fromUtf8(e.what());
        emit changed();
        return;
    }
    connect(server.get(), &TvRemoteServer::commandReceived, this,
            [this](const TvRemoteCommand &command) { detach(runCommand(command), QStringLiteral("remote")); });
    m_server = std::move(server);
    m_starting = false;
    // The server stays in place in this case; the error only tells the user that no address was
    // found for it.
    if (!m_server->lanIp() && !m_server->effectiveHost())
        m_error = QStringLiteral("Could not find a LAN IP. Connect Ethernet/Wi\u2011Fi and try again.");
    emit changed();
}

QCoro::Task<> TvRemoteScreenModel::runCommand(TvRemoteCommand command) {
    // The model can be destroyed while a command is awaited, so members are touched after a
    // co_await only if self is still set. The text table is a local for the same reason.
    QPointer<TvRemoteScreenModel> self(this);
    const AppLocalizations t = m_texts ? m_texts->table() : lookupAppLocalizations(u"en");
    switch (command.kind) {
    case TvRemoteCommandKind::search:
        // A native handler wins over the QML callback. The notice follows even when neither is
        // set.
        if (m_searchHandler)
            m_searchHandler(command.value);
        else if (m_searchCallback.isCallable())
            m_searchCallback.call({QJSValue(command.value)});
        setNotice(t.phoneRemoteSearchReceived(command.value));
        co_return;
    case TvRemoteCommandKind::channel: {
        bool ok = false;
        const int n = command.value.toInt(&ok);
        // Text that is not a whole number, such as "12a", ends the command without a notice, while
        // "12" goes on as channel 12.
        if (!ok)
            co_return;
        // Stays false when there is neither a handler nor a playback provider, which then reads as
        // channel unavailable.
        bool tuned = false;
        if (m_zap) {
            QCoro::Task<bool> zapping = m_zap(n);
            tuned = co_await zapping;
        } else if (m_playback) {
            QCoro::Task<bool> zapping = m_playback->live().zapLiveByIndex(n);
            tuned = co_await zapping;
        }
        if (!self)
            co_return;
        setNotice(tuned ? t.phoneRemoteChannelTuned(n) : t.phoneRemoteChannelUnavailable(n));
        co_return;
    }
    case TvRemoteCommandKind::pasteUrl:
        try {
            if (m_addUrl) {
                QCoro::Task<> adding = m_addUrl(command.value);
                co_await adding;
            } else if (m_library) {
                // The phone is a LAN caller: only http(s) and magnet links pass.
                QCoro::Task<> adding =
                    m_library->downloads().localMedia().addNetworkUrl(QString(), command.value, LinkCaller::lanPeer);
                co_await adding;
            } else {
                // Thrown inside the try so that a missing library takes the same path to the
                // failure notice as a rejected link.
                throw std::runtime_error("no library");
            }
            if (self)
                setNotice(t.phoneRemoteUrlAdded());
        } catch (const std::exception &e) {
            // A failure can also arrive after the model is gone, so this branch needs the check as
            // much as the success branch.
            if (self)
                setNotice(t.phoneRemoteUrlFailed(QString::fromUtf8(e.what())));
        }
        co_return;
    }
}

void TvRemoteScreenModel::setNotice(const QString &notice) {
    m_notice = notice;
    emit changed();
}

// An empty string stands for no address yet; qrSource, showQr and copyText all rely on that.
QString TvRemoteScreenModel::remoteUri() const {
    const std::optional<Uri> uri = m_server ? m_server->remoteUri() : std::nullopt;
    return uri ? uri->toString() : QString();
}

QString TvRemoteScreenModel::qrSource() const {
    const QString uri = remoteUri();
    if (uri.isEmpty())
        return {};
    // Encoding keeps the address one piece within the image URL: "://" becomes "%3A%2F%2F", so its
    // slashes can't be taken for path separators.
    return QStringLiteral("image://%1/").arg(QrCodeImageProvider::kName) +
           QString::fromLatin1(QUrl::toPercentEncoding(uri));
}

bool TvRemoteScreenModel::emulator() const {
    // Only a positive probe settles it. An unknown or negative one still leaves the decision to
    // the server's view of the network.
    if (const std::optional<bool> probed = TvPlatform::isEmulator(); probed && *probed)
        return true;
    return m_server && m_server->isEmulatorNetwork();
}

bool TvRemoteScreenModel::showQr() const {
    return !remoteUri().isEmpty() && !emulator();
}

QString TvRemoteScreenModel::adbCommand() const {
    // The probe alone can make emulator() true before start() has run, hence the separate server
    // check.
    if (!emulator() || !m_server)
        return {};
    return m_server->adbForwardCommand().value_or(QString());
}

QString TvRemoteScreenModel::heading() const {
    if (emulator())
        return QStringLiteral("Emulator remote");
    return m_texts ? m_texts->table().scanWithYourPhone() : QString();
}

QString TvRemoteScreenModel::help() const {
    if (emulator())
        return QStringLiteral("The TV AVD is not on your Wi\u2011Fi. Run the adb forward command below, then open "
                              "the URL in a browser on this PC.");
    return m_texts ? m_texts->table().phoneRemoteHelp() : QString();
}

void TvRemoteScreenModel::copyText(const QString &text) {
    if (text.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    setNotice(QStringLiteral("Copied"));
}

void TvRemoteScreenModel::copyUrl() {
    copyText(remoteUri());
}

void TvRemoteScreenModel::copyAdbCommand() {
    copyText(adbCommand());
}

void TvRemoteScreenModel::newCode() {
    if (!m_server)
        return;
    m_server->rotateToken();
    // Besides the message, this emits changed, which makes the views read the address and QR
    // source again after the rotation.
    setNotice(QStringLiteral("New code ready"));
}

} // namespace kivo
