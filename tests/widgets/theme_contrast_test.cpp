/*
 * Measures text against its background and demands a contrast of at least 4.5, the WCAG AA minimum
 * for normal text. Two tests check colour pairs taken straight from the dark theme and from the
 * controls palette. A third reads the QML files in the resources: textColourLiterals() walks the
 * text with a stack of open braces, themeColour() turns Theme names into hex, and each resulting
 * Literal is measured on its Rectangle's fill or, without one, on the theme's page and raised
 * colours. The last test pins that walk on a small sample.
 */
#include "theme/app_theme.h"
#include "widgets/controls_theme.h"

#include <QDirIterator>
#include <QFile>
#include <QMetaProperty>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// `fg` laid over the opaque `ground`, by its alpha.
QColor over(const QColor &fg, const QColor &ground) {
    // Each channel is mixed by the alpha: white at 0.5 over black gives 0.5 in red, green and
    // blue. The result is opaque, as fromRgbF() defaults to full alpha.
    const double a = fg.alphaF();
    return QColor::fromRgbF(float(fg.redF() * a + ground.redF() * (1 - a)),
                            float(fg.greenF() * a + ground.greenF() * (1 - a)),
                            float(fg.blueF() * a + ground.blueF() * (1 - a)));
}

// Translucent text is measured as it appears, so it is blended with the ground before the ratio is
// taken.
double contrastOn(const QColor &fg, const QColor &ground) {
    return contrastRatio(over(fg, ground), ground);
}

// A text colour found in QML. `line` counts from 1 and is that of the `color` property, or of the
// opening brace for an AppText that sets none. An empty `ground` makes the test fall back to the
// theme's grounds.
struct Literal {
    QString file;
    int line = 0;
    QString colour;
    // The one-colour fill of the nearest Rectangle around the text, when it has one.
    QString ground;
};

// A colour of the theme by its QML name ("Theme.textMain",
// "Theme.alpha(Theme.accent, 0.2)"), as "#AARRGGBB"; other texts as they are.
QString themeColour(const QString &expression) {
    static const QRegularExpression token(QStringLiteral("^Theme\\.(\\w+)$"));
    // Matches only a plain number as the alpha. An expression there leaves the text unresolved,
    // and the caller drops it because it does not start with '#'.
    static const QRegularExpression faded(
        QStringLiteral("^Theme\\.alpha\\(\\s*Theme\\.(\\w+)\\s*,\\s*([0-9.]+)\\s*\\)$"));
    // Looks the property up by name through the meta-object, so a colour added to the theme needs
    // no change here. An unknown name gives an invalid colour.
    const auto named = [](const QString &name) {
        const QMetaObject &meta = AppTheme::staticMetaObject;
        const int index = meta.indexOfProperty(name.toLatin1().constData());
        if (index < 0)
            return QColor();
        // read() needs an object to read from, even though just the class's property is wanted.
        AppTheme theme;
        return meta.property(index).read(&theme).value<QColor>();
    };
    QColor colour;
    if (const auto m = token.match(expression); m.hasMatch())
        colour = named(m.captured(1));
    else if (const auto f = faded.match(expression); f.hasMatch())
        colour = AppTheme::alpha(named(f.captured(1)), f.captured(2).toDouble());
    else
        return expression;
    // A name that yields no valid colour comes back as its own text, which marks it as unresolved.
    // Theme.alpha(Theme.white, 0.5) becomes "#80ffffff".
    return colour.isValid() ? colour.name(QColor::HexArgb) : expression;
}

