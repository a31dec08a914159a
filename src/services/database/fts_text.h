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
    // `text` for a LIKE pattern with ESCAPE '\': "%", "_" and "\" are escaped.
    static QString likeEscape(QStringView text);
};

} // namespace kivo
