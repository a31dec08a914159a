/*
 * Turns an ad tag URL into a schedule of pre-, mid- and post-roll ads and sends tracking requests.
 * resolveTag fetches a document, decodes and parses it on a worker, and then either follows its
 * wrapper tags recursively, hands its ad breaks to resolveVmap, or returns its own linear ads.
 * What the wrappers on the way collected travels down as the accumulated document and is merged
 * into each linear ad at the end of the chain. Failures on the way are reported to the error URLs
 * gathered so far and give an empty schedule. The shared State keeps options and HTTP client alive
 * while a fetch is suspended.
 */
#include "services/ads/vast_client.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "core/uri.h"
#include "services/ads/vast_parser.h"
#include "services/diagnostics/kivo_log.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("vast");
// A larger answer is no ad response; it counts as a failed request.
constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

// A body that is not text in its declared character set.
struct VastDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Picks the character set from the Content-Type header alone. The value is trimmed, lowercased and
// stripped of quotes, so charset="UTF-8" gives utf-8; if the parameter occurs twice, the last one
// counts.
QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    QByteArray charset;
    for (const QByteArray &param : contentType.split(';')) {
        const QByteArray p = param.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().toLower().replace('"', "").replace('\'', "");
    }
    if (charset == "utf-8" || charset == "utf8") {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(body);
        // The decoder puts replacement characters in place of bad bytes and goes on, so only this
        // check tells a damaged body from a good one.
        if (decoder.hasError())
            throw VastDecodeError("ad response is not valid UTF-8");
        return text;
    }
    if (charset == "us-ascii" || charset == "ascii") {
        if (std::any_of(body.begin(), body.end(), [](char c) { return uchar(c) > 0x7f; }))
            throw VastDecodeError("ad response is not valid US-ASCII");
        return QString::fromLatin1(body);
    }
    // Reached with no charset or one not handled above. Latin-1 maps each byte to one character,
    // so this path cannot fail.
    return QString::fromLatin1(body);
}

bool isHttpUri(const std::optional<Uri> &uri) {
    return uri && (uri->scheme() == QLatin1String("http") || uri->scheme() == QLatin1String("https"));
}

QString lowerTrimmed(const QString &s) { return s.trimmed().toLower(); }

} // namespace

// The order matters to callers: they pass the wrapper chain first, so the outer trackers come
// before those of the ad.
VastTracking mergeVastTracking(const VastTracking &first, const VastTracking &second) {
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    VastTracking out = first;
    for (const VastTracking::Entry &e : second.entries())
        out.append(e.event, e.urls);
    return out;
}

QList<VastIcon> mergeVastIcons(const QList<VastIcon> &primary, const QList<VastIcon> &secondary) {
    if (secondary.isEmpty())
        return primary;
    if (primary.isEmpty())
        return secondary;
    QList<VastIcon> out = primary;
    for (const VastIcon &icon : secondary) {
        // An icon without a program name cannot be matched and is always kept. Names compare
        // without case, so a secondary "ABC" is dropped when a primary "abc" exists. Secondary
        // icons are not compared with each other.
        const bool named = icon.program && !icon.program->isEmpty();
        const bool taken = named && std::any_of(primary.begin(), primary.end(), [&](const VastIcon &p) {
                               return p.program && p.program->toLower() == icon.program->toLower();
                           });
        if (!taken)
            out.append(icon);
    }
    return out;
}

// Gives a copy of the ad with everything the chain collected. Impressions, trackers, cues and
// error URLs put the chain first, while icons and companions put the ad's own first.
VastLinearAd VastLinearAd::mergeWrapper(const VastDocument &chain) const {
    VastLinearAd out = *this;
    QStringList chainBlocked;
    // Blank categories are left out, or an ad with an empty category would match them and be
    // blocked.
    for (const QString &c : chain.hints.blockedCategories)
        if (!lowerTrimmed(c).isEmpty())
            chainBlocked.append(lowerTrimmed(c));
    out.blocked = blocked || std::any_of(categories.begin(), categories.end(), [&](const QString &c) {
                      return chainBlocked.contains(lowerTrimmed(c));
                  });
    // The ad's own click target wins; the chain only fills a gap.
    if (!out.clickThrough)
        out.clickThrough = chain.hints.clickThrough;
    out.impressions = chain.impressions + impressions;
    out.clickTrackings = chain.clickTrackings + clickTrackings;
    out.errorUrls = chain.errorUrls + errorUrls;
    out.progressCues = chain.progressCues + progressCues;
    out.viewability = {chain.viewability.viewable + viewability.viewable,
                       chain.viewability.notViewable + viewability.notViewable,
                       chain.viewability.viewUndetermined + viewability.viewUndetermined};
    out.verifications = chain.verifications + verifications;
    out.tracking = mergeVastTracking(chain.tracking, tracking);
    out.icons = mergeVastIcons(icons, chain.icons);
    out.companions = companions + chain.companions;
    return out;
}

