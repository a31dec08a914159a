#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace kivo {

// A URI reference after RFC 3986, split into its components. Components are
// held as written (percent escapes kept), except that scheme and host are
// lower-cased, as both are case-insensitive. Use the decoding accessors for
// the values they stand for.
//
// Parsing is lenient about characters that should have been escaped in the
// path, query and fragment (they are kept), and strict about the structure:
// an invalid scheme, a port that is not a number up to 65535, a host holding
// characters that no host may hold, or a broken IP literal fail the parse.
//
// A text starting with a drive letter ("C:\dir", "c:/dir", "C:") parses as a
// path without a scheme, not as the scheme "c".
class Uri {
public:
    Uri() = default;

    static std::optional<Uri> parse(QStringView text);

    // A file: URI of a local path ("/home/a b" -> "file:///home/a%20b",
    // "C:\x" -> "file:///C:/x").
    static Uri fromFilePath(const QString &path);
    // The local path of a file: URI (decoded; "/C:/x" becomes "C:/x").
    // Empty for other schemes.
    QString toFilePath() const;

    // True for "C:", "C:\..." and "C:/..." (any ASCII letter).
    static bool isDriveLetterPath(QStringView text);

    const QString &scheme() const { return m_scheme; }
    bool hasAuthority() const { return m_hasAuthority; }
    // User information as written ("user:pass"), without the "@".
    const QString &userInfo() const { return m_userInfo; }
    // Host without the brackets of an IP literal, lower-cased.
    const QString &host() const { return m_host; }
    // The port written in the address, if any.
    std::optional<int> port() const { return m_port; }
    // The written port, else the scheme's default (see defaultPort), else nothing.
    std::optional<int> effectivePort() const;
    // 80 for http and ws, 443 for https and wss, 21 for ftp; nothing otherwise.
    static std::optional<int> defaultPort(QStringView scheme);

    // Path as written (percent escapes kept).
    const QString &path() const { return m_path; }
    // Path split at "/", as written; a leading "/" gives no empty first segment
    // ("/a/b/" -> "a", "b", ""). The empty path gives no segments.
    QStringList rawPathSegments() const;
    // The same, each segment percent-decoded.
    QStringList pathSegments() const;

    bool hasQuery() const { return m_hasQuery; }
    // Query as written, without the "?".
    const QString &query() const { return m_query; }
    // Query parameters in written order, split at "&", names and values
    // decoded with "+" read as a blank. A parameter without "=" has the
    // empty value; empty pieces ("a=1&&b=2") are skipped.
    QList<QPair<QString, QString>> queryItems() const;

    bool hasFragment() const { return m_hasFragment; }
    const QString &fragment() const { return m_fragment; }

    void setScheme(const QString &scheme) { m_scheme = scheme.toLower(); }
    // Setting a host, user info or port gives the URI an authority.
    void setUserInfo(const QString &userInfo);
    void setHost(const QString &host);
    void setPort(std::optional<int> port);
    // Raw (already encoded) path.
    void setPath(const QString &path) { m_path = path; }
    // Raw segments joined with "/", with a leading "/" when `absolute`.
    void setRawPathSegments(const QStringList &segments, bool absolute);
    // Raw query; nothing removes the "?".
    void setQuery(std::optional<QString> query);
    void setQueryItems(const QList<QPair<QString, QString>> &items);
    void setFragment(std::optional<QString> fragment);

    // The URI text rebuilt from its components.
    QString toString() const;

    // Percent-decodes UTF-8 escapes; an escape that is not "%" and two hex
    // digits stays as written. With plusAsSpace, "+" becomes a blank.
    static QString decode(QStringView text, bool plusAsSpace = false);
    // Component encoding: letters, digits and -_.!~*'() stay; everything else
    // is UTF-8 percent-encoded with upper-case hex digits (a blank is "%20").
    static QString encodeComponent(QStringView text);
    // application/x-www-form-urlencoded: letters, digits and -._~ stay, a
    // blank becomes "+", everything else is percent-encoded.
    static QString encodeForm(QStringView text);
    // Form-encoded "name=value" pairs joined with "&"; a pair with an empty
    // value is written as its name alone.
    static QString buildFormQuery(const QList<QPair<QString, QString>> &items);

private:
    QString m_scheme;
    bool m_hasAuthority = false;
    QString m_userInfo;
    QString m_host;
    std::optional<int> m_port;
    QString m_path;
    bool m_hasQuery = false;
    QString m_query;
    bool m_hasFragment = false;
    QString m_fragment;
};

} // namespace kivo
