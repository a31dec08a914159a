import QtQuick
import Kivo

// The outlined button that opens an address in the browser; the owner's
// `onOpen` does the opening (only http and https addresses open).
AppActionButton {
    id: link
    objectName: "openLinkButton"
    property string address
    signal open(string address)
    variant: 2
    icon: "open_in_new"
    onPressed: () => link.open(link.address)
}
