/*
 * Turns an XMLTV guide, plain or gzip, into channel names and programmes without building a
 * document tree. Bytes run through a chain: an optional gzip stage inflates them, a UTF-8 stage
 * repairs and counts the text, a filter cuts the document type declaration, and expat handlers
 * gather elements on two stacks. Finished programmes go to one of three places: a vector sorted by
 * start, a callback in document order, or database rows that point into the caller's bytes where
 * they can. Each stage holds a reference to the next, so the later one is constructed first, and
 * each must be told that the input has ended, outermost first. The stream parser at the end drives
 * the same chain piece by piece, holding back its first bytes until it can tell gzip from text.
 */
#include "services/iptv/epg_parser.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <exception>
#include <expat.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <zlib.h>

namespace kivo {

namespace {

// Serves both as the slice size in which input is handed to the stages and as the size of the
// inflate buffer, so what a stage sees in one call stays small enough for zlib's and expat's
// integer lengths.
constexpr qsizetype kChunkBytes = 262'144;

// Receives the decoded document text piece by piece.
class TextSink {
public:
    virtual ~TextSink() = default;
    // The view is valid for the duration of the call; a sink that needs the text later has to copy
    // it.
    virtual void text(QStringView piece) = 0;
    // A piece already known to be well-formed UTF-8.
    virtual void utf8(QByteArrayView piece) { text(QString::fromUtf8(piece)); }
    // Comes after the last piece. When a stage throws, it is not called, so a sink must not count
    // on it for cleanup.
    virtual void finish() = 0;
};

// Index past the last whole UTF-8 sequence of the bytes: a sequence cut off
// at the end waits for the next piece (at most three bytes).
qsizetype wholeSequencesEnd(QByteArrayView b) {
    const qsizetype n = b.size();
    // Three bytes back are enough: a sequence has at most four bytes, so an unfinished one has its
    // lead byte among the last three.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
        const auto c = static_cast<unsigned char>(b[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        // For 'a' E2 82 the lead byte E2 is found at back = 2 and needs 3 bytes, so the result is
        // 1 and E2 82 waits. For 'a' C3 A9 the need of 2 is met and all 3 bytes count as whole.
        return need > back ? n - back : n;
    }
    // Reached for no bytes, or when the last three are all continuation bytes: either a four-byte
    // sequence has just completed or the text is malformed, which the validity check of the caller
    // decides.
    return n;
}

// UTF-16 code units of well-formed UTF-8.
qint64 utf16Units(QByteArrayView b) {
    qint64 units = 0;
    for (const char ch : b) {
        const auto c = static_cast<unsigned char>(ch);
        // Counts lead bytes and plain ASCII, not continuation bytes. A four-byte sequence is a
        // surrogate pair in UTF-16, so the next line adds a second unit: C3 A9 gives 1, F0 9F 98
        // 80 gives 2. The limit thus means the same on the direct and the decoding road.
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

// UTF-8 bytes to text, leniently, counting the decoded code units against the limit.
class LenientUtf8Stage {
public:
    // Keeps a reference to the sink, which must outlive this stage. A negative maxChars turns the
    // length limit off.
    LenientUtf8Stage(TextSink &sink, qint64 maxChars) : m_sink(sink), m_maxChars(maxChars) {}

    void bytes(const char *data, qsizetype size) {
        if (size <= 0)
            return;
        if (m_direct) {
            // Well-formed UTF-8 goes on as it is: decoding it and encoding it
            // again gives the same bytes. The first malformed piece leaves it
            // to the decoder from there on.
            QByteArrayView piece(data, size);
            // The start of a sequence left over from the last call is joined with the new bytes.
            // From here `piece` may point into m_pending, so m_pending must not change until the
            // piece has been delivered or copied.
            if (!m_pending.isEmpty()) {
                m_pending.append(piece);
                piece = m_pending;
            }
            if (m_atStart) {
                // One or two bytes that could still become a byte order mark are held back. With
                // EF BB now and BF in the next call, the joined piece is recognised and dropped
                // whole.
                if (piece.size() < 3 && piece == QByteArrayView("\xEF\xBB\xBF").first(piece.size())) {
                    m_pending = piece.toByteArray();
                    return;
                }
                m_atStart = false;
                if (piece.startsWith("\xEF\xBB\xBF"))
                    piece = piece.sliced(3);
            }
            // Without this cut, a character split between two pieces would fail the validity check
            // and push a well-formed guide onto the slower decoding road.
            const qsizetype end = wholeSequencesEnd(piece);
            const QByteArrayView whole = piece.first(end);
            if (whole.isValidUtf8()) {
                deliverUtf8(whole);
                // toByteArray makes a copy before the assignment, which matters when `piece` is a
                // view of m_pending itself.
                m_pending = piece.sliced(end).toByteArray();
                return;
            }
            m_direct = false;
            // A deep copy, since `piece` may be a view of m_pending, which the next line clears.
            // It includes the unfinished sequence at the end, which the decoder then keeps in its
            // own state.
            const QByteArray rest = piece.toByteArray();
            m_pending.clear();
            decode(rest.constData(), rest.size());
            return;
        }
        decode(data, size);
    }
    // Settles what is still held back, then tells the sink. Must come after the last bytes, and a
    // guide without any bytes still reaches the sink's finish.
    void finish() {
        if (m_direct) {
            m_direct = false;
            const QByteArray rest = std::exchange(m_pending, {});
            if (m_atStart) {
                // Fewer than three bytes in all: the decoder takes them.
                m_atStart = false;
                // What is left here is nothing at all, EF, or EF BB. Going through decode also
                // records the bytes in m_tail, so the check below sees the unfinished sequence.
                decode(rest.constData(), rest.size());
            } else if (!rest.isEmpty()) {
                // A sequence cut off at the end becomes one replacement character.
                deliver(QString(QChar::ReplacementCharacter));
            }
        }
        // A sequence cut off at the end becomes one replacement character.
        if (cutOffAtEnd())
            deliver(QString(QChar::ReplacementCharacter));
        m_sink.finish();
    }

private:
    // Whether the last bytes open a UTF-8 sequence that never completes.
    bool cutOffAtEnd() const {
        // Walks back from the newest byte, kept in the lowest eight bits of m_tail. For E2 82 at
        // the very end, 82 is skipped and E2 needs 3 bytes but has 2, so the answer is true. On
        // the direct road nothing was recorded, m_tailLen is 0 and no second replacement character
        // is added.
        for (int back = 1; back <= m_tailLen; ++back) {
            const unsigned char c = static_cast<unsigned char>((m_tail >> (8 * (back - 1))) & 0xFF);
            if ((c & 0xC0) == 0x80)
                continue;
            const int need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            return need > back;
        }
        return false;
    }
    void decode(const char *data, qsizetype size) {
        if (size <= 0)
            return;
        deliver(m_decoder.decode(QByteArrayView(data, size)));
        // The decoder does not tell what it is still holding, so the last four raw bytes are
        // remembered across calls, also when pieces are shorter than four bytes.
        for (qsizetype k = std::max<qsizetype>(0, size - 4); k < size; ++k)
            m_tail = (m_tail << 8) | static_cast<unsigned char>(data[k]);
        m_tailLen = std::min<int>(4, m_tailLen + static_cast<int>(size));
    }
    void countChars(qint64 n) {
        // Counts before the sink gets the piece, so text past the limit is not handed on.
        m_chars += n;
        if (m_maxChars >= 0 && m_chars > m_maxChars)
            throw EpgTooLargeError(QStringLiteral("guide text is longer than %1 characters").arg(m_maxChars));
    }
    void deliverUtf8(QByteArrayView piece) {
        if (piece.isEmpty())
            return;
        countChars(utf16Units(piece));
        m_sink.utf8(piece);
    }
    void deliver(const QString &piece) {
        if (piece.isEmpty())
            return;
        countChars(piece.size());
        m_sink.text(piece);
    }

    TextSink &m_sink;
    qint64 m_maxChars;
    qint64 m_chars = 0;
    // The last raw bytes given to the decoder, newest lowest; m_tailLen says how many of the four
    // are real.
    quint32 m_tail = 0;
    int m_tailLen = 0;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    // Still on the well-formed road, and still before the first three bytes
    // (where a byte order mark is dropped, as the decoder does).
    bool m_direct = true;
    bool m_atStart = true;
    // Bytes held back on the direct road: a possible byte order mark at the start, later an
    // unfinished sequence of at most three bytes.
    QByteArray m_pending;
};

// A gzip stream (one member or several) inflated as its bytes arrive.
class GzipStage {
public:
    GzipStage(LenientUtf8Stage &out, qint64 maxExpansion) : m_out(out), m_maxExpansion(maxExpansion) {
        // In zlib's terms, 15 is the largest window and 16 added to it accepts the gzip wrapper
        // alone, so raw deflate or zlib data fails as unreadable.
        if (inflateInit2(&m_zs, 15 + 16) != Z_OK)
            throw DecodeError(QStringLiteral("gzip stream unreadable: cannot start the reader"));
    }
    ~GzipStage() { inflateEnd(&m_zs); }
    // zlib's internal state points back at the z_stream it was set up with, so the object must
    // stay where it was built. Holders create it in place.
    GzipStage(const GzipStage &) = delete;
    GzipStage &operator=(const GzipStage &) = delete;

    void bytes(const char *data, qsizetype size) {
        if (size <= 0)
            return;
        m_inBytes += size;
        // zlib's interface lacks const here, but inflate does not write to its input.
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        // The narrowing holds because both callers pass at most kChunkBytes at a time.
        m_zs.avail_in = static_cast<uInt>(size);
        while (true) {
            // The restart waits until there are more bytes, so a stream that stops exactly at the
            // end of a member keeps m_ended set and passes finish(). The remaining input stays in
            // m_zs across the reset.
            if (m_ended) {
                // Another gzip member follows.
                if (inflateReset(&m_zs) != Z_OK)
                    throw DecodeError(QStringLiteral("gzip stream unreadable: cannot restart the reader"));
                m_ended = false;
            }
            m_zs.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
            m_zs.avail_out = static_cast<uInt>(m_buffer.size());
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            const qsizetype produced = static_cast<qsizetype>(m_buffer.size() - m_zs.avail_out);
            m_outBytes += produced;
            // Checked after each buffer and before it is handed on, so a small input cannot fill
            // memory first. With a limit of 100 and 1,000 bytes received, more than 100,000 bytes
            // out fails, provided the floor is passed too. The floor spares small guides that
            // merely compress well; a negative limit turns the check off.
            if (m_maxExpansion >= 0 && m_outBytes > EpgParseLimits::kExpansionFloor &&
                m_outBytes > m_inBytes * m_maxExpansion)
                throw EpgTooLargeError(
                    QStringLiteral("gzip stream expands more than %1 times its size").arg(m_maxExpansion));
            m_out.bytes(m_buffer.data(), produced);
            if (rc == Z_STREAM_END) {
                m_ended = true;
                if (m_zs.avail_in == 0)
                    return;
                continue;
            }
            if (rc == Z_OK) {
                // Input used up and room left in the buffer means zlib has nothing more to give.
                // If the buffer is exactly full, more output may be waiting, so the loop goes
                // round again even without input.
                if (m_zs.avail_in == 0 && m_zs.avail_out != 0)
                    return;
                continue;
            }
            // That extra round may find nothing waiting. zlib reports this as a buffer error,
            // which is no fault when the input is used up: more bytes may come in the next call.
            if (rc == Z_BUF_ERROR && m_zs.avail_in == 0)
                return;
            const QString why = m_zs.msg ? QString::fromUtf8(m_zs.msg) : QStringLiteral("error %1").arg(rc);
            throw DecodeError(QStringLiteral("gzip stream unreadable: %1").arg(why));
        }
    }
    // A stream cut off before its end fails.
    void finish() {
        if (!m_ended)
            throw DecodeError(QStringLiteral("gzip stream unreadable: unexpected end of data"));
    }

private:
    LenientUtf8Stage &m_out;
    qint64 m_maxExpansion;
    z_stream m_zs{};
    std::vector<char> m_buffer = std::vector<char>(kChunkBytes);
    // Counts compressed bytes over all members, and the current slice in full before it is
    // inflated. m_outBytes likewise spans all members, so splitting a guide into many members does
    // not restart the ratio.
    qint64 m_inBytes = 0;
    qint64 m_outBytes = 0;
    bool m_ended = false;
};

void gunzipInto(const QByteArray &bytes, LenientUtf8Stage &out, qint64 maxExpansion) {
    GzipStage gzip(out, maxExpansion);
    // Handing over slices also keeps the ratio check meaningful early on, because it compares
    // against the bytes given so far and not the whole guide.
    for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
        gzip.bytes(bytes.constData() + at, std::min(kChunkBytes, bytes.size() - at));
    gzip.finish();
}

void decodeInto(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                const std::optional<QString> &url, LenientUtf8Stage &stage, qint64 maxExpansion) {
    if (!bytes.isEmpty()) {
        // The look of the bytes beats the hints: a body that already starts like XML is read as
        // text even if the header or the address says gzip, as happens when the transfer layer has
        // unpacked it.
        if (!epgBytesLookLikeXmltv(bytes) && epgBodyNeedsGunzip(bytes, contentEncoding, url)) {
            gunzipInto(bytes, stage, maxExpansion);
        } else {
            for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes)
                stage.bytes(bytes.constData() + at, std::min(kChunkBytes, bytes.size() - at));
        }
    }
    // Runs after gunzipInto has checked that the gzip stream is complete, so a truncated one fails
    // before the sink is told that the text has ended.
    stage.finish();
}

class CollectText : public TextSink {
public:
    void text(QStringView piece) override { result.append(piece); }
    void finish() override {}
    QString result;
};

// Folds ASCII letters of the buffer only, so `word` must be given in upper case. Too few bytes
// count as no match.
bool startsWithNoCase(const QByteArray &buf, qsizetype at, const char *word) {
    const qsizetype len = static_cast<qsizetype>(std::strlen(word));
    if (at + len > buf.size())
        return false;
    for (qsizetype k = 0; k < len; ++k) {
        char c = buf[at + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[k])
            return false;
    }
    return true;
}

// Drops the first document type declaration of the prolog, internal subset included, so the
// reader never sees a DTD. Its line breaks stay, so reader positions still match the input.
class DoctypeFilter {
public:
    template<typename Out>
    void bytes(const char *data, qsizetype size, Out &&out) {
        // Once the prolog is settled, bytes go on without a copy. The reader relies on this: it
        // recognises pointers into the guide and can refer to text there.
        if (m_passing) {
            out(data, size);
            return;
        }
        m_prolog.append(data, size);
        scan(false, out);
    }
    template<typename Out>
    void finish(Out &&out) {
        if (!m_passing)
            scan(true, out);
    }

private:
    enum class Step { more, done };

    template<typename Out>
    void scan(bool final, Out &out) {
        // At the end of the input an unfinished construct will not complete, so whatever is held
        // goes out as it is and the reader reports the fault.
        if (step() == Step::more && !final)
            return;
        // An equal start and end mean that no declaration was found and the prolog goes out
        // unchanged.
        if (m_cutEnd > m_cutStart) {
            QByteArray kept = m_prolog.left(m_cutStart);
            for (qsizetype k = m_cutStart; k < m_cutEnd; ++k)
                if (m_prolog[k] == '\n')
                    kept.append('\n');
            kept.append(m_prolog.mid(m_cutEnd));
            m_prolog = std::move(kept);
        }
        out(m_prolog.constData(), m_prolog.size());
        m_prolog.clear();
        m_passing = true;
    }

    qsizetype find(const char *needle, qsizetype from) const {
        return m_prolog.indexOf(needle, from);
    }

    // Walks whole prolog constructs from where the last call stopped.
    Step step() {
        // Returns `more` when the buffered bytes end inside a construct and `done` when the cut is
        // settled. m_prolog only grows until then, so stored positions stay valid between calls.
        const QByteArray &b = m_prolog;
        qsizetype pos = m_scanPos;
        while (true) {
            while (pos < b.size() && static_cast<unsigned char>(b[pos]) <= 0x20)
                ++pos;
            // A byte order mark is stepped over but stays in the output. It can occur when the
            // text came from a string and did not pass the UTF-8 stage.
            if (pos + 2 < b.size() && static_cast<unsigned char>(b[pos]) == 0xEF &&
                static_cast<unsigned char>(b[pos + 1]) == 0xBB && static_cast<unsigned char>(b[pos + 2]) == 0xBF) {
                pos += 3;
                continue;
            }
            // Saved at the start of each construct, so an unfinished comment or declaration is
            // read again from its beginning when more bytes arrive, while finished ones are not.
            m_scanPos = pos;
            // A lone '<' at the end does not tell yet whether a declaration, a comment or the root
            // element follows.
            if (pos >= b.size() || (pos + 1 >= b.size() && b[pos] == '<'))
                return Step::more;
            // Plain text before the root is not well-formed; it passes on so that the reader can
            // report it with its position.
            if (b[pos] != '<')
                return Step::done;
            const char c = b[pos + 1];
            if (c == '?') {
                const qsizetype end = find("?>", pos + 2);
                if (end < 0)
                    return Step::more;
                pos = end + 2;
                continue;
            }
            if (c != '!')
                return Step::done; // the root element
            // "<!DOCTYPE" has nine characters. With fewer the comparison below would miss a
            // declaration cut between two pieces, and it would reach the reader.
            if (b.size() - pos < 9)
                return Step::more;
            if (b.mid(pos, 4) == "<!--") {
                const qsizetype end = find("-->", pos + 4);
                if (end < 0)
                    return Step::more;
                pos = end + 3;
                continue;
            }
            // A second declaration stays in the text. The reader then meets it itself, and an
            // entity declared there ends the read.
            if (m_cutEnd > m_cutStart || !startsWithNoCase(b, pos, "<!DOCTYPE"))
                return Step::done;
            const qsizetype end = doctypeEnd(pos + 9);
            if (end < 0)
                return Step::more;
            // The cut is only noted here. The walk goes on to the next construct, and scan removes
            // the span when the walk is done.
            m_cutStart = pos;
            m_cutEnd = end;
            pos = end;
        }
    }

    // Index just past the declaration's closing '>', or -1 when it is not complete yet.
    qsizetype doctypeEnd(qsizetype j) const {
        // In `<!DOCTYPE tv [<!ELEMENT tv ANY>]>` the first '>' lies in the subset and is passed
        // over, ']' leaves the subset and the last '>' ends the declaration. No state is kept, so
        // an unfinished declaration is walked again from its start.
        const QByteArray &b = m_prolog;
        char quote = 0;
        bool inSubset = false;
        while (j < b.size()) {
            const char ch = b[j];
            // Inside a quoted literal '>', '[' and ']' are ordinary characters, and only the same
            // kind of quote closes it.
            if (quote) {
                if (ch == quote)
                    quote = 0;
                ++j;
                continue;
            }
            if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (inSubset) {
                // Comments and processing instructions are skipped whole, because an apostrophe in
                // one, as in `<!-- it's -->`, would otherwise open a literal that swallows the
                // rest.
                if (ch == '<' && j + 3 < b.size() && b.mid(j, 4) == "<!--") {
                    const qsizetype end = find("-->", j + 4);
                    if (end < 0)
                        return -1;
                    j = end + 3;
                    continue;
                }
                if (ch == '<' && j + 1 < b.size() && b[j + 1] == '?') {
                    const qsizetype end = find("?>", j + 2);
                    if (end < 0)
                        return -1;
                    j = end + 2;
                    continue;
                }
                if (ch == ']')
                    inSubset = false;
            } else if (ch == '[') {
                inSubset = true;
            } else if (ch == '>') {
                return j + 1;
            }
            ++j;
        }
        return -1;
    }

    QByteArray m_prolog;
    qsizetype m_scanPos = 0;
    qsizetype m_cutStart = 0;
    qsizetype m_cutEnd = 0;
    bool m_passing = false;
};

// The span of `text` without the characters QString::trimmed drops at
// either end; the text is well-formed UTF-8.
QByteArrayView trimmedUtf8(QByteArrayView text) {
    // The code point starting at `at`, and its length.
    const auto decode = [&](qsizetype at, int &length) -> char32_t {
        // The lead byte gives the length. For the no-break space C2 A0 the length is 2 and the
        // value (2 << 6) | 0x20 = 0xA0, which counts as a space and is dropped as a whole.
        const auto c = static_cast<unsigned char>(text[at]);
        length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (at + length > text.size()) {
            length = 1;
            return c;
        }
        char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        return cp;
    };
    qsizetype begin = 0;
    while (begin < text.size()) {
        int length = 1;
        if (!QChar::isSpace(decode(begin, length)))
            break;
        begin += length;
    }
    qsizetype end = text.size();
    // Goes back code point by code point: continuation bytes are passed until the lead byte is
    // found. Text of blanks alone has already moved `begin` to the end, so this loop does not run
    // and the result is empty.
    while (end > begin) {
        qsizetype at = end - 1;
        while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        int length = 1;
        if (!QChar::isSpace(decode(at, length)))
            break;
        end = at;
    }
    // A view into the argument, not a copy. rowText depends on that to work out where the trimmed
    // text lies in the guide.
    return text.sliced(begin, end - begin);
}

// The instant of XMLTV date fields; fields roll over like calendar arithmetic.
DateTime xmltvInstant(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                      std::int64_t minute, std::int64_t second, std::int64_t offsetMinutes) {
    // Months are reduced from zero so that floor division carries the year: month 13 gives year +
    // 1 and month 1, month 0 gives year - 1 and month 12. Days, hours and smaller fields need no
    // such step because they are simply added up.
    const std::int64_t m0 = month - 1;
    const std::int64_t y = year + floorDiv(m0, 12);
    const int m = static_cast<int>(m0 - floorDiv(m0, 12) * 12) + 1;
    const std::int64_t days = daysFromCivil(y, m, 1) + (day - 1);
    // The offset is what local time is ahead of UTC, so it is subtracted: 20:00 at +0200 is 120
    // minutes ahead and becomes 18:00 UTC.
    const std::int64_t seconds = days * 86'400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return DateTime::fromMsSinceEpoch(seconds * 1000);
}

// The usual spelling, "YYYYMMDDhhmmss" alone or with " +HHMM" / " -HHMM",
// read straight from the bytes; none for any other spelling.
std::optional<DateTime> plainXmltvDate(const char *value) {
    std::int64_t fields[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char *at = value;
    for (int f = 0; f < 6; ++f) {
        std::int64_t v = 0;
        for (int k = 0; k < widths[f]; ++k, ++at) {
            // The terminating zero is not a digit either, so a short value ends here and nothing
            // past its end is read.
            if (*at < '0' || *at > '9')
                return std::nullopt;
            v = v * 10 + (*at - '0');
        }
        fields[f] = v;
    }
    std::int64_t offsetMinutes = 0;
    if (*at == ' ') {
        const int sign = at[1] == '-' ? -1 : at[1] == '+' ? 1 : 0;
        if (sign == 0)
            return std::nullopt;
        // Stops at the first character that is no digit, which includes the terminator, so at[6]
        // is read only when the four before it exist.
        for (int k = 2; k < 6; ++k)
            if (at[k] < '0' || at[k] > '9')
                return std::nullopt;
        if (at[6] != 0)
            return std::nullopt;
        // For " +0530" this gives (0 * 10 + 5) * 60 + 3 * 10 + 0 = 330 minutes.
        offsetMinutes = sign * (((at[2] - '0') * 10 + (at[3] - '0')) * 60 + (at[4] - '0') * 10 + (at[5] - '0'));
    } else if (*at != 0) {
        return std::nullopt;
    }
    return xmltvInstant(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], offsetMinutes);
}

// An XMLTV date attribute: the usual spelling read at once, any other from a
// stack copy when it is short ASCII.
std::optional<DateTime> parseDateAttribute(const char *value) {
    if (std::optional<DateTime> plain = plainXmltvDate(value))
        return plain;
    char16_t buffer[64];
    qsizetype n = 0;
    for (; value[n] != 0; ++n) {
        const auto c = static_cast<unsigned char>(value[n]);
        // The length check comes before the write, so the 65th character leaves for the string
        // road and cannot overrun the buffer. Non-ASCII bytes leave too, since widening byte by
        // byte is right for ASCII alone.
        if (c >= 0x80 || n == qsizetype(std::size(buffer)))
            return EpgParser::parseXmltvDate(QString::fromUtf8(value));
        buffer[n] = c;
    }
    return EpgParser::parseXmltvDate(QStringView(buffer, n));
}

// Expat handlers collecting channels and programmes as the document streams by.
class XmltvReader {
public:
    // With `each`, programmes go to it in document order instead of into the result.
    explicit XmltvReader(EpgProgramHandler each = {})
        : m_parser(XML_ParserCreate("UTF-8")), m_each(std::move(each)) {
        setUp();
    }
    // Programmes go to `rows` as database rows instead.
    explicit XmltvReader(EpgGuideRows &rows) : m_parser(XML_ParserCreate("UTF-8")), m_rows(&rows) { setUp(); }
    void setUp() {
        if (!m_parser)
            throw DecodeError(QStringLiteral("cannot start the XML reader"));
        // The handlers get this object's address back as `self`, so the reader must stay in place;
        // deleting the copy operations also rules out moving it.
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &XmltvReader::onStart, &XmltvReader::onEnd);
        XML_SetCharacterDataHandler(m_parser, &XmltvReader::onText);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        // Guides declare no entities: any declaration, in whichever document
        // type declaration, ends the read, so nothing expands and no external
        // entity is ever asked for.
        XML_SetEntityDeclHandler(m_parser, &XmltvReader::onEntityDecl);
        XML_SetExternalEntityRefHandler(m_parser, &XmltvReader::onExternalEntity);
    }
    ~XmltvReader() { XML_ParserFree(m_parser); }
    XmltvReader(const XmltvReader &) = delete;
    XmltvReader &operator=(const XmltvReader &) = delete;

    void feed(const char *data, qsizetype size, bool final) {
        // The closing call passes a null pointer, which has no position in the guide.
        if (m_rows && data) {
            // Bytes handed on unchanged from the guide's own: positions of
            // the reader map onto the guide from here.
            const QByteArray &source = m_rows->source();
            if (data >= source.constData() && data + size <= source.constData() + source.size())
                m_sourceShift = (data - source.constData()) - m_fed;
        }
        m_fed += size;
        while (size > 0 || final) {
            // XML_Parse takes an int length, so larger blocks are split, and only the last part of
            // the final block carries the end flag. With size 0 and `final` set the loop makes
            // exactly one call.
            const int piece = static_cast<int>(std::min<qsizetype>(size, 1 << 30));
            const bool last = final && piece == size;
            if (XML_Parse(m_parser, data, piece, last ? 1 : 0) != XML_STATUS_OK) {
                // Stopping the parser from a handler also makes XML_Parse fail. The stored
                // exception is the real cause and therefore goes before expat's own error.
                if (m_handlerError)
                    std::rethrow_exception(std::exchange(m_handlerError, nullptr));
                fail();
            }
            data += piece;
            size -= piece;
            if (last)
                break;
        }
    }

    const QMap<QString, QString> &channelNames() const { return m_result.channelNames; }

    EpgParseResult take() {
        // A stable sort keeps programmes with the same start in document order. The result is
        // moved out, so this is to be called once, after the end of the input.
        std::stable_sort(m_result.programs.begin(), m_result.programs.end(),
                         [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
        return std::move(m_result);
    }

private:
    enum class Field { displayName, title, desc };
    // An open channel or programme element. Its fields fill up as child elements end, and it is
    // turned into a name or a programme at its own end tag.
    struct Owner {
        bool programme = false;
        int depth = 0;
        // Set when the needed attributes were there and readable. An unusable owner is still
        // tracked, so its children do not end up with an enclosing one.
        bool usable = false;
        QString id; // channel id, or the programme's channel attribute
        std::optional<QString> name;
        DateTime start, end;
        std::optional<QString> title, desc, image;
        bool titleSeen = false, descSeen = false;
        // The same as rows: the trimmed channel id and the texts.
        QByteArray rowChannel;
        std::optional<EpgGuideRows::Text> rowTitle, rowDesc, rowImage;
    };
    static constexpr std::size_t kMaxCaptureBytes = 65'536;
    struct Capture {
        int depth;
        // An index and not a pointer, since m_owners may move its elements when it grows.
        std::size_t owner;
        Field field;
        std::string text;
        bool full = false;
        // For rows: where the text starts in the guide, while every piece
        // read so far is the guide's bytes there unchanged.
        qint64 sourceAt = -1;
        bool inSource = true;
    };

    [[noreturn]] void fail() {
        const XML_Error code = XML_GetErrorCode(m_parser);
        // Expat counts lines from one but columns from zero, hence the added one.
        throw DecodeError(QStringLiteral("%1 at line %2, column %3")
                              .arg(QString::fromUtf8(XML_ErrorString(code)))
                              .arg(XML_GetCurrentLineNumber(m_parser))
                              .arg(XML_GetCurrentColumnNumber(m_parser) + 1));
    }

    static const char *attr(const XML_Char **atts, const char *name) {
        // Expat passes names and values alternately with a null at the end. The returned pointer
        // is valid during the handler call alone, so callers copy what they keep.
        for (; atts && atts[0]; atts += 2)
            if (std::strcmp(atts[0], name) == 0)
                return atts[1];
        return nullptr;
    }

    static void onStart(void *self, const XML_Char *name, const XML_Char **atts) {
        static_cast<XmltvReader *>(self)->start(name, atts);
    }
    static void onEnd(void *self, const XML_Char *) { static_cast<XmltvReader *>(self)->end(); }
    // Text goes to the innermost capture only, up to its cap: what is held
    // stays below the size of the input however deep the elements nest.
    static void onText(void *self, const XML_Char *s, int len) {
        auto *reader = static_cast<XmltvReader *>(self);
        auto &captures = reader->m_captures;
        if (captures.empty())
            return;
        Capture &capture = captures.back();
        if (capture.full)
            return;
        // Expat may deliver one text in several calls, so the cap applies to what has been
        // gathered so far.
        const std::size_t room = kMaxCaptureBytes - std::min(kMaxCaptureBytes, capture.text.size());
        std::size_t taken = std::size_t(len);
        // With 1 byte of room and a two-byte character next, nothing is taken and the capture is
        // marked full; half a character would leave malformed UTF-8.
        if (taken > room) {
            // Cut after the last whole UTF-8 sequence that fits.
            taken = std::size_t(wholeSequencesEnd(QByteArrayView(s, qsizetype(room))));
            capture.full = true;
        }
        // Must come before the append, because the position to compare is worked out from the
        // length of the text gathered so far.
        if (reader->m_rows && capture.inSource)
            reader->followSource(capture, s, qsizetype(taken));
        capture.text.append(s, taken);
    }
    // Whether the piece is the guide's own bytes right after the capture's
    // text so far.
    void followSource(Capture &capture, const char *piece, qsizetype size) {
        if (capture.sourceAt < 0) {
            // Fixed by the first piece. If no bytes have come straight from the guide yet, the
            // position stays -1 and the text will be copied.
            capture.sourceAt = m_sourceShift ? XML_GetCurrentByteIndex(m_parser) + *m_sourceShift : -1;
        }
        const QByteArray &source = m_rows->source();
        const qint64 at = capture.sourceAt + qint64(capture.text.size());
        // The bytes themselves are compared, so a shift that no longer fits after malformed input
        // leads to a copy and not to wrong text. An entity such as `&amp;`, a nested tag or a CR
        // LF line break also differs from the delivered text and ends the match.
        capture.inSource = capture.sourceAt >= 0 && at + size <= source.size() &&
                           std::memcmp(source.constData() + at, piece, std::size_t(size)) == 0;
    }
    // A trimmed text as a row text: a span of the guide when it reads there.
    EpgGuideRows::Text rowText(const Capture &c) {
        const QByteArrayView whole(c.text.data(), qsizetype(c.text.size()));
        const QByteArrayView trimmed = trimmedUtf8(whole);
        if (c.inSource && c.sourceAt >= 0) {
            // Trimming moved the start by whole bytes inside c.text, and the same distance applies
            // in the guide because the two are byte for byte equal.
            const qint64 at = c.sourceAt + (trimmed.data() - whole.data());
            if (m_rows->canReference(at, trimmed.size()))
                return m_rows->referenceSource(at, trimmed.size());
        }
        return m_rows->copyToArena(trimmed);
    }
    // An attribute value of the current start tag as a row text.
    EpgGuideRows::Text rowAttribute(QByteArrayView value) {
        if (m_sourceShift) {
            const qint64 tagAt = XML_GetCurrentByteIndex(m_parser) + *m_sourceShift;
            const qint64 tagSize = XML_GetCurrentByteCount(m_parser);
            if (m_rows->canReference(tagAt, tagSize)) {
                const QByteArrayView tag(m_rows->source().constData() + tagAt, tagSize);
                // A hit anywhere in the tag will do, since equal bytes give equal text. A value
                // written with an entity, such as `a&amp;b` for a&b, is not found and is copied
                // instead.
                const qsizetype found = tag.indexOf(value);
                if (found >= 0)
                    return m_rows->referenceSource(tagAt + found, value.size());
            }
        }
        return m_rows->copyToArena(value);
    }
    static void XMLCALL onEntityDecl(void *self, const XML_Char *name, int, const XML_Char *, int,
                                     const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
        auto *reader = static_cast<XmltvReader *>(self);
        // The first failure is kept. The exception is stored and not thrown, because it must not
        // travel through expat's C code.
        if (!reader->m_handlerError)
            reader->m_handlerError = std::make_exception_ptr(DecodeError(
                QStringLiteral(
                    "the guide declares the entity \"%1\"; guides with entity declarations are refused")
                    .arg(QString::fromUtf8(name))));
        XML_StopParser(reader->m_parser, XML_FALSE);
    }
    static int XMLCALL onExternalEntity(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                                        const XML_Char *) {
        return XML_STATUS_ERROR;
    }

    void start(const char *name, const XML_Char **atts) {
        // The root element has depth 1. end() takes the same number back, and owners and captures
        // are matched to their end tags by it.
        const int depth = ++m_depth;
        // Only direct children of the innermost owner count, so a title nested deeper in a
        // programme does not open a capture.
        if (!m_owners.empty() && m_owners.back().depth + 1 == depth) {
            Owner &o = m_owners.back();
            const std::size_t idx = m_owners.size() - 1;
            if (!o.programme) {
                // A name is set only by a display-name that is not blank, so after a blank one the
                // next gets its turn.
                if (!o.name && std::strcmp(name, "display-name") == 0)
                    m_captures.push_back({depth, idx, Field::displayName, {}});
            } else if (std::strcmp(name, "title") == 0) {
                if (!o.titleSeen) {
                    // Marked at the start tag, so the first title is the one that counts even if
                    // it turns out blank; later ones, often other languages, are ignored. The same
                    // goes for desc.
                    o.titleSeen = true;
                    m_captures.push_back({depth, idx, Field::title, {}});
                }
            } else if (std::strcmp(name, "desc") == 0) {
                if (!o.descSeen) {
                    o.descSeen = true;
                    m_captures.push_back({depth, idx, Field::desc, {}});
                }
            } else if (std::strcmp(name, "icon") == 0 && m_rows && !o.rowImage) {
                if (const char *src = attr(atts, "src")) {
                    const QByteArrayView s = trimmedUtf8(QByteArrayView(src, qsizetype(std::strlen(src))));
                    if (!s.isEmpty())
                        o.rowImage = rowAttribute(s);
                }
            } else if (std::strcmp(name, "icon") == 0 && !m_rows && !o.image) {
                if (const char *src = attr(atts, "src")) {
                    const QString s = QString::fromUtf8(src).trimmed();
                    if (!s.isEmpty())
                        o.image = s;
                }
            }
        }
        // Comes after the child check, so the new owner is not taken for its own parent. Both
        // element names are recognised at any depth.
        if (std::strcmp(name, "channel") == 0) {
            Owner o;
            o.depth = depth;
            if (const char *id = attr(atts, "id"))
                o.id = QString::fromUtf8(id).trimmed();
            o.usable = !o.id.isEmpty();
            m_owners.push_back(std::move(o));
        } else if (std::strcmp(name, "programme") == 0) {
            Owner o;
            o.programme = true;
            o.depth = depth;
            const char *channel = attr(atts, "channel");
            const char *startAttr = attr(atts, "start");
            const char *stopAttr = attr(atts, "stop");
            if (channel && startAttr && stopAttr) {
                const auto s = parseDateAttribute(startAttr);
                const auto e = parseDateAttribute(stopAttr);
                if (s && e) {
                    o.usable = true;
                    // Rows get the trimmed channel id, while programmes in memory keep it as the
                    // guide spells it. A blank id is sorted out in endRow.
                    if (m_rows)
                        o.rowChannel = trimmedUtf8(QByteArrayView(channel, qsizetype(std::strlen(channel))))
                                           .toByteArray();
                    else
                        o.id = QString::fromUtf8(channel);
                    o.start = *s;
                    o.end = *e;
                }
            }
            // Pushed even when unusable, so that the matching end tag finds it and the stack stays
            // in step with the document.
            m_owners.push_back(std::move(o));
        }
    }

    // The text of an ended capture to its owner.
    static void endText(Owner &o, const Capture &c) {
        QString text = QString::fromUtf8(c.text).trimmed();
        switch (c.field) {
        case Field::displayName:
            // A blank display name leaves `name` unset, which lets a later display-name of the
            // same channel fill it.
            if (!text.isEmpty())
                o.name = std::move(text);
            break;
        case Field::title:
            o.title = std::move(text);
            break;
        case Field::desc:
            o.desc = std::move(text);
            break;
        }
    }

    void endRow(Owner &o) {
        if (o.rowChannel.isEmpty())
            return;
        if (!o.rowTitle) {
            // Copied to the arena once; further rows without a title share the same text.
            if (!m_defaultTitle)
                m_defaultTitle = m_rows->copyToArena("Program");
            o.rowTitle = m_defaultTitle;
        }
        EpgGuideRows::Row row;
        row.startMs = o.start.msSinceEpoch();
        row.endMs = o.end.msSinceEpoch();
        row.title = *o.rowTitle;
        if (o.rowDesc)
            row.description = *o.rowDesc;
        if (o.rowImage)
            row.imageUrl = *o.rowImage;
        row.channel = m_rows->channelIndex(o.rowChannel);
        // The number of rows before the append, so the first row gets 0 and the numbers record
        // document order, which sorting would otherwise lose.
        row.order = quint32(m_rows->size());
        m_rows->append(row);
    }

    void end() {
        // Takes the depth of the element that is ending and then steps back to its parent.
        const int depth = m_depth--;
        // A capture is handed over before its owner is looked at, so the text is in place when the
        // programme is completed. The owner is still on the stack, since children end before their
        // parent.
        if (!m_captures.empty() && m_captures.back().depth == depth) {
            Capture c = std::move(m_captures.back());
            m_captures.pop_back();
            Owner &o = m_owners[c.owner];
            if (m_rows && c.field == Field::title) {
                o.rowTitle = rowText(c);
            } else if (m_rows && c.field == Field::desc) {
                o.rowDesc = rowText(c);
            } else {
                endText(o, c);
            }
        }
        if (!m_owners.empty() && m_owners.back().depth == depth) {
            // Taken off the stack before the checks, so the early returns cannot leave a finished
            // owner behind.
            Owner o = std::move(m_owners.back());
            m_owners.pop_back();
            if (!o.usable)
                return;
            if (!o.programme) {
                // A channel without a usable display name gets no entry, and a repeated id takes
                // the last name given.
                if (o.name)
                    m_result.channelNames.insert(o.id, *o.name);
                return;
            }
            if (m_rows) {
                endRow(o);
                return;
            }
            EpgProgram p;
            p.channelId = std::move(o.id);
            // The default stands in when there was no title element; a title element that is blank
            // gives an empty title.
            p.title = o.title ? std::move(*o.title) : QStringLiteral("Program");
            p.start = o.start;
            p.end = o.end;
            p.description = std::move(o.desc);
            p.imageUrl = std::move(o.image);
            if (!m_each) {
                m_result.programs.push_back(std::move(p));
                return;
            }
            // Expat may still deliver some events after it was told to stop, and the callback must
            // not be called again once it has failed.
            if (m_handlerError)
                return;
            // A failure of the handler stops the reader and is raised once it has returned.
            try {
                m_each(std::move(p), m_result.channelNames);
            } catch (...) {
                m_handlerError = std::current_exception();
                XML_StopParser(m_parser, XML_FALSE);
            }
        }
    }

    XML_Parser m_parser;
    EpgProgramHandler m_each;
    // Not owned. When set, it must outlive the reader, and programmes go there instead of the
    // callback or the result.
    EpgGuideRows *m_rows = nullptr;
    // Guide position minus reader position, once bytes came unchanged.
    std::optional<qint64> m_sourceShift;
    // Bytes given to expat so far, which is its position of the next byte.
    qint64 m_fed = 0;
    std::optional<EpgGuideRows::Text> m_defaultTitle;
    std::exception_ptr m_handlerError;
    int m_depth = 0;
    std::vector<Owner> m_owners;
    std::vector<Capture> m_captures;
    EpgParseResult m_result;
};

// Text pieces through the doctype filter into the reader.
class ParseText : public TextSink {
public:
    explicit ParseText(EpgProgramHandler each = {}) : m_reader(std::move(each)) {}
    explicit ParseText(EpgGuideRows &rows) : m_reader(rows) {}
    void text(QStringView piece) override {
        const QByteArray utf8 = piece.toUtf8();
        m_filter.bytes(utf8.constData(), utf8.size(), m_toReader);
    }
    // Overridden to save the detour through UTF-16, and to keep the original pointer, without
    // which no row text could refer to the guide.
    void utf8(QByteArrayView piece) override { m_filter.bytes(piece.data(), piece.size(), m_toReader); }
    void finish() override {
        // A short guide may still lie in the filter as a whole, so it has to be flushed before
        // expat is told that the document has ended.
        m_filter.finish(m_toReader);
        m_reader.feed(nullptr, 0, true);
    }
    EpgParseResult take() { return m_reader.take(); }
    const QMap<QString, QString> &channelNames() const { return m_reader.channelNames(); }

private:
    XmltvReader m_reader;
    DoctypeFilter m_filter;
    std::function<void(const char *, qsizetype)> m_toReader = [this](const char *d, qsizetype n) {
        m_reader.feed(d, n, false);
    };
};

// Reads a 1-4 character field as an integer: optional blanks and sign, then digits.
std::optional<int> readInt(QStringView s) {
    // Callers pass at most four characters, so the value cannot overflow an int. " 7" gives 7 and
    // "-1" gives -1, which the date arithmetic then rolls over; an empty field or a lone sign
    // gives none.
    s = s.trimmed();
    int sign = 1;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        sign = s[0] == u'-' ? -1 : 1;
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    int v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return sign * v;
}

} // namespace

Json EpgParseResult::toJson() const {
    Json list = Json::array();
    for (const EpgProgram &p : programs)
        list.push_back(p.toJson());
    Json names = Json::object();
    for (auto it = channelNames.cbegin(); it != channelNames.cend(); ++it)
        names[it.key().toStdString()] = it.value().toStdString();
    Json out = Json::object();
    out["programs"] = std::move(list);
    out["channelNames"] = std::move(names);
    return out;
}

bool epgBytesLookLikeXmltv(const QByteArray &bytes) {
    qsizetype at = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        at = 3;
    // The first gzip byte, 1F, counts as a blank here, but the 8B after it is no '<', so gzip data
    // is still told apart. Empty or blank input gives false.
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) <= 32)
        ++at;
    return at < bytes.size() && bytes[at] == '<';
}

bool epgBodyNeedsGunzip(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                        const std::optional<QString> &url) {
    // One sign is enough: the gzip magic bytes, the header, or the address. Callers first rule out
    // bytes that look like plain XML, since header and address may be mistaken.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B)
        return true;
    if (contentEncoding && contentEncoding->toLower().contains(u"gzip"))
        return true;
    if (url) {
        const QUrl parsed(*url);
        // Only the path is looked at, so `guide.xml.gz?id=1` still counts as gzip.
        const QString path = parsed.isValid() ? parsed.path() : QString();
        if (path.toLower().endsWith(u".gz"))
            return true;
    }
    return false;
}

QString decodeEpgResponseBody(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                              const std::optional<QString> &url, const EpgParseLimits &limits) {
    if (bytes.size() > limits.maxInputBytes)
        throw EpgTooLargeError(QStringLiteral("guide is larger than %1 bytes").arg(limits.maxInputBytes));
    CollectText sink;
    LenientUtf8Stage stage(sink, limits.maxDecodedChars);
    decodeInto(bytes, contentEncoding, url, stage, limits.maxExpansion);
    return std::move(sink.result);
}

QString xmltvWithoutDoctype(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    DoctypeFilter filter;
    // The output is collected as a copy; finish() adds the text when the prolog was never settled,
    // as with text that consists of blanks or a comment.
    auto append = [&out](const char *d, qsizetype n) { out.append(d, n); };
    filter.bytes(utf8.constData(), utf8.size(), append);
    filter.finish(append);
    return QString::fromUtf8(out);
}

EpgParseResult EpgParser::parseDocument(QStringView text) const {
    ParseText sink;
    constexpr qsizetype kChars = 65'536;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype n = std::min(kChars, text.size() - at);
        // Each piece is converted to UTF-8 on its own, so a surrogate pair split between two
        // pieces would lose its character. The high half moves to the next piece instead.
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            --n;
        sink.text(text.mid(at, n));
        at += n;
    }
    sink.finish();
    return sink.take();
}

EpgParseResult EpgParser::parseBytes(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                                     const std::optional<QString> &url, const EpgParseLimits &limits) const {
    if (bytes.size() > limits.maxInputBytes)
        throw EpgTooLargeError(QStringLiteral("guide is larger than %1 bytes").arg(limits.maxInputBytes));
    ParseText sink;
    LenientUtf8Stage stage(sink, limits.maxDecodedChars);
    decodeInto(bytes, contentEncoding, url, stage, limits.maxExpansion);
    // The programmes come out sorted here. A guide that fails part way throws before this point,
    // so no partial result is returned.
    return sink.take();
}

QMap<QString, QString> EpgParser::parseBytesEach(const QByteArray &bytes, EpgProgramHandler each,
                                                 const std::optional<QString> &contentEncoding,
                                                 const std::optional<QString> &url,
                                                 const EpgParseLimits &limits) const {
    if (bytes.size() > limits.maxInputBytes)
        throw EpgTooLargeError(QStringLiteral("guide is larger than %1 bytes").arg(limits.maxInputBytes));
    // The callback runs while the bytes are being decoded, and programmes already passed to it
    // stay delivered if a later part of the guide fails.
    ParseText sink(std::move(each));
    LenientUtf8Stage stage(sink, limits.maxDecodedChars);
    decodeInto(bytes, contentEncoding, url, stage, limits.maxExpansion);
    return sink.channelNames();
}

EpgRowsParse EpgParser::parseRows(const QByteArray &bytes, const std::optional<QString> &contentEncoding,
                                  const std::optional<QString> &url, const EpgParseLimits &limits) const {
    if (bytes.size() > limits.maxInputBytes)
        throw EpgTooLargeError(QStringLiteral("guide is larger than %1 bytes").arg(limits.maxInputBytes));
    // The rows refer to the same buffer that is decoded below, which is how slices of a plain
    // guide are recognised as its own. Inflated text lies in another buffer and is copied.
    EpgRowsParse result{EpgGuideRows(bytes), {}};
    {
        // The reader points at result.rows, so the inner scope ends it before the rows are sorted
        // and returned.
        ParseText sink(result.rows);
        LenientUtf8Stage stage(sink, limits.maxDecodedChars);
        decodeInto(bytes, contentEncoding, url, stage, limits.maxExpansion);
        result.channelNames = sink.channelNames();
    }
    result.rows.sortByKey();
    return result;
}

struct EpgStreamParser::State {
    State(EpgProgramHandler each, std::optional<QString> contentEncoding, std::optional<QString> url,
          EpgParseLimits limits)
        : sink(std::move(each)), stage(sink, limits.maxDecodedChars),
          contentEncoding(std::move(contentEncoding)), url(std::move(url)), limits(limits) {}

