/*
 * Turns the text of a VAST or VMAP response into a VastDocument. The XML is first read whole into
 * a flat element tree, and a failure there ends in a malformed document. The root name then
 * selects the VMAP path or the VAST path, and the VMAP path hands each embedded VAST element back
 * to the VAST path on the same tree. InLine ads become playable linear ads, while wrappers pour
 * their tag URLs, trackers and hints into the document itself. The small readers in between return
 * an empty value for missing or unreadable input, so one bad field does not spoil the rest.
 */
#include "services/ads/vast_parser.h"

#include "services/ads/vast_url.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kivo {

namespace {

// The document as a flat list of elements in document order; the elements
// below element i are i + 1 .. end - 1. Each name keeps the ascending list of
// its elements, so "every X anywhere below" is a binary search and a run of
// that list, never a scan of the subtree.
struct XmlTree {
    // An element's position in the vector is its identity. `end` is one past its last descendant,
    // and both `end` and `textEnd` are valid only once the closing tag has been read.
    struct Element {
        QString name; // local name, lower case
        QList<QPair<QString, QString>> attributes; // local names, lower case
        int parent = -1;
        int end = 0;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };
    // Kept in the order the start tags appear, so a parent always has a smaller index than
    // anything below it.
    std::vector<Element> elements;
    // Elements hold offsets into this one string instead of copies, which keeps nested text from
    // being stored once per level.
    QString text; // all character data, in document order
    QHash<QString, std::vector<int>> byName;
    // Elements the queries below have looked at.
    mutable qint64 visits = 0;

    // No range check: i must be an index that came from this tree.
    const Element &at(int i) const { return elements[std::size_t(i)]; }

    // The slice runs from start tag to end tag, so it includes the text of nested elements and the
    // whitespace around them. Callers trim where that matters.
    QString textOf(int i) const { return text.mid(at(i).textBegin, at(i).textEnd - at(i).textBegin); }

    // Absent gives none, while present but empty gives an empty string; use attr() when the two
    // may be treated alike. The name must be passed in lower case, since the stored keys are
    // lowered and the comparison is exact.
    std::optional<QString> attribute(int i, const QString &name) const {
        for (const auto &[key, value] : at(i).attributes)
            if (key == name)
                return value;
        return std::nullopt;
    }
    QString attr(int i, const QString &name) const { return attribute(i, name).value_or(QString()); }

