import QtQuick
import Kivo

// A numbered help step: the number in a fixed column, the text beside it.
Row {
    id: step
    property int number: 1
    property string text
    width: parent ? parent.width : 0
    bottomPadding: 8
    AppText {
        width: 22
        text: step.number + "."
        color: Theme.textSecondary
        style: Theme.bodyStrong
    }
    AppText {
        width: step.width - 22
        text: step.text
        color: Theme.textSecondary
        style: Theme.body
        lineHeight: 1.35
        wrapMode: Text.Wrap
    }
}
