#pragma once

#include "l10n/app_localizations.h"
#include "widgets/iptv_live_filter.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqml.h>
#include <functional>

namespace kivo {

class LiveTvViewModel;

// The live filters sheet: the filter chips (a choice keeps the sheet open),
// the sort and browse-target rows that close it for their own picker
// ("sort", "category"), and "Back to For you" away from the plain For you.
class LiveFiltersSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    Q_PROPERTY(int currentFilter READ currentFilter NOTIFY changed)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY changed)
    Q_PROPERTY(QString browseLabel READ browseLabel NOTIFY changed)
    Q_PROPERTY(bool backShown READ backShown NOTIFY changed)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)

public:
    LiveFiltersSheetModel(LiveTvViewModel *screen, const AppLocalizations &texts, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString title() const { return m_texts.liveFilters(); }
    QStringList filterLabels() const;
    int currentFilter() const;
    QString sortLabel() const;
    QString browseLabel() const;
    bool backShown() const;
    QString backLabel() const { return m_texts.backToForYou(); }

    Q_INVOKABLE void chooseFilter(int filter);
    Q_INVOKABLE void openSort();
    Q_INVOKABLE void openCategory();
    Q_INVOKABLE void backToForYou();
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

signals:
    void changed();

private:
    void close(const QVariant &result);

    QPointer<LiveTvViewModel> m_screen;
    AppLocalizations m_texts;
    std::function<void(const QVariant &)> m_closer;
};

// The sort picker: one row per order, the current one checked; a choice
// closes with the order's index.
class LiveSortPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its sheet's owner")
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    enum Role { LabelRole = Qt::UserRole + 1, CheckedRole };
    LiveSortPickerModel(IptvSort current, const AppLocalizations &texts, QObject *parent = nullptr);
    static QUrl contentUrl();

    QString title() const { return m_texts.sortLiveChannels(); }
    Q_INVOKABLE void choose(int row);
    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    IptvSort m_current;
    AppLocalizations m_texts;
    std::function<void(const QVariant &)> m_closer;
};

} // namespace kivo
