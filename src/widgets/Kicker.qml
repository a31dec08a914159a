import QtQuick
import Kivo

// The small label above a title, in the small label style.
AppText {
    id: kicker
    objectName: "kicker"
    property string sourceText
    property string languageCode: Qt.locale().name
    readonly property bool keepsCase: KickerRules.keepsCase(languageCode)

    style: Theme.labelSmall
    text: KickerRules.shownText(sourceText, languageCode)
    font.letterSpacing: keepsCase ? 0.4 : Theme.labelSmall.letterSpacing
}
