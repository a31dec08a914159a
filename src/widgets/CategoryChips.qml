import QtQuick
import Kivo

// A chip row over plain category names: each chip's caption is its name;
// `selected` reports the tapped name.
FilterChips {
    property var categories: []
    property string selectedCategory

    options: categories
    selectedValue: selectedCategory
}