    // The gzip decision waits for the first byte that is not blank.
    static constexpr qsizetype kMaxHead = 1 << 20;
    // Two bytes are the least that can show the gzip magic. For 1F 8B the first counts as blank
    // and the second decides; a byte order mark in the first three bytes does not decide by
    // itself.
    bool headDecides() const {
        if (head.size() < 2)
            return false;
        for (qsizetype k = 0; k < head.size(); ++k) {
            const auto c = static_cast<unsigned char>(head[k]);
            if (c > 0x20 && !(k < 3 && (c == 0xEF || c == 0xBB || c == 0xBF)))
                return true;
        }
        // A guide that opens with nothing but blanks is settled after 1,048,576 bytes, so the
        // buffer does not grow with the input.
        return head.size() >= kMaxHead;
    }
    void decide() {
        decided = true;
        // Built in place because the stage cannot be copied or moved.
        if (!epgBytesLookLikeXmltv(head) && epgBodyNeedsGunzip(head, contentEncoding, url))
            gzip.emplace(stage, limits.maxExpansion);
        // Emptied before the bytes are passed on; `held` keeps them alive until the stages have
        // read them.
        const QByteArray held = std::exchange(head, {});
        pass(held);
    }
    void pass(QByteArrayView bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes) {
            const qsizetype n = std::min(kChunkBytes, bytes.size() - at);
            if (gzip)
                gzip->bytes(bytes.data() + at, n);
            else
                stage.bytes(bytes.data() + at, n);
        }
    }

