/*
 * Chooses by language whether a kicker is upper-cased, and applies that language's own casing
 * rules when it is.
 */
#include "widgets/kicker_rules.h"

#include <QLocale>
#include <QStringList>

namespace kivo {

bool KickerRules::keepsCase(const QString &languageCode) {
    static const QStringList kept{QStringLiteral("tr"), QStringLiteral("az"), QStringLiteral("el"),
                                  QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ko"),
                                  QStringLiteral("ar"), QStringLiteral("he"), QStringLiteral("th"),
                                  QStringLiteral("hi")};
    // Leaves only the language part in either notation: "pt_BR" gives "pt" and "zh-Hant" gives
    // "zh", so regional variants follow their language.
    const QString language =
        languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    return kept.contains(language);
}

QString KickerRules::shownText(const QString &text, const QString &languageCode) {
    return keepsCase(languageCode) ? text : QLocale(languageCode).toUpper(text);
}

} // namespace kivo
