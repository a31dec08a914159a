/*
 * Fills the bracketed macros of ad URLs with values about the playback and prepares those values.
 * A VastMacroContext is made once by now(), which also strips account data from the content
 * address; replaceVastMacros then copies it with the details of one request and passes the copy to
 * expand. The context is never changed in place, so URLs expanded from it share one cache buster
 * and timestamp.
 */
#include "services/ads/vast_macros.h"

#include "core/clock.h"
#include "core/uri.h"
#include "services/diagnostics/log_redactor.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace kivo {

namespace {

// A query key the journal would mask, or any key naming a token.
bool isCredentialKey(const QString &name) {
    if (name.contains(QLatin1String("token"), Qt::CaseInsensitive))
        return true;
    // Asks the redactor by trial: a made-up pair with this key is scrubbed, and if the text
    // changes, the key is one whose value gets masked.
    const QString probe = name + QLatin1String("=v");
    return LogRedactor::instance().scrub(probe) != probe;
}

bool isStreamKind(const QString &segment) {
    const QString lower = segment.toLower();
    return lower == QLatin1String("live") || lower == QLatin1String("movie") || lower == QLatin1String("series") ||
           lower == QLatin1String("timeshift");
}

} // namespace

// Reduces a stream address to a form that can be sent to ad servers. Gives an empty string if the
// address does not parse, has no scheme or host, or still holds a known secret at the end.
QString vastContentUri(const QString &address) {
    std::optional<Uri> uri = Uri::parse(address.trimmed());
    if (!uri || uri->scheme().isEmpty() || uri->host().isEmpty())
        return {};
    uri->setUserInfo(QString());
    // Xtream account name and password follow the first stream kind.
    QStringList segments = uri->rawPathSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // Decoded before comparing, so an escaped spelling such as %6Cive also counts as live.
        if (!isStreamKind(Uri::decode(segments[i])))
            continue;
        // At least three segments have to follow the kind. In live/a/b/12.ts four segments remain
        // from live on, so a and b are removed and live/12.ts is left; live/a/12.ts has three and
        // stays as it is.
        if (segments.size() - i > 3) {
            segments.remove(i + 1, 2);
            uri->setRawPathSegments(segments, uri->path().startsWith(QLatin1Char('/')));
        }
        // Only the first stream kind is treated; a later segment that happens to be called movie
        // is ordinary path.
        break;
    }
    if (uri->hasQuery()) {
        QStringList kept;
        for (const QString &piece : uri->query().split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // Only the key is decoded for the test. Pieces that stay are kept in their raw form,
            // so their escaping does not change: quality=hd&token=x becomes quality=hd.
            const QString name = Uri::decode(piece.section(QLatin1Char('='), 0, 0), true);
            if (!isCredentialKey(name))
                kept.append(piece);
        }
        // With nothing left the query is removed altogether, so no lone question mark remains.
        uri->setQuery(kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.join(QLatin1Char('&'))));
    }
    uri->setFragment(std::nullopt);
    const QString text = uri->toString();
    // A secret the redactor knows left in the address (a portal's token in
    // its path): no form without it exists.
    for (const QString &secret : LogRedactor::instance().secrets())
        if (text.contains(secret))
            return {};
    return text;
}

VastMacroContext VastMacroContext::now(const QString &contentId, VastTime contentPlayhead, const QString &contentUri,
                                       const QString &playerState, const Clock *clock) {
    VastMacroContext c;
    c.cacheBuster = VastMacros::cacheBuster();
    c.timestamp = VastMacros::timestamp(clock);
    c.contentId = contentId;
    c.contentPlayhead = contentPlayhead;
    // Content and media playhead start out equal, as only one position is passed in.
    c.mediaPlayhead = contentPlayhead;
    c.contentUri = vastContentUri(contentUri);
    c.playerState = playerState;
    return c;
}

// The ad playhead is always replaced, even by zero. The optional values overwrite only when given,
// so leaving one out keeps what the context had.
VastMacroContext VastMacroContext::copyWith(VastTime adPlayhead, std::optional<int> errorCode,
                                            std::optional<int> reason, std::optional<QString> assetUri,
                                            std::optional<QString> mediaMime,
                                            std::optional<QString> universalAdId) const {
    VastMacroContext c = *this;
    c.adPlayhead = adPlayhead;
    if (errorCode)
        c.errorCode = QString::number(*errorCode);
    if (reason)
        c.reason = QString::number(*reason);
    if (assetUri)
        c.assetUri = *assetUri;
    if (mediaMime)
        c.mediaMime = *mediaMime;
    if (universalAdId)
        c.universalAdId = *universalAdId;
    return c;
}

