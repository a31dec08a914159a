#pragma once

#include "l10n/app_localizations.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace kivo {

class TextTable;

// (moc needs the full class for the property type)
Q_MOC_INCLUDE("l10n/text_table.h")

// The table the screens read. QML binds to `Texts.current.<key>`; the locale
// controller calls setLanguageCode and every such binding updates at once.
class Texts : public QObject {
    Q_OBJECT
    Q_PROPERTY(kivo::TextTable *current READ current NOTIFY currentChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY currentChanged)

public:
    explicit Texts(QObject *parent = nullptr);

    TextTable *current() const { return m_current; }
    // The current table for C++ callers (a copy stays on its language).
    AppLocalizations table() const;
    // The supported language the current table was chosen for.
    QString languageCode() const { return m_languageCode; }

    // Switches to the table of a supported language code ("pt", "pt_BR", "in");
    // an unsupported code chooses English.
    void setLanguageCode(const QString &code);
    // Switches to a table obtained elsewhere, for the given language code.
    void setTable(const AppLocalizations &table, const QString &languageCode);

signals:
    void currentChanged();

private:
    QHash<const void *, TextTable *> m_tables; // by table data
    TextTable *m_current = nullptr;
    QString m_languageCode;
};

} // namespace kivo
