// Guide address of an Xtream panel source: its own, else the first guide
// address of the panel that answers a cheap probe, else the given one.
#include "providers/library/guide/library_guide.h"

#include "providers/library/library_helpers.h"
#include "providers/library_provider.h"

#include "compat/ui_yield.h"
#include "models/iptv_source.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/xtream/xtream_client.h"

namespace kivo {

namespace {

// Redacted first: a cut could split a credential the redactor then misses.
QString cutForTrace(const QString &url) {
    const QString shown = LogRedactor::instance().redact(url);
    // Text of up to 60 characters is shown whole; 75 characters become the first 60 plus the
    // ellipsis.
    return shown.size() > 60 ? shown.left(60) + QStringLiteral("…") : shown;
}

} // namespace

QCoro::Task<std::optional<QString>> LibraryGuide::resolveXtreamEpgUrl(IptvSource source,
                                                                      std::optional<QString> fallback) {
    // An address of only spaces counts as none, and surrounding spaces are trimmed off.
    const std::optional<QString> own = source.epgUrl && !source.epgUrl->trimmed().isEmpty()
                                           ? std::optional<QString>(source.epgUrl->trimmed())
                                           : std::nullopt;
    // A source with an epgSourceId is never probed: it gets its own address or the fallback, which
    // may itself be empty.
    if (source.epgSourceId)
        co_return own ? own : fallback;
    if (own)
        co_return own;
    if (!source.serverUrl || source.serverUrl->trimmed().isEmpty())
        co_return fallback;

    QPointer<LibraryProvider> self(&m_library);
    const QStringList candidates = XtreamClient::epgCandidateUrls(source);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // The reference stays valid across the suspensions below because the list is a const local
        // of this coroutine.
        const QString &candidate = candidates[i];
        if (const auto trace = HwndSyncTrace::of(source.id))
            trace->mark(QStringLiteral("epg-probe-start"), QStringLiteral("url=") + cutForTrace(candidate));
        QCoro::Task<bool> probing = epgUrlLooksReachable(candidate);
        const bool reachable = co_await probing;
        // The fallback is a parameter held in the coroutine frame, so it can be returned even once
        // the provider is gone.
        if (gone(self))
            co_return fallback;
        if (reachable) {
            if (const auto trace = HwndSyncTrace::of(source.id))
                trace->mark(QStringLiteral("epg-probe-ok"));
            co_return candidate;
        }
        // Yields only between probes, so three candidates that all fail yield twice. The yield
        // suspends too, hence the second check of the provider.
        if (i + 1 < candidates.size()) {
            QCoro::Task<> painting = pumpUi(QStringLiteral("epg-probe"));
            co_await painting;
            if (gone(self))
                co_return fallback;
        }
    }
    // Reached when no candidate answered, and also when the candidate list was empty.
    if (const auto trace = HwndSyncTrace::of(source.id))
        trace->mark(QStringLiteral("epg-probe-fallback"));
    co_return fallback;
}

} // namespace kivo