namespace {

// Adds one more document to the chain. What can be played or followed, and the flags that describe
// it, come from the newest document alone, while trackers, error URLs and blocked categories pile
// up from the outermost inwards.
VastDocument mergeDocs(const VastDocument &acc, const VastDocument &next) {
    // Recognises the blank document that a fetch starts with. A followed wrapper still has its
    // wrapperTagUrls here, so it is never mistaken for that start.
    if (acc.linearAds.isEmpty() && acc.wrapperTagUrls.isEmpty() && acc.impressions.isEmpty() &&
        acc.errorUrls.isEmpty() && acc.tracking.isEmpty())
        return next;
    VastDocument out;
    out.linearAds = next.linearAds;
    out.wrapperTagUrls = next.wrapperTagUrls;
    out.adBreaks = next.adBreaks;
    out.empty = next.empty;
    out.malformed = next.malformed;
    out.unplayableLinear = next.unplayableLinear;
    out.interactiveLinear = next.interactiveLinear;
    out.impressions = acc.impressions + next.impressions;
    out.clickTrackings = acc.clickTrackings + next.clickTrackings;
    out.errorUrls = acc.errorUrls + next.errorUrls;
    out.progressCues = acc.progressCues + next.progressCues;
    out.viewability = {acc.viewability.viewable + next.viewability.viewable,
                       acc.viewability.notViewable + next.viewability.notViewable,
                       acc.viewability.viewUndetermined + next.viewability.viewUndetermined};
    out.verifications = acc.verifications + next.verifications;
    out.tracking = mergeVastTracking(acc.tracking, next.tracking);
    out.icons = mergeVastIcons(next.icons, acc.icons);
    out.companions = next.companions + acc.companions;
    out.hints.followAdditionalWrappers = next.hints.followAdditionalWrappers;
    out.hints.allowMultipleAds = next.hints.allowMultipleAds;
    out.hints.blockedCategories = acc.hints.blockedCategories + next.hints.blockedCategories;
    // The innermost wrapper that names a click target decides.
    out.hints.clickThrough = next.hints.clickThrough ? next.hints.clickThrough : acc.hints.clickThrough;
    return out;
}

HttpRequest vastRequest(const QUrl &url, std::chrono::milliseconds timeout) {
    HttpRequest request = HttpRequest::get(
        url, HttpHeaders{{"User-Agent", "KIVO"}, {"Accept", "application/xml, application/vast+xml, text/xml, */*"}});
    request.options.priority = WorkPriority::interactive;
    request.options.timeout = timeout;
    return request;
}

} // namespace

struct VastClient::State : std::enable_shared_from_this<VastClient::State> {
    VastClientOptions options;
    std::shared_ptr<HttpClient> own;

    // Throws NetworkError when the given source has no client (the program is closing).
    std::shared_ptr<HttpClient> http() {
        // The source is asked again for each request, so a client it swaps in is used from the
        // next request on. The fallback client below is made once and kept.
        if (options.http) {
            std::shared_ptr<HttpClient> given = options.http();
            if (!given)
                throw NetworkError(NetworkErrorKind::clientClosed, QStringLiteral("No HTTP client for ads"));
            return given;
        }
        if (!own)
            own = createPlatformHttpClient();
        return own;
    }

    void pingAll(const QStringList &urls, std::optional<int> errorCode, const VastMacroContext &context,
                 VastTime playhead, std::optional<int> reason) {
        for (const QString &url : urls) {
            const QString expanded = replaceVastMacros(url, context, errorCode, playhead, reason);
            // Expansion can leave text that is no URL; such an entry is skipped and the rest are
            // still sent.
            if (!Uri::parse(expanded))
                continue;
            ping(QUrl(expanded));
        }
    }

