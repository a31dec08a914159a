// Every table in src/l10n/tables, shown on a Qt Quick screen: each text must be
// drawn with real glyphs by the font the scene resolves (with Qt's fallback
// fonts), never with the missing-glyph box.
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"

#include <QDir>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kivo;

namespace {

// The table files in the source directory decide what is tested, so a new .txt file is picked up
// without a change here. The file name up to its last dot is taken as the language code.
QStringList tableCodes() {
    QStringList codes;
    const QDir dir(QStringLiteral(KIVO_L10N_SOURCE_DIR "/tables"));
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        codes << file.completeBaseName();
    return codes;
}

// Whether every glyph that `font` (and its fallbacks) gives `text` is a real one.
bool drawsEveryCharacter(QString text, const QFont &font) {
    // QTextLayout breaks lines at U+2028 and not at a newline, which would be laid out as a
    // character and could count as a missing glyph.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.beginLayout();
    // The huge width keeps each line from wrapping, so there is one line per line separator.
    // createLine returns an invalid line once the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(100000);
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph index 0 is the missing-glyph box in a font. Runs from fallback fonts are in
            // the list too, so a zero means that no font could help.
            if (glyph == 0)
                return false;
            ++glyphs;
        }
    }
    // A text that yields no glyphs at all fails as well, unless it is blank and has nothing to
    // draw.
    return glyphs > 0 || text.trimmed().isEmpty();
}

// The characters of `text` that have no glyph on their own, for the failure message.
QString missingCharacters(const QString &text, const QFont &font) {
    QString missing;
    QSet<uint> seen;
    // Going by code points keeps characters outside the basic plane whole; single UTF-16 units
    // would be halves of a pair without a glyph.
    for (const uint codePoint : text.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
        if (!seen.contains(codePoint) && !one.trimmed().isEmpty() && !drawsEveryCharacter(one, font))
            missing += u" U+"_qs + QString::number(codePoint, 16).rightJustified(4, u'0').toUpper();
        seen.insert(codePoint);
    }
    return missing;
}

// A key counts as constant when the English table answers it without arguments. The list is the
// model of the labels on screen and gives the number of labels the test expects.
QStringList constantKeys() {
    QStringList keys;
    const AppLocalizations en = lookupAppLocalizations(u"en");
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        if (en.textForKey(key))
            keys << key;
    }
    return keys;
}

// The texts with arguments, filled with short sample arguments.
QStringList textsWithArguments(const AppLocalizations &table) {
    QStringList texts;
    for (int i = 0; i < AppLocalizations::keyCount(); ++i) {
        const QString key = AppLocalizations::keyName(i).toString();
        QStringList args;
        // Arguments are added one at a time until the key accepts them, so a key with two
        // arguments is filled with "1" and "2". A key that takes none of one to four arguments
        // adds nothing.
        for (int n = 1; n <= 4; ++n) {
            args << QString::number(n);
            if (const auto text = table.textForKey(key, args)) {
                texts << *text;
                break;
            }
        }
    }
    return texts;
}

class TextsGlyphs : public ::testing::Test {
protected:
    // The graphics API has to be chosen before the first window is created, hence once for the
    // suite and not in SetUp. The software renderer needs no GPU.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override {
        engine = std::make_unique<QQmlEngine>();
        engine->rootContext()->setContextProperty(QStringLiteral("texts"), &texts);
        // Both context properties must exist before the component is created, because the bindings
        // read them at once.
        engine->rootContext()->setContextProperty(QStringLiteral("textKeys"), constantKeys());
        QQmlComponent component(engine.get());
        // Each label binds to texts.current, so a later setLanguageCode changes the labels in
        // place and the screen is built only once per test.
        component.setData(R"(
            import QtQuick
            Flow {
                width: 1280
                spacing: 4
                property alias labels: repeater
                Repeater {
                    id: repeater
                    model: textKeys
                    Text { text: texts.current[modelData]; font.pixelSize: 14 }
                }
            }
        )",
                          QUrl());
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 720);
        // This sets the visual parent only. Without it the labels would not be part of the
        // rendered window; ownership stays with root.
        root->setParentItem(window->contentItem());
        window->show();
    }

    // Texts of the screen with the font each one resolved to.
    std::vector<std::pair<QString, QFont>> shownTexts() const {
        std::vector<std::pair<QString, QFont>> shown;
        for (QQuickItem *item : root->childItems()) {
            // The Repeater is itself a child item of the Flow but has no font property, so this
            // test leaves just the labels.
            if (item->metaObject()->indexOfProperty("font") >= 0)
                shown.emplace_back(item->property("text").toString(), item->property("font").value<QFont>());
        }
        return shown;
    }

    // Members are destroyed in reverse order: the item goes before the window that shows it and
    // before its engine, and texts goes last because the bindings refer to it.
    Texts texts;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

// The check itself sees a missing glyph: no font draws an unassigned code point.
TEST_F(TextsGlyphs, CheckFindsAMissingGlyph) {
    const auto shown = shownTexts();
    ASSERT_FALSE(shown.empty());
    const QFont font = shown.front().second;
    EXPECT_TRUE(drawsEveryCharacter(QStringLiteral("Kivo"), font));
    EXPECT_FALSE(drawsEveryCharacter(QStringLiteral("Kivo \u0378"), font));
    EXPECT_EQ(missingCharacters(QStringLiteral("a\u0378b\u0378"), font), u" U+0378");
}

TEST_F(TextsGlyphs, EveryTableRendersWithoutMissingGlyphs) {
    const QStringList codes = tableCodes();
    // A wrong directory would give an empty list and a loop that checks nothing, so English and at
    // least one more table are required.
    ASSERT_TRUE(codes.contains(u"en"_qs) && codes.size() > 1) << codes.join(u' ').toStdString();
    const qsizetype keyCount = constantKeys().size();
    for (const QString &code : codes) {
        SCOPED_TRACE(code.toStdString());
        texts.setLanguageCode(code);
        // setLanguageCode falls back to English for a language it cannot serve. Without this check
        // a table file that is not built in would pass as English.
        ASSERT_EQ(texts.languageCode(), code) << "no table built in for " << code.toStdString();
        // Grabbing the window renders a frame with the new language before the labels are read.
        const QImage frame = window->grabWindow();
        ASSERT_FALSE(frame.isNull());

        const auto shown = shownTexts();
        ASSERT_EQ(qsizetype(shown.size()), keyCount);
        int failures = 0;
        for (const auto &[text, font] : shown) {
            ASSERT_FALSE(text.isEmpty());
            // The counter rises for each failing text, but only the first five per language are
            // printed. The loop below shares the counter, and the final check reports the total.
            if (!drawsEveryCharacter(text, font) && ++failures <= 5)
                ADD_FAILURE() << code.toStdString() << ": \"" << text.toStdString() << "\" in " << font.family().toStdString()
                              << " lacks" << missingCharacters(text, font).toStdString();
        }
        // Texts with arguments are not on screen, so they are checked with the font of the first
        // label.
        const QFont font = shown.front().second;
        for (const QString &text : textsWithArguments(texts.table())) {
            if (!drawsEveryCharacter(text, font) && ++failures <= 5)
                ADD_FAILURE() << code.toStdString() << ": \"" << text.toStdString() << "\" lacks"
                              << missingCharacters(text, font).toStdString();
        }
        EXPECT_EQ(failures, 0) << code.toStdString();
    }
}