// The colours given to the `color` of Text, AppText and Label elements in one
// QML text (theme colours and literals), with the one-colour fill of the
// Rectangle around them: a walk that skips strings and comments and keeps
// the type name of each open brace. An AppText without a colour of its own
// takes its style's, the main text colour.
QList<Literal> textColourLiterals(const QString &file, const QString &qml) {
    static const QRegularExpression typeBefore(QStringLiteral("([A-Za-z_][\\w.]*)\\s*$"));
    static const QRegularExpression colourProperty(QStringLiteral("^color\\s*:"));
    // Group 1 is a quoted literal and group 2 a theme expression; the branch that reads the match
    // depends on this split.
    static const QRegularExpression literal(
        QStringLiteral("\"(#[0-9A-Fa-f]{6,8}|white|black)\"|(Theme\\.alpha\\([^()]*\\)|Theme\\.\\w+)"));
    QList<Literal> out;
    // One open brace. `fill` is set for a Rectangle with a single opaque colour, and `coloured`
    // records that a text element has a `color` of its own.
    struct Frame {
        QString type;
        QString fill;
        int line = 0;
        bool coloured = false;
    };
    QList<Frame> stack;
    // The fill of the nearest Rectangle of `frames`, empty when it has none of one colour.
    const auto groundOf = [](const QList<Frame> &frames) {
        // Stops at the nearest Rectangle even when its fill is empty. That one lies over any
        // Rectangle further out, so an outer fill would be the wrong ground.
        for (qsizetype f = frames.size() - 1; f >= 0; --f)
            if (frames[f].type == u"Rectangle")
                return frames[f].fill;
        return QString();
    };
    // Gives the two colour words a hex form, since the code below recognises a resolved colour by
    // its leading '#'.
    const auto named = [](QString colour) {
        if (colour == u"white")
            return QStringLiteral("#FFFFFF");
        if (colour == u"black")
            return QStringLiteral("#000000");
        return colour;
    };
    int line = 1;
    for (qsizetype i = 0; i < qml.size(); ++i) {
        const QChar c = qml.at(i);
        if (c == u'/' && i + 1 < qml.size() && qml.at(i + 1) == u'/') {
            const qsizetype end = qml.indexOf(u'\n', i);
            // Stops one short of the line break so that the loop visits it and counts the line.
            // Without a line break this ends the walk.
            i = (end < 0 ? qml.size() : end) - 1;
        } else if (c == u'"' || c == u'\'') {
            // Strings are jumped over so that a brace inside one, as in "a { b", does not upset
            // the stack. An escape takes two characters, so an escaped quote does not end the
            // string.
            qsizetype j = i + 1;
            while (j < qml.size() && qml.at(j) != c)
                j += qml.at(j) == u'\\' ? 2 : 1;
            i = j;
        } else if (c == u'{') {
            // Looks at no more than the 80 characters before the brace: at i = 200 that is 120 to
            // 199, at i = 30 it is 0 to 29. The brace is left out, so the pattern's end anchor
            // sits right before it.
            const auto m =
                typeBefore.match(qml.mid(std::max<qsizetype>(0, i - 80), std::min<qsizetype>(i, 80)));
            // Braces without a type name, such as an object literal's, are pushed with an empty
            // type to keep opening and closing braces paired.
            stack << Frame{m.hasMatch() ? m.captured(1) : QString(), {}, line};
        } else if (c == u'}') {
            if (!stack.isEmpty()) {
                // Taken off before groundOf() runs, so the stack then holds just the enclosing
                // elements. Whether an AppText lacks a colour is known only at its closing brace.
                const Frame done = stack.takeLast();
                if (done.type == u"AppText" && !done.coloured)
                    out << Literal{file, done.line, AppTheme::dark().textMain.name(QColor::HexArgb),
                                   groundOf(stack)};
            }
        } else if (c == u'\n') {
            ++line;
        } else if (c == u'c' && (i == 0 || !(qml.at(i - 1).isLetterOrNumber() || qml.at(i - 1) == u'.' ||
                                             qml.at(i - 1) == u'_'))) {
            // The preceding-character check lets `color` through but not `font.color` or
            // `border.color`. The walk does not jump past the statement, so its strings and braces
            // are still handled by the branches above.
            QString rest = qml.mid(i, qml.indexOf(u'\n', i) - i);
            if (stack.isEmpty() || !colourProperty.match(rest).hasMatch())
                continue;
            // The one statement: up to the next `;` or brace.
            for (const QChar end : {u';', u'{', u'}'})
                if (const qsizetype at = rest.indexOf(end); at >= 0)
                    rest.truncate(at);
            // A conditional can name several colours, and each must be legible: ok ? "#F4F5F7" :
            // "#E11D48" gives two.
            QStringList colours;
            for (auto it = literal.globalMatch(rest); it.hasNext();) {
                const auto m = it.next();
                colours << (m.hasCaptured(1) ? named(m.captured(1)) : themeColour(m.captured(2)));
            }
            // A fill counts as ground only when it is certain: one resolved colour, opaque, with
            // no condition. A translucent fill would let what lies beneath show through, and a `?`
            // may lead to a colour not named here.
            if (stack.last().type == u"Rectangle" && colours.size() == 1 && colours[0].startsWith(u'#') &&
                QColor(colours[0]).alpha() == 255 && !rest.contains(u'?')) {
                stack.last().fill = colours[0];
            } else if (stack.last().type == u"Text" || stack.last().type == u"AppText" ||
                       stack.last().type == u"Label") {
                // Set even when no colour could be resolved, so that an AppText bound to some
                // other property is not reported with the default main text colour.
                stack.last().coloured = true;
                const QString ground = groundOf(stack.mid(0, stack.size() - 1));
                for (const QString &colour : colours)
                    if (colour.startsWith(u'#'))
                        out << Literal{file, line, colour, ground};
            }
        }
    }
    return out;
}

} // namespace

