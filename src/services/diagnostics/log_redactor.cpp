/*
 * Masks credentials in a text in two passes. Exact matches of the registered secrets go first,
 * then regular expressions catch credentials by their shape in URLs, query strings and headers.
 * The secret list is the shared state: it is guarded by the mutex, kept longest first and copied
 * out before the replacing starts. The expressions belong to each thread and need no lock.
 */
#include "services/diagnostics/log_redactor.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <algorithm>

namespace kivo {

namespace {

const QString kMask = QStringLiteral("***");

// Patterns are compiled once per thread that scrubs.
struct Patterns {
    // Xtream account name and password after the stream kind.
    QRegularExpression path{QStringLiteral(R"((/(?:live|movie|series|timeshift)/)[^/\s]+/[^/\s?#]+/)"),
                            QRegularExpression::CaseInsensitiveOption};
    // Credential query values, bare or quoted (Emby's Token="...").
    QRegularExpression query{
        QStringLiteral(R"(\b(username|password|passwd|pwd|pass|user|mac|key|code|api_key|apikey|access_token|)"
                       R"(refresh_token|client_secret|client_id|token|auth|X-Plex-Token)=)"
                       R"((?:"[^"]*"|'[^']*'|[^&\s"'<>]*))"),
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression userInfo{QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://)[^/@\s:]+:[^/@\s]+@)")};
    // A name without a password. Colons are excluded, so the "***:***@" left by userInfo does not
    // match again.
    QRegularExpression userOnly{QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://)[^/@\s:?#]+@)")};
    // Header values, with their scheme word when it is Bearer, Basic or Digest.
    QRegularExpression header{
        QStringLiteral(
            R"(\b(Authorization|X-Plex-Token|X-Emby-Token|X-MediaBrowser-Token|X-Emby-Authorization|X-Kivo-Engine-Token))"
            R"(\s*:\s*(?:(?:Bearer|Basic|Digest)\s+)?[^\s,;}\)]+)"),
        QRegularExpression::CaseInsensitiveOption};
    // Catches tokens that follow the word Bearer without one of the header names above, as in
    // "sent Bearer abc.def".
    QRegularExpression bearer{QStringLiteral(R"(\bBearer\s+[A-Za-z0-9._~+/=\-]+)"),
                              QRegularExpression::CaseInsensitiveOption};
};

const Patterns &patterns() {
    thread_local const Patterns p;
    return p;
}

} // namespace

LogRedactor &LogRedactor::instance() {
    static LogRedactor redactor;
    return redactor;
}

void LogRedactor::registerSecret(const QString &secret) {
    const QString value = secret.trimmed();
    if (value.size() < kMinSecretLength)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_secrets.contains(value))
        return;
    m_secrets.append(value);
    // Longest first matters to scrub(): with "abcdef" ahead of "abcdef123", the longer secret
    // would come out as "***123".
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // The list is sorted by now, so the entry dropped at 65 is the shortest, and among equals the
    // one added last. That can be the new one.
    if (m_secrets.size() > kMaxSecrets)
        m_secrets.removeLast();
}

void LogRedactor::registerSecrets(const QStringList &secrets) {
    for (const QString &s : secrets)
        registerSecret(s);
}

QStringList LogRedactor::secrets() const {
    QMutexLocker lock(&m_mutex);
    return m_secrets;
}

QString LogRedactor::scrub(const QString &text) const {
    if (text.isEmpty())
        return text;
    QString out = text;
    {
        QStringList secrets;
        {
            // The lock is held just for the copy, so a long text does not block threads that
            // register secrets.
            QMutexLocker lock(&m_mutex);
            secrets = m_secrets;
        }
        for (const QString &s : std::as_const(secrets)) {
            if (out.contains(s))
                out.replace(s, kMask);
        }
    }
    const Patterns &p = patterns();
    if (out.contains(QLatin1Char('/')))
        out.replace(p.path, QStringLiteral("\\1***/***/"));
    if (out.contains(QLatin1Char('=')))
        out.replace(p.query, QStringLiteral("\\1=***"));
    if (out.contains(QLatin1Char('@'))) {
        out.replace(p.userInfo, QStringLiteral("\\1***:***@"));
        out.replace(p.userOnly, QStringLiteral("\\1***@"));
    }
    if (out.contains(QLatin1Char(':')))
        out.replace(p.header, QStringLiteral("\\1: ***"));
    if (out.contains(QLatin1String("bearer"), Qt::CaseInsensitive))
        out.replace(p.bearer, QStringLiteral("Bearer ***"));
    return out;
}

} // namespace kivo
