/*
 * Sorts libmpv error texts by searching the lower-cased message for fixed phrases, then decides
 * which of them reach the user. shouldSurfacePlayerError() combines the tests in order: blank and
 * benign texts are dropped, fatal open failures pass, and the rest depends on how far playback has
 * got. AudioDecodeErrorThrottle is separate from the text tests and works only on the times its
 * caller passes in.
 */
#include "services/playback/player_error_classification.h"

#include "services/playback/drm_kind.h"

#include <QRegularExpression>
#include <initializer_list>

namespace kivo {
namespace {

// The needles must be lower case and Latin-1, because the text is lower-cased and the comparison
// is exact.
bool containsAny(const QString &lower, std::initializer_list<const char *> needles) {
    for (const char *needle : needles)
        if (lower.contains(QLatin1String(needle)))
            return true;
    return false;
}

} // namespace

bool isBenignPlayerMessage(QStringView message) {
    return containsAny(message.toString().toLower(), {"force-seekable", "cannot seek in this stream",
                                                      "can't seek in this file", "not seekable"});
}

bool isCodecOpenFailure(QStringView message) {
    return containsAny(message.toString().toLower(),
                       {"could not open codec", "failed to open codec", "cannot open codec"});
}

bool isAudioDecodeError(QStringView message) {
    return containsAny(message.toString().toLower(),
                       {"error decoding audio", "failed to decode audio", "decoding audio"});
}

bool isFatalStreamOpenFailure(QStringView message) {
    // Ruled out first because "failed to open codec" also contains "failed to open" and would pass
    // for a dead stream.
    if (isCodecOpenFailure(message))
        return false;
    const QString lower = message.toString().toLower();
    if (lower.contains(QLatin1String("could not open/initialize audio device")))
        return false;
    if (containsAny(lower, {"failed to open", "unable to open"}))
        return true;
    if (lower.contains(QLatin1String("connection to tcp://")) && lower.contains(QLatin1String("failed")))
        return true;
    if (containsAny(lower, {"connection refused", "connection timed out", "network is unreachable",
                            "no route to host"}))
        return true;
    // Matches status codes 400 to 599, as in "http error 404".
    static const QRegularExpression httpError(QStringLiteral("http error [45]\\d\\d"));
    return httpError.match(lower).hasMatch();
}

bool isProtectedErrorMessage(QStringView message) {
    return !message.trimmed().isEmpty() && looksLikePlayerDrmError(message);
}

bool shouldSurfacePlayerError(QStringView message, bool awaitingInitialPlayback, bool playing) {
    if (message.trimmed().isEmpty() || isBenignPlayerMessage(message))
        return false;
    if (isFatalStreamOpenFailure(message))
        return true;
    if (!isCodecOpenFailure(message) && !isAudioDecodeError(message) && awaitingInitialPlayback)
        return true;
    return !playing;
}

AudioDecodeErrorThrottle::Outcome AudioDecodeErrorThrottle::note(std::int64_t nowMs, bool playing) {
    // A window starts at its first error; one exactly 120 s later still belongs to it, a later one
    // starts anew.
    if (!m_windowStart || nowMs - *m_windowStart > kWindowMs) {
        m_windowStart = nowMs;
        m_count = 0;
    }
    ++m_count;
    Outcome out;
    out.count = m_count;
    if (!m_loggedAt || nowMs - *m_loggedAt >= kLogIntervalMs) {
        m_loggedAt = nowMs;
        out.log = true;
    }
    // The outcome already holds the count, so the twelfth error reports 12 although the counter
    // returns to 0 here.
    if (m_count >= kFloodCount && playing) {
        m_count = 0;
        m_windowStart = nowMs;
        out.pause = true;
    }
    return out;
}

void AudioDecodeErrorThrottle::reset() {
    m_windowStart.reset();
    m_loggedAt.reset();
    m_count = 0;
}

} // namespace kivo
