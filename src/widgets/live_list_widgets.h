#pragma once

#include "theme/layout_metrics.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariant>
#include <vector>

namespace kivo {

// One chip of a choice row: the value it stands for and its caption.
struct FilterChipOption {
    Q_GADGET
    Q_PROPERTY(QVariant value MEMBER value)
    Q_PROPERTY(QString label MEMBER label)

public:
    QVariant value;
    QString label;
};

// The options as a QML list for a FilterChips row.
template <typename T> QVariantList filterChipOptionList(const std::vector<std::pair<T, QString>> &options) {
    QVariantList out;
    out.reserve(qsizetype(options.size()));
    for (const auto &[value, label] : options)
        out.append(QVariant::fromValue(FilterChipOption{QVariant::fromValue(value), label}));
    return out;
}

// The chips of a single-choice row. An option is a FilterChipOption, a map
// with "value" and "label", or a plain value that is its own caption. A chip
// is selected when its value equals the selected value, so none is when no
// option carries it.
class FilterChipsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QVariant selectedValue READ selectedValue WRITE setSelectedValue NOTIFY selectionChanged)
    // The first chip carrying the selected value, or -1.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY optionsChanged)

public:
    enum Role { ValueRole = Qt::UserRole + 1, LabelRole, SelectedRole };

    explicit FilterChipsModel(QObject *parent = nullptr);

    QVariantList options() const { return m_source; }
    void setOptions(const QVariantList &options);
    QVariant selectedValue() const { return m_selected; }
    void setSelectedValue(const QVariant &value);
    int selectedIndex() const;
    const std::vector<FilterChipOption> &chips() const { return m_chips; }

    // The value of a chip; nothing outside the row.
    Q_INVOKABLE QVariant valueAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void optionsChanged();
    void selectionChanged();

private:
    bool isSelected(std::size_t row) const;

    QVariantList m_source;
    std::vector<FilterChipOption> m_chips;
    QVariant m_selected;
};

// The bottom inset scrolling lists leave under the mini player: 280 in the
// TV shell while the mini player shows, else 88.
double miniPlayerScrollBottomInset(bool tvShell, bool miniPlayerShowing);

// The live channel list's shape for a window size (LayoutMetrics: the
// adaptive column count, rows 72 high with the grid's spacing) and the bottom
// inset used when the caller gives no padding: the mini player's inset in
// the TV shell, none elsewhere.
class LiveChannelListLayout : public LayoutMetrics {
    Q_OBJECT
    Q_PROPERTY(bool miniPlayerShowing READ miniPlayerShowing WRITE setMiniPlayerShowing NOTIFY changed)
    Q_PROPERTY(double defaultBottomInset READ defaultBottomInset NOTIFY changed)

public:
    using LayoutMetrics::LayoutMetrics;

    bool miniPlayerShowing() const { return m_miniPlayerShowing; }
    void setMiniPlayerShowing(bool value);
    double defaultBottomInset() const;

private:
    bool m_miniPlayerShowing = false;
};

// Whether typing on a phone is offered: in the TV shell, else on the desktop UI.
bool phoneRemoteEntryAvailable(bool tvShell, bool desktopUi);

// The process's switches as the live widgets read them, fixed at creation.
class LiveWidgetSwitches : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool phoneEntryAvailable READ phoneEntryAvailable CONSTANT)

public:
    explicit LiveWidgetSwitches(QObject *parent = nullptr);

    bool tvShell() const { return m_tvShell; }
    bool phoneEntryAvailable() const { return m_phoneEntryAvailable; }

private:
    bool m_tvShell = false;
    bool m_phoneEntryAvailable = false;
};

} // namespace kivo

Q_DECLARE_METATYPE(kivo::FilterChipOption)
