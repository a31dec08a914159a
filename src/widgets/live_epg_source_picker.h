#pragma once

#include "models/live_epg.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppLocalizations;
class Texts;
struct IptvSource;

// One guide source the picker offers.
struct LiveEpgGuideOption {
    QString id;
    QString name;
    bool operator==(const LiveEpgGuideOption &) const = default;
};

// A pick of the drop-down: the new choice and the id that goes with it.
struct LiveEpgPick {
    LiveEpgInput input = LiveEpgInput::off;
    std::optional<QString> sourceId;
    bool operator==(const LiveEpgPick &) const = default;
};

namespace LiveEpgPicker {

// The drop-down's value for a choice: an attached id that names none of the
// guide sources shows as the provider's guide.
QString valueFor(LiveEpgInput input, const std::optional<QString> &attachedSourceId,
                 const std::vector<LiveEpgGuideOption> &guideSources);
// What a picked value reports; nothing for no value. "None" hands the
// attached id back as it was.
std::optional<LiveEpgPick> pick(const QString &value, const std::optional<QString> &attachedSourceId);
// The menu's height: 40 % of the window, kept within 160 to 360.
double menuHeight(double windowHeight);
QString providerCaption(const AppLocalizations &texts, LiveEpgProviderKind kind);
QString helpText(const AppLocalizations &texts, LiveEpgProviderKind kind);

} // namespace LiveEpgPicker

// The guide source drop-down of the source form. Holds no choice of its own:
// the form sets `input` and `attachedSourceId` back after each pick.
class LiveEpgSourcePickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    // [{value, caption}] in menu order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(bool showsLocationField READ showsLocationField NOTIFY changed)

public:
    using OnChanged = std::function<void(LiveEpgInput, std::optional<QString>)>;

    explicit LiveEpgSourcePickerModel(QObject *parent = nullptr);

    QObject *texts() const;
    void setTexts(QObject *texts);
    void setProviderKind(LiveEpgProviderKind kind);
    void setInput(LiveEpgInput input, std::optional<QString> attachedSourceId);
    void setGuideSources(std::vector<LiveEpgGuideOption> sources);
    // The id and name of each source, in order.
    void setGuideSources(const std::vector<IptvSource> &sources);
    void setOnChanged(OnChanged onChanged) { m_onChanged = std::move(onChanged); }

    LiveEpgProviderKind providerKind() const { return m_kind; }
    LiveEpgInput input() const { return m_input; }
    const std::optional<QString> &attachedSourceId() const { return m_attached; }

    QString label() const;
    QString helpText() const;
    QVariantList entries() const;
    QString value() const;
    int currentIndex() const;
    bool showsLocationField() const { return m_input == LiveEpgInput::urlOrFile; }

    Q_INVOKABLE void pick(const QString &value);
    Q_INVOKABLE double menuHeight(double windowHeight) const {
        return LiveEpgPicker::menuHeight(windowHeight);
    }

signals:
    void changed();
    // Every pick, after the callback ran.
    void picked();

private:
    QPointer<Texts> m_texts;
    LiveEpgProviderKind m_kind = LiveEpgProviderKind::playlist;
    LiveEpgInput m_input = LiveEpgInput::off;
    std::optional<QString> m_attached;
    std::vector<LiveEpgGuideOption> m_sources;
    OnChanged m_onChanged;
};

} // namespace kivo
