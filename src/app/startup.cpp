/*
 * Reads the saved layout mode and condenses slow frames into occasional log lines; the two parts
 * share no state. The layout is picked out of stored settings text by pattern, with no value as
 * the answer to any failure.
 */
#include "app/startup.h"

#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_store.h"

#include <QRegularExpression>

namespace kivo {

std::optional<LayoutModePreference> layoutPreferenceFromText(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    // Takes the first match: "layoutMode": "wide" yields wide, while an empty or hyphenated value
    // does not match.
    static const QRegularExpression pattern(QStringLiteral(R"re("layoutMode"\s*:\s*"(\w+)")re"));
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    return LayoutModePreferenceX::fromName(match.captured(1));
}

QCoro::Task<std::optional<LayoutModePreference>> loadLayoutModePreference(PreferenceStore *prefs) {
    try {
        if (!prefs)
            co_return std::nullopt;
        co_await prefs->load();
        ProfileStore profiles(StoreHandles{prefs, nullptr, nullptr});
        const QString active = co_await profiles.loadActiveProfileId();
        LibraryStore store(active, prefs);
        // The prefix depends on the active profile, hence the order above. The shared startup key
        // serves when the profile has no usable value.
        if (auto saved = layoutPreferenceFromText(
                prefs->getString(store.keyPrefix() + LibraryStore::kDisplaySettingsKey)))
            co_return saved;
        co_return layoutPreferenceFromText(prefs->getString(LibraryStore::kStartupDisplaySettingsKey));
    } catch (...) {
        co_return std::nullopt;
    }
}

// Judges a batch by its slowest frame in truncated milliseconds: 40,999 µs counts as 40 and
// passes, 41,000 is noted.
JankTracker::Result JankTracker::onFrames(const std::vector<FrameTiming> &batch, bool verboseHitch,
                                          const std::optional<QString> &route, const QString &stallPhase) {
    if (batch.empty())
        return {};
    const FrameTiming *worst = &batch.front();
    for (const FrameTiming &frame : batch) {
        if (frame.totalUs() > worst->totalUs())
            worst = &frame;
    }
    const std::int64_t total = worst->totalUs() / 1000;
    if (total <= (verboseHitch ? 16 : 40))
        return {};
    Result result;
    result.notedMs = total;
    if (m_pending == 0 || total > m_worst.totalMs)
        m_worst = Worst{total, worst->buildUs / 1000, worst->rasterUs / 1000, route, stallPhase};
    // Counts slow batches, not frames.
    ++m_pending;
    const std::int64_t nowMs = m_clock->monotonicMs();
    // Held batches wait for the next slow one after the interval. If 60 and 120 ms were held and
    // 50 follows, the line says 120ms with slow=3.
    if (m_lastLineMs && nowMs - *m_lastLineMs < (verboseHitch ? kVerboseSummaryMs : kSummaryMs))
        return result;
    m_lastLineMs = nowMs;
    QString text = QStringLiteral("frame %1ms build=%2 raster=%3")
                       .arg(m_worst.totalMs)
                       .arg(m_worst.buildMs)
                       .arg(m_worst.rasterMs);
    if (m_pending > 1)
        text += QStringLiteral(" slow=%1").arg(m_pending);
    if (m_worst.route)
        text += QStringLiteral(" route=") + *m_worst.route;
    if (m_worst.stallPhase != QLatin1String("-"))
        text += QStringLiteral(" stall=") + m_worst.stallPhase;
    result.line = JankLine{m_worst.totalMs >= 100, text};
    m_pending = 0;
    return result;
}

} // namespace kivo