TEST(ThemeContrast, EveryTextRoleOfTheThemeMeetsAaOnTheGroundsItIsDrawnOn) {
    const AppThemeData &t = AppTheme::dark();
    struct Role {
        const char *name;
        QColor text;
    };
    // The dark grounds: the page, the TV shell's content panel, fields and
    // cards, sheets, dialogs and menus.
    for (const QColor &ground : {t.scaffold, t.sunken, t.surface, t.raised}) {
        // Each role is tried on each of the four grounds, making 60 pairs; the trace names the
        // pair that fails.
        for (const Role &role :
             {Role{"main", t.textMain}, Role{"secondary", t.textSecondary}, Role{"hint", t.textHint},
              Role{"accent label", t.accentLabel}, Role{"error", t.error}, Role{"body", t.bodyMedium.color},
              Role{"dialog content", t.dialogContent.color}, Role{"label", t.labelSmall.color},
              Role{"field label", t.textFieldLabel}, Role{"field hint", t.textFieldHint},
              Role{"soft", t.textSoft}, Role{"live and replay labels", t.accentSoft},
              Role{"live edge", t.success}, Role{"failure", t.danger}, Role{"warning", t.warning}}) {
            SCOPED_TRACE(std::string(role.name) + " on " + ground.name().toStdString());
            EXPECT_GE(contrastOn(role.text, ground), 4.5);
        }
    }
    // White on the accent: filled buttons, the current tab, selected chips;
    // on the audio stage's pill; black on white.
    EXPECT_GE(contrastRatio(t.white, t.accent), 4.5);
    EXPECT_GE(contrastRatio(t.white, t.successDeep), 4.5);
    EXPECT_GE(contrastRatio(t.black, t.white), 4.5);
    // Every style of the screens' type ramp is drawn in the main text colour.
    for (const ThemeTextStyle *style :
         {&t.tiny, &t.caption, &t.small, &t.detail, &t.body, &t.item, &t.lead, &t.emphasisStrong, &t.subtitle,
          &t.title, &t.headingBold, &t.headline, &t.displayBlack, &t.heroBlack})
        EXPECT_GE(contrastOn(style->color, t.raised), 4.5);
    // The known pairs of the ratio itself.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    // Grey #777777 on white falls just short of 4.5, so this pins the ratio close to the limit the
    // tests use.
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(ThemeContrast, ThePalettesTextRolesMeetAaOnTheirGrounds) {
    const QPalette p = controlsPalette(AppTheme::dark());
    struct Pair {
        const char *name;
        QPalette::ColorRole text;
        QPalette::ColorRole ground;
    };
    // Each pair names two roles of the same palette, read from the Active group.
    for (const Pair &pair : {Pair{"window", QPalette::WindowText, QPalette::Window},
                             Pair{"flat button on the page", QPalette::WindowText, QPalette::Base},
                             Pair{"field", QPalette::Text, QPalette::Base},
                             Pair{"placeholder", QPalette::PlaceholderText, QPalette::Base},
                             Pair{"button", QPalette::ButtonText, QPalette::Button},
                             Pair{"highlighted button and tab", QPalette::BrightText, QPalette::Dark},
                             Pair{"selection", QPalette::HighlightedText, QPalette::Highlight},
                             Pair{"tooltip", QPalette::ToolTipText, QPalette::ToolTipBase},
                             Pair{"hovered row", QPalette::Text, QPalette::Light}}) {
        SCOPED_TRACE(pair.name);
        EXPECT_GE(contrastRatio(p.color(QPalette::Active, pair.text), p.color(QPalette::Active, pair.ground)),
                  4.5);
    }
    // A flat button ("Skip for now") draws its window text on the page itself.
    EXPECT_GE(contrastRatio(p.color(QPalette::Active, QPalette::WindowText), AppTheme::dark().scaffold), 4.5);
}

TEST(ThemeContrast, TextsOfTheScreensUseColoursThatMeetAaOnTheDarkGrounds) {
    const AppThemeData &t = AppTheme::dark();
    QList<Literal> literals;
    int files = 0;
    for (QDirIterator it(QStringLiteral(":/qt/qml/Kivo"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        literals << textColourLiterals(file.fileName(), QString::fromUtf8(file.readAll()));
        ++files;
    }
    // Both minimums keep the test from passing on nothing, should the resource path or the walk
    // stop finding anything.
    ASSERT_GT(files, 40);
    ASSERT_GT(literals.size(), 100);
    for (const Literal &l : literals) {
        const QColor colour(l.colour);
        // On its own fill, or else on the page and on raised surfaces.
        const double worst = !l.ground.isEmpty()
                                 ? contrastOn(colour, QColor(l.ground))
                                 : std::min(contrastOn(colour, t.scaffold), contrastOn(colour, t.raised));
        // EXPECT rather than ASSERT, so one run lists all failing texts with file and line.
        EXPECT_GE(worst, 4.5) << l.file.toStdString() << ":" << l.line << " " << l.colour.toStdString();
    }
}

TEST(ThemeContrast, TheLiteralScanFindsTextColoursOnly) {
    const QString qml = QStringLiteral(R"(Item {
    color: "#000000"
    Text { text: "a { b"; color: ok ? "#F4F5F7" : "#E11D48" }
    Rectangle { color: "#FFFFFF"; Text { color: "black" } }
    Rectangle { color: ok ? "#FFFFFF" : "#000000"; Text { color: "white" } }
    // Text { color: "#123456" }
    Text {
        font.color: "#111111"
        readonly property var m: ({ "x": "#222222" })
        color: "#9AA3B2"
    }
    Rectangle { color: Theme.raised; AppText { style: Theme.body } }
    AppText { style: Theme.small; color: enabled ? Theme.textSecondary : Theme.alpha(Theme.white, 0.5) }
})");
    QStringList found;
    for (const Literal &l : textColourLiterals(QStringLiteral("t.qml"), qml))
        found << QStringLiteral("%1:%2 on %3").arg(l.line).arg(l.colour, l.ground);
    EXPECT_EQ(found,
              (QStringList{QStringLiteral("3:#F4F5F7 on "), QStringLiteral("3:#E11D48 on "),
                           QStringLiteral("4:#000000 on #FFFFFF"), QStringLiteral("5:#FFFFFF on "),
                           QStringLiteral("10:#9AA3B2 on "), QStringLiteral("12:#fff4f5f7 on #ff1c1f28"),
                           QStringLiteral("13:#ff9aa3b2 on "), QStringLiteral("13:#80ffffff on ")}));
}
