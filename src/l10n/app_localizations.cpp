#include "l10n/app_localizations.h"

#include "l10n/table_data.h"

#include <QList>

#include <string>

namespace kivo::l10n_detail {

namespace {

QStringView pieceText(const Piece &piece) {
    return QStringView(piece.text, piece.size);
}

} // namespace

QString constantText(const TableData *data, int key) {
    const Row &row = data->rows[key];
    if (row.count == 1 && data->pieces[row.start].arg < 0) {
        const Piece &piece = data->pieces[row.start];
        // The tables are static data: no copy, no allocation.
        return QString::fromRawData(reinterpret_cast<const QChar *>(piece.text), piece.size);
    }
    return compose(data, key, nullptr, 0);
}

QString compose(const TableData *data, int key, const QStringView *argv, int argc) {
    const Row &row = data->rows[key];
    const Piece *begin = data->pieces + row.start;
    const Piece *end = begin + row.count;
    qsizetype size = 0;
    for (const Piece *p = begin; p != end; ++p)
        size += p->arg < 0 ? p->size : (p->arg < argc ? argv[p->arg].size() : 0);
    QString out;
    out.reserve(size);
    for (const Piece *p = begin; p != end; ++p) {
        if (p->arg < 0)
            out.append(pieceText(*p));
        else if (p->arg < argc)
            out.append(argv[p->arg]);
    }
    return out;
}

TextValue textValueFromVariant(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (d == double(qint64(d)))
            return TextValue(qint64(d));
        return TextValue(value.toString());
    }
    default:
        return TextValue(value.toString());
    }
}

const TableData *builtInTable(QStringView code) {
    for (int i = 0; i < kBuiltInTableCount; ++i) {
        if (code == QStringView(kBuiltInTables[i]->code))
            return kBuiltInTables[i];
    }
    return nullptr;
}

const TableData &englishTable() {
    static const TableData *const en = builtInTable(u"en");
    return *en;
}

AppLocalizations TableAccess::make(const TableData *data) {
    return AppLocalizations(data);
}

const TableData *TableAccess::data(const AppLocalizations &table) {
    return table.m_data;
}

} // namespace kivo::l10n_detail

namespace kivo {

QString AppLocalizations::languageCode() const {
    return QString::fromRawData(reinterpret_cast<const QChar *>(m_data->code),
                                std::char_traits<char16_t>::length(m_data->code));
}

QStringView AppLocalizations::keyName(int index) {
    if (index < 0 || index >= keyCount())
        return {};
    return QStringView(l10n_detail::kKeys[index].name);
}

std::optional<QString> AppLocalizations::textForKey(QStringView key, const QStringList &args) const {
    for (int index = 0; index < keyCount(); ++index) {
        const l10n_detail::KeyInfo &info = l10n_detail::kKeys[index];
        if (QStringView(info.name) != key)
            continue;
        if (info.argCount != args.size())
            return std::nullopt;
        if (args.isEmpty())
            return l10n_detail::constantText(m_data, index);
        QList<QStringView> views(args.begin(), args.end());
        return l10n_detail::compose(m_data, index, views.constData(), int(views.size()));
    }
    return std::nullopt;
}

} // namespace kivo
