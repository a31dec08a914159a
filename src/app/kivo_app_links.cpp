// The app root's handling of links and files handed to the program.
#include "app/external_links.h"
#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "app/pair_link_handler.h"
#include "app/source_link_handler.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "services/deep_links/launch_link.h"
#include "services/deep_links/link_channel.h"
#include "services/diagnostics/kivo_log.h"

#include <QQuickWindow>
#include <QUuid>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace kivo {

// Builds the dispatcher with one handler each for source, pairing and media links, then attaches
// the channel that delivers links at run time. The router, library and source link handler must
// exist by now, since they are captured or read here.
void KivoApp::setUpExternalLinks() {
    QPointer<KivoRouter> router(m_router.get());
    QPointer<SourceLinkHandler> sources(m_sourceLinks.get());
    ExternalMediaDeps media;
    media.library = m_library.get();
    media.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    media.push = [router](const QString &location, const MediaItem &item) {
        if (router)
            router->push(location, item);
    };
    media.waitForNavigator = [this]() { return waitForNavigatorReady(); };
    media.newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };

    ExternalLinkDispatcher::Handlers handlers;
    // The handler is read before the first suspension and the capture is not touched afterwards,
    // so the coroutine does not rely on the lambda while it waits.
    handlers.sourceLink = [sources](QString link) -> QCoro::Task<> {
        if (!sources)
            co_return;
        auto handling = sources->handle(std::move(link));
        co_await handling;
    };
    handlers.pairLink = [this](QString link) { return handlePairLink(std::move(link)); };
    handlers.media = [media](QString link) { return openExternalMedia(media, std::move(link)); };
    m_linkDispatcher = std::make_unique<ExternalLinkDispatcher>(m_library->clock(), std::move(handlers));

    m_links = m_options.links;
    if (m_links) {
        m_links->setHandler([this](const QString &method, const QVariant &argument) {
            // Other methods and arguments that are not strings are ignored, so a malformed message
            // does not turn into an empty link.
            if (method == QLatin1String("onLink") && argument.metaType() == QMetaType::fromType<QString>())
                handleExternalDeepLink(argument.toString());
        });
    }
}

// Up to 40 times 50 ms until the window is there, then the end of its
// next frame.
QCoro::Task<> KivoApp::waitForNavigatorReady() {
    QPointer<KivoApp> self(this);
    // At most 40 × 50 ms = 2 s. The root is tested first in each round, because it may go during
    // the sleep.
    for (int round = 0; round < 40 && self && !self->m_disposed && !self->window(); ++round)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (!self || self->m_disposed)
        co_return;
    QQuickWindow *window = self->window();
    if (!window)
        co_return;
    QPointer<QQuickWindow> guard(window);
    // An idle window draws nothing by itself, so a frame is requested; otherwise there might be no
    // swap to wait for.
    window->requestUpdate();
    // The render thread emits frameSwapped: two swaps can be queued before
    // the first resumes this, so the wait goes through a latch.
    const auto swapped = SignalLatch::onNext(window, &QQuickWindow::frameSwapped);
    // The 500 ms limit lets the caller go on when the window does not draw, for instance while
    // minimized. Returning therefore does not prove that a frame was shown.
    auto framed = qCoro(swapped.get(), &SignalLatch::opened, std::chrono::milliseconds(500));
    co_await framed;
}

// True during a call to the replacement handler, which sets the flag, or while the dispatcher
// reports work of its own.
bool KivoApp::handlingExternalLink() const {
    return m_handlingExternalLink || (m_linkDispatcher && m_linkDispatcher->handling());
}

// Once, after the first frame: the channel's link, else the one captured
// from the command line, else the platform's route when it was a link.
void KivoApp::consumeInitialDeepLink() {
    // A blank link counts as none at each step, so whitespace from the channel still lets the
    // command line link through.
    std::optional<QString> link = m_links ? m_links->getInitialLink() : std::nullopt;
    if (!link || link->trimmed().isEmpty())
        link = LaunchLink::takeInitialLink();
    if (!link || link->trimmed().isEmpty()) {
        if (!m_openedViaExternalDeepLink)
            return;
        link = m_options.platformDefaultRoute;
    }
    handleExternalDeepLink(*link);
}

void KivoApp::handleExternalDeepLink(const QString &link) {
    if (m_disposed)
        return;
    // A replacement handler takes the link instead of the dispatcher. The flag is up just for this
    // synchronous call, so code it triggers can see that a link is being handled.
    if (m_externalLinkHandler) {
        m_handlingExternalLink = true;
        m_externalLinkHandler(link);
        m_handlingExternalLink = false;
        return;
    }
    if (m_linkDispatcher)
        detach(m_linkDispatcher->handle(link), QStringLiteral("deep link"));
}

// Collects what the pairing flow needs from the root. The router and the root are captured weakly,
// as the flow may call back after either has gone; without the root, the wait for the navigator
// ends at once.
QCoro::Task<> KivoApp::handlePairLink(QString link) {
    PairLinkDeps deps;
    deps.library = m_library.get();
    deps.modals = m_modals.get();
    deps.texts = m_texts.get();
    QPointer<KivoRouter> router(m_router.get());
    deps.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    QPointer<KivoApp> self(this);
    deps.waitForNavigator = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->waitForNavigatorReady();
    };
    deps.openClient = m_openPairClient;
    auto handling = handleKivoPairLink(std::move(deps), std::move(link));
    co_await handling;
}

} // namespace kivo
