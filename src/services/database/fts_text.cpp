/*
 * Turns user words into FTS5 and LIKE query text. The query builders share quoteTerm, and
 * columnPrefixQuery also asks a process-wide tokenizer how the index would cut each term. That
 * tokenizer is FTS5's own, reached through an in-memory connection that must stay open as long as
 * the tokenizer is used. When it cannot be set up, terms are passed on uncut.
 */
#include "services/database/fts_text.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace kivo {

namespace {

// unicode61 with diacritics removed, as the full-text tables declare it, on
// a private in-memory connection; calls are serialised.
class IndexTokenizer {
public:
    IndexTokenizer() {
        if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return;
        fts5_api *api = nullptr;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
            // FTS5 hands out its API by writing to the address bound here when the statement is
            // stepped. Without FTS5 the prepare fails and `api` stays null.
            sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        void *user = nullptr;
        if (!api || api->xFindTokenizer(api, "unicode61", &user, &m_api) != SQLITE_OK)
            return;
        const char *args[] = {"remove_diacritics", "1"};
        // m_tokenizer doubles as the ready flag: null makes tokens() give nullopt and the
        // destructor skip xDelete.
        if (m_api.xCreate(user, args, 2, &m_tokenizer) != SQLITE_OK)
            m_tokenizer = nullptr;
    }
    ~IndexTokenizer() {
        if (m_tokenizer)
            m_api.xDelete(m_tokenizer);
        sqlite3_close(m_db);
    }
    IndexTokenizer(const IndexTokenizer &) = delete;
    IndexTokenizer &operator=(const IndexTokenizer &) = delete;

    // Gives nullopt when the tokenizer is missing or fails, but an empty list for text that holds
    // only separators.
    std::optional<QStringList> tokens(QStringView text) {
        if (!m_tokenizer)
            return std::nullopt;
        const QByteArray utf8 = text.toUtf8();
        QStringList out;
        // The connection is opened without SQLite's own mutex, and the one tokenizer is shared by
        // all callers, so calls take turns here.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const int rc = m_api.xTokenize(m_tokenizer, &out, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
                                       [](void *context, int, const char *token, int size, int, int) {
                                           static_cast<QStringList *>(context)->append(
                                               QString::fromUtf8(token, size));
                                           return SQLITE_OK;
                                       });
        if (rc != SQLITE_OK)
            return std::nullopt;
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
    fts5_tokenizer m_api{};
    Fts5Tokenizer *m_tokenizer = nullptr;
    std::mutex m_mutex;
};

IndexTokenizer &indexTokenizer() {
    static IndexTokenizer tokenizer;
    return tokenizer;
}

} // namespace

// "Rock-Café" gives "rock" and "cafe": the tokenizer folds case, strips the accent and splits at
// the hyphen.
QStringList FtsText::indexTokens(QStringView term) {
    std::optional<QStringList> tokens = indexTokenizer().tokens(term);
    if (!tokens)
        return {term.toString()};
    return *tokens;
}

// For example a"b becomes "a""b", which FTS5 reads as one string.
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

// The terms "ab", "" and "c" give "ab"* "c"*; FTS5 reads the blank between them as AND.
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

// "sci-fi" gives "sci" "fi"*, so the parts may stand apart in a matching row, while "news" stays
// "news"*.
QString FtsText::columnPrefixQuery(const QStringList &terms) {
    QString out;
    for (const QString &term : terms) {
        if (term.isEmpty())
            continue;
        const QStringList parts = indexTokens(term);
        // A term of one token (or of none) stays as given.
        const bool whole = parts.size() <= 1;
        // The lower bound of 1 lets a term without tokens through once; `whole` is then true, so
        // parts[k] is not read.
        for (qsizetype k = 0; k < std::max<qsizetype>(1, parts.size()); ++k) {
            if (!out.isEmpty())
                out += QLatin1Char(' ');
            out += quoteTerm(whole ? QStringView(term) : QStringView(parts[k]));
            if (whole || k + 1 == parts.size())
                out += QLatin1Char('*');
        }
    }
    return out;
}

// The backslash is escaped too, or it would act on the character after it: 50%_a becomes 50\%\_a.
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