    // The elements named `name` below i, as a range of its list.
    std::pair<const int *, const int *> below(int i, QLatin1String name) const {
        // The name must be lower case here too. The pointers lead into byName's own storage, so
        // they hold only while the tree is not changed.
        const auto it = byName.constFind(QString(name));
        if (it == byName.cend() || it->empty())
            return {nullptr, nullptr};
        // Searching for the first index above i leaves element i itself out, even when it bears
        // the same name. With the list {2, 5, 9}, i = 2 and end = 9, the range holds just 5,
        // because 9 is already past the subtree.
        const int *from = std::upper_bound(it->data(), it->data() + it->size(), i);
        const int *to = std::lower_bound(from, it->data() + it->size(), at(i).end);
        return {from, to};
    }
    // Gives matches at every depth, in document order. The visit count grows by one for the query
    // plus one per match, so it follows the work done and not the size of the subtree.
    QList<int> all(int i, QLatin1String name) const {
        const auto [from, to] = below(i, name);
        visits += 1 + (to - from);
        return QList<int>(from, to);
    }
    // The first match in document order, however deep it lies.
    std::optional<int> first(int i, QLatin1String name) const {
        const auto [from, to] = below(i, name);
        ++visits;
        return from == to ? std::nullopt : std::optional<int>(*from);
    }
    // Filters all(), so its cost and visit count include the deeper elements of that name which
    // are then left out.
    QList<int> children(int i, QLatin1String name) const {
        QList<int> out;
        for (const int j : all(i, name))
            if (at(j).parent == i)
                out.append(j);
        return out;
    }
};

// Returns none with `problem` filled in when the nesting is too deep, the XML is not well-formed
// or there is no element; on success `problem` stays untouched.
std::optional<XmlTree> readTree(const QString &text, QString &problem) {
    XmlTree tree;
    QXmlStreamReader reader(text);
    // A declared entity may not expand to anything, so DTD entities (and
    // the exponential ones) make the document unreadable.
    reader.setEntityExpansionLimit(0);
    // Indices of the elements not yet closed, outermost first. Its size is the current depth and
    // its back is the parent of the next element.
    std::vector<int> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Tested before the push, so exactly kMaxVastDepth levels are accepted and the next
            // start tag ends the reading.
            if (open.size() >= std::size_t(kMaxVastDepth)) {
                problem = QStringLiteral("the XML nests deeper than %1 levels").arg(kMaxVastDepth);
                return std::nullopt;
            }
            XmlTree::Element e;
            // The reader's name() is the local name, so a prefixed vmap:AdBreak is stored as
            // "adbreak". Lowering it here is what makes the later lookups independent of case.
            e.name = reader.name().toString().toLower();
            for (const QXmlStreamAttribute &a : reader.attributes())
                e.attributes.append({a.name().toString().toLower(), a.value().toString()});
            e.parent = open.empty() ? -1 : open.back();
            e.textBegin = tree.text.size();
            const int index = int(tree.elements.size());
            open.push_back(index);
            // Indices are handed out in rising order, so appending keeps each list sorted, which
            // the binary searches in below() depend on.
            tree.byName[e.name].push_back(index);
            tree.elements.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::EndElement: {
            XmlTree::Element &e = tree.elements[std::size_t(open.back())];
            // All descendants have been added by now, so the current size is one past the last of
            // them. Element 3 with descendants 4 and 5 gets end = 6, and an element without
            // children gets its own index + 1.
            e.end = int(tree.elements.size());
            e.textEnd = tree.text.size();
            open.pop_back();
            break;
        }
        // CDATA sections are reported as Characters as well, so URLs wrapped in them land in the
        // same text. Text outside the root has no owner and is skipped.
        case QXmlStreamReader::Characters:
            if (!open.empty())
                tree.text += reader.text();
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so the loop alone does not show success. The half-built
    // tree has to be dropped, because elements left open still have end = 0 and would seem to
    // contain nothing.
    if (reader.hasError()) {
        problem = QStringLiteral("the XML is not well-formed (line %1)").arg(reader.lineNumber());
        return std::nullopt;
    }
    if (tree.elements.empty()) {
        problem = QStringLiteral("the answer holds no XML element");
        return std::nullopt;
    }
    return tree;
}

// The whole trimmed text must be a number: " 640 " gives 640, while "640px", an empty text and a
// value beyond int give none.
std::optional<int> readInt(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> readDecimal(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A missing element and a text that readHttpUrl turns down both come out as none, so callers can
// chain this directly onto first().
std::optional<QString> urlOf(const XmlTree &t, std::optional<int> element) {
    if (!element)
        return std::nullopt;
    return readHttpUrl(t.textOf(*element));
}

// Texts that readHttpUrl turns down are left out one by one. Document order and repeated URLs are
// kept, so the same tracker listed twice appears twice.
QStringList urlsOf(const XmlTree &t, int element, QLatin1String name) {
    QStringList out;
    for (int e : t.all(element, name))
        if (std::optional<QString> url = readHttpUrl(t.textOf(e)))
            out.append(*url);
    return out;
}

QString eventOf(const XmlTree &t, int tracking) {
    return t.attr(tracking, QStringLiteral("event")).trimmed().toLower();
}

VastTracking trackingFrom(const XmlTree &t, int element) {
    VastTracking out;
    for (int e : t.all(element, QLatin1String("tracking"))) {
        const QString event = eventOf(t, e);
        // Progress events need their offset as well as the URL, so progressFrom() collects them
        // separately.
        if (event.isEmpty() || event == QLatin1String("progress"))
            continue;
        if (std::optional<QString> url = readHttpUrl(t.textOf(e)))
            out.append(event, {*url});
    }
    return out;
}

// Groups progress trackers by their offset as written, in order of first appearance. "5" and
// "00:00:05" are the same moment but stay two cues.
QList<VastProgressCue> progressFrom(const XmlTree &t, int element) {
    QStringList offsets;
    // Runs parallel to `offsets`: both lists grow together, and urls[i] belongs to offsets[i].
    QList<QStringList> urls;
    for (int e : t.all(element, QLatin1String("tracking"))) {
        if (eventOf(t, e) != QLatin1String("progress"))
            continue;
        const QString offset = t.attr(e, QStringLiteral("offset")).trimmed();
        qsizetype index = offsets.indexOf(offset);
        if (index < 0) {
            offsets.append(offset);
            urls.append(QStringList());
            index = offsets.size() - 1;
        }
        if (std::optional<QString> url = readHttpUrl(t.textOf(e)))
            urls[index].append(*url);
    }
    QList<VastProgressCue> out;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        VastProgressCue cue;
        cue.urls = urls[i];
        // At most one of the two offsets gets set: "25%" gives offsetPercent 25, "00:00:05" gives
        // offsetTime 5000 ms. If the text cannot be read, both stay unset and the cue is still
        // returned.
        if (offsets[i].endsWith(QLatin1Char('%')))
            cue.offsetPercent = readDecimal(offsets[i].chopped(1));
        else
            cue.offsetTime = parseVastTime(offsets[i]);
        out.append(std::move(cue));
    }
    return out;
}

QList<VastIcon> iconsFrom(const XmlTree &t, int element) {
    QList<VastIcon> out;
    for (int e : t.all(element, QLatin1String("icon"))) {
        std::optional<QString> image = urlOf(t, t.first(e, QLatin1String("staticresource")));
        // An icon without a usable static image is dropped together with its trackers.
        if (!image)
            continue;
        VastIcon icon;
        icon.imageUrl = *image;
        const QString program = t.attr(e, QStringLiteral("program")).trimmed();
        if (!program.isEmpty())
            icon.program = program;
        icon.width = readInt(t.attribute(e, QStringLiteral("width")));
        icon.height = readInt(t.attribute(e, QStringLiteral("height")));
        // The positions are overwritten only when the attribute is there, so the defaults "right"
        // and "top" survive its absence.
        if (std::optional<QString> x = t.attribute(e, QStringLiteral("xposition")))
            icon.xPosition = *x;
        if (std::optional<QString> y = t.attribute(e, QStringLiteral("yposition")))
            icon.yPosition = *y;
        icon.offset = parseVastTime(t.attribute(e, QStringLiteral("offset")));
        icon.duration = parseVastTime(t.attribute(e, QStringLiteral("duration")));
        icon.clickThrough = urlOf(t, t.first(e, QLatin1String("iconclickthrough")));
        icon.clickTrackings = urlsOf(t, e, QLatin1String("iconclicktracking"));
        icon.viewTrackings = urlsOf(t, e, QLatin1String("iconviewtracking"));
        out.append(std::move(icon));
    }
    return out;
}

QList<VastCompanion> companionsFrom(const XmlTree &t, int element) {
    QList<VastCompanion> out;
    for (int group : t.all(element, QLatin1String("companionads"))) {
        // The requirement belongs to the group, so it is read once and copied to every companion
        // inside it.
        const QString required = t.attribute(group, QStringLiteral("required"))
                                     .value_or(QStringLiteral("none"))
                                     .trimmed()
                                     .toLower();
        for (int e : t.all(group, QLatin1String("companion"))) {
            VastCompanion c;
            // A companion without an image is kept, unlike an icon, because linearFrom() needs to
            // see it to tell that a required companion cannot be shown.
            c.imageUrl = urlOf(t, t.first(e, QLatin1String("staticresource")));
            c.width = readInt(t.attribute(e, QStringLiteral("width")));
            c.height = readInt(t.attribute(e, QStringLiteral("height")));
            c.clickThrough = urlOf(t, t.first(e, QLatin1String("companionclickthrough")));
            c.clickTrackings = urlsOf(t, e, QLatin1String("companionclicktracking"));
            c.creativeViewTrackings = trackingFrom(t, e).urls(QStringLiteral("creativeview"));
            c.required = required;
            out.append(std::move(c));
        }
    }
    return out;
}

QList<VastCaption> captionsFrom(const XmlTree &t, int element) {
    QList<VastCaption> out;
    for (int e : t.all(element, QLatin1String("closedcaptionfile")))
        if (std::optional<QString> url = readHttpUrl(t.textOf(e)))
            out.append(VastCaption{*url, t.attribute(e, QStringLiteral("language"))});
    return out;
}

// A verification with no usable "not executed" URL still yields an entry, with an empty list.
QList<VastVerification> verificationsFrom(const XmlTree &t, int element) {
    QList<VastVerification> out;
    for (int e : t.all(element, QLatin1String("verification"))) {
        VastVerification v;
        for (int tracking : t.all(e, QLatin1String("tracking")))
            if (eventOf(t, tracking) == QLatin1String("verificationnotexecuted"))
                if (std::optional<QString> url = readHttpUrl(t.textOf(tracking)))
                    v.notExecutedUrls.append(*url);
        out.append(std::move(v));
    }
    return out;
}

// Only the first ViewableImpression below the element counts; without one the bundle is empty.
VastViewableBundle viewableFrom(const XmlTree &t, int element) {
    const std::optional<int> v = t.first(element, QLatin1String("viewableimpression"));
    if (!v)
        return {};
    return {urlsOf(t, *v, QLatin1String("viewable")), urlsOf(t, *v, QLatin1String("notviewable")),
            urlsOf(t, *v, QLatin1String("viewundetermined"))};
}

// One string per element: the text is trimmed but not split, so several values written into one
// element stay a single string.
QStringList textsOf(const XmlTree &t, int element, QLatin1String name) {
    QStringList out;
    for (int e : t.all(element, name)) {
        const QString text = t.textOf(e).trimmed();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

// The registry, when given, goes in front with one space: registry "reg" and text "X1" give "reg
// X1". Without a registry the text stands alone.
QString universalAdId(const XmlTree &t, int element) {
    const std::optional<int> e = t.first(element, QLatin1String("universaladid"));
    if (!e)
        return {};
    const QString registry = t.attr(*e, QStringLiteral("idregistry")).trimmed();
    const QString text = t.textOf(*e).trimmed();
    return registry.isEmpty() ? text : registry + QLatin1Char(' ') + text;
}

// Both arguments must already be lower case. The type is searched for a fragment, since it is a
// longer MIME string, while the API name has to match as a whole.
bool isInteractiveApi(const QString &type, const QString &api) {
    return type.contains(QLatin1String("javascript")) || type.contains(QLatin1String("vpaid")) ||
           api == QLatin1String("vpaid") || api == QLatin1String("omid") || api == QLatin1String("simid");
}

bool mediaFileInteractive(const XmlTree &t, int file) {
    return isInteractiveApi(t.attr(file, QStringLiteral("type")).trimmed().toLower(),
                            t.attr(file, QStringLiteral("apiframework")).trimmed().toLower());
}

struct PickedMedia {
    QString url;
    QString mime;
};

// Picks the file with the highest score, then the greater width, then the greater bitrate. Files
// without a usable URL or with interactive content never compete, so none means that nothing here
// can be played as plain video.
std::optional<PickedMedia> pickMediaFile(const XmlTree &t, int linear) {
    std::optional<PickedMedia> best;
    int bestScore = 0, bestWidth = 0, bestBitrate = 0;
    for (int file : t.all(linear, QLatin1String("mediafile"))) {
        const std::optional<QString> url = readHttpUrl(t.textOf(file));
        if (!url || mediaFileInteractive(t, file))
            continue;
        const QString type = t.attr(file, QStringLiteral("type")).trimmed().toLower();
        const QString lowerUrl = url->toLower();
        // The format tiers lie far enough apart that the delivery bonus of 20 cannot lift a file
        // into the next one: a streaming MP4 scores 400 and still beats a progressive WebM at 320.
        // Type or URL is enough to reach a tier, and the tests run from the best format down.
        int score = 10;
        if (type.contains(QLatin1String("mp4")) || lowerUrl.contains(QLatin1String(".mp4")))
            score = 400;
        else if (type.contains(QLatin1String("webm")) || lowerUrl.contains(QLatin1String(".webm")))
            score = 300;
        else if (type.contains(QLatin1String("mpegurl")) || lowerUrl.contains(QLatin1String(".m3u8")))
            score = 200;
        else if (type.startsWith(QLatin1String("video/")))
            score = 100;
        if (t.attr(file, QStringLiteral("delivery")).trimmed().toLower() == QLatin1String("progressive"))
            score += 20;
        // A missing or unreadable size counts as 0, so such a file loses a tie against one that
        // states its size.
        const int width = readInt(t.attribute(file, QStringLiteral("width"))).value_or(0);
        const int bitrate = readInt(t.attribute(file, QStringLiteral("bitrate"))).value_or(0);
        // The comparisons are strict, so of two fully equal files the earlier one stays.
        const bool better = !best || score > bestScore || (score == bestScore && width > bestWidth) ||
                            (score == bestScore && width == bestWidth && bitrate > bestBitrate);
        if (!better)
            continue;
        best = PickedMedia{*url, type.isEmpty() ? QStringLiteral("video/mp4") : type};
        bestScore = score;
        bestWidth = width;
        bestBitrate = bitrate;
    }
    return best;
}

// Asked only after no playable file was found. It tells a Linear with interactive content apart
// from one whose files were merely unusable.
bool linearHadInteractive(const XmlTree &t, int inLine) {
    const std::optional<int> linear = t.first(inLine, QLatin1String("linear"));
    if (!linear)
        return false;
    for (int file : t.all(*linear, QLatin1String("mediafile")))
        if (mediaFileInteractive(t, file))
            return true;
    return t.first(inLine, QLatin1String("interactivecreativefile")).has_value();
}

// The playable linear ad of an InLine, or none (then marking the document
// when a Linear was there without usable media).
std::optional<VastLinearAd> linearFrom(const XmlTree &t, int inLine, VastDocument &doc) {
    // The first Linear stands for the whole InLine. An InLine without any returns here before a
    // mark is set, so it does not count as unplayable.
    const std::optional<int> linear = t.first(inLine, QLatin1String("linear"));
    if (!linear)
        return std::nullopt;
    const std::optional<PickedMedia> media = pickMediaFile(t, *linear);
    if (!media) {
        // The ad is about to be discarded, so its error URLs move to the document; otherwise
        // nothing could report the failure to them.
        doc.errorUrls += urlsOf(t, inLine, QLatin1String("error"));
        doc.unplayableLinear = true;
        if (linearHadInteractive(t, inLine))
            doc.interactiveLinear = true;
        return std::nullopt;
    }
    VastLinearAd ad;
    ad.mediaUrl = media->url;
    ad.mediaMime = media->mime;
    if (std::optional<int> duration = t.first(*linear, QLatin1String("duration")))
        ad.duration = parseVastTime(t.textOf(*duration));
    // The duration has to be read first, because a percentage is resolved against it: "25%" of 30
    // s becomes 7500 ms. Without a readable duration a percentage gives none, which means not
    // skippable.
    ad.skipOffset = parseVastSkipOffset(t.attribute(*linear, QStringLiteral("skipoffset")), ad.duration);
    ad.clickThrough = urlOf(t, t.first(*linear, QLatin1String("clickthrough")));
    // Impressions, errors, viewability, companions, verifications, categories and the universal ad
    // id are searched in the whole InLine, as they may stand outside the Linear. Clicks, events,
    // icons and captions come from the chosen Linear alone.
    ad.impressions = urlsOf(t, inLine, QLatin1String("impression"));
    ad.clickTrackings = urlsOf(t, *linear, QLatin1String("clicktracking"));
    ad.errorUrls = urlsOf(t, inLine, QLatin1String("error"));
    ad.tracking = trackingFrom(t, *linear);
    ad.progressCues = progressFrom(t, *linear);
    ad.viewability = viewableFrom(t, inLine);
    ad.icons = iconsFrom(t, *linear);
    ad.captions = captionsFrom(t, *linear);
    ad.companions = companionsFrom(t, inLine);
    ad.verifications = verificationsFrom(t, inLine);
    ad.categories = textsOf(t, inLine, QLatin1String("category"));
    ad.universalAdId = universalAdId(t, inLine);
    const bool required = std::any_of(ad.companions.begin(), ad.companions.end(), [](const VastCompanion &c) {
        return c.required == QLatin1String("all") || c.required == QLatin1String("any");
    });
    const bool anyImage = std::any_of(ad.companions.begin(), ad.companions.end(),
                                      [](const VastCompanion &c) { return c.imageUrl.has_value(); });
    // Set only when some companion comes from a group marked "all" or "any" and no companion of
    // the ad has a static image.
    ad.requiredCompanionMissing = required && !anyImage;
    return ad;
}

// Any other text, or no attribute, leaves `value` as it was, so the caller's default holds.
void boolAttr(const XmlTree &t, int element, const QString &name, bool &value) {
    const QString text = t.attr(element, name).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        value = true;
    else if (text == QLatin1String("false") || text == QLatin1String("0"))
        value = false;
}

// Adds to the document and does not replace, so several wrappers in one response pool their tags
// and trackers. The first click-through found wins, whereas for the two flags the last wrapper
// that states one decides.
void readWrapper(const XmlTree &t, int wrapper, VastDocument &doc) {
    if (std::optional<QString> tag = urlOf(t, t.first(wrapper, QLatin1String("vastadtaguri"))))
        doc.wrapperTagUrls.append(*tag);
    doc.impressions += urlsOf(t, wrapper, QLatin1String("impression"));
    doc.clickTrackings += urlsOf(t, wrapper, QLatin1String("clicktracking"));
    doc.errorUrls += urlsOf(t, wrapper, QLatin1String("error"));
    const VastTracking tracking = trackingFrom(t, wrapper);
    // Appending event by event joins the URLs of an event the document already knows, instead of
    // creating a second entry for it.
    for (const VastTracking::Entry &e : tracking.entries())
        doc.tracking.append(e.event, e.urls);
    doc.progressCues += progressFrom(t, wrapper);
    doc.viewability = doc.viewability.merge(viewableFrom(t, wrapper));
    doc.icons += iconsFrom(t, wrapper);
    doc.companions += companionsFrom(t, wrapper);
    doc.verifications += verificationsFrom(t, wrapper);
    doc.hints.blockedCategories += textsOf(t, wrapper, QLatin1String("blockedadcategories"));
    if (!doc.hints.clickThrough)
        doc.hints.clickThrough = urlOf(t, t.first(wrapper, QLatin1String("clickthrough")));
    boolAttr(t, wrapper, QStringLiteral("followadditionalwrappers"), doc.hints.followAdditionalWrappers);
    boolAttr(t, wrapper, QStringLiteral("allowmultipleads"), doc.hints.allowMultipleAds);
}

VastDocument parseVast(const XmlTree &t, int root) {
    VastDocument doc;
    // Direct children only: an Error deeper down belongs to its ad and is collected with that ad.
    for (int e : t.children(root, QLatin1String("error")))
        if (std::optional<QString> url = readHttpUrl(t.textOf(e)))
            doc.errorUrls.append(*url);
    QList<int> ads = t.all(root, QLatin1String("ad"));
    if (ads.isEmpty()) {
        // Error URLs were gathered before this point, so a response without ads still carries them
        // to the caller.
        doc.empty = true;
        return doc;
    }
    // A missing or unreadable sequence counts as 0 and goes first; the stable sort keeps document
    // order among equals. Ads with sequence 2, none and 1 come out as none, 1, 2.
    std::stable_sort(ads.begin(), ads.end(), [&t](int a, int b) {
        return readInt(t.attribute(a, QStringLiteral("sequence"))).value_or(0) <
               readInt(t.attribute(b, QStringLiteral("sequence"))).value_or(0);
    });
    for (int ad : ads) {
        // InLine takes precedence when an Ad holds both. An Ad with neither adds nothing, and the
        // document is still not marked empty.
        if (std::optional<int> inLine = t.first(ad, QLatin1String("inline"))) {
            if (std::optional<VastLinearAd> linear = linearFrom(t, *inLine, doc))
                doc.linearAds.append(std::move(*linear));
        } else if (std::optional<int> wrapper = t.first(ad, QLatin1String("wrapper"))) {
            readWrapper(t, *wrapper, doc);
        }
    }
    return doc;
}

// Anything unreadable falls back to the start of the content. "50%" becomes a linear break at 50
// percent, "00:10:00" one at 600000 ms.
VastBreakOffset vmapOffset(const QString &raw) {
    const QString text = raw.trimmed().toLower();
    VastBreakOffset start;
    VastBreakOffset end;
    end.kind = VastBreakKind::end;
    if (text.isEmpty() || text == QLatin1String("start") || text == QLatin1String("0") ||
        text == QLatin1String("0%") || text == QLatin1String("00:00:00") || text == QLatin1String("00:00:00.000"))
        return start;
    if (text == QLatin1String("end") || text == QLatin1String("100%"))
        return end;
    if (text.endsWith(QLatin1Char('%'))) {
        const std::optional<double> percent = readDecimal(text.chopped(1));
        if (!percent || *percent <= 0)
            return start;
        // Percentages at or past either edge become the start or end kind, so a linear break
        // carries a percent strictly between 0 and 100.
        if (*percent >= 100)
            return end;
        return VastBreakOffset{std::nullopt, *percent, VastBreakKind::linear};
    }
    const std::optional<VastTime> time = parseVastTime(text);
    // Catches the zero spellings the list above does not name, such as "0.0".
    if (!time || time->count() == 0)
        return start;
    return VastBreakOffset{*time, std::nullopt, VastBreakKind::linear};
}

VastDocument parseVmap(const XmlTree &t, int root) {
    VastDocument doc;
    for (int e : t.all(root, QLatin1String("adbreak"))) {
        VastAdBreak adBreak;
        adBreak.offset = vmapOffset(t.attr(e, QStringLiteral("timeoffset")));
        for (int source : t.all(e, QLatin1String("adsource"))) {
            if (std::optional<QString> tag = urlOf(t, t.first(source, QLatin1String("adtaguri"))))
                adBreak.adTagUrls.append(*tag);
            if (std::optional<int> data = t.first(source, QLatin1String("vastaddata"))) {
                // Each VAST element directly below the data is parsed as a root of its own, on the
                // same tree, so nothing is read twice.
                for (int vast : t.children(*data, QLatin1String("vast"))) {
                    const VastDocument inner = parseVast(t, vast);
                    adBreak.inlineAds += inner.linearAds;
                    adBreak.adTagUrls += inner.wrapperTagUrls;
                }
            }
        }
        // A break with neither a tag to request nor an ad to play is left out.
        if (!adBreak.adTagUrls.isEmpty() || !adBreak.inlineAds.isEmpty())
            doc.adBreaks.append(std::move(adBreak));
    }
    return doc;
}

} // namespace

// Blank text counts as an empty response, not a malformed one. `visits` may be null, and it is
// written only after a successful read, so the caller's value stays as it was for blank or
// malformed text.
VastDocument parseVastXml(const QString &text, qint64 *visits) {
    // Trimming comes before reading because an XML declaration must be the very first thing in a
    // document; a leading line break would make it unreadable.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return VastDocument::emptyDocument();
    QString problem;
    const std::optional<XmlTree> tree = readTree(trimmed, problem);
    if (!tree)
        return VastDocument::malformedDocument(problem);
    // Element 0 is the root, and readTree() guarantees that it exists. Any root other than vmap is
    // treated as VAST, so a foreign document without an Ad ends up empty, not malformed.
    VastDocument doc = tree->at(0).name == QLatin1String("vmap") ? parseVmap(*tree, 0) : parseVast(*tree, 0);
    if (visits)
        *visits = tree->visits;
    return doc;
}

// Accepts plain seconds ("7.5" gives 7500 ms) or hours, minutes and seconds with an optional
// fraction. Percentages give none, because they need a duration that is not known here.
std::optional<VastTime> parseVastTime(const std::optional<QString> &raw) {
    if (!raw)
        return std::nullopt;
    const QString text = raw->trimmed();
    if (text.isEmpty() || text.endsWith(QLatin1Char('%')))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 1) {
        const std::optional<double> seconds = readDecimal(text);
        // A time too long for whole milliseconds is no time either.
        if (!seconds || *seconds < 0 || *seconds * 1000.0 >= 9223372036854775807.0)
            return std::nullopt;
        return VastTime(std::llround(*seconds * 1000.0));
    }
    // Two parts could be hours and minutes or minutes and seconds, so "05:30" is not taken as a
    // time.
    if (parts.size() == 2)
        return std::nullopt;
    bool okHours = false, okMinutes = false, okSeconds = false;
    const qint64 hours = parts[0].trimmed().toLongLong(&okHours);
    const qint64 minutes = parts[1].trimmed().toLongLong(&okMinutes);
    const QString secondsPart = parts[2].trimmed();
    const qsizetype dot = secondsPart.indexOf(QLatin1Char('.'));
    // Only the whole seconds are converted here; the part after the dot is handled below. Values
    // above 59 are not refused, so "00:90:00" is 90 minutes.
    const qint64 seconds = (dot < 0 ? secondsPart : secondsPart.left(dot)).toLongLong(&okSeconds);
    if (!okHours || !okMinutes || !okSeconds)
        return std::nullopt;
    qint64 millis = 0;
    if (dot >= 0) {
        // Digits past the third are cut off, not rounded: ".1239" gives 123 ms.
        QString fraction = secondsPart.mid(dot + 1).left(3);
        bool ok = false;
        const qint64 digits = fraction.toLongLong(&ok);
        // toLongLong() would accept a sign, so each character is checked as well. A fraction that
        // fails counts as zero and does not void the time.
        bool allDigits = !fraction.isEmpty();
        for (QChar c : fraction)
            allDigits = allDigits && c.isDigit();
        if (ok && allDigits) {
            millis = digits;
            // Fills up to three places: "25" is read as 25 and becomes 250 ms, "5" becomes 500 ms.
            for (qsizetype i = fraction.size(); i < 3; ++i)
                millis *= 10;
        }
    }
    // ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis, none when it does not fit.
    qint64 total = 0;
    // Each builtin stores its result in `total` and returns true on overflow, so the chain stops
    // at the first step that does not fit. For 01:02:03.5 the total goes 60, 62, 3720, 3723,
    // 3723000, 3723500.
    if (__builtin_mul_overflow(hours, qint64(60), &total) || __builtin_add_overflow(total, minutes, &total) ||
        __builtin_mul_overflow(total, qint64(60), &total) || __builtin_add_overflow(total, seconds, &total) ||
        __builtin_mul_overflow(total, qint64(1000), &total) || __builtin_add_overflow(total, millis, &total))
        return std::nullopt;
    return VastTime(total);
}

// A time is passed through without comparing it to the duration. A percentage needs a known
// duration above zero and gives none otherwise.
std::optional<VastTime> parseVastSkipOffset(const std::optional<QString> &raw, std::optional<VastTime> duration) {
    if (!raw)
        return std::nullopt;
    const QString text = raw->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.endsWith(QLatin1Char('%')))
        return parseVastTime(text);
    const std::optional<double> percent = readDecimal(text.chopped(1));
    if (!percent || !duration || duration->count() <= 0)
        return std::nullopt;
    // Keeps the result between zero and the full duration: "150%" of 30 s gives 30000 ms, and a
    // negative percentage gives 0.
    const double clamped = std::clamp(*percent, 0.0, 100.0);
    return VastTime(std::llround(double(duration->count()) * clamped / 100.0));
}

} // namespace kivo
