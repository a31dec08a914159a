/*
 * Takes a pairing link from raw text to the pairing client or to an error dialog. The order is
 * fixed: library loaded, link parsed, onboarding completed, home shown, navigator ready, then
 * client or dialog. Objects in the deps can be destroyed while a coroutine is suspended, so
 * pointers are tested after the waits.
 */
#include "app/pair_link_handler.h"

#include "compat/signal_latch.h"
#include "core/uri.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_modal.h"
#include "widgets/message_dialog.h"

#include <QDeadlineTimer>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// Up to 30 seconds for the library to finish loading.
QCoro::Task<> waitForLibrary(QPointer<LibraryProvider> library) {
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    // The signal only says that something changed, so the loop asks again whether loading is over
    // and whether the library still exists.
    while (library && library->isLoading && !deadline.hasExpired()) {
        // Each round waits for what is left of the 30 seconds: a change after 12 leaves 18. The
        // floor of 1 covers a deadline that expires just after the loop test.
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const auto changed = SignalLatch::onNext(library.data(), &LibraryProvider::changed);
        auto waiting = qCoro(changed.get(), &SignalLatch::opened, remaining);
        co_await waiting;
    }
}

} // namespace

QCoro::Task<> handleKivoPairLink(PairLinkDeps deps, QString link) {
    auto loading = waitForLibrary(deps.library);
    co_await loading;
    if (!deps.library)
        co_return;
    const std::optional<Uri> uri = Uri::parse(link.trimmed());
    const std::optional<KivoPairRequest> request = uri ? parseKivoPairLink(*uri) : std::nullopt;

    // The onboarding redirect would send the next navigation to the welcome screen.
    if (!deps.library->lifecycle().onboardingCompleted()) {
        auto completing = deps.library->lifecycle().completeOnboarding();
        co_await completing;
    }
    if (deps.go)
        deps.go(QStringLiteral("/home"));
    if (deps.waitForNavigator) {
        auto waiting = deps.waitForNavigator();
        co_await waiting;
    }
    if (!deps.modals || !deps.texts)
        co_return;

    // The link was parsed before any navigation, but its failure is told only here, with home
    // already behind the dialog.
    if (!request) {
        const AppLocalizations t = deps.texts->table();
        auto telling = showMessageDialog(*deps.modals, t.invalidLink(), t.devicePairInvalidLink(), t.back());
        const bool closedByButton = co_await telling;
        if (closedByButton && deps.go)
            deps.go(QStringLiteral("/home"));
        co_return;
    }
    if (!deps.openClient) {
        KivoLog::i(QStringLiteral("deep_link"), QStringLiteral("pair link received; no pairing client here"));
        co_return;
    }
    auto opening = deps.openClient(*request);
    co_await opening;
}

} // namespace kivo