    // The order of these members matters: the stage refers to the sink and the gzip stage to the
    // stage, so they are built in this order and destroyed in reverse.
    ParseText sink;
    LenientUtf8Stage stage;
    std::optional<GzipStage> gzip;
    std::optional<QString> contentEncoding;
    std::optional<QString> url;
    EpgParseLimits limits;
    qint64 inputBytes = 0;
    QByteArray head;
    bool decided = false;
    bool finished = false;
};

EpgStreamParser::EpgStreamParser(EpgProgramHandler each, std::optional<QString> contentEncoding,
                                 std::optional<QString> url, EpgParseLimits limits)
    : m(std::make_unique<State>(std::move(each), std::move(contentEncoding), std::move(url), limits)) {}

EpgStreamParser::~EpgStreamParser() = default;

void EpgStreamParser::feed(QByteArrayView piece) {
    // Pieces after finish() are ignored without an error.
    if (piece.isEmpty() || m->finished)
        return;
    m->inputBytes += piece.size();
    // Checked before the piece is buffered or decoded. A negative limit turns it off.
    if (m->limits.maxInputBytes >= 0 && m->inputBytes > m->limits.maxInputBytes)
        throw EpgTooLargeError(QStringLiteral("guide is larger than %1 bytes").arg(m->limits.maxInputBytes));
    if (m->decided) {
        m->pass(piece);
        return;
    }
    m->head.append(piece);
    if (m->headDecides())
        m->decide();
}

