#pragma once

#include "core/json.h"
#include "services/network/http_client.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kivo {

// A request the torrent engine refused (any status outside 200 to 299).
class RqbitApiException : public std::runtime_error {
public:
    RqbitApiException(int statusCode, QString path, QString body);
    int statusCode() const noexcept { return m_statusCode; }
    const QString &path() const noexcept { return m_path; }
    const QString &body() const noexcept { return m_body; }
    // "Rqbit API <status> <path>: <body>", the body cut to 240 characters.
    QString message() const;

private:
    int m_statusCode;
    QString m_path;
    QString m_body;
};

struct RqbitFile {
    int index = 0;
    QString name;
    QString path;
    qint64 length = 0;

    // Throws DecodeError when a field has the wrong kind.
    static RqbitFile fromJson(int index, const Json &object);
};

struct RqbitTorrent {
    int id = 0;
    QString infoHash;
    QString name;
    QString outputFolder;
    QList<RqbitFile> files;

    static RqbitTorrent fromDetailsJson(const Json &object);
    // The torrent of an add answer (the details may sit under "details").
    static RqbitTorrent fromAddJson(const Json &object);
};

struct RqbitStats {
    QString state;
    qint64 progressBytes = 0;
    qint64 totalBytes = 0;
    bool finished = false;
    std::optional<QString> error;
    QList<qint64> fileProgress;

    static RqbitStats fromJson(const Json &object);
    double progress() const;
    bool isError() const;
};

// Integers of the engine's answers: numbers truncated, digit texts parsed,
// anything else 0.
qint64 rqbitAsInt(const Json &value);

// The engine's loopback HTTP interface. Every request carries the engine's
// access token in the header X-Kivo-Engine-Token; stream URLs carry it as
// their query value "token", for players that send no headers of ours.
class RqbitClient {
public:
    explicit RqbitClient(QString baseUrl, std::shared_ptr<HttpClient> http = {});

    const QString &baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    void setAccessToken(const QByteArray &token) { m_accessToken = token; }

    QCoro::Task<RqbitTorrent> add(QByteArray bytes, QString outputFolder = {}, bool isUrl = false);
    QCoro::Task<RqbitTorrent> addMagnet(QString link, QString outputFolder = {});
    QCoro::Task<RqbitTorrent> details(int id);
    QCoro::Task<RqbitStats> stats(int id);
    QCoro::Task<> updateOnlyFiles(int id, QList<int> indices);
    // Drops the torrent; with deleteFiles the engine removes its data too.
    QCoro::Task<> remove(int id, bool deleteFiles);
    QString streamUrl(int id, int fileIndex) const;

private:
    // `jsonText` is sent as JSON, else `body` as it is.
    QCoro::Task<Json> json(QByteArray method, QString path, QList<QPair<QString, QString>> query = {},
                           std::optional<QByteArray> jsonText = std::nullopt,
                           std::optional<QByteArray> body = std::nullopt);

    QString m_baseUrl;
    QByteArray m_accessToken;
    std::shared_ptr<HttpClient> m_http;
};

} // namespace kivo
