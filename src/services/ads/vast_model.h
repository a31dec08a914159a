#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kivo {

struct VastDocument;

using VastTime = std::chrono::milliseconds;

// Event name (lower case) to URLs, in the order the events first appeared.
class VastTracking {
public:
    struct Entry {
        QString event;
        QStringList urls;
    };

    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }
    // The URLs of an event (lower case), empty when it has none.
    QStringList urls(const QString &event) const {
        for (const Entry &e : m_entries)
            if (e.event == event)
                return e.urls;
        return {};
    }
    bool contains(const QString &event) const {
        for (const Entry &e : m_entries)
            if (e.event == event)
                return true;
        return false;
    }
    void append(const QString &event, const QStringList &urls) {
        for (Entry &e : m_entries)
            if (e.event == event) {
                e.urls += urls;
                return;
            }
        m_entries.append(Entry{event, urls});
    }
    bool operator==(const VastTracking &) const = default;

private:
    QList<Entry> m_entries;
};

struct VastProgressCue {
    QStringList urls;
    std::optional<VastTime> offsetTime;
    std::optional<double> offsetPercent;
    bool operator==(const VastProgressCue &) const = default;
};

struct VastIcon {
    QString imageUrl;
    std::optional<QString> program;
    std::optional<int> width;
    std::optional<int> height;
    QString xPosition = QStringLiteral("right");
    QString yPosition = QStringLiteral("top");
    std::optional<VastTime> offset;
    std::optional<VastTime> duration;
    std::optional<QString> clickThrough;
    QStringList clickTrackings;
    QStringList viewTrackings;
    bool operator==(const VastIcon &) const = default;
};

struct VastCompanion {
    std::optional<QString> imageUrl;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> clickThrough;
    QStringList clickTrackings;
    QStringList creativeViewTrackings;
    // The enclosing CompanionAds' "required", trimmed and lower-cased.
    QString required = QStringLiteral("none");
    bool operator==(const VastCompanion &) const = default;
};

// The URLs to request when the verification is not executed (it never is).
struct VastVerification {
    QStringList notExecutedUrls;
    bool operator==(const VastVerification &) const = default;
};

struct VastCaption {
    QString url;
    std::optional<QString> language;
    bool operator==(const VastCaption &) const = default;
};

struct VastViewableBundle {
    QStringList viewable;
    QStringList notViewable;
    QStringList viewUndetermined;

    bool isEmpty() const { return viewable.isEmpty() && notViewable.isEmpty() && viewUndetermined.isEmpty(); }
    VastViewableBundle merge(const VastViewableBundle &other) const {
        if (other.isEmpty())
            return *this;
        return {viewable + other.viewable, notViewable + other.notViewable,
                viewUndetermined + other.viewUndetermined};
    }
    bool operator==(const VastViewableBundle &) const = default;
};

struct VastWrapperHints {
    bool followAdditionalWrappers = true;
    bool allowMultipleAds = true;
    QStringList blockedCategories;
    std::optional<QString> clickThrough;
    bool operator==(const VastWrapperHints &) const = default;
};

// One playable linear creative.
struct VastLinearAd {
    QString mediaUrl;
    QString mediaMime;
    std::optional<VastTime> duration;
    // None: not skippable.
    std::optional<VastTime> skipOffset;
    std::optional<QString> clickThrough;
    QStringList impressions;
    QStringList clickTrackings;
    QStringList errorUrls;
    VastTracking tracking;
    QList<VastProgressCue> progressCues;
    VastViewableBundle viewability;
    QList<VastIcon> icons;
    QList<VastCompanion> companions;
    QList<VastCaption> captions;
    QList<VastVerification> verifications;
    QStringList categories;
    bool blocked = false;
    bool requiredCompanionMissing = false;
    QString universalAdId;

    // This ad with the wrapper levels above it (`chain`) merged in: blocked
    // categories, click-through, the chain's trackers before the ad's own.
    VastLinearAd mergeWrapper(const VastDocument &chain) const;
    bool operator==(const VastLinearAd &) const = default;
};

enum class VastBreakKind { start, linear, end };

struct VastBreakOffset {
    std::optional<VastTime> time;
    std::optional<double> percent;
    VastBreakKind kind = VastBreakKind::start;
    bool operator==(const VastBreakOffset &) const = default;
};

// A VMAP ad break.
struct VastAdBreak {
    VastBreakOffset offset;
    QStringList adTagUrls;
    QList<VastLinearAd> inlineAds;
    bool operator==(const VastAdBreak &) const = default;
};

// One parsed VAST or VMAP response.
struct VastDocument {
    QList<VastLinearAd> linearAds;
    QStringList wrapperTagUrls;
    QList<VastAdBreak> adBreaks;
    QStringList impressions;
    QStringList clickTrackings;
    QStringList errorUrls;
    VastTracking tracking;
    QList<VastProgressCue> progressCues;
    VastViewableBundle viewability;
    QList<VastIcon> icons;
    QList<VastCompanion> companions;
    QList<VastVerification> verifications;
    VastWrapperHints hints;
    // The response held no ad at all.
    bool empty = false;
    // The XML could not be read, and why.
    bool malformed = false;
    QString problem;
    // An InLine Linear had no usable media file (only interactive media).
    bool unplayableLinear = false;
    bool interactiveLinear = false;

    static VastDocument emptyDocument() {
        VastDocument d;
        d.empty = true;
        return d;
    }
    static VastDocument malformedDocument(QString problem = {}) {
        VastDocument d;
        d.malformed = true;
        d.problem = std::move(problem);
        return d;
    }
    bool operator==(const VastDocument &) const = default;
};

} // namespace kivo
