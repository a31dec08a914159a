#pragma once

#include <QList>
#include <QObject>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace kivo {

// When the season chip row brings its selected chip into view: at open and
// whenever the selection differs from the season last revealed; a new list
// of seasons (another length, or another number at any position) forgets the
// revealed season. The first season, or one missing from the list, counts as
// revealed without scrolling.
class SeasonChipReveal : public QObject {
    Q_OBJECT
    // {number, name} per season, in list order.
    Q_PROPERTY(QVariantList seasons READ seasons WRITE setSeasons NOTIFY changed)
    // A season number, or nothing.
    Q_PROPERTY(QVariant selectedSeason READ selectedSeason WRITE setSelectedSeason NOTIFY changed)
    Q_PROPERTY(QVariant revealed READ revealedValue NOTIFY changed)

public:
    static constexpr double kAlignment = 0.4;

    explicit SeasonChipReveal(QObject *parent = nullptr) : QObject(parent) {}

    QVariantList seasons() const { return m_seasons; }
    void setSeasons(const QVariantList &seasons);
    QVariant selectedSeason() const;
    void setSelectedSeason(const QVariant &season);
    QVariant revealedValue() const;

    // The selected season is not the one last revealed.
    Q_INVOKABLE bool needsReveal() const;
    // The index of the chip to bring into view, or -1 when there is nothing
    // to scroll (nothing selected, or recorded as revealed at once).
    Q_INVOKABLE int revealIndex();
    Q_INVOKABLE void markRevealed(const QVariant &season);
    // The offset that puts an item at `alignment` of the visible extent (0:
    // at its start, 1: at its end), kept within minOffset..maxOffset.
    Q_INVOKABLE static double alignedOffset(double itemStart, double itemExtent, double viewExtent,
                                            double minOffset, double maxOffset,
                                            double alignment = kAlignment);

signals:
    void changed();

private:
    static std::optional<std::int64_t> numberOf(const QVariant &value);

    QVariantList m_seasons;
    QList<std::int64_t> m_numbers;
    std::optional<std::int64_t> m_selected;
    std::optional<std::int64_t> m_revealed;
};

} // namespace kivo
