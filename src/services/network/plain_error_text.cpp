#include "services/network/plain_error_text.h"

#include <QRegularExpression>

namespace kivo {

namespace {

// Type labels a caught exception's text may carry, at the start or after
// ": " of a prefix such as "Xtream auth failed: ".
QString dropTypeLabels(QString t) {
    static const QRegularExpression label(QStringLiteral(
        "(^|: )(?:Exception|HttpException|SocketException|TimeoutException|HandshakeException|TlsException|"
        "ClientException|FormatException|OS Error): "));
    for (;;) {
        const QString next = QString(t).replace(label, QStringLiteral("\\1"));
        if (next == t)
            return t.trimmed();
        t = next;
    }
}

struct Plain {
    QRegularExpression pattern; // matched from where the raw text begins
    QString words;              // "%1" takes the pattern's first group
};

const std::vector<Plain> &plainForms() {
    static const std::vector<Plain> forms{
        {QRegularExpression(QStringLiteral("Failed host lookup: '([^']*)'.*")),
         QStringLiteral("Could not find the server %1")},
        {QRegularExpression(QStringLiteral("DoH (?:connection to|has no A record for) .*")),
         QStringLiteral("Could not look up the server's address")},
        {QRegularExpression(QStringLiteral("TLS handshake with (\\S+) failed.*")),
         QStringLiteral("Could not make a secure connection to %1")},
        {QRegularExpression(QStringLiteral("Network error reaching (\\S+): .*")),
         QStringLiteral("Could not reach %1")},
        {QRegularExpression(QStringLiteral("Malformed answer from (\\S+): .*")),
         QStringLiteral("%1 sent a broken answer")},
        {QRegularExpression(QStringLiteral("Proxy closed the connection: .*")),
         QStringLiteral("The proxy closed the connection")},
        {QRegularExpression(QStringLiteral("Proxy failed to establish tunnel: .*")),
         QStringLiteral("Could not connect through the proxy")},
        {QRegularExpression(QStringLiteral("Unsupported request: .*")),
         QStringLiteral("Unsupported address")},
    };
    return forms;
}

} // namespace

QString plainErrorText(const QString &raw) {
    QString t = dropTypeLabels(raw);
    // The raw form may follow a prefix ("Guide failed: ", "Xtream auth failed: ").
    for (const Plain &form : plainForms()) {
        const QRegularExpressionMatch m = form.pattern.match(t);
        if (!m.hasMatch())
            continue;
        const qsizetype at = m.capturedStart();
        if (at != 0 && t.mid(at - 2, 2) != QStringLiteral(": "))
            continue;
        const QString words =
            form.words.contains(QStringLiteral("%1")) ? form.words.arg(m.captured(1)) : form.words;
        return t.left(at) + words;
    }
    return t;
}

} // namespace kivo
