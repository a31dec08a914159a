#include "theme/app_theme.h"
#include "widgets/controls_theme.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// `fg` laid over the opaque `ground`, by its alpha.
QColor over(const QColor &fg, const QColor &ground) {
    const double a = fg.alphaF();
    return QColor::fromRgbF(float(fg.redF() * a + ground.redF() * (1 - a)),
                            float(fg.greenF() * a + ground.greenF() * (1 - a)),
                            float(fg.blueF() * a + ground.blueF() * (1 - a)));
}

double contrastOn(const QColor &fg, const QColor &ground) {
    return contrastRatio(over(fg, ground), ground);
}

struct Literal {
    QString file;
    int line = 0;
    QString colour;
    // The literal fill of the nearest Rectangle around the text, when it has one.
    QString ground;
};

// The colour literals given to the `color` of Text and Label elements in
// one QML text, with the one-colour fill of the Rectangle around them: a walk
// that skips strings and comments and keeps the type name of each open brace.
QList<Literal> textColourLiterals(const QString &file, const QString &qml) {
    static const QRegularExpression typeBefore(QStringLiteral("([A-Za-z_][\\w.]*)\\s*$"));
    static const QRegularExpression colourProperty(QStringLiteral("^color\\s*:"));
    static const QRegularExpression literal(QStringLiteral("\"(#[0-9A-Fa-f]{6,8}|white|black)\""));
    QList<Literal> out;
    struct Frame {
        QString type;
        QString fill;
    };
    QList<Frame> stack;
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
            i = (end < 0 ? qml.size() : end) - 1;
        } else if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < qml.size() && qml.at(j) != c)
                j += qml.at(j) == u'\\' ? 2 : 1;
            i = j;
        } else if (c == u'{') {
            const auto m =
                typeBefore.match(qml.mid(std::max<qsizetype>(0, i - 80), std::min<qsizetype>(i, 80)));
            stack << Frame{m.hasMatch() ? m.captured(1) : QString(), {}};
        } else if (c == u'}') {
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == u'\n') {
            ++line;
        } else if (c == u'c' && (i == 0 || !(qml.at(i - 1).isLetterOrNumber() || qml.at(i - 1) == u'.' ||
                                             qml.at(i - 1) == u'_'))) {
            QString rest = qml.mid(i, qml.indexOf(u'\n', i) - i);
            if (stack.isEmpty() || !colourProperty.match(rest).hasMatch())
                continue;
            // The one statement: up to the next `;` or brace.
            for (const QChar end : {u';', u'{', u'}'})
                if (const qsizetype at = rest.indexOf(end); at >= 0)
                    rest.truncate(at);
            QStringList colours;
            for (auto it = literal.globalMatch(rest); it.hasNext();)
                colours << named(it.next().captured(1));
            if (stack.last().type == u"Rectangle" && colours.size() == 1 &&
                QColor(colours[0]).alpha() == 255 && !rest.contains(u'?')) {
                stack.last().fill = colours[0];
            } else if (stack.last().type == u"Text" || stack.last().type == u"Label") {
                QString ground;
                for (qsizetype f = stack.size() - 2; f >= 0 && ground.isEmpty(); --f)
                    if (stack[f].type == u"Rectangle")
                        ground = stack[f].fill.isEmpty() ? QStringLiteral("-") : stack[f].fill;
                if (ground == u"-")
                    ground.clear();
                for (const QString &colour : colours)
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
    // The dark grounds: the page, fields and cards, sheets, dialogs and menus.
    for (const QColor &ground : {t.scaffold, t.surface, t.raised}) {
        for (const Role &role :
             {Role{"main", t.textMain}, Role{"secondary", t.textSecondary}, Role{"hint", t.textHint},
              Role{"accent label", t.accentLabel}, Role{"error", t.error}, Role{"body", t.bodyMedium.color},
              Role{"dialog content", t.dialogContent.color}, Role{"label", t.labelSmall.color},
              Role{"field label", t.textFieldLabel}, Role{"field hint", t.textFieldHint}}) {
            SCOPED_TRACE(std::string(role.name) + " on " + ground.name().toStdString());
            EXPECT_GE(contrastOn(role.text, ground), 4.5);
        }
    }
    // White on the accent: filled buttons, the current tab, selected chips.
    EXPECT_GE(contrastRatio(QColor(0xFF, 0xFF, 0xFF), t.accent), 4.5);
    // The known pairs of the ratio itself.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(ThemeContrast, ThePalettesTextRolesMeetAaOnTheirGrounds) {
    const QPalette p = controlsPalette(AppTheme::dark());
    struct Pair {
        const char *name;
        QPalette::ColorRole text;
        QPalette::ColorRole ground;
    };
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
    ASSERT_GT(files, 40);
    ASSERT_GT(literals.size(), 100);
    for (const Literal &l : literals) {
        const QColor colour(l.colour);
        // On its own fill, or else on the page and on raised surfaces.
        const double worst = !l.ground.isEmpty()
                                 ? contrastOn(colour, QColor(l.ground))
                                 : std::min(contrastOn(colour, t.scaffold), contrastOn(colour, t.raised));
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
})");
    QStringList found;
    for (const Literal &l : textColourLiterals(QStringLiteral("t.qml"), qml))
        found << QStringLiteral("%1:%2 on %3").arg(l.line).arg(l.colour, l.ground);
    EXPECT_EQ(found, (QStringList{QStringLiteral("3:#F4F5F7 on "), QStringLiteral("3:#E11D48 on "),
                                  QStringLiteral("4:#000000 on #FFFFFF"), QStringLiteral("5:#FFFFFF on "),
                                  QStringLiteral("10:#9AA3B2 on ")}));
}
