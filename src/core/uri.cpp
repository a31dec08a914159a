/*
 * Splits URI text into its parts, lets callers read or replace them, and joins them again. Path,
 * query, fragment and user info are stored in their encoded form and decoded only when read, so an
 * escaped separator is not taken for a real one. Separate flags record whether an authority, query
 * or fragment is present, which keeps an empty part distinct from an absent one. File paths are
 * converted to and from the same stored parts.
 */
#include "core/uri.h"

namespace kivo {

namespace {

// ASCII only, as URI syntax requires; letters of other scripts must be percent-encoded.
bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Gives -1 for a character that is no hex digit, which `decode` uses to recognize broken escapes.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isUnreserved(char16_t c) { return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~'; }
bool isSubDelim(char16_t c) {
    switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=':
        return true;
    default:
        return false;
    }
}

bool validRegName(QStringView host) {
    for (qsizetype i = 0; i < host.size(); ++i) {
        const char16_t c = host[i].unicode();
        if (isUnreserved(c) || isSubDelim(c))
            continue;
        if (c == u'%' && i + 2 < host.size() && isHex(host[i + 1].unicode()) && isHex(host[i + 2].unicode())) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool validIpLiteral(QStringView inner) {
    if (inner.isEmpty())
        return false;
    if (inner[0] == u'v' || inner[0] == u'V') // IPvFuture
        return inner.size() > 3;
    bool sawColon = false;
    for (QChar ch : inner) {
        const char16_t c = ch.unicode();
        if (c == u':')
            sawColon = true;
        else if (!isHex(c) && c != u'.')
            return false;
    }
    return sawColon;
}

// Percent-encodes the UTF-8 bytes of `text` that `keep` does not keep.
template <typename Keep>
QString encodeWith(QStringView text, Keep keep, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // The unsigned cast keeps bytes from 0x80 up from becoming negative table indexes below.
        // "é" is the bytes C3 A9 and becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 && keep(static_cast<char16_t>(b))) {
            out.append(QLatin1Char(static_cast<char>(b)));
        } else if (b == ' ' && spaceAsPlus) {
            out.append(QLatin1Char('+'));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[b >> 4]));
            out.append(QLatin1Char(kHex[b & 0xf]));
        }
    }
    return out;
}

// "/" and "%" are left out, so inside a single segment they are escaped; a file name's own "%"
// becomes "%25".
bool isPathChar(char16_t c) {
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@';
}

} // namespace

// Accepts "C:", "C:\x" and "C:/x", but not "C:x", which `parse` reads as scheme "c" with path "x".
bool Uri::isDriveLetterPath(QStringView text) {
    if (text.size() < 2 || !isAlpha(text[0].unicode()) || text[1] != u':')
        return false;
    return text.size() == 2 || text[2] == u'\\' || text[2] == u'/';
}

// Consumes the text from left to right, with `pos` at the first unread character. A bad scheme,
// host or port gives nothing; path, query and fragment are taken unchecked. Relative references
// succeed with an empty scheme.
std::optional<Uri> Uri::parse(QStringView s) {
    Uri uri;
    qsizetype pos = 0;

    // Scheme: the text before the first ":" that comes before any "/", "?" or "#".
    if (!isDriveLetterPath(s)) {
        // The drive test keeps "C:/x" from being read as scheme "c"; it becomes a plain path. In
        // "a/b:c" the slash comes first, so the colon stays in the path.
        qsizetype colon = -1;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c == u':') {
                colon = i;
                break;
            }
            if (c == u'/' || c == u'?' || c == u'#')
                break;
        }
        if (colon >= 0) {
            const QStringView scheme = s.first(colon);
            if (scheme.isEmpty() || !isAlpha(scheme[0].unicode()))
                return std::nullopt;
            for (QChar ch : scheme) {
                const char16_t c = ch.unicode();
                if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
                    return std::nullopt;
            }
            uri.m_scheme = scheme.toString().toLower();
            pos = colon + 1;
        }
    }

    if (s.sliced(pos).startsWith(u"//")) {
        pos += 2;
        qsizetype end = pos;
        while (end < s.size() && s[end] != u'/' && s[end] != u'?' && s[end] != u'#')
            ++end;
        QStringView authority = s.sliced(pos, end - pos);
        pos = end;
        uri.m_hasAuthority = true;
        // The last "@" divides the two: "a@b@host" gives user info "a@b" and host "host".
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            uri.m_userInfo = authority.first(at).toString();
            authority = authority.sliced(at + 1);
        }
        QStringView hostView;
        QStringView portView;
        // Bracketed hosts are handled apart because their own colons would be mistaken for the
        // port separator. The brackets are not stored; `toString` puts them back.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0 || !validIpLiteral(authority.sliced(1, close - 1)))
                return std::nullopt;
            hostView = authority.sliced(1, close - 1);
            const QStringView rest = authority.sliced(close + 1);
            if (!rest.isEmpty()) {
                if (rest[0] != u':')
                    return std::nullopt;
                portView = rest.sliced(1);
            }
        } else {
            // With more than one colon, the host part still contains one and `validRegName`
            // refuses it, so an IPv6 address needs brackets.
            const qsizetype colon = authority.lastIndexOf(u':');
            if (colon >= 0) {
                hostView = authority.first(colon);
                portView = authority.sliced(colon + 1);
            } else {
                hostView = authority;
            }
            if (!validRegName(hostView))
                return std::nullopt;
        }
        // An empty port, as in "host:", is accepted and counts as no port.
        if (!portView.isEmpty()) {
            // Five digits reach at most 99999, so the sum below cannot overflow before the range
            // check.
            if (portView.size() > 5)
                return std::nullopt;
            int port = 0;
            for (QChar ch : portView) {
                if (!isDigit(ch.unicode()))
                    return std::nullopt;
                port = port * 10 + (ch.unicode() - u'0');
            }
            if (port > 65535)
                return std::nullopt;
            uri.m_port = port;
        }
        uri.m_host = hostView.toString().toLower();
    }

    qsizetype end = pos;
    while (end < s.size() && s[end] != u'?' && s[end] != u'#')
        ++end;
    uri.m_path = s.sliced(pos, end - pos).toString();
    pos = end;
    if (pos < s.size() && s[pos] == u'?') {
        ++pos;
        end = pos;
        while (end < s.size() && s[end] != u'#')
            ++end;
        // Set even when nothing follows the "?", so that "x?" prints back with its question mark.
        uri.m_hasQuery = true;
        uri.m_query = s.sliced(pos, end - pos).toString();
        pos = end;
    }
    if (pos < s.size() && s[pos] == u'#') {
        uri.m_hasFragment = true;
        uri.m_fragment = s.sliced(pos + 1).toString();
    }
    return uri;
}