// Replaces the macros listed in the table without regard to case. A listed macro with an empty
// value disappears from the URL, while one that is not listed stays as written.
QString VastMacros::expand(const QString &text, const VastMacroContext &c) {
    // Each table entry contains one of these two characters, so text with neither can be returned
    // before anything is formatted.
    if (!text.contains(QLatin1Char('[')) && !text.contains(QLatin1Char('%')))
        return text;
    const QString adPlayhead = playhead(c.adPlayhead);
    const QString contentPlayhead = playhead(c.contentPlayhead);
    const QString mediaPlayhead = playhead(c.mediaPlayhead);
    // The table holds pointers into the context and to the three strings above, so it must not
    // outlive this call.
    const std::pair<QLatin1String, const QString *> table[] = {
        {QLatin1String("[CACHEBUSTING]"), &c.cacheBuster},
        {QLatin1String("[CACHEBUSTER]"), &c.cacheBuster},
        {QLatin1String("[RANDOM]"), &c.cacheBuster},
        {QLatin1String("[TIMESTAMP]"), &c.timestamp},
        {QLatin1String("[ERRORCODE]"), &c.errorCode},
        {QLatin1String("[REASON]"), &c.reason},
        {QLatin1String("[ADPLAYHEAD]"), &adPlayhead},
        {QLatin1String("[CONTENTPLAYHEAD]"), &contentPlayhead},
        {QLatin1String("[MEDIAPLAYHEAD]"), &mediaPlayhead},
        {QLatin1String("[ASSETURI]"), &c.assetUri},
        {QLatin1String("[CONTENTURI]"), &c.contentUri},
        {QLatin1String("[CONTENTID]"), &c.contentId},
        {QLatin1String("[PODSEQUENCE]"), &c.podSequence},
        {QLatin1String("[ADTYPE]"), &c.adType},
        {QLatin1String("[UNIVERSALADID]"), &c.universalAdId},
        {QLatin1String("[IFA]"), &c.ifa},
        {QLatin1String("[IFATYPE]"), &c.ifaType},
        {QLatin1String("[LATLONG]"), &c.latLong},
        {QLatin1String("[DOMAIN]"), &c.domain},
        {QLatin1String("[PAGEURL]"), &c.pageUrl},
        {QLatin1String("[APPBUNDLE]"), &c.appBundle},
        {QLatin1String("[VASTVERSIONS]"), &c.vastVersions},
        {QLatin1String("[APIFRAMEWORKS]"), &c.apiFrameworks},
        {QLatin1String("[OMIDPARTNER]"), &c.omidPartner},
        {QLatin1String("[MEDIAMIME]"), &c.mediaMime},
        {QLatin1String("[PLAYERSIZE]"), &c.playerSize},
        {QLatin1String("[PLAYERSTATE]"), &c.playerState},
        {QLatin1String("[INVENTORYSTATE]"), &c.inventoryState},
        {QLatin1String("[PLAYERCAPABILITIES]"), &c.playerCapabilities},
        {QLatin1String("[CLICKTYPE]"), &c.clickType},
        {QLatin1String("[CLICKPOS]"), &c.clickPosition},
        {QLatin1String("[CLIENTUA]"), &c.clientUserAgent},
        {QLatin1String("[DEVICEUA]"), &c.deviceUserAgent},
        {QLatin1String("[SERVERUA]"), &c.serverUserAgent},
        {QLatin1String("[DEVICEIP]"), &c.deviceIp},
        {QLatin1String("[SERVERIP]"), &c.serverIp},
        {QLatin1String("[LIMITADTRACKING]"), &c.limitAdTracking},
        {QLatin1String("[REGULATIONS]"), &c.regulations},
        {QLatin1String("%%CACHEBUSTER%%"), &c.cacheBuster},
    };
    QString out = text;
    for (const auto &[macro, value] : table)
        if (out.contains(macro, Qt::CaseInsensitive))
            out.replace(macro, Uri::encodeComponent(*value), Qt::CaseInsensitive);
    return out;
}

// Formats milliseconds as hours, minutes, seconds and milliseconds: 3723045 gives 01:02:03.045.
// Negative times count as zero, and hours do not wrap at 24.
QString VastMacros::playhead(VastTime time) {
    const qint64 ms = std::max<qint64>(time.count(), 0);
    const qint64 totalSeconds = ms / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(totalSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString VastMacros::timestamp(const Clock *clock) {
    // A null clock means the system clock; passing one in makes the result predictable.
    return timestampOf((clock ? *clock : Clock::system()).nowUs());
}

QString VastMacros::timestampOf(std::int64_t epochUs) {
    // Rounds down for times before the epoch too, since C++ division rounds towards zero. For -1
    // this gives ms -1 and micros 999; plain division would give 0 and -1, and a negative fraction
    // cannot be printed.
    const std::int64_t ms = epochUs >= 0 ? epochUs / 1000 : (epochUs - 999) / 1000;
    const int micros = int(epochUs - ms * 1000);
    QString out = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The extra digits appear only when needed: 1234567 microseconds end in 01.234567Z, while
    // 1234000 end in 01.234Z.
    if (micros != 0)
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

QString VastMacros::cacheBuster() {
    // The upper bound is exclusive, so the number always has eight digits.
    return QString::number(QRandomGenerator::global()->bounded(10000000, 100000000));
}

// The output order differs from the parameter order, with the sound first: fullscreen true, muted
// false and playing true give unmuted,fullscreen,playing.
QString VastMacros::playerState(bool fullscreen, bool muted, bool playing) {
    return QStringLiteral("%1,%2,%3")
        .arg(muted ? QLatin1String("muted") : QLatin1String("unmuted"),
             fullscreen ? QLatin1String("fullscreen") : QLatin1String("normal"),
             playing ? QLatin1String("playing") : QLatin1String("paused"));
}

// Works on a temporary copy, so an error code or reason given for one URL does not carry over to
// the next one expanded from the same context.
QString replaceVastMacros(const QString &text, const VastMacroContext &context, std::optional<int> errorCode,
                          VastTime adPlayhead, std::optional<int> reason) {
    return VastMacros::expand(text, context.copyWith(adPlayhead, errorCode, reason));
}

} // namespace kivo