    void ping(const QUrl &uri) {
        if (!uri.isValid())
            return;
        // http() throws before any coroutine exists when the program is closing. A lost ping must
        // not disturb the caller, so the error ends here.
        try {
            detach(sendPing(http(), vastRequest(uri, options.timeout)), kTag);
        } catch (const NetworkError &) {
        }
    }

    // Static and given its own reference to the client, so a ping in flight depends on neither the
    // State nor the VastClient. Catching everything keeps failures out of the detached task.
    static QCoro::Task<> sendPing(std::shared_ptr<HttpClient> client, HttpRequest request) {
        try {
            auto sending = client->fetch(std::move(request), 64 * 1024);
            co_await sending;
        } catch (...) {
        }
    }

    void report(const QStringList &urls, int code, const VastMacroContext &context) {
        pingAll(urls, code, context, VastTime{0}, std::nullopt);
    }

    // Resolves one level of the chain. Depth is 0 for the caller's tag and grows by one per
    // wrapper; accumulated holds the levels above. Arguments are taken by value because the
    // coroutine suspends and references could dangle.
    QCoro::Task<VastSchedule> resolveTag(QString tagUrl, bool allowMultiple, VastMacroContext context, int depth,
                                         bool followAdditional, VastDocument accumulated) {
        // Holds the State through every suspension, since the VastClient may be destroyed in the
        // meantime.
        auto self = shared_from_this();
        // With a limit of 5, the tag at depth 0 and wrapped tags at depths 1 to 5 are fetched; a
        // tag at depth 6 is reported as 302 without a request.
        if (depth > kMaxWrapperDepth) {
            report(accumulated.errorUrls, 302, context);
            co_return VastSchedule{};
        }
        const QString trimmed = tagUrl.trimmed();
        const std::optional<Uri> uri = Uri::parse(trimmed);
        const QUrl url(trimmed);
        if (!isHttpUri(uri) || !url.isValid()) {
            // At depth 0 no wrapper has been read yet, so there is no error URL to report to.
            if (depth > 0)
                report(accumulated.errorUrls, 300, context);
            co_return VastSchedule{};
        }
        HttpResult result;
        try {
            auto fetching = http()->fetch(vastRequest(url, options.timeout), kMaxBodyBytes);
            result = co_await fetching;
        } catch (const NetworkError &error) {
            // A timeout has its own code, 301; other network failures and unsuccessful HTTP
            // answers below a wrapper count as 300.
            if (error.kind() == NetworkErrorKind::timeout)
                report(accumulated.errorUrls, 301, context);
            else if (depth > 0)
                report(accumulated.errorUrls, 300, context);
            co_return VastSchedule{};
        }
        if (!result.ok()) {
            if (depth > 0)
                report(accumulated.errorUrls, 300, context);
            co_return VastSchedule{};
        }
        // Decoded and parsed on a worker: a large or deep answer never holds the UI loop.
        auto parsing = kivoCompute(
            [body = result.body, type = result.headers.valueOr("Content-Type")] {
                return parseVastXml(decodeBody(body, type));
            },
            QStringLiteral("vast-parse"));
        const VastDocument document = co_await parsing;
        if (document.malformed) {
            KivoLog::w(kTag, QStringLiteral("unreadable ad response: ") + document.problem);
            // Only the levels above are told, because nothing in an unreadable document can be
            // relied on for error URLs.
            report(accumulated.errorUrls, 100, context);
            co_return VastSchedule{};
        }
        const VastDocument merged = mergeDocs(accumulated, document);
        // Tested after the merge so that the empty answer's own error URLs hear of it too, even at
        // depth 0.
        if (document.empty) {
            report(merged.errorUrls, 303, context);
            co_return VastSchedule{};
        }
        if (!document.adBreaks.isEmpty()) {
            auto resolving = resolveVmap(document, context, merged);
            co_return co_await resolving;
        }
        if (!document.wrapperTagUrls.isEmpty()) {
            // followAdditional comes from the wrapper that led here. If it forbids more wrappers,
            // an inline ad at this level is still accepted but another redirect is not.
            if (depth > 0 && !followAdditional) {
                report(merged.errorUrls, 302, context);
                co_return VastSchedule{};
            }
            QList<VastLinearAd> collected;
            for (const QString &tag : document.wrapperTagUrls) {
                // Without multiple ads the tags act as fallbacks: they are tried in order and the
                // first that yields an ad ends the search. With three tags of which the first is
                // empty, the third is not requested.
                if (!document.hints.allowMultipleAds && !collected.isEmpty())
                    break;
                auto resolving = resolveTag(tag, document.hints.allowMultipleAds, context, depth + 1,
                                            document.hints.followAdditionalWrappers, merged);
                const VastSchedule inner = co_await resolving;
                collected += inner.preRolls;
            }
            // A linear ad that cannot be played is reported only once the wrappers beside it have
            // given nothing either.
            if (collected.isEmpty() && document.unplayableLinear) {
                report(merged.errorUrls, 403, context);
                if (document.interactiveLinear)
                    report(merged.errorUrls, 409, context);
            }
            VastSchedule schedule;
            // The caller's limit applies on top of this document's own, so a wrapper that allows
            // many ads still passes on just one if its parent asked for one.
            schedule.preRolls = allowMultiple ? collected : collected.mid(0, 1);
            co_return schedule;
        }
        if (document.unplayableLinear && document.linearAds.isEmpty()) {
            report(merged.errorUrls, 403, context);
            if (document.interactiveLinear)
                report(merged.errorUrls, 409, context);
            co_return VastSchedule{};
        }
        VastSchedule schedule;
        for (const VastLinearAd &ad : document.linearAds) {
            // merged already contains this document, so the ad gets its own level's trackers and
            // blocked categories as well as those of the wrappers above.
            const VastLinearAd full = ad.mergeWrapper(merged);
            for (const VastVerification &verification : full.verifications)
                pingAll(verification.notExecutedUrls, 410, context, VastTime{0}, 2);
            if (full.blocked) {
                report(full.errorUrls, 205, context);
                // A blocked ad does not use up the single place: if only one ad is allowed and the
                // first is blocked, the second is scheduled.
                continue;
            }
            // Reported but not skipped; the ad still goes into the schedule.
            if (full.requiredCompanionMissing)
                report(full.errorUrls, 604, context);
            schedule.preRolls.append(full);
            if (!allowMultiple)
                break;
        }
        co_return schedule;
    }

