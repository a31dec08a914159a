#pragma once

#include "models/media_item.h"
#include "services/playback/drm_kind.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// Where a playlist was read from. A playlist fetched over the network may only name
// network streams; local paths and file: entries are taken from local playlists only.
enum class PlaylistLocation { local, remote };

struct M3uParseResult {
    std::vector<MediaItem> items;
    // The guide address of the #EXTM3U header (url-tvg, else x-tvg-url); may be empty text.
    std::optional<QString> epgUrl;
};

class M3uEntriesBuilder;

// The entries of a playlist as read, without a MediaItem each: their texts
// stay UTF-8, most of them views into the playlist's bytes (held here), until
// asked for. Entry i gives the same item as item i of the MediaItem parse.
class M3uEntries {
public:
    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }

    MediaKind kind(qsizetype i) const { return m_rows[size_t(i)].kind; }
    QString id(qsizetype i) const;
    QString title(qsizetype i) const { return text(m_rows[size_t(i)], titleSpan); }
    QString playUrl(qsizetype i) const { return text(m_rows[size_t(i)], urlSpan); }
    std::optional<QString> group(qsizetype i) const;
    std::optional<QString> channelId(qsizetype i) const { return optionalText(m_rows[size_t(i)], tvgIdSpan); }
    // The item the MediaItem parse gives for the entry.
    MediaItem item(qsizetype i) const;
    // Moves the texts of the entries whose kind `keep` takes into a buffer
    // of their own and lets the playlist's bytes go; the other entries keep
    // their kind and ids but lose their texts.
    void keepTextsOf(const std::function<bool(MediaKind)> &keep);
    // keepTextsOf, and the other entries go as well.
    void keepOnly(const std::function<bool(MediaKind)> &keep);

    // The guide address of the #EXTM3U header (url-tvg, else x-tvg-url); may be empty text.
    std::optional<QString> epgUrl;

private:
    friend class M3uEntriesBuilder;

    // Bytes of the entry in the playlist (from its row's `base`), or of the
    // extra texts the parse made (the row's `extra` bit of the span).
    struct Span {
        quint32 at = 0;
        qint32 len = -1; // -1: none
        bool present() const { return len >= 0; }
    };
    enum SpanIndex : quint8 { titleSpan, urlSpan, logoSpan, tvgIdSpan, tvgNameSpan, imdbSpan, spanCount };
    struct Row {
        std::uint64_t id = 0;
        quint64 base = 0;
        Span spans[spanCount];
        qint64 tmdb = 0;
        qint32 group = -1;
        qint32 catchupDays = 0;
        MediaKind kind = MediaKind::live;
        qint8 drm = -1;   // a DrmKind, or -1
        quint8 extra = 0; // bit i: spans[i] is an extra text
        bool hasTmdb = false;
        bool adult = false;
        bool audioOnly = false;
    };

    QString text(const Row &row, SpanIndex span) const;
    std::optional<QString> optionalText(const Row &row, SpanIndex span) const {
        return row.spans[span].present() ? std::optional<QString>(text(row, span)) : std::nullopt;
    }
    MediaItem itemOf(const Row &row) const;

    QByteArray m_source;
    QByteArray m_extra;
    std::optional<QString> m_sourceId;
    std::vector<std::optional<QString>> m_groups;
    std::vector<Row> m_rows;
    QStringList m_audioOnlyTags;
};

// The entries parse of a playlist whose bytes come piece by piece: whole
// runs of entries are read on a thread of its own while more arrive, and
// each keeps only the texts its entries use, so the playlist's bytes are
// never held whole. Gives the entries M3uParser::parseEntries gives for the
// same bytes.
class M3uStreamParser {
public:
    static constexpr qsizetype kPieceBytes = 4 << 20;

    // Runs of entries are cut off for the reader once `pieceBytes` have gathered.
    M3uStreamParser(const QString &sourceId, PlaylistLocation location, qsizetype pieceBytes = kPieceBytes);
    ~M3uStreamParser();
    M3uStreamParser(const M3uStreamParser &) = delete;
    M3uStreamParser &operator=(const M3uStreamParser &) = delete;

    // Takes the next bytes; never waits. One thread appends. The bytes are
    // joined, cut and freed on the reader's thread: the appending thread
    // never copies or frees a large buffer when it hands one over whole.
    void append(QByteArray bytes);
    void append(QByteArrayView bytes);
    // Bytes taken and not read yet.
    qint64 backlog() const;
    // Waits until at most `bytes` wait to be read (any thread).
    void waitForBacklogAtMost(qint64 bytes) const;
    // Reads the rest, waiting for it, and gives the entries; once, after
    // the last append. Throws what the reader threw.
    M3uEntries finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads an M3U playlist into live and on-demand items. Pure and stateless; never throws on content:
// unusable lines are skipped and the worst case is an empty result.
//
// Item ids are deterministic ("m3u-" and 16 hex digits): a digest of the source id, the tvg-id
// (else the address), the title and the occurrence of that triple, so favourites and recents
// keyed by channel id survive a re-sync of an unchanged entry.
class M3uParser {
public:
    M3uParseResult parse(QStringView text, const QString &sourceId, PlaylistLocation location) const;
    // UTF-8 bytes (byte order mark skipped, malformed sequences read as U+FFFD).
    static M3uParseResult parseBytes(const QByteArray &bytes, const QString &sourceId,
                                     PlaylistLocation location);
    // The same parse handing each item to `each` as it is read, in playlist
    // order, instead of keeping them all; gives the guide address.
    static std::optional<QString> parseBytesEach(const QByteArray &bytes, const QString &sourceId,
                                                 PlaylistLocation location,
                                                 std::function<void(MediaItem &&)> each);

    // The same parse into entries that hold their texts as UTF-8: a fraction
    // of the memory of the items, built without a MediaItem each. A large
    // playlist is cut into up to `parts` pieces (0: one per 8 MiB, at most
    // four) read on threads of their own and joined in order.
    static M3uEntries parseEntries(const QByteArray &bytes, const QString &sourceId,
                                   PlaylistLocation location, int parts = 0);

    static QString decodePlaylistBytes(const QByteArray &bytes);
    static MediaKind inferKind(QStringView url, const std::optional<QString> &group, bool hasTvgId,
                               std::optional<double> duration);
    static QString titleFromUrl(QStringView url);
};

} // namespace kivo
