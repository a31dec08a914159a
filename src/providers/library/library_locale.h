// The languages a library asks for: the catalogue locale, the preferred
// content languages and the texts of its status lines, from the hooks the
// app shell sets, else the system locale.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo {

class AppLocalizations;

// Lives and dies with its holder; uses nothing else of the library.
class LibraryLocale {
public:
    // ---- Hooks set by the app shell.
    std::function<std::optional<QString>()> readCatalogLocale;
    std::function<std::optional<QStringList>()> readPreferredContentLocales;

    // The trimmed catalogue locale, the system's language without a hook;
    // nullopt when it is blank.
    std::optional<QString> catalogLocaleParam() const;
    // The preferred content languages, else the catalogue language, else "en".
    QStringList preferredContentLangs() const;
    // The texts in the catalogue language ("en" without one); the table is
    // looked up again only when that language changes.
    AppLocalizations uiL10n() const;

private:
    mutable std::mutex m_tableLock;
    mutable QString m_tableCode;
    mutable std::shared_ptr<const AppLocalizations> m_table;
};

} // namespace kivo
