#pragma once

#include "models/iptv_source.h"
#include "services/iptv/source_selection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppModalHost;

// A source row's second line: "Not synced yet", the live and film counts,
// the film count alone, "1 channel" or the channel count.
QString tvSourcePickerSubtitle(const AppLocalizations &texts, const IptvSource &source);

// The source picker sheet. "All sources" closes at once with an empty
// selection; "Custom" lists the enabled sources that are not guide sources
// for a multi-selection confirmed with OK (an empty one also means all).
// When some of them have channels and others none, the custom list can be
// limited to those with channels (and those already selected); it starts so.
class TvSourcePickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString okLabel READ okLabel CONSTANT)
    Q_PROPERTY(QString allSourcesLabel READ allSourcesLabel CONSTANT)
    Q_PROPERTY(QString customLabel READ customLabel CONSTANT)
    Q_PROPERTY(QString allBlurb READ allBlurb CONSTANT)
    Q_PROPERTY(QString liveScopeLabel READ liveScopeLabel CONSTANT)
    Q_PROPERTY(QString allScopeLabel READ allScopeLabel CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool liveFilterOffered READ liveFilterOffered CONSTANT)
    Q_PROPERTY(bool customMode READ customMode NOTIFY modeChanged)
    Q_PROPERTY(bool liveOnly READ liveOnly WRITE setLiveOnly NOTIFY liveOnlyChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { SourceIdRole = Qt::UserRole + 1, NameRole, SubtitleRole, ColorRole, SelectedRole };
    using Closer = std::function<void(const QVariant &)>;

    TvSourcePickerModel(std::vector<IptvSource> sources, SourceSelection selected, bool allowLiveFilter,
                        const AppLocalizations &texts, bool tvShell, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString okLabel() const { return m_okLabel; }
    QString allSourcesLabel() const { return m_allSourcesLabel; }
    QString customLabel() const { return m_customLabel; }
    QString allBlurb() const { return m_allBlurb; }
    QString liveScopeLabel() const { return m_liveScopeLabel; }
    QString allScopeLabel() const { return m_allScopeLabel; }
    bool tvShell() const { return m_tvShell; }
    bool liveFilterOffered() const { return m_liveFilterOffered; }
    bool customMode() const { return m_custom; }
    // Only counts while the live filter is offered.
    bool liveOnly() const { return m_liveOnly; }
    void setLiveOnly(bool value);
    const SourceSelection &selection() const { return m_selected; }
    const std::vector<IptvSource> &shownSources() const { return m_rows; }

    void setCloser(Closer closer) { m_closer = std::move(closer); }
    // "All sources": closes with an empty selection, dropping the custom one.
    Q_INVOKABLE void chooseAll();
    Q_INVOKABLE void chooseCustom();
    // Adds the row's source to the selection, or takes it out.
    Q_INVOKABLE void toggle(int row);
    // OK: closes with the custom selection.
    Q_INVOKABLE void applyCustom();
    // What the sheet closed with; none until it closes.
    const std::optional<SourceSelection> &result() const { return m_result; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void modeChanged();
    void liveOnlyChanged();
    void countChanged();

private:
    void refreshRows();
    void close(SourceSelection selection);

    std::vector<IptvSource> m_sources;
    std::vector<IptvSource> m_rows;
    QHash<QString, QString> m_subtitles;
    SourceSelection m_selected;
    bool m_liveFilterOffered = false;
    bool m_liveOnly = false;
    bool m_custom = false;
    bool m_tvShell = false;
    QString m_title;
    QString m_okLabel;
    QString m_allSourcesLabel;
    QString m_customLabel;
    QString m_allBlurb;
    QString m_liveScopeLabel;
    QString m_allScopeLabel;
    std::optional<SourceSelection> m_result;
    Closer m_closer;
};

// Opens the source picker as a scroll-controlled app modal. Gives the chosen
// selection (empty for all sources), or nothing when it was dismissed.
QCoro::Task<std::optional<SourceSelection>>
showTvSourcePickerSheet(AppModalHost &modals, const AppLocalizations &texts, SourceSelection selected,
                        std::vector<IptvSource> sources, bool allowLiveFilter = true);

} // namespace kivo
