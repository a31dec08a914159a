/*
 * Tracks which season chip was last scrolled into view and computes where to scroll next. The view
 * asks needsReveal(), takes an index from revealIndex(), scrolls to an offset from alignedOffset()
 * and confirms with markRevealed().
 */
#include "season_chip_slider.h"

#include <QVariantMap>
#include <algorithm>

namespace kivo {

std::optional<std::int64_t> SeasonChipReveal::numberOf(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

void SeasonChipReveal::setSeasons(const QVariantList &seasons) {
    QList<std::int64_t> numbers;
    numbers.reserve(seasons.size());
    // A season without a usable number is stored as 0 rather than skipped, so indexes in both
    // lists stay aligned.
    for (const QVariant &season : seasons)
        numbers.append(numberOf(season.toMap().value(QStringLiteral("number"))).value_or(0));
    // New names with the same numbers keep the revealed season, so the row does not scroll again.
    if (numbers != m_numbers)
        m_revealed.reset();
    m_seasons = seasons;
    m_numbers = std::move(numbers);
    emit changed();
}

QVariant SeasonChipReveal::selectedSeason() const {
    return m_selected ? QVariant::fromValue(qlonglong(*m_selected)) : QVariant();
}

void SeasonChipReveal::setSelectedSeason(const QVariant &season) {
    const std::optional<std::int64_t> number = numberOf(season);
    if (number == m_selected)
        return;
    m_selected = number;
    emit changed();
}

QVariant SeasonChipReveal::revealedValue() const {
    return m_revealed ? QVariant::fromValue(qlonglong(*m_revealed)) : QVariant();
}

bool SeasonChipReveal::needsReveal() const {
    return m_selected && m_selected != m_revealed;
}

int SeasonChipReveal::revealIndex() {
    if (!m_selected)
        return -1;
    const qsizetype index = m_numbers.indexOf(*m_selected);
    if (index <= 0) {
        m_revealed = m_selected;
        emit changed();
        return -1;
    }
    // Not recorded as revealed here; needsReveal() stays true until markRevealed() is called.
    return int(index);
}

void SeasonChipReveal::markRevealed(const QVariant &season) {
    const std::optional<std::int64_t> number = numberOf(season);
    if (!number || number == m_revealed)
        return;
    m_revealed = number;
    emit changed();
}

double SeasonChipReveal::alignedOffset(double itemStart, double itemExtent, double viewExtent,
                                       double minOffset, double maxOffset, double alignment) {
    const double target = itemStart - (viewExtent - itemExtent) * alignment;
    // Start 300, extent 80 and view 400 at alignment 0.4 give 300 - 320 * 0.4 = 172. The inner max
    // keeps the upper bound from falling below the lower, which std::clamp does not allow.
    return std::clamp(target, minOffset, std::max(minOffset, maxOffset));
}

} // namespace kivo