Uri Uri::fromFilePath(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    Uri uri;
    uri.m_scheme = QStringLiteral("file");
    uri.m_hasAuthority = true;
    if (p.startsWith(QLatin1String("//"))) {
        // A network share: "//server/share/x".
        const qsizetype slash = p.indexOf(QLatin1Char('/'), 2);
        // A length of -1 takes all the rest, so "//server" alone gives host "server" and an empty
        // path.
        uri.m_host = p.mid(2, slash < 0 ? -1 : slash - 2).toLower();
        p = slash < 0 ? QString() : p.mid(slash);
    } else if (isDriveLetterPath(p)) {
        p.prepend(QLatin1Char('/'));
    }
    // Splitting before encoding keeps the separators themselves from being escaped.
    QStringList segments = p.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = encodeWith(segment, isPathChar, false);
    uri.m_path = segments.join(QLatin1Char('/'));
    return uri;
}

QString Uri::toFilePath() const {
    if (m_scheme != QLatin1String("file"))
        return {};
    QString p = decode(m_path);
    // Undoes the slash that `fromFilePath` puts before a drive letter: "/C:/x" becomes "C:/x".
    if (p.size() >= 3 && p[0] == u'/' && isDriveLetterPath(QStringView(p).sliced(1)))
        p.remove(0, 1);
    // Any other host is a network share and returns as "//server" before the path. The result uses
    // forward slashes unless the path holds escaped backslashes.
    if (!m_host.isEmpty() && m_host != QLatin1String("localhost"))
        p.prepend(QLatin1String("//") + m_host);
    return p;
}

// A port given explicitly wins; a scheme without a known default and without a port gives nothing.
std::optional<int> Uri::effectivePort() const {
    if (m_port)
        return m_port;
    return defaultPort(m_scheme);
}

std::optional<int> Uri::defaultPort(QStringView scheme) {
    if (scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"ws", Qt::CaseInsensitive) == 0)
        return 80;
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0 || scheme.compare(u"wss", Qt::CaseInsensitive) == 0)
        return 443;
    if (scheme.compare(u"ftp", Qt::CaseInsensitive) == 0)
        return 21;
    return std::nullopt;
}

// Only one leading slash is dropped and empty segments are kept, so "/a/b/" gives "a", "b" and "".
QStringList Uri::rawPathSegments() const {
    if (m_path.isEmpty())
        return {};
    QStringView p(m_path);
    if (p.startsWith(u'/'))
        p = p.sliced(1);
    QStringList out;
    for (QStringView segment : p.split(u'/'))
        out.append(segment.toString());
    return out;
}

// Decoding follows the split, so "a%2Fb" stays one segment, "a/b".
QStringList Uri::pathSegments() const {
    QStringList out = rawPathSegments();
    for (QString &segment : out)
        segment = decode(segment);
    return out;
}

