#include "services/database/fts_text.h"

namespace kivo {

QString FtsText::quoteTerm(QStringView term) {
    QString out;
    out.reserve(term.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : term) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString FtsText::prefixQuery(const QStringList &terms) {
    QString out;
    for (const QString &term : terms) {
        if (term.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += quoteTerm(term);
        out += QLatin1Char('*');
    }
    return out;
}

QString FtsText::likeEscape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace kivo
