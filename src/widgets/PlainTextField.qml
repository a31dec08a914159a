import QtQuick
import Kivo

// A text field for addresses, host names and keys: no text correction.
KivoTextField {
    objectName: "plainTextField"
    autocorrect: false
    suggestions: false
    smartDashes: 1
    smartQuotes: 1
}
