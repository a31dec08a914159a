#pragma once

#include "models/iptv_category.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppModalHost;

namespace IptvCategoryPicker {

// The entry that stands for every category: empty id, live, not adult.
IptvCategory allEntry();
// The categories whose cleaned name, raw name or id match the filter,
// ordered by how well their cleaned names fit the content locale, then by name.
std::vector<IptvCategory> filtered(const std::vector<IptvCategory> &categories, const QString &filter);
// The rows: the all entry first while the filter matches its name, then the filtered categories.
std::vector<IptvCategory> rows(const std::vector<IptvCategory> &categories, const QString &filter);

} // namespace IptvCategoryPicker

// The searchable category sheet's rows; the sheet rebuilds them on each edit
// of the filter. The filter starts empty at every opening.
class IptvCategoryPickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString clearLabel READ clearLabel CONSTANT)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterChanged)
    // The filtered categories, the all entry not counted.
    Q_PROPERTY(int matchCount READ matchCount NOTIFY filterChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY filterChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, KindLabelRole, SelectedRole, IsAllRole };
    using Closer = std::function<void(const QVariant &)>;

    IptvCategoryPickerModel(std::vector<IptvCategory> categories, std::optional<QString> selectedId,
                            QString title, const AppLocalizations &texts, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString hint() const { return m_hint; }
    QString emptyText() const { return m_emptyText; }
    QString clearLabel() const { return m_clearLabel; }
    QString filterText() const { return m_filter; }
    void setFilterText(const QString &text);
    int matchCount() const { return m_matchCount; }
    const std::vector<IptvCategory> &shownRows() const { return m_rows; }

    void setCloser(Closer closer) { m_closer = std::move(closer); }
    // Closes the sheet with the row's category.
    Q_INVOKABLE void pick(int row);
    // The category the last pick closed with.
    const std::optional<IptvCategory> &picked() const { return m_picked; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void filterChanged();

private:
    void rebuild();

    std::vector<IptvCategory> m_categories;
    std::optional<QString> m_selectedId;
    QString m_title;
    QString m_hint;
    QString m_emptyText;
    QString m_clearLabel;
    QString m_filter;
    std::vector<IptvCategory> m_rows;
    int m_matchCount = 0;
    bool m_hasAll = false;
    std::optional<IptvCategory> m_picked;
    Closer m_closer;
};

// The category sheet (scroll-controlled, with its drag handle): the picked
// category, the all entry with its empty id for "All categories", or nothing
// when the sheet was dismissed. `selectedId` none or empty marks the all entry.
QCoro::Task<std::optional<IptvCategory>> showIptvCategoryPicker(AppModalHost &modals,
                                                                const AppLocalizations &texts,
                                                                std::vector<IptvCategory> categories,
                                                                std::optional<QString> selectedId,
                                                                QString title);

} // namespace kivo