// Order and repeated names are kept. "a=b=c&&d" gives ("a", "b=c") and ("d", ""): the first "="
// divides a piece, and empty pieces are skipped.
QList<QPair<QString, QString>> Uri::queryItems() const {
    QList<QPair<QString, QString>> items;
    if (m_query.isEmpty())
        return items;
    for (QStringView piece : QStringView(m_query).split(u'&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            items.append({decode(piece, true), QString()});
        else
            items.append({decode(piece.first(eq), true), decode(piece.sliced(eq + 1), true)});
    }
    return items;
}

// Takes text that is already encoded, since `toString` prints it unchanged. Turning the authority
// on makes the "//" appear.
void Uri::setUserInfo(const QString &userInfo) {
    m_userInfo = userInfo;
    m_hasAuthority = true;
}

// An IPv6 address goes in without brackets, because `toString` adds them itself.
void Uri::setHost(const QString &host) {
    m_host = host.toLower();
    m_hasAuthority = true;
}

// Removing the port leaves the authority as it was, since a host may still be there.
void Uri::setPort(std::optional<int> port) {
    m_port = port;
    if (port)
        m_hasAuthority = true;
}

// Segments must already be encoded; a raw "/" in one would read back as two segments. An empty
// absolute list gives "/".
void Uri::setRawPathSegments(const QStringList &segments, bool absolute) {
    m_path = segments.join(QLatin1Char('/'));
    if (absolute)
        m_path.prepend(QLatin1Char('/'));
}

// Nothing removes the "?" too, while an empty text keeps it. The text must already be encoded.
void Uri::setQuery(std::optional<QString> query) {
    m_hasQuery = query.has_value();
    m_query = query.value_or(QString());
}

void Uri::setQueryItems(const QList<QPair<QString, QString>> &items) {
    if (items.isEmpty())
        setQuery(std::nullopt);
    else
        setQuery(buildFormQuery(items));
}

void Uri::setFragment(std::optional<QString> fragment) {
    m_hasFragment = fragment.has_value();
    m_fragment = fragment.value_or(QString());
}

QString Uri::toString() const {
    QString out;
    if (!m_scheme.isEmpty()) {
        out += m_scheme;
        out += QLatin1Char(':');
    }
    if (m_hasAuthority) {
        out += QLatin1String("//");
        if (!m_userInfo.isEmpty()) {
            out += m_userInfo;
            out += QLatin1Char('@');
        }
        // `validRegName` refuses colons, so a parsed host holding one came from brackets and needs
        // them again.
        if (m_host.contains(QLatin1Char(':'))) {
            out += QLatin1Char('[');
            out += m_host;
            out += QLatin1Char(']');
        } else {
            out += m_host;
        }
        if (m_port) {
            out += QLatin1Char(':');
            out += QString::number(*m_port);
        }
        // Without this slash, host "host" and path "a" would run together as "hosta".
        if (!m_path.isEmpty() && !m_path.startsWith(QLatin1Char('/')))
            out += QLatin1Char('/');
    }
    out += m_path;
    if (m_hasQuery) {
        out += QLatin1Char('?');
        out += m_query;
    }
    if (m_hasFragment) {
        out += QLatin1Char('#');
        out += m_fragment;
    }
    return out;
}

// Escapes that are cut short or not hex, such as "%zz", are copied unchanged. The text is decoded
// once: "%252F" gives "%2F".
QString Uri::decode(QStringView text, bool plusAsSpace) {
    bool needed = false;
    for (QChar c : text) {
        if (c == u'%' || (plusAsSpace && c == u'+')) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return text.toString();
    // Works on bytes because one character may span several escapes; "%C3%A9" has to be joined
    // before it can be read as "é".
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            out.append(static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    // Byte sequences that are not valid UTF-8 come out as replacement characters rather than
    // failing.
    return QString::fromUtf8(out);
}

// Keeps the same characters as JavaScript's encodeURIComponent; a space becomes "%20".
QString Uri::encodeComponent(QStringView text) {
    return encodeWith(
        text,
        [](char16_t c) {
            return isAlpha(c) || isDigit(c) || c == u'-' || c == u'_' || c == u'.' || c == u'!' || c == u'~' ||
                   c == u'*' || c == u'\'' || c == u'(' || c == u')';
        },
        false);
}

// A space becomes "+", and a real plus becomes "%2B", so `queryItems` can tell them apart.
QString Uri::encodeForm(QStringView text) { return encodeWith(text, isUnreserved, true); }

QString Uri::buildFormQuery(const QList<QPair<QString, QString>> &items) {
    QString out;
    for (const auto &[name, value] : items) {
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += encodeForm(name);
        // An empty value leaves out the "=" too: ("a", "1") and ("b", "") give "a=1&b".
        if (!value.isEmpty()) {
            out += QLatin1Char('=');
            out += encodeForm(value);
        }
    }
    return out;
}

} // namespace kivo
