#include "services/media_server/media_server_live_ids.h"

#include "core/uri.h"

#include <QRegularExpression>
#include <algorithm>

namespace kivo {

namespace {

const QString kLivePrefix = QStringLiteral("live:");
const QString kFastPrefix = QStringLiteral("fast:");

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
    QString rest = id.mid(kLivePrefix.size());
    PlexLiveServerItemId parsed;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 1) {
        const QString digits = rest.mid(at + 1);
        bool ok = !digits.isEmpty() &&
                  std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const qint64 ms = ok ? digits.toLongLong(&ok) : 0;
        if (ok) {
            parsed.startAt = DateTime::fromMsSinceEpoch(ms);
            rest.truncate(at);
        }
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon >= rest.size() - 1)
        return std::nullopt;
    parsed.dvr = rest.left(colon).trimmed();
    parsed.channel = Uri::decode(rest.mid(colon + 1)).trimmed();
    if (parsed.dvr.isEmpty() || parsed.channel.isEmpty())
        return std::nullopt;
    return parsed;
}

QString PlexLiveServerItemId::toString() const {
    return kLivePrefix + dvr + QLatin1Char(':') + Uri::encodeComponent(channel) + startSuffix(startAt);
}

QString PlexFastServerItemId::build(const QString &channelId) {
    return kFastPrefix + Uri::encodeComponent(channelId.trimmed());
}

std::optional<QString> PlexFastServerItemId::parse(const QString &id) {
    if (!id.startsWith(kFastPrefix))
        return std::nullopt;
    const QString channel = Uri::decode(QStringView(id).mid(kFastPrefix.size())).trimmed();
    if (channel.isEmpty())
        return std::nullopt;
    return channel;
}

std::optional<QString> PlexFastServerItemId::normalizeChannelId(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression compound(QStringLiteral("^[0-9a-f]{24}-([0-9a-f]{24})$"));
    const QRegularExpressionMatch m = compound.match(trimmed.toLower());
    if (m.hasMatch())
        return m.captured(1);
    return trimmed;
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
