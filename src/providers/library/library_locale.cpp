// The library's catalogue locale, preferred content languages and texts.
#include "providers/library/library_locale.h"

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "services/iptv/vod_grouping.h"

#include <QLocale>

namespace kivo {

// Settles on one language from the hooks, with the system language behind them, and derives
// content languages and interface texts from it. A hook that returns a blank string ends in
// nullopt, not the system language; callers then use "en".
std::optional<QString> LibraryLocale::catalogLocaleParam() const {
    std::optional<QString> value;
    if (readCatalogLocale)
        value = readCatalogLocale();
    if (!value)
        value = canonicalLanguageCode(QLocale::system());
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QStringList LibraryLocale::preferredContentLangs() const {
    if (readPreferredContentLocales) {
        // An absent or empty list falls through to the single catalogue language.
        if (const auto list = readPreferredContentLocales(); list && !list->isEmpty())
            return VodGrouping::normalizePreferredLangs(*list);
    }
    if (const auto code = catalogLocaleParam())
        return {code->toLower()};
    return {QStringLiteral("en")};
}

AppLocalizations LibraryLocale::uiL10n() const {
    // Cut at the first separator: "pt_BR" becomes "pt_br", then "pt".
    QString code = catalogLocaleParam().value_or(QStringLiteral("en")).toLower();
    for (qsizetype i = 0; i < code.size(); ++i)
        if (code[i] == u'_' || code[i] == u'-') {
            code.truncate(i);
            break;
        }
    // Held until the return copies the table, since another caller may replace it.
    const std::lock_guard<std::mutex> hold(m_tableLock);
    if (!m_table || code != m_tableCode) {
        m_table = std::make_shared<const AppLocalizations>(appLocalizationsForLanguageCode(code));
        m_tableCode = code;
    }
    return *m_table;
}

} // namespace kivo
