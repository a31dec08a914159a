#include "services/media_server/media_server_live_ids.h"

#include "core/uri.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace kivo {

namespace {

const QString kLivePrefix = QStringLiteral("live:");
const QString kFastPrefix = QStringLiteral("fast:");

// A whole number of milliseconds, optionally signed, that a DateTime holds
// without overflow; anything else gives nothing.
std::optional<DateTime> msStart(QStringView text) {
    QStringView digits = text.trimmed();
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 ms = digits.toLongLong(&ok);
    constexpr qint64 kMaxMs = std::numeric_limits<qint64>::max() / 1000;
    if (!ok || ms > kMaxMs)
        return std::nullopt;
    return DateTime::fromMsSinceEpoch(negative ? -ms : ms);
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
    const QString rest = id.mid(kLivePrefix.size()).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return JellyfinLiveServerItemId{rest, std::nullopt};
    JellyfinLiveServerItemId parsed{rest.left(at).trimmed(), msStart(QStringView(rest).mid(at + 1))};
    if (parsed.channel.isEmpty())
        return std::nullopt;
    return parsed;
}

QString JellyfinLiveServerItemId::toString() const {
    return kLivePrefix + channel + startSuffix(startAt);
}

} // namespace kivo