QMap<QString, QString> EpgStreamParser::finish() {
    if (!m->finished) {
        // Set before the work, so a finish that throws is not run a second time; a later call just
        // returns the names.
        m->finished = true;
        // Settles a head that never reached a decision, such as a single byte or blanks alone.
        if (!m->decided && !m->head.isEmpty())
            m->decide();
        // Checked before the text stage ends, so a truncated download is reported as such and not
        // as unfinished XML.
        if (m->gzip)
            m->gzip->finish();
        m->stage.finish();
    }
    return m->sink.channelNames();
}

const QMap<QString, QString> &EpgStreamParser::channelNames() const {
    // A live reference that grows as feed() reads further channels and is valid as long as this
    // parser.
    return m->sink.channelNames();
}

std::optional<DateTime> EpgParser::parseXmltvDate(QStringView value) {
    const QStringView v = value.trimmed();
    // The six fields take 4 + 2 * 5 = 14 characters at fixed places, so anything shorter cannot be
    // a full date.
    if (v.size() < 14)
        return std::nullopt;
    const auto year = readInt(v.mid(0, 4));
    const auto month = readInt(v.mid(4, 2));
    const auto day = readInt(v.mid(6, 2));
    const auto hour = readInt(v.mid(8, 2));
    const auto minute = readInt(v.mid(10, 2));
    const auto second = readInt(v.mid(12, 2));
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;

    std::int64_t offsetMinutes = 0;
    qsizetype wordStart = 0;
    while (wordStart < v.size() && !v[wordStart].isSpace())
        ++wordStart;
    while (wordStart < v.size() && v[wordStart].isSpace())
        ++wordStart;
    // The offset is the second word. Without one, or with a word that is not a sign and four
    // characters, the time is taken as UTC.
    if (wordStart < v.size()) {
        qsizetype wordEnd = wordStart;
        while (wordEnd < v.size() && !v[wordEnd].isSpace())
            ++wordEnd;
        const QStringView word = v.mid(wordStart, wordEnd - wordStart);
        if (word.size() == 5 && (word[0] == u'+' || word[0] == u'-')) {
            const int sign = word[0] == u'-' ? -1 : 1;
            // "-0330" gives -(3 * 60 + 30) = -210, which puts the instant 210 minutes later in
            // UTC. A half that cannot be read counts as 0.
            offsetMinutes = sign * (readInt(word.mid(1, 2)).value_or(0) * 60 + readInt(word.mid(3, 2)).value_or(0));
        }
    }

    return xmltvInstant(*year, *month, *day, *hour, *minute, *second, offsetMinutes);
}

} // namespace kivo
