/*
 * Filters links that reach the program from outside, passes each accepted one to a single handler,
 * and holds the chain of steps that opens a media link in the player. The dispatcher remembers the
 * text and time of the last link it took up and refuses another while a handler's coroutine is
 * unfinished. Opening media awaits several steps in turn and checks after each that the library
 * still lives, because it may go while the coroutine is suspended. Both load waits share one loop
 * that sleeps until the holder reports a change or the time runs out.
 */
#include "app/external_links.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/library_lifecycle.h"

#include "compat/signal_latch.h"
#include "core/uri.h"
#include "providers/library_provider.h"
#include "services/deep_links/deep_link_kinds.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"
#include "services/platform/external_media_open.h"

#include <QDeadlineTimer>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

const QString kExternalLinksTag = QStringLiteral("deep_link");

// Waits for `changed` of `holder` while `pending` holds, until `limitMs`.
template <typename Holder, typename Pending>
QCoro::Task<> waitWhile(QPointer<Holder> holder, Pending pending, std::int64_t limitMs) {
    // One deadline covers the whole loop, so a run of unrelated changes cannot stretch the wait
    // past the limit.
    const QDeadlineTimer deadline(std::chrono::milliseconds(limitMs), Qt::PreciseTimer);
    while (holder && pending(*holder) && !deadline.hasExpired()) {
        // At least 1 ms, in case the deadline passes between the loop's test and this line.
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const auto changed = SignalLatch::onNext(holder.data(), &Holder::changed);
        auto waiting = qCoro(changed.get(), &SignalLatch::opened, remaining);
        co_await waiting;
    }
}

// The scheme alone: a link may carry credentials.
QString linkKind(const QString &text) {
    return text.section(QLatin1Char(':'), 0, 0).left(16);
}

} // namespace

QCoro::Task<> waitForLibraryLoaded(QPointer<LibraryProvider> library, std::int64_t limitMs) {
    // A disposed library ends the wait even if its loading flag was left set.
    return waitWhile(
        library, [](const LibraryProvider &l) { return l.isLoading && !l.isDisposed(); }, limitMs);
}

QCoro::Task<> waitForParentalLoaded(QPointer<ParentalLockProvider> parental, std::int64_t limitMs) {
    return waitWhile(parental, [](const ParentalLockProvider &p) { return !p.loaded(); }, limitMs);
}

ExternalLinkDispatcher::ExternalLinkDispatcher(Clock &clock, Handlers handlers, QObject *parent)
    : QObject(parent), m_clock(clock), m_handlers(std::move(handlers)) {}

void ExternalLinkDispatcher::forgetLastLink() {
    m_lastLink.reset();
    m_lastLinkAtUs.reset();
}

QCoro::Task<> ExternalLinkDispatcher::handle(QString link) {
    const QString text = link.trimmed();
    if (text.isEmpty() || text == QLatin1String("/"))
        co_return;
    const std::int64_t now = m_clock.nowUs();
    // Measured from the last accepted link: the same text 1,500,000 µs later is dropped, at
    // exactly 2,000,000 µs it passes. A dropped repeat does not extend the window.
    if (m_lastLink == text && m_lastLinkAtUs && now - *m_lastLinkAtUs < kRepeatWindowUs)
        co_return;
    const std::optional<Uri> uri = Uri::parse(text);
    if (!uri || !(isExternalDeepLink(*uri) || isKivoAddSourceLink(*uri) || isKivoPairLink(*uri)))
        co_return;
    if (m_handling) {
        KivoLog::i(kExternalLinksTag,
                   QStringLiteral("link dropped (%1): another one is being handled").arg(linkKind(text)));
        co_return;
    }
    m_handling = true;
    // Recorded once the link is taken up, so one dropped as unknown or because another was running
    // can be sent again at once.
    m_lastLink = text;
    m_lastLinkAtUs = now;
    // The dispatcher may be destroyed while the handler is awaited, so the flag is cleared through
    // a guarded pointer, on the normal path and on an exception.
    QPointer<ExternalLinkDispatcher> self(this);
    const auto done = [self] {
        if (self)
            self->m_handling = false;
    };
    try {
        // A copy kept by this coroutine, so the function being run does not depend on the
        // dispatcher's members staying alive. It stays empty for a link that needs no handler.
        std::function<QCoro::Task<>(QString)> handler;
        if (isKivoPlexAuthLink(*uri)) {
            // The Plex sign-in polls for its own answer.
        } else if (isKivoPairLink(*uri)) {
            handler = m_handlers.pairLink;
        } else if (isKivoDeepLink(*uri) || isKivoAddSourceLink(*uri)) {
            handler = m_handlers.sourceLink;
        } else {
            handler = m_handlers.media;
        }
        if (handler) {
            auto running = handler(text);
            co_await running;
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

QCoro::Task<> openExternalMedia(ExternalMediaDeps deps, QString text) {
    // Before the library's load ends, its load would replace what is added now.
    auto loading = waitForLibraryLoaded(deps.library);
    co_await loading;
    if (!deps.library || deps.library->isDisposed())
        co_return;
    const QString id = deps.newId ? deps.newId() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto upserting = deps.library->downloads().localMedia().upsertExternalMedia(mediaItemFromExternalUri(text, id));
    const MediaItem stored = co_await upserting;
    if (!deps.library || deps.library->isDisposed())
        co_return;
    if (!deps.library->lifecycle().onboardingCompleted()) {
        auto completing = deps.library->lifecycle().completeOnboarding();
        co_await completing;
        if (!deps.library || deps.library->isDisposed())
            co_return;
    }
    if (deps.waitForNavigator) {
        auto settling = deps.waitForNavigator();
        co_await settling;
        if (!deps.library || deps.library->isDisposed())
            co_return;
    }
    KivoLog::i(kExternalLinksTag, QStringLiteral("opening a %1 link in the player").arg(linkKind(text)));
    if (deps.go)
        deps.go(QStringLiteral("/home"));
    if (deps.push)
        deps.push(QStringLiteral("/player"), stored);
}

} // namespace kivo
