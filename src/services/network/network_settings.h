#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace kivo {

// A DNS-over-HTTPS resolver with the JSON interface.
struct DohResolver {
    QString ip;       // connected to
    quint16 port = 443;
    QString pathPrefix; // "/resolve" or "/dns-query"
    QString sni;      // TLS server name and Host header
};

// Remote addresses and trust of the shared clients; tests point them at loopback.
struct NetworkSettings {
    QList<DohResolver> dohResolvers{
        {QStringLiteral("8.8.8.8"), 443, QStringLiteral("/resolve"), QStringLiteral("dns.google")},
        {QStringLiteral("1.1.1.1"), 443, QStringLiteral("/dns-query"), QStringLiteral("cloudflare-dns.com")},
    };
    // Answers 204; probes a proxy.
    QUrl connectivityCheckUrl{QStringLiteral("https://connectivitycheck.gstatic.com/generate_204")};
    // PEM certificates trusted besides the system's.
    QList<QByteArray> caCertificatesPem;

    // The defaults with KIVO_CONNECTIVITY_CHECK_URL applied when set.
    static NetworkSettings fromEnvironment();
};

} // namespace kivo
