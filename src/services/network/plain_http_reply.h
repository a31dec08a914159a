#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

class QTcpSocket;

namespace kivo {

// One HTTP/1.1 request over its own direct TCP connection, read as a
// QNetworkReply. It knows where its body ends (declared length, last chunk
// or close), so an answer cut off early always finishes with
// RemoteHostClosedError. Reads from the socket only while fewer than
// `bufferLimit` decoded bytes wait. Without an Accept-Encoding of the
// caller's, it asks for gzip and deflate and unpacks them, failing a body
// that unpacks past 40 times its packed size beyond 10 MiB.
class PlainHttpReply final : public QNetworkReply {
    Q_OBJECT
public:
    PlainHttpReply(const QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
                   qint64 bufferLimit, QObject *parent = nullptr);
    ~PlainHttpReply() override;

    // Connects now rather than on the next turn of the event loop, once the
    // caller has connected to the reply's signals.
    void startNow() { start(); }

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { head, body, done };
    enum class BodyMode { none, length, chunked, untilClose };
    struct Inflater;

    void start();
    void schedulePump();
    void pump();
    bool parseHead();
    bool decodeBody();
    bool inflateSome();
    void finishBody();
    void fail(QNetworkReply::NetworkError code, const QString &text);
    void complete();

    QTcpSocket *m_socket = nullptr;
    QByteArray m_method;
    QByteArray m_requestBytes;
    QByteArray m_badHeader; // a field whose name or value holds a line break
    qint64 m_bufferLimit;
    QByteArray m_in;        // raw bytes from the socket not parsed yet
    QByteArray m_coded;     // body bytes still compressed
    QByteArray m_out;       // body bytes ready for the reader
    qsizetype m_outStart = 0;
    Stage m_stage = Stage::head;
    BodyMode m_mode = BodyMode::none;
    qint64 m_left = 0;      // bytes left of the body or of the current chunk
    bool m_inChunkData = false;
    bool m_inTrailers = false;
    bool m_chunkDataEnded = false; // a chunk's data is read; its CRLF follows
    bool m_bodyEnded = false;      // the transport's body is complete
    bool m_eof = false;
    bool m_pumpQueued = false;
    bool m_autoDecompress = false;
    bool m_overRatio = false; // the unpacked body passed its bound; the caller ends it
    std::unique_ptr<Inflater> m_inflater;
};

} // namespace kivo
