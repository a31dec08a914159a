#pragma once

// Internal layout of the generated text tables.

#include <QString>
#include <QStringView>
#include <QVariant>

#include <initializer_list>

namespace kivo {
class AppLocalizations;
class TextValue;
}

namespace kivo::l10n_detail {

// A fixed piece (text, size) or an argument (arg >= 0, its index).
struct Piece {
    const char16_t *text;
    int size;
    int arg;
};

struct Row {
    int start; // into TableData::pieces
    int count;
};

struct TableData {
    const char16_t *code;
    const Piece *pieces;
    const Row *rows; // one per key, in key order
};

struct KeyInfo {
    const char16_t *name;
    int argCount;
};

extern const KeyInfo kKeys[];
extern const TableData *const kBuiltInTables[];
extern const int kBuiltInTableCount;

QString constantText(const TableData *data, int key);
QString compose(const TableData *data, int key, const QStringView *args, int argCount);
inline QString compose(const TableData *data, int key, std::initializer_list<QStringView> args) {
    return compose(data, key, args.begin(), int(args.size()));
}
TextValue textValueFromVariant(const QVariant &value);

// The built-in table of a code, or nullptr.
const TableData *builtInTable(QStringView code);
const TableData &englishTable();

struct TableAccess {
    static AppLocalizations make(const TableData *data);
    static const TableData *data(const AppLocalizations &table);
};

} // namespace kivo::l10n_detail
