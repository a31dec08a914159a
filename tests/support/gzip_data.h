/*
 * Compresses a whole buffer in a single deflate pass, for tests that need gzip input.
 */
#pragma once

#include <QByteArray>
#include <zlib.h>

namespace kivo::test {

// `plain` as one gzip member (test inputs; link zlib).
inline QByteArray gzipData(const QByteArray &plain) {
    z_stream zs{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of a zlib one.
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so one Z_FINISH call can end the stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(plain.size()))) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

} // namespace kivo::test
