/*
 * Builds an in-memory text table for tests: English rows are copied, the given ones replaced, and
 * the result is served as an AppLocalizations. The constructor does the work and ends by pointing
 * m_data at the object's own containers. Keep the FakeTable alive and in place while a table taken
 * from it is in use.
 */
#pragma once

#include "l10n/app_localizations.h"
#include "l10n/table_data.h"

#include <QString>

#include <deque>
#include <initializer_list>
#include <variant>
#include <vector>

namespace kivo::test {

// A table that answers English except for the rows given, for languages whose
// tables this build does not hold. A piece is a fixed text or an argument index.
class FakeTable {
public:
    using Piece = std::variant<QString, int>;
    struct RowOverride {
        QString key;
        std::vector<Piece> pieces;
    };

    FakeTable(const QString &code, std::initializer_list<RowOverride> overrides) : m_code(code) {
        const l10n_detail::TableData &en = l10n_detail::englishTable();
        std::vector<std::vector<l10n_detail::Piece>> rows(AppLocalizations::keyCount());
        for (int key = 0; key < AppLocalizations::keyCount(); ++key) {
            const l10n_detail::Row &row = en.rows[key];
            rows[key].assign(en.pieces + row.start, en.pieces + row.start + row.count);
        }
        for (const RowOverride &o : overrides) {
            const int key = keyIndex(o.key);
            // The override replaces the whole English row; if a key is given twice, the last one
            // wins.
            rows[key].clear();
            for (const Piece &p : o.pieces) {
                if (const int *arg = std::get_if<int>(&p)) {
                    // An argument piece has no text, just its index; a text piece carries -1 there
                    // instead.
                    rows[key].push_back({nullptr, 0, *arg});
                } else {
                    // A deque does not move its elements when it grows at the end, so text
                    // pointers taken earlier stay good.
                    const QString &text = m_strings.emplace_back(std::get<QString>(p));
                    rows[key].push_back({reinterpret_cast<const char16_t *>(text.utf16()), int(text.size()), -1});
                }
            }
        }
        for (const auto &row : rows) {
            // A row records where its pieces begin: rows of 2 and 3 pieces become {0, 2} and {2,
            // 3}.
            m_rows.push_back({int(m_pieces.size()), int(row.size())});
            m_pieces.insert(m_pieces.end(), row.begin(), row.end());
        }
        // Done last, since the vectors may move their storage while they still grow.
        m_data = {reinterpret_cast<const char16_t *>(m_code.utf16()), m_pieces.data(), m_rows.data()};
    }

    AppLocalizations table() const { return l10n_detail::TableAccess::make(&m_data); }

    static int keyIndex(const QString &key) {
        for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
            if (AppLocalizations::keyName(i) == key)
                return i;
        }
        throw std::invalid_argument("unknown key " + key.toStdString());
    }

private:
    QString m_code;
    std::deque<QString> m_strings;
    std::vector<l10n_detail::Piece> m_pieces;
    std::vector<l10n_detail::Row> m_rows;
    l10n_detail::TableData m_data{};
};

} // namespace kivo::test