    // Resolves each break's tags one after another and sorts the ads by where the break sits.
    // Breaks keep document order and are not sorted by time.
    QCoro::Task<VastSchedule> resolveVmap(VastDocument document, VastMacroContext context, VastDocument merged) {
        auto self = shared_from_this();
        VastSchedule schedule;
        for (const VastAdBreak &adBreak : document.adBreaks) {
            QList<VastLinearAd> ads = adBreak.inlineAds;
            for (const QString &tag : adBreak.adTagUrls) {
                // Starts at depth 1, because the break list itself was one level; failures of
                // these tags are therefore reported to the error URLs in merged.
                auto resolving = resolveTag(tag, true, context, 1, true, merged);
                const VastSchedule inner = co_await resolving;
                ads += inner.preRolls;
            }
            // A break that yielded no ads is dropped, so the player never stops for an empty one.
            if (ads.isEmpty())
                continue;
            switch (adBreak.offset.kind) {
            case VastBreakKind::start:
                schedule.preRolls += ads;
                break;
            case VastBreakKind::end:
                schedule.postRolls += ads;
                break;
            case VastBreakKind::linear:
                // Only timed breaks keep their offset; start and end breaks are flattened into one
                // list each.
                schedule.midRolls.append(VastTimedBreak{adBreak.offset, ads});
                break;
            }
        }
        co_return schedule;
    }
};

VastClient::VastClient(VastClientOptions options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

VastClient::~VastClient() = default;

QCoro::Task<VastSchedule> VastClient::fetchSchedule(QString tagUrl, VastMacroContext context) {
    // The coroutine works from this copy and not from m_state, which would be gone if the client
    // were destroyed while it waits.
    std::shared_ptr<State> state = m_state;
    try {
        auto resolving = state->resolveTag(tagUrl, true, context, 0, true, VastDocument{});
        // Awaited inside the try block, as returning the task itself would let its exceptions
        // escape the catch below.
        co_return co_await resolving;
    } catch (...) {
        KivoLog::w(kTag, QStringLiteral("fetch failed url=") + tagUrl, errorText(std::current_exception()));
    }
    co_return VastSchedule{};
}

void VastClient::pingAll(const QStringList &urls, std::optional<int> errorCode, const VastMacroContext &context,
                         VastTime playhead, std::optional<int> reason) {
    m_state->pingAll(urls, errorCode, context, playhead, reason);
}

void VastClient::ping(const QUrl &uri) {
    m_state->ping(uri);
}

} // namespace kivo
