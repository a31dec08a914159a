#include "l10n/texts.h"

#include "l10n/table_data.h"
#include "l10n/text_lookup.h"
#include "l10n/text_table.h"

namespace kivo {

Texts::Texts(QObject *parent) : QObject(parent) {
    setLanguageCode(QStringLiteral("en"));
}

AppLocalizations Texts::table() const {
    return m_current->table();
}

void Texts::setLanguageCode(const QString &code) {
    const QString resolved = resolveUiLanguageCode(code, {});
    setTable(lookupAppLocalizations(resolved), resolved);
}

void Texts::setTable(const AppLocalizations &table, const QString &languageCode) {
    TextTable *&object = m_tables[l10n_detail::TableAccess::data(table)];
    if (!object)
        object = new TextTable(table, this);
    if (object == m_current && languageCode == m_languageCode)
        return;
    m_languageCode = languageCode;
    m_current = object;
    emit currentChanged();
}

} // namespace kivo
