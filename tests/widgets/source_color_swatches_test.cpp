/*
 * Checks how a stored colour text maps to a swatch index and how the row model hands the texts
 * back. Index 0 is the no-colour swatch, 1 to 10 are the palette, and -1 means a valid colour
 * outside it.
 */
#include "widgets/source_color_swatches.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace kivo;

TEST(SourceColorSwatches, TheStoredColourSelectsItsSwatch) {
    struct Case {
        QString stored;
        int selected;
    };
    // Blank or unreadable text falls back to 0. Surrounding spaces and letter case do not matter,
    // so " #78909c " selects 10.
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("   "), 0},
        {QStringLiteral("#12345G"), 0},
        {QStringLiteral("#E53935"), 1},
        {QStringLiteral("80E53935"), 1}, // alpha is ignored
        {QStringLiteral(" #78909c "), 10},
        {QStringLiteral("#123456"), -1}, // outside the palette: nothing, not even no-colour
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectedSourceColorSwatch(c.stored), c.selected) << c.stored.toStdString();
}

TEST(SourceColorSwatches, EachSwatchHandsOnItsStoredText) {
    SourceColorSwatchRowModel model;
    ASSERT_EQ(model.count(), 11);
    EXPECT_EQ(model.valueAt(0), QString());
    // QString compares null and empty as equal, so the line above cannot tell them apart.
    EXPECT_FALSE(model.valueAt(0).isNull());
    EXPECT_FALSE(model.colorAt(0).isValid());
    EXPECT_EQ(model.valueAt(1), QStringLiteral("#E53935"));
    EXPECT_EQ(model.colorAt(1).value<QColor>(), QColor(0xE5, 0x39, 0x35));
    EXPECT_EQ(model.valueAt(10), QStringLiteral("#78909C"));
    EXPECT_FALSE(model.colorAt(11).isValid());

    int changes = 0;
    QObject::connect(&model, &SourceColorSwatchRowModel::changed, [&] { ++changes; });
    model.setCurrent(QStringLiteral("#1E88E5"));
    EXPECT_EQ(model.selectedIndex(), 6);
    model.setCurrent(QStringLiteral("#1E88E5"));
    EXPECT_EQ(changes, 1);
}
