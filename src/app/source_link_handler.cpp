/*
 * Takes an add-source link from raw text to an added or resynced source, one link at a time.
 * handle() holds the busy flag around run(), which waits for the library and the parental lock
 * state, opens the sources screen behind the guard and then picks one of three dialogs: unreadable
 * link, source already there, or new source. The work itself is handed to the confirmation dialog
 * as an operation, which for a new source leads back to addFromRequest. The dependencies are
 * guarded pointers that can turn null during any wait, so they are checked again before use.
 */
#include "app/source_link_handler.h"
#include "app/external_links.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "core/errors.h"
#include "core/uri.h"
#include "l10n/texts.h"
#include "providers/library_provider.h"
#include "services/deep_links/source_add_link.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/stalker_client.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/message_dialog.h"
#include "widgets/parental_unlock.h"
#include "widgets/source_add_confirm.h"

#include <QDeadlineTimer>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

const QString kSourceLinkHandlerTag = QStringLiteral("deep_link");

// Makes a missing, empty or blank value compare as the same thing.
QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text.value_or(QString()).trimmed();
}

// Compares normalised forms, so two spellings of one address can match. If either text cannot be
// normalised, both are compared exactly as given.
bool sameMac(const QString &a, const QString &b) {
    try {
        return StalkerClient::normalizeMac(a) == StalkerClient::normalizeMac(b);
    } catch (const UserFacingError &) {
        return a == b;
    }
}

// A sign-in callback of the Plex flow comes back as a kivo link; nothing opens
// it here.
bool isPlexSignInCallback(const Uri &uri) {
    if (uri.host().compare(QLatin1String("plex-auth"), Qt::CaseInsensitive) == 0)
        return true;
    // Lower case and without closing slashes, "/Login/Plex-Auth//" becomes "/login/plex-auth" and
    // matches. The slash in the last test keeps "/my-plex-auth" from matching.
    QString path = uri.path().toLower();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == u"/plex-auth" || path == u"plex-auth" || path.endsWith(u"/plex-auth");
}

} // namespace

SourceLinkHandler::SourceLinkHandler(SourceLinkHandlerDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)) {}

// Addresses are compared as trimmed text, so a different case or a closing slash makes another
// source. Passwords are not compared: a link with a new password still finds the old source.
std::optional<IptvSource> SourceLinkHandler::existingSourceFor(const KivoSourceAddRequest &request,
                                                               const std::vector<IptvSource> &sources) {
    const QString url = request.url.trimmed();
    for (const IptvSource &s : sources) {
        if (s.type != request.type)
            continue;
        switch (request.type) {
        case IptvSourceType::xtream:
            // Two missing user names count as equal here, unlike in the Stalker case.
            if (trimmedOrEmpty(s.serverUrl) == url &&
                trimmedOrEmpty(s.username) == trimmedOrEmpty(request.username))
                return s;
            break;
        case IptvSourceType::stalker: {
            const QString mine = trimmedOrEmpty(s.username);
            const QString theirs = trimmedOrEmpty(request.username);
            // An empty MAC identifies nothing, so it must not match another empty one on the same
            // server.
            if (trimmedOrEmpty(s.serverUrl) == url && !mine.isEmpty() && !theirs.isEmpty() &&
                sameMac(mine, theirs))
                return s;
            break;
        }
        default:
            if (trimmedOrEmpty(s.playlistUrl) == url)
                return s;
            break;
        }
    }
    return std::nullopt;
}

QString SourceLinkHandler::kindLabel(const KivoSourceAddRequest &request) {
    // There is no default case, so a compiler can warn when a new kind has no label; a value
    // outside the list yields an empty text.
    switch (request.type) {
    case IptvSourceType::m3u:
        return QStringLiteral("M3U playlist");
    case IptvSourceType::xtream:
        return QStringLiteral("Xtream Codes");
    case IptvSourceType::stalker:
        return QStringLiteral("Stalker / Ministra");
    case IptvSourceType::custom:
        return QStringLiteral("JSON catalog");
    case IptvSourceType::jellyfin:
        return QStringLiteral("Jellyfin");
    case IptvSourceType::emby:
        return QStringLiteral("Emby");
    case IptvSourceType::plex:
        return QStringLiteral("Plex");
    case IptvSourceType::xmltv:
        return QStringLiteral("EPG / XMLTV");
    }
    return {};
}

// A dropped link completes normally, so the caller cannot tell it from a handled one.
QCoro::Task<> SourceLinkHandler::handle(QString link) {
    if (m_busy) {
        KivoLog::i(kSourceLinkHandlerTag, QStringLiteral("add link dropped: another one is being handled"));
        co_return;
    }
    m_busy = true;
    // The handler can be destroyed while run() is suspended; the flag is then left alone. On both
    // ways out it must be cleared, or later links would all be dropped.
    QPointer<SourceLinkHandler> self(this);
    try {
        auto running = run(std::move(link));
        co_await running;
    } catch (...) {
        if (self)
            self->m_busy = false;
        throw;
    }
    if (self)
        self->m_busy = false;
}

