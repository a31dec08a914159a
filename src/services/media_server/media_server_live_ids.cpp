#include "services/media_server/media_server_live_ids.h"

#include <QUrl>

namespace kivo {

namespace {

const QString kLivePrefix = QStringLiteral("live:");

// Splits "<body>@<digits>" into the body and the start; a body alone has none.
// A "@" followed by anything but digits fails the whole id.
bool splitStart(const QString &text, QString &body, std::optional<DateTime> &start) {
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        body = text;
        start.reset();
        return true;
    }
    bool ok = false;
    const qint64 ms = text.mid(at + 1).toLongLong(&ok);
    if (!ok || at + 1 >= text.size() || !text.at(at + 1).isDigit())
        return false;
    body = text.left(at);
    start = DateTime::fromMsSinceEpoch(ms);
    return true;
}

QString startSuffix(const std::optional<DateTime> &start) {
    return start ? QStringLiteral("@") + QString::number(start->msSinceEpoch()) : QString();
}

} // namespace

std::optional<PlexLiveServerItemId> PlexLiveServerItemId::parse(const QString &id) {
    if (!id.startsWith(kLivePrefix))
        return std::nullopt;
    const QString rest = id.mid(kLivePrefix.size());
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    PlexLiveServerItemId parsed;
    QString encoded;
    if (!splitStart(rest.mid(colon + 1), encoded, parsed.startAt))
        return std::nullopt;
    parsed.dvr = rest.left(colon);
    parsed.channel = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (parsed.channel.isEmpty())
        return std::nullopt;
    return parsed;
}

QString PlexLiveServerItemId::toString() const {
    return kLivePrefix + dvr + QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(channel)) +
           startSuffix(startAt);
}

std::optional<JellyfinLiveServerItemId> JellyfinLiveServerItemId::parse(const QString &id) {
    if (!id.startsWith(kLivePrefix))
        return std::nullopt;
    JellyfinLiveServerItemId parsed;
    if (!splitStart(id.mid(kLivePrefix.size()), parsed.channel, parsed.startAt) || parsed.channel.isEmpty())
        return std::nullopt;
    return parsed;
}

QString JellyfinLiveServerItemId::toString() const {
    return kLivePrefix + channel + startSuffix(startAt);
}

} // namespace kivo
