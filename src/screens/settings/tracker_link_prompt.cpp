/*
 * Decides whether to ask the user to sign in to a tracker, shows the dialog and routes the caller
 * by the answer. The flow first rules the prompt out from the library's state and stored
 * dismissals, then awaits the dialog, stores the outcome and navigates. The library, the dialog
 * host and the caller's page can go away during any wait, so they are held weakly or asked about
 * again before use.
 */
#include "screens/settings/tracker_link_prompt.h"

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "widgets/app_modal.h"

#include <QUrl>

namespace kivo {

namespace {

const QString kHomeRoute = QStringLiteral("/home");
const QString kIntegrationsRoute = QStringLiteral("/settings/integrations");

bool stillShown(const TrackerLinkPromptContext &c) {
    // A context without a callback counts as shown, so such a caller is navigated whenever the
    // flow ends in a route.
    return !c.shown || c.shown();
}

// Does nothing once the caller is gone, so a flow that finishes late cannot pull the user away
// from another page.
void goTo(const TrackerLinkPromptContext &c, const QString &route) {
    if (stillShown(c) && c.go)
        c.go(route);
}

bool usable(const QPointer<LibraryProvider> &library) {
    return library && !library->isDisposed();
}

bool anyTrackerSignedIn(const LibraryState &s) {
    return s.simklCredentials.isAuthenticated() || s.traktCredentials.isAuthenticated() ||
           s.serializdCredentials.isAuthenticated() || s.betaseriesCredentials.isAuthenticated();
}

} // namespace

TrackerLinkPromptModel::TrackerLinkPromptModel(TrackerLinkPromptKind kind, Texts *texts, QObject *parent)
    : QObject(parent), m_kind(kind) {
    // Without a texts object the dialog falls back to English. The strings are taken once here,
    // which is why the properties can be constant: a later language change does not reach an open
    // dialog.
    const AppLocalizations t = texts ? texts->table() : appLocalizationsForLanguageCode(u"en");
    const bool link = kind == TrackerLinkPromptKind::linkOnDevice;
    m_title = link ? t.linkTrackersOnDeviceTitle() : t.setupTrackersTitle();
    m_body = link ? t.linkTrackersOnDeviceBody() : t.setupTrackersBody();
    m_notNow = t.setupTrackersNotNow();
    m_action = link ? t.linkTrackersOnDeviceAction() : t.setupTrackersAction();
}

QCoro::Task<std::optional<bool>> showTrackerLinkPrompt(AppModalHost &modals, Texts *texts,
                                                       TrackerLinkPromptKind kind) {
    QPointer<AppModalHost> host(&modals);
    // The dialog gets a bare pointer to the model; the coroutine frame owns it and keeps it alive
    // until the answer arrives.
    auto model = std::make_unique<TrackerLinkPromptModel>(kind, texts);
    auto shown = host->show(
        QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/TrackerLinkPromptDialog.qml")), model.get(),
        AppModalOptions{});
    const std::optional<QVariant> answer = co_await shown;
    // No answer and an invalid value both mean closed without a choice, kept apart from an
    // explicit false.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<bool> offerTrackerLinkFlow(TrackerLinkPromptContext context, TrackerLinkPromptKind kind,
                                       bool respectDismiss) {
    QPointer<LibraryProvider> library = context.library;
    if (!usable(library))
        co_return false;
    if (kind == TrackerLinkPromptKind::linkOnDevice) {
        // With respectDismiss false a stored refusal is not even read, but a device that needs no
        // link still skips the prompt.
        bool skip = !library->trackers().needsTrackerDeviceLink();
        if (!skip && respectDismiss) {
            auto reading = library->trackers().isTrackerLinkPromptDismissed();
            const bool dismissed = co_await reading;
            skip = dismissed;
        }
        if (skip) {
            goTo(context, kHomeRoute);
            co_return false;
        }
    } else {
        if (library->trackers().needsTrackerDeviceLink()) {
            // A missing device link takes precedence over the soft setup. The context is moved
            // away, so this branch must return without touching it; the nested call takes the
            // other branch and recurses no further.
            auto linking = offerTrackerLinkFlow(std::move(context), TrackerLinkPromptKind::linkOnDevice, respectDismiss);
            const bool went = co_await linking;
            co_return went;
        }
        if (anyTrackerSignedIn(library->state())) {
            {
                // A signed-in tracker settles the soft setup, so it is stored as dismissed without
                // a dialog.
                auto running = library->trackers().dismissSoftTrackerSetup();
                co_await running;
            }
            goTo(context, kHomeRoute);
            co_return false;
        }
        const auto &sources = library->sources().list();
        // A source list that is not set is treated like an empty one: no prompt, straight home.
        bool skip = !sources || sources->empty();
        if (!skip && respectDismiss && usable(library)) {
            auto reading = library->trackers().isSoftTrackerSetupDismissed();
            const bool dismissed = co_await reading;
            skip = dismissed;
        }
        if (skip) {
            goTo(context, kHomeRoute);
            co_return false;
        }
    }
    if (!stillShown(context) || !context.modals || !usable(library))
        co_return false;
    auto prompting = showTrackerLinkPrompt(*context.modals, context.texts, kind);
    const std::optional<bool> answer = co_await prompting;
    // The dialog may have been open for long. If the caller or library went meanwhile, the answer
    // is dropped: nothing is stored and no route is taken.
    if (!stillShown(context) || !usable(library))
        co_return false;
    // Closing without a choice falls through as false, so it is remembered as a refusal just like
    // "not now".
    if (answer.value_or(false)) {
        // Accepting stores a dismissal for the soft setup only; for a device link nothing is
        // written.
        if (kind == TrackerLinkPromptKind::softSetup)
            {
                auto running = library->trackers().dismissSoftTrackerSetup();
                co_await running;
            }
        goTo(context, kIntegrationsRoute);
        co_return true;
    }
    if (!usable(library))
        co_return false;
    if (kind == TrackerLinkPromptKind::linkOnDevice)
        {
            auto running = library->trackers().dismissTrackerLinkPrompt();
            co_await running;
        }
    else
        {
            auto running = library->trackers().dismissSoftTrackerSetup();
            co_await running;
        }
    goTo(context, kHomeRoute);
    co_return false;
}

} // namespace kivo