// Returns when loading ended, the library is gone or 30 seconds have passed, without telling
// which; run() goes on and checks the pointer itself.
QCoro::Task<> SourceLinkHandler::waitForLibrary() {
    QPointer<LibraryProvider> library = m_deps.library;
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (library && library->isLoading && !deadline.hasExpired()) {
        // The limit is for the whole wait: if a signal comes after 10 seconds, the next pass waits
        // at most 20. The floor of 1 ms covers a deadline that passes between the loop test and
        // this line.
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        // The signal may report some other change, so the loop reads isLoading again after it.
        const auto changed = SignalLatch::onNext(library.data(), &LibraryProvider::changed);
        auto waiting = qCoro(changed.get(), &SignalLatch::opened, remaining);
        co_await waiting;
    }
}

QCoro::Task<> SourceLinkHandler::run(QString link) {
    QPointer<SourceLinkHandler> self(this);
    const QString text = link.trimmed();
    if (text.isEmpty())
        co_return;
    // Tested before anything is waited for or opened, so a callback leaves the current screen and
    // onboarding untouched.
    if (const std::optional<Uri> uri = Uri::parse(text); uri && isPlexSignInCallback(*uri))
        co_return;

    auto waiting = waitForLibrary();
    co_await waiting;
    if (!self)
        co_return;
    // An engaged lock must be known as such before the sources open.
    auto lockLoading = waitForParentalLoaded(m_deps.parental);
    co_await lockLoading;
    if (!self)
        co_return;
    // A copy, so the callbacks stay valid if the handler goes away and an edit form set later does
    // not affect this link. The messenger is not required below, as it serves notices alone.
    const SourceLinkHandlerDeps deps = m_deps;
    if (!deps.library || !deps.parental || !deps.modals || !deps.texts)
        co_return;
    const AppLocalizations texts = deps.texts->table();
    // Parsed here but judged after the guard, so an unreadable link also completes onboarding and
    // has to pass the lock.
    const std::optional<KivoSourceAddRequest> request = parseKivoSourceAddLinkText(text);

    if (!deps.library->lifecycle().onboardingCompleted()) {
        auto completing = deps.library->lifecycle().completeOnboarding();
        co_await completing;
        if (!self)
            co_return;
    }
    // Home replaces the stack and the sources screen goes on top, so going back from there leads
    // home.
    if (deps.go)
        deps.go(QStringLiteral("/home"));
    if (deps.push)
        deps.push(QStringLiteral("/sources"));

    // Source management is behind the parental lock, also for links.
    auto guarding =
        ensureParentalUnlockedForSources(*deps.modals, deps.messenger.data(), texts, *deps.parental);
    const bool allowed = co_await guarding;
    // The guard may have been open for long; the modal host and the library are dereferenced
    // below.
    if (!self || !deps.modals || !deps.library)
        co_return;
    if (!allowed) {
        if (deps.go)
            deps.go(QStringLiteral("/home"));
        co_return;
    }

    if (!request) {
        // The link may carry credentials: it is shown scrubbed.
        const QString message =
            QStringLiteral("This KIVO link could not be read.\n\nReceived:\n") +
            LogRedactor::instance().scrub(text) +
            QStringLiteral("\n\nExpected:\nkivo://add?type=custom|m3u|xtream&url=https://…");
        auto telling = showMessageDialog(*deps.modals, texts.invalidLink(), message, texts.back());
        // Only the button leads home; closing the dialog in another way leaves the sources screen
        // open.
        const bool closedByButton = co_await telling;
        if (self && closedByButton && deps.go)
            deps.go(QStringLiteral("/home"));
        co_return;
    }

    const SharedList<IptvSource> listed = deps.library->sources().list();
    // Copied out, since the list may be null and the search needs a vector.
    const std::vector<IptvSource> sources = listed ? *listed : std::vector<IptvSource>{};
    if (const std::optional<IptvSource> existing = existingSourceFor(*request, sources)) {
        QPointer<LibraryProvider> library = deps.library;
        const QString sourceId = existing->id;
        SourceAddConfirmConfig config;
        config.title = texts.sourceAlreadyAdded();
        config.message = QLatin1Char('"') + existing->name +
                         QStringLiteral("\" is already in your sources.\n\n") + request->confirmSummary();
        config.confirmLabel = texts.syncNow();
        config.busyLabel = texts.syncing();
        config.allowEdit = false;
        // Runs later, so it captures a guarded pointer and the id instead of the source. Its
        // exceptions carry the reason for a failure out to whoever runs it.
        config.operation = [library, sourceId]() -> QCoro::Task<> {
            if (!library)
                throw UserFacingError(QStringLiteral("The library is gone"));
            SourceSyncOptions options;
            options.refreshVod = true;
            options.blockUi = false;
            options.reason = QStringLiteral("deep-link-resync");
            options.rethrowErrors = true;
            // Through the hook, as every other source sync of the library.
            if (!library->sources().syncSourceHook)
                throw UserFacingError(QStringLiteral("Source sync is not available"));
            // The copy keeps the function and its captures alive during the wait, even if the hook
            // is replaced meanwhile.
            auto sync = library->sources().syncSourceHook;
            auto run = sync(sourceId, std::move(options));
            co_await run;
        };
        auto asking = showSourceAddConfirmDialog(*deps.modals, texts, std::move(config));
        const std::optional<SourceAddConfirmAction> answer = co_await asking;
        // A dismissed dialog gives an empty answer, which also differs from completed and leads
        // home. After a completed sync the sources screen stays.
        if (self && answer != SourceAddConfirmAction::completed && deps.go)
            deps.go(QStringLiteral("/home"));
        co_return;
    }

    // A name of blanks falls back to the default, while a usable one is kept untrimmed: " TV "
    // stays " TV ".
    const QString displayName = request->displayName && !request->displayName->trimmed().isEmpty()
                                    ? *request->displayName
                                    : request->defaultDisplayName();
    SourceAddConfirmConfig config;
    config.title = texts.addSourceQuestion(kindLabel(*request));
    config.message = request->confirmSummary();
    config.confirmLabel = texts.addAndSync();
    config.busyLabel = texts.addingSource();
    config.allowEdit = bool(deps.openAddForm);
    // The operation and the edit form each work on a copy, so neither depends on this coroutine's
    // own request.
    const KivoSourceAddRequest req = *request;
    config.operation = [self, req, displayName]() -> QCoro::Task<> {
        if (!self)
            throw UserFacingError(QStringLiteral("The app is closing"));
        return self->addFromRequest(req, displayName);
    };
    auto asking = showSourceAddConfirmDialog(*deps.modals, texts, std::move(config));
    const std::optional<SourceAddConfirmAction> answer = co_await asking;
    if (!self)
        co_return;
    if (answer == SourceAddConfirmAction::completed) {
        self->showSnack(texts.addedSyncingBackground(displayName));
    } else if (answer == SourceAddConfirmAction::edit && deps.openAddForm) {
        // Nothing has been added at this point; the form does the saving, and its result decides
        // whether the notice appears.
        auto editing = deps.openAddForm(req);
        const bool saved = co_await editing;
        if (!self)
            co_return;
        if (saved)
            self->showSnack(texts.addedSyncingBackground(displayName));
    }
    // Reached after adding, editing and dismissal alike, unlike the resync above, which stays on
    // the sources screen when completed.
    if (deps.go)
        deps.go(QStringLiteral("/home"));
}

