/*
 * Strips account names and passwords from a play address, looking in the query parameters and in
 * the path after a stream keyword. Both passes only collect what stays and set one shared flag;
 * the address is rebuilt at the end if either found something, otherwise the caller gets its own
 * text back.
 */
#include "models/xtream_credentials.h"

#include "core/uri.h"

namespace kivo {

namespace {

// Matches the whole name in any letter case: "UserName" is a hit, "userid" is not.
bool isCredentialParameter(const QString &name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("username") || lower == QLatin1String("password") ||
           lower == QLatin1String("user") || lower == QLatin1String("pass") || lower == QLatin1String("pwd");
}

} // namespace

// Expects lower-cased input; "LIVE" would not match.
bool isXtreamStreamKeyword(const QString &lower) {
    return lower == QLatin1String("live") || lower == QLatin1String("movie") ||
           lower == QLatin1String("series");
}

QString stripXtreamCredentials(const QString &playUrl) {
    auto parsed = Uri::parse(playUrl);
    if (!parsed)
        return playUrl;
    Uri uri = *parsed;
    if (uri.scheme().isEmpty() && playUrl.trimmed().isEmpty())
        return playUrl;

    bool removed = false;

    // Query: keep the other parameters exactly as written.
    QStringList keptQuery;
    if (uri.hasQuery()) {
        for (const QString &piece : uri.query().split(QLatin1Char('&'))) {
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            // The name is decoded for the comparison only, so a percent-encoded spelling is
            // recognised too, while kept pieces retain their original encoding.
            const QString name = Uri::decode(eq < 0 ? piece : piece.left(eq), true);
            if (!piece.isEmpty() && isCredentialParameter(name)) {
                removed = true;
                continue;
            }
            if (!piece.isEmpty())
                keptQuery.append(piece);
        }
    }

    // Path: /live/<user>/<password>/<id>.ts and /timeshift/<user>/<password>/<len>/<start>/<id>.ts
    QStringList segments = uri.rawPathSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString marker = Uri::decode(segments[i]).toLower();
        int reach = 0;
        if (isXtreamStreamKeyword(marker))
            reach = 3;
        else if (marker == QLatin1String("timeshift"))
            reach = 5;
        else
            continue;
        // In /live/u/p/7.ts the marker is segment 0 and the file segment 3, so segments 1 and 2 go
        // and /live/7.ts remains. The size test comes first to keep the index in range.
        if (i + reach < segments.size() && segments[i + reach].contains(QLatin1Char('.'))) {
            segments.remove(i + 1, 2);
            removed = true;
        }
        // Only the first marker is considered, whether or not it matched; a later segment that
        // happens to read "movie" is left alone.
        break;
    }

    // Returning the input and not uri.toString() keeps an untouched address identical character by
    // character.
    if (!removed)
        return playUrl;
    uri.setRawPathSegments(segments, uri.path().startsWith(QLatin1Char('/')));
    uri.setQuery(keptQuery.isEmpty() ? std::nullopt
                                     : std::optional<QString>(keptQuery.join(QLatin1Char('&'))));
    uri.setFragment(std::nullopt);
    return uri.toString();
}

} // namespace kivo
