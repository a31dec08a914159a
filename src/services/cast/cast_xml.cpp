/*
 * Parses small XML documents into a tree of XmlElement values and prepares text and times for use
 * inside XML. The parser keeps a stack of open elements, and each one moves into its parent when
 * it closes. The tree owns its nodes by value, so pointers from the lookups last only while the
 * tree stays alive and unmodified.
 */
#include "services/cast/cast_xml.h"

#include <algorithm>

namespace kivo {

QString xmlEscape(const QString &text) {
    QString out = text;
    // Done later, this would also escape the ampersands that the other replacements add.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

QString formatRelTime(std::chrono::milliseconds duration) {
    // 356400 is 99 * 3600, so 99:30:00 comes out as 99:00:00 and a negative duration as 00:00:00;
    // 3725500 ms gives 3725 s, then 01:02:05.
    const long long seconds = std::clamp<long long>(duration.count() / 1000, 0, 356400);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace kivo

#include <QXmlStreamReader>

namespace kivo {

QString XmlElement::text() const {
    // Own text comes first, so mixed content loses its order: a, then a child holding b, then c
    // gives acb.
    QString out = ownText;
    for (const XmlElement &c : children)
        out += c.text();
    return out;
}

const XmlElement *XmlElement::child(const QString &localName) const {
    for (const XmlElement &c : children) {
        if (c.name == localName)
            return &c;
    }
    return nullptr;
}

const XmlElement *XmlElement::find(const QString &localName) const {
    return findIf([&](const XmlElement &e) { return e.name == localName; });
}

std::optional<XmlElement> parseSmallXml(const QString &text) {
    constexpr int kMaxDepth = 64;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    std::vector<XmlElement> stack;
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::StartElement:
            // The limit also bounds the recursion of text() and findIf(): 64 elements may be open,
            // a 65th ends the parse.
            if (stack.size() >= kMaxDepth)
                return std::nullopt;
            stack.push_back(XmlElement{reader.name().toString(), {}, {}});
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty())
                root = std::move(done);
            else
                stack.back().children.push_back(std::move(done));
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back().ownText += reader.text();
            break;
        default:
            break;
        }
    }
    // A root may already be set when an error follows it, such as stray content after its end tag,
    // so both are checked.
    if (reader.hasError() || !root)
        return std::nullopt;
    return root;
}

} // namespace kivo