// The order of the text arguments differs between these calls: the address comes first for a
// custom catalog, the name for M3U and Xtream, the user name for Stalker. A swap would still
// compile.
QCoro::Task<> SourceLinkHandler::addFromRequest(KivoSourceAddRequest request, QString displayName) {
    QPointer<LibraryProvider> library = m_deps.library;
    if (!library)
        co_return;
    switch (request.type) {
    case IptvSourceType::custom: {
        auto adding = library->sources().addCustomCatalogSource(request.url, displayName);
        co_await adding;
        break;
    }
    case IptvSourceType::m3u: {
        AddM3uSourceOptions options;
        options.epgUrl = request.epgUrl;
        auto adding = library->sources().addM3uSource(displayName, request.url, options);
        co_await adding;
        break;
    }
    case IptvSourceType::xtream: {
        // A missing user name or password goes in as an empty text, while the alternate address is
        // passed on as the request holds it.
        auto adding = library->sources().addXtreamSource(
            displayName, request.url, request.username.value_or(QString()),
            request.password.value_or(QString()), request.alternateServerUrl);
        co_await adding;
        break;
    }
    case IptvSourceType::stalker: {
        // The user name field carries the MAC, as in existingSourceFor.
        auto adding = library->sources().addStalkerSource(request.username.value_or(QString()), displayName,
                                                          request.url, request.password);
        co_await adding;
        break;
    }
    default:
        break;
    }
}

void SourceLinkHandler::showSnack(const QString &text) {
    if (!m_deps.messenger)
        return;
    // Notices still waiting are dropped first, so the new one does not queue behind them.
    m_deps.messenger->clearSnackBars();
    m_deps.messenger->showText(text);
}

} // namespace kivo
