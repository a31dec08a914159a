#pragma once

#include "l10n/app_localizations.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace kivo {

// Raised by lookupAppLocalizations for a language that has no table.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The nineteen supported language codes, English first.
const QStringList &supportedLanguageCodes();

// The language subtag of a locale name ("pt_BR", "zh-Hant-TW", "in_ID"),
// lower-cased, with a deprecated code replaced by its preferred one ("in" -> "id").
QString canonicalLanguageCode(QStringView localeName);
QString canonicalLanguageCode(const QLocale &locale);

bool isSupportedLocale(QStringView localeName);
bool isSupportedLocale(const QLocale &locale);

// A table for the locale's canonical language code; throws UnsupportedLocaleError
// for a language outside the supported ones. Country, script and variant play no part.
// A supported language whose table is not built in yet answers with English.
AppLocalizations lookupAppLocalizations(QStringView localeName);
AppLocalizations lookupAppLocalizations(const QLocale &locale);

// The language code the screens use: the override when given, else the device's
// preferred locales in order; the first with a supported language wins, else "en".
QString resolveUiLanguageCode(const std::optional<QString> &overrideLocale, const QStringList &preferredLocales);

// For callers without a screen: the table of the first supported language equal
// to the canonical form of `code`, English when none is. Never throws.
AppLocalizations appLocalizationsForLanguageCode(QStringView code);

// Whether a supported language has its own table in this build.
bool hasBuiltInTable(QStringView languageCode);

} // namespace kivo
