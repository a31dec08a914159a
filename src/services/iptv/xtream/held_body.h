#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>
#include <streambuf>

class QTemporaryFile;

namespace kivo {

// The body of an Xtream catalogue job as it arrives: the first kMemoryBytes
// in memory, the rest in a temporary file of its own that goes with it, so a
// large or endless body costs about that much memory however long it runs.
// It is read back in order, as often as needed, one reader at a time.
class HeldBody {
public:
    static constexpr qsizetype kMemoryBytes = 4 * 1024 * 1024;

    HeldBody();
    ~HeldBody();
    HeldBody(const HeldBody &) = delete;
    HeldBody &operator=(const HeldBody &) = delete;

    // Throws std::runtime_error when the temporary file cannot be written.
    void append(const QByteArray &piece);
    qint64 size() const { return m_size; }
    // The temporary file's path; empty while everything is in memory. (On
    // Linux the file has no name in the folder until this asks for one.)
    QString spillPath() const;
    // Drops the bytes and the file.
    void clear();

    // Reads everything appended so far from its start.
    class Reader final : public std::streambuf {
    public:
        explicit Reader(const HeldBody &body) : m_body(body) {}

    protected:
        int_type underflow() override;

    private:
        const HeldBody &m_body;
        std::size_t m_nextPiece = 0;
        qint64 m_fileAt = 0;
        QByteArray m_block;
    };

private:
    std::deque<QByteArray> m_memory;
    qint64 m_inMemory = 0;
    qint64 m_size = 0;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_inFile = 0;
};

} // namespace kivo
