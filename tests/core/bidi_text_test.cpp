/*
 * Checks that text with right-to-left letters comes back inside one pair of isolate marks, and
 * that other text is returned unchanged.
 */
#include "core/bidi_text.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(BidiText, RightToLeftTextsAreIsolated) {
    // U+2068 opens an isolate that takes its direction from the first strong character inside, and
    // U+2069 closes it. Losing either mark would break the pair.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("AR | عربي رياضة"), fsi + QStringLiteral("AR | عربي رياضة") + pdi},
        {QStringLiteral("أخبار المساء"), fsi + QStringLiteral("أخبار المساء") + pdi},
        {QStringLiteral("חדשות"), fsi + QStringLiteral("חדשות") + pdi},
        // Already isolated: not wrapped twice.
        {fsi + QStringLiteral("أخبار") + pdi, fsi + QStringLiteral("أخبار") + pdi},
        // Left-to-right and neutral texts stay as they are.
        {QStringLiteral("News"), QStringLiteral("News")},
        {QStringLiteral("Sport 24 · HD"), QStringLiteral("Sport 24 · HD")},
        {QStringLiteral("123"), QStringLiteral("123")},
        {QString(), QString()},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(bidiIsolated(text), shown) << text.toStdString();
}
