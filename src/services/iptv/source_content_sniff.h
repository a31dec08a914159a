#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <stdexcept>

namespace kivo {

// What the beginning of a source's content looks like.
enum class SourceContentKind { iptvM3u, xtreamCodes, jsonCatalog, xmlEpg, hlsPlaylist, html, unknown };

// What the chosen source type needs.
enum class SourceContentExpectation { m3uPlaylist, jsonCatalog, xmltvEpg };

// "SourceContentKind.<name>" and "SourceContentExpectation.<name>".
QString toString(SourceContentKind kind);
QString toString(SourceContentExpectation expectation);

SourceContentKind sniffSourceContent(QStringView text);
// A `player_api.php` answer of an Xtream Codes panel.
bool looksLikeXtreamPlayerApiResponse(QStringView text);
bool looksLikeJsonCatalog(QStringView text);
// A channel list without the #EXTM3U header: at least half of its non-comment lines are entries.
bool looksLikeBasicM3uPlaylist(QStringView text);
bool looksLikeM3uPlaylistEntry(QStringView line);
// Bytes that are not text: NUL bytes and malformed UTF-8 make up more than
// one byte in 8 of the first 64 KiB (a sequence cut off at the end of that
// window does not count).
bool looksLikeBinaryContent(QByteArrayView bytes);
// Some line opens a playlist entry: "#EXTINF" (any case) or a stream address.
bool holdsM3uEntry(QStringView text);
QString mismatchMessageFor(SourceContentKind kind, SourceContentExpectation expectation);

// The content of a source does not fit the source type the user chose.
class SourceKindMismatchException : public std::runtime_error {
public:
    SourceKindMismatchException(SourceContentExpectation expected, SourceContentKind detected,
                                bool softSuggest = false);
    SourceKindMismatchException(SourceContentExpectation expected, SourceContentKind detected,
                                const QString &message, bool softSuggest);

    SourceContentExpectation expected() const noexcept { return m_expected; }
    SourceContentKind detected() const noexcept { return m_detected; }
    const QString &message() const noexcept { return m_message; }
    bool softSuggest() const noexcept { return m_softSuggest; }
    // The form may offer to go on with the M3U source anyway.
    bool allowsContinueAsM3u() const noexcept {
        return m_softSuggest && m_expected == SourceContentExpectation::m3uPlaylist &&
               m_detected == SourceContentKind::xtreamCodes;
    }

private:
    SourceContentExpectation m_expected;
    SourceContentKind m_detected;
    QString m_message;
    bool m_softSuggest;
};

} // namespace kivo
