/*
 * Sorts engine error texts by the phrases they contain and decides which of them the user sees.
 * Each test lower-cases the message itself, so callers pass the raw text. shouldSurface() combines
 * them in a fixed order: blank and benign texts drop out, fatal open failures pass, and the rest
 * depends on the playback state.
 */
#include "providers/playback/engine_messages.h"

#include <QRegularExpression>

namespace kivo {
namespace {

// The words must be given in lower case, because only the message is lowered.
bool containsAny(const QString &lower, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (lower.contains(QLatin1String(w)))
            return true;
    return false;
}

} // namespace

bool EngineMessages::isBenign(const QString &message) {
    return containsAny(message.toLower(), {"force-seekable", "cannot seek in this stream",
                                           "can't seek in this file", "not seekable"});
}

bool EngineMessages::isCodecOpenFailure(const QString &message) {
    return containsAny(message.toLower(),
                       {"could not open codec", "failed to open codec", "cannot open codec"});
}

bool EngineMessages::isAudioDecodeError(const QString &message) {
    return containsAny(message.toLower(),
                       {"error decoding audio", "failed to decode audio", "decoding audio"});
}

bool EngineMessages::isFatalStreamOpenFailure(const QString &message) {
    // This has to come first: "failed to open codec" also contains "failed to open", which counts
    // as fatal below.
    if (isCodecOpenFailure(message))
        return false;
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("could not open/initialize audio device")))
        return false;
    if (containsAny(lower, {"failed to open", "unable to open"}))
        return true;
    // Both parts are required, so a line that only mentions a tcp connection does not count as a
    // failure.
    if (lower.contains(QLatin1String("connection to tcp://")) && lower.contains(QLatin1String("failed")))
        return true;
    if (containsAny(lower, {"connection refused", "connection timed out", "network is unreachable",
                            "no route to host"}))
        return true;
    // Matches 400 to 599: "HTTP error 404" is fatal once lowered, "http error 302" is not.
    static const QRegularExpression httpError(QStringLiteral("http error [45]\\d\\d"));
    return httpError.match(lower).hasMatch();
}

bool EngineMessages::shouldSurface(const QString &message, bool awaitingInitialPlayback, bool playing) {
    if (message.trimmed().isEmpty() || isBenign(message))
        return false;
    if (isFatalStreamOpenFailure(message))
        return true;
    // Before the first playback an unclassified error surfaces whatever `playing` says. Codec and
    // audio decoding errors fall through, so they surface only while nothing plays.
    if (!isCodecOpenFailure(message) && !isAudioDecodeError(message) && awaitingInitialPlayback)
        return true;
    return !playing;
}

} // namespace kivo
