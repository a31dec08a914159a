#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kivo {

// Full-text (FTS5) query text built from user words, so that quotes, "*",
// NEAR, AND, column prefixes ("title:") and the like are searched as text.
struct FtsText {
    // "term" with inner double quotes doubled.
    static QString quoteTerm(QStringView term);
    // Each term quoted and followed by "*" (a prefix query), joined by blanks;
    // empty terms are left out. Empty when nothing remains.
    static QString prefixQuery(const QStringList &terms);
    // prefixQuery for an index that keeps no token positions (detail=column),
    // where a phrase of several tokens is refused: a term that the index's
    // tokenizer (unicode61, diacritics removed) cuts in several tokens gives
    // each token as a term of its own, only the last one a prefix.
    static QString columnPrefixQuery(const QStringList &terms);
    // The tokens the index's tokenizer makes of `term`; the term itself when
    // the tokenizer cannot be reached.
    static QStringList indexTokens(QStringView term);
    // `text` for a LIKE pattern with ESCAPE '\': "%", "_" and "\" are escaped.
    static QString likeEscape(QStringView text);
};

} // namespace kivo
