/*
 * Checks how QML sees the text tables. One test binds properties to a Texts object and switches
 * its table, expecting the bindings to follow at once and currentChanged to fire once per real
 * change. The other reads the constant texts of a TextTable as properties and compares them with
 * textForKey.
 */
#include "fake_table.h"
#include "l10n/text_lookup.h"
#include "l10n/text_table.h"
#include "l10n/texts.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// auto and nItems are not in this fake, so after the switch the test checks just home, count and
// lang.
test::FakeTable &qmlGerman() {
    static test::FakeTable table(QStringLiteral("de"), {
        {QStringLiteral("navHome"), {QStringLiteral("Start")}},
        {QStringLiteral("channelCount"), {0, QStringLiteral(" Sender")}},
    });
    return table;
}

} // namespace

TEST(TextsQml, BindingsFollowALanguageChange) {
    // Declared before the engine so that it is destroyed after it; the QML context holds only a
    // pointer to this object.
    Texts texts;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("texts"), &texts);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            property string home: texts.current.navHome
            property string count: texts.current.channelCount(12)
            property string auto: texts.current.auto
            property string nItems: texts.current.nItems(3)
            property string lang: texts.languageCode
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_EQ(item->property("home").toString(), u"Home");
    EXPECT_EQ(item->property("count").toString(), u"12 channels");
    EXPECT_EQ(item->property("auto").toString(), u"Auto");
    EXPECT_EQ(item->property("nItems").toString(), u"3 items");
    EXPECT_EQ(item->property("lang").toString(), u"en");

    int changes = 0;
    QObject::connect(&texts, &Texts::currentChanged, [&] { ++changes; });
    texts.setTable(qmlGerman().table(), QStringLiteral("de"));
    // Updated synchronously, without an event loop turn.
    EXPECT_EQ(item->property("home").toString(), u"Start");
    EXPECT_EQ(item->property("count").toString(), u"12 Sender");
    EXPECT_EQ(item->property("lang").toString(), u"de");
    EXPECT_EQ(changes, 1);

    // This is the second change: the language falls back from the German fake to English. Setting
    // "en" again below changes nothing and must not emit, so the count ends at 2.
    texts.setLanguageCode(QStringLiteral("fi_FI")); // unsupported: English
    EXPECT_EQ(texts.languageCode(), u"en");
    EXPECT_EQ(item->property("home").toString(), u"Home");
    EXPECT_EQ(texts.table().navHome(), u"Home");
    texts.setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(changes, 2);
}

// Keys that need arguments give no value from textForKey and are skipped, as they are functions in
// QML and not string properties.
TEST(TextsQml, TableObjectExposesEveryConstantKey) {
    TextTable table(lookupAppLocalizations(u"en"));
    int constants = 0;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        const auto text = table.table().textForKey(key);
        if (!text)
            continue;
        ++constants;
        EXPECT_EQ(table.property(key.toUtf8().constData()).toString(), *text) << key.toStdString();
    }
    // The fixed number catches keys that vanish or start to need arguments. It has to be raised or
    // lowered whenever a constant key is added or removed.
    EXPECT_EQ(constants, 1118);
}
