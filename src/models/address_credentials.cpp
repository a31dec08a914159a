#include "models/address_credentials.h"

#include "core/uri.h"

#include <QRegularExpression>

namespace kivo {

namespace {

const QString kMask = QStringLiteral("***");

struct Patterns {
    // Greedy up to the last "@" before the path, so an unescaped "@" in a
    // password is covered too.
    QRegularExpression userInfo{QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://)([^/\s?#]+)@)")};
    QRegularExpression query{
        QStringLiteral(R"(([?&;])(username|user|password|passwd|pass|pwd|token|access_token|auth|key|)"
                       R"(api_key|apikey|mac)=((?:[^&#\s,]|,(?![a-zA-Z][a-zA-Z0-9+.\-]*://))+))"),
        QRegularExpression::CaseInsensitiveOption};
};

const Patterns &patterns() {
    thread_local const Patterns p;
    return p;
}

void addValue(QStringList &out, const QString &value, bool plusAsSpace) {
    if (value.isEmpty() || value == kMask)
        return;
    if (!out.contains(value))
        out.append(value);
    const QString decoded = Uri::decode(value, plusAsSpace);
    if (!decoded.isEmpty() && decoded != value && !out.contains(decoded))
        out.append(decoded);
}

} // namespace

QString maskAddressCredentials(const QString &text) {
    if (text.isEmpty())
        return text;
    const Patterns &p = patterns();
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (auto it = p.userInfo.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(at, m.capturedStart(2) - at);
        out += m.captured(2).contains(QLatin1Char(':')) ? QStringLiteral("***:***") : kMask;
        at = m.capturedEnd(2);
    }
    out += QStringView(text).mid(at);
    if (out.contains(QLatin1Char('=')))
        out.replace(p.query, QStringLiteral("\\1\\2=***"));
    return out;
}

bool hasAddressCredentials(const QString &text) {
    return maskAddressCredentials(text) != text;
}

QStringList addressCredentials(const QString &text) {
    QStringList out;
    if (text.isEmpty())
        return out;
    const Patterns &p = patterns();
    for (auto it = p.userInfo.globalMatch(text); it.hasNext();) {
        const QString info = it.next().captured(2);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        addValue(out, colon < 0 ? info : info.left(colon), false);
        if (colon >= 0)
            addValue(out, info.mid(colon + 1), false);
    }
    for (auto it = p.query.globalMatch(text); it.hasNext();)
        addValue(out, it.next().captured(3), true);
    return out;
}

} // namespace kivo
