#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace kivo {

// Escapes & < > " and ' (the ampersand first).
QString xmlEscape(const QString &text);
// H:MM:SS with at least two digits each, whole seconds clamped into 0..99 hours.
QString formatRelTime(std::chrono::milliseconds duration);

// One element of a small XML document, named by its local name (any namespace).
struct XmlElement {
    QString name;
    QString ownText;
    std::vector<XmlElement> children;

    // All text beneath the element, joined.
    QString text() const;
    // The first direct child of that name.
    const XmlElement *child(const QString &localName) const;
    // The first element of that name beneath this one, in document order.
    const XmlElement *find(const QString &localName) const;
    // Every element beneath this one in document order, for `fn` to stop at (true).
    template <typename Fn> const XmlElement *findIf(Fn &&fn) const {
        for (const XmlElement &c : children) {
            if (fn(c))
                return &c;
            if (const XmlElement *hit = c.findIf(fn))
                return hit;
        }
        return nullptr;
    }
};

// The root element of a document, or nothing when it is not well formed, has a
// DTD (no entity declarations are taken from outside input) or nests too deep.
std::optional<XmlElement> parseSmallXml(const QString &text);

} // namespace kivo
