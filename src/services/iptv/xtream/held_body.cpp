/*
 * Keeps a byte stream in two parts, whole pieces in memory and then a temporary file, and plays it
 * back through a std::streambuf. Once the file exists, later pieces go there too, so memory
 * followed by file is the order of arrival. Writer and readers share one file position, so each
 * access seeks to its own offset first.
 */
#include "services/iptv/xtream/held_body.h"

#include <QDir>
#include <QTemporaryFile>
#include <stdexcept>

namespace kivo {

namespace {

constexpr qint64 kReadBlock = 262144;

std::runtime_error spillFailure(const QTemporaryFile &file) {
    return std::runtime_error(QStringLiteral("cannot hold the Xtream catalogue in a temporary file: %1")
                                  .arg(file.errorString())
                                  .toStdString());
}

} // namespace

HeldBody::HeldBody() = default;
HeldBody::~HeldBody() = default;

void HeldBody::append(const QByteArray &piece) {
    if (piece.isEmpty())
        return;
    m_size += piece.size();
    // A piece is not split: with 4194000 bytes held, one of 1000 would pass 4194304 and goes whole
    // to the file.
    if (!m_file && m_inMemory + piece.size() <= kMemoryBytes) {
        m_memory.push_back(piece);
        m_inMemory += piece.size();
        return;
    }
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>(
            QDir::temp().filePath(QStringLiteral("kivo-xtream-body-XXXXXX")));
        if (!m_file->open())
            throw spillFailure(*m_file);
    }
    if (!m_file->seek(m_inFile) || m_file->write(piece) != piece.size())
        throw spillFailure(*m_file);
    m_inFile += piece.size();
}

QString HeldBody::spillPath() const {
    return m_file ? m_file->fileName() : QString();
}

void HeldBody::clear() {
    m_memory.clear();
    m_inMemory = 0;
    m_size = 0;
    m_file.reset();
    m_inFile = 0;
}

HeldBody::Reader::int_type HeldBody::Reader::underflow() {
    while (m_nextPiece < m_body.m_memory.size()) {
        const QByteArray &piece = m_body.m_memory[m_nextPiece++];
        if (piece.isEmpty())
            continue;
        char *begin = const_cast<char *>(piece.constData());
        setg(begin, begin, begin + piece.size());
        // to_int_type keeps a byte of 0xff distinct from eof.
        return traits_type::to_int_type(*gptr());
    }
    if (!m_body.m_file || m_fileAt >= m_body.m_inFile)
        return traits_type::eof();
    QTemporaryFile &file = *m_body.m_file;
    if (!file.seek(m_fileAt))
        throw spillFailure(file);
    // The get area points into m_block, so the block must stay until the next call. With 300000
    // bytes in the file, full reads give blocks of 262144 and 37856.
    m_block = file.read(std::min(kReadBlock, m_body.m_inFile - m_fileAt));
    if (m_block.isEmpty())
        throw spillFailure(file);
    m_fileAt += m_block.size();
    setg(m_block.data(), m_block.data(), m_block.data() + m_block.size());
    return traits_type::to_int_type(*gptr());
}

} // namespace kivo
