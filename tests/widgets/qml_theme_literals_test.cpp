/*
 * Fails when a QML file under the Kivo resource path writes a colour, font size or corner radius
 * as a literal. codeOf() first turns comments and string punctuation into spaces without changing
 * the length, so offsets and line numbers still fit the source. themeLiterals() then runs its
 * patterns over that text and returns one line per finding. One test pins the scan on a small
 * sample; the other runs it over the QML files in the resources and expects an empty list.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The QML text with its comments and the insides of its strings blanked
// (quotes and line breaks kept), so a scan sees code only.
QString codeOf(const QString &qml) {
    QString out = qml;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'/') {
            while (i < out.size() && out.at(i) != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'*') {
            for (; i < out.size() && !(out.at(i) == u'*' && i + 1 < out.size() && out.at(i + 1) == u'/'); ++i)
                if (out.at(i) != u'\n')
                    out[i] = u' ';
            if (i + 1 < out.size())
                out[i] = out[i + 1] = u' ';
            // i stands on the closing star here, so this step and the loop's own move past the
            // slash.
            ++i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            qsizetype j = i + 1;
            // Letters, digits and '#' stay and other punctuation becomes spaces, so "radius: 4"
            // inside a string loses its colon and cannot match the size pattern. The character
            // after a backslash is skipped, so an escaped quote does not end the string.
            for (; j < out.size() && out.at(j) != c; ++j) {
                // A colour in a string stays visible to the scan.
                if (out.at(j) == u'\\')
                    out[j++] = u' ';
                else if (out.at(j) != u'#' && !out.at(j).isLetterOrNumber() && out.at(j) != u'\n')
                    out[j] = u' ';
            }
            // Lands on the closing quote and the loop steps past it; otherwise that quote would be
            // read as the start of another string.
            i = j;
        }
    }
    return out;
}

// What the screens must take from the theme instead: hex colours, colours
// made of literal channels, and numbers in a font size or a corner radius
// (other than half a side and zero). "line: text" per finding.
QStringList themeLiterals(const QString &qml) {
    static const QRegularExpression hex(QStringLiteral("[\"'`]#[0-9A-Fa-f]{3,8}\\b"));
    // The first argument decides: Qt.rgba(1, 1, 1, 0.2) is found, Qt.rgba(a.r, a.g, a.b, 0.5) is
    // not.
    static const QRegularExpression channels(
        QStringLiteral("\\bQt\\.(?:rgba|rgb|hsla|hsva|hsl|hsv)\\(\\s*[0-9.]"));
    static const QRegularExpression sized(
        QStringLiteral("(?<![\\w.])((?:font\\.)?(?:pixelSize|pointSize)|(?:property\\s+\\w+\\s+)?"
                       "(?:radius|[a-z]\\w*Radius))\\s*:([^;\\n}]*)"));
    // The guards on both sides skip digits that belong to a name or follow a dot, and take 0.48 as
    // one number.
    static const QRegularExpression number(QStringLiteral("(?<![\\w.])(\\d+(?:\\.\\d+)?)(?![\\w.])"));
    const QString code = codeOf(qml);
    QStringList found;
    const auto lineOf = [&code](qsizetype at) { return code.left(at).count(u'\n') + 1; };
    for (const QRegularExpression *re : {&hex, &channels})
        for (auto it = re->globalMatch(code); it.hasNext();) {
            const auto m = it.next();
            found << QStringLiteral("%1: %2").arg(lineOf(m.capturedStart())).arg(m.captured(0).trimmed());
        }
    for (auto it = sized.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        const bool font = m.captured(1).contains(QStringLiteral("Size"));
        // A copy, because the halving is cut out of it before the numbers are read, while the
        // finding quotes the untouched capture.
        QString value = m.captured(2);
        // Half a side is a circle or a stadium.
        if (!font)
            value.replace(QRegularExpression(QStringLiteral("/\\s*2(?![\\w.])")), QString());
        for (auto n = number.globalMatch(value); n.hasNext();) {
            const double v = n.next().captured(1).toDouble();
            // A font size's clamps and factors (1, 0.48) are no size.
            if (font ? v >= 2 : v != 0) {
                found << QStringLiteral("%1: %2: %3")
                             .arg(lineOf(m.capturedStart()))
                             .arg(m.captured(1), m.captured(2).trimmed());
                // One finding per property is enough, however many numbers its value holds.
                break;
            }
        }
    }
    return found;
}

TEST(QmlThemeLiterals, TheScanFindsColoursFontSizesAndRadiiNotTakenFromTheTheme) {
    const QString qml = QStringLiteral(R"(Item {
    color: "#1C1F28"
    Text { text: "#1 in the list"; color: Theme.textMain; font.pixelSize: 13 }
    // Rectangle { color: "#FFFFFF"; radius: 4 }
    Rectangle { radius: height / 2; border.color: Qt.rgba(1, 1, 1, 0.2); color: Qt.rgba(a.r, a.g, a.b, 0.5) }
    Rectangle { radius: tv ? 12 : Theme.radiusMd; property real borderRadius: 0 }
    AppText { style: Theme.body; font.pixelSize: Math.max(1, look.size * 0.48) }
    Text { font.pointSize: Theme.monoPointSize; font.pixelSize: compact ? 11 : Theme.body.size }
    readonly property var tints: ({ "live": '#22C55E' })
    property real thumbRadius: 6
})");
    EXPECT_EQ(themeLiterals(qml).join(u'|').toStdString(),
              (QStringList{QStringLiteral("2: \"#1C1F28"), QStringLiteral("9: '#22C55E"),
                           QStringLiteral("5: Qt.rgba(1"), QStringLiteral("3: font.pixelSize: 13"),
                           QStringLiteral("6: radius: tv ? 12 : Theme.radiusMd"),
                           QStringLiteral("8: font.pixelSize: compact ? 11 : Theme.body.size"),
                           QStringLiteral("10: property real thumbRadius: 6")})
                  .join(u'|')
                  .toStdString());
}

TEST(QmlThemeLiterals, TheScreensTakeColoursFontSizesAndRadiiFromTheTheme) {
    int files = 0;
    for (QDirIterator it(QStringLiteral(":/qt/qml/Kivo"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++files;
        const QStringList found = themeLiterals(QString::fromUtf8(file.readAll()));
        EXPECT_TRUE(found.isEmpty()) << file.fileName().toStdString() << "\n"
                                     << found.join(u'\n').toStdString();
    }
    // With a wrong resource path the loop would run zero times and pass, so the count proves that
    // files were read.
    EXPECT_GT(files, 100);
}

} // namespace
