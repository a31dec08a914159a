import QtQuick
import Kivo

// The grey line under a film's or series' details: where, in which languages
// and up to which quality the title is available. Nothing at all, not even
// its gap, when there is nothing to say.
Item {
    id: root
    objectName: "vodAvailabilityLine"

    // A VodFamilyLayout from C++.
    property var layout
    property var languageCodes: []

    readonly property string text: lineModel.text

    implicitWidth: label.implicitWidth
    implicitHeight: text.length > 0 ? label.implicitHeight + 8 : 0
    visible: text.length > 0

    VodAvailabilityLineModel {
        id: lineModel
        layout: root.layout
        languageCodes: root.languageCodes
    }

    AppText {
        id: label
        objectName: "vodAvailabilityText"
        y: 8
        width: root.width
        text: root.text
        color: Theme.textSecondary
        style: Theme.detail
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
