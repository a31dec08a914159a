/*
 * Checks when a kicker is put in capitals and when its text stays as written, depending on the
 * language code.
 */
#include "widgets/kicker_rules.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(KickerRules, CaselessAndSpecialCasingLanguagesKeepTheTextAsWritten) {
    struct Case {
        const char *language;
        QString text, shown;
        bool kept;
    };
    // Codes with a region behave like the bare language. Turkish is kept because plain capitals
    // would turn "istek" into "ISTEK", losing the dotted İ.
    for (const Case &c : {Case{"en", QStringLiteral("New episodes"), QStringLiteral("NEW EPISODES"), false},
                          Case{"de_DE", QStringLiteral("Neu"), QStringLiteral("NEU"), false},
                          Case{"tr", QStringLiteral("Yeni bölümler"), QStringLiteral("Yeni bölümler"), true},
                          Case{"tr_TR", QStringLiteral("istek"), QStringLiteral("istek"), true},
                          Case{"ja", QStringLiteral("新着"), QStringLiteral("新着"), true},
                          Case{"el", QStringLiteral("Νέα"), QStringLiteral("Νέα"), true}}) {
        EXPECT_EQ(KickerRules::keepsCase(QString::fromLatin1(c.language)), c.kept) << c.language;
        EXPECT_EQ(KickerRules::shownText(c.text, QString::fromLatin1(c.language)), c.shown) << c.language;
    }
}
