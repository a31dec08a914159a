#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;
enum class MediaSegmentType;
class PlaybackProvider;
class Texts;

// One row of the cast speed picker.
struct CastSpeedChoice {
    double speed = 1.0;
    QString label;
    bool selected = false;
    bool operator==(const CastSpeedChoice &) const = default;
};

// The speeds a cast receiver is offered from the user's speed cycle, each
// with its label; the row within 0.001 of `rate` is the selected one.
QList<CastSpeedChoice> castSpeedChoices(const QList<double> &cycle, double rate);

// The speed picker's view: a header and one row per speed; a tap closes it
// with that speed, the close button with nothing.
class CastSpeedPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString closeTip READ closeTip CONSTANT)
    // {label, selected}
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)

public:
    CastSpeedPickerModel(QList<CastSpeedChoice> choices, QString title, QString closeTip, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString closeTip() const { return m_closeTip; }
    QVariantList rows() const;
    const QList<CastSpeedChoice> &choices() const { return m_choices; }

    void setCloser(std::function<void(const QVariant &)> closer) { m_closer = std::move(closer); }
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void dismiss();

private:
    QList<CastSpeedChoice> m_choices;
    QString m_title;
    QString m_closeTip;
    std::function<void(const QVariant &)> m_closer;
};

// The label of the skip button for a segment of this type.
QString skipSegmentLabel(const AppLocalizations &texts, MediaSegmentType type);

// Opens the speed picker as an app modal and applies the chosen speed
// through the session (to the receiver while casting).
QCoro::Task<> showCastSpeedPicker(AppModalHost &modals, PlaybackProvider &playback, AppLocalizations texts);

// The row of extra controls under the transport of a cast session: the skip
// button while a segment is active, the playback speed with its picker and,
// when the item has neighbours, the previous and next episode. Nothing for a
// live item. It drives the session
// only through the playback provider.
class CastTransportExtras : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY changed)
    Q_PROPERTY(bool episodeButtons READ episodeButtons NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(QString previousLabel READ previousLabel NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    Q_PROPERTY(QString speedTip READ speedTip NOTIFY changed)
    // Empty while no segment is active.
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed)

public:
    explicit CastTransportExtras(QObject *parent = nullptr);

    void setPlayback(PlaybackProvider *playback);
    void setModals(AppModalHost *modals);
    void setTexts(Texts *texts);
    void setLive(bool live);
    void setEnabled(bool enabled);

    bool shown() const { return !m_live; }
    bool enabled() const { return m_enabled; }
    QString rateLabel() const;
    bool episodeButtons() const { return shown() && (m_selection.hasPrevious || m_selection.hasNext); }
    bool canPrevious() const { return m_enabled && m_selection.hasPrevious; }
    bool canNext() const { return m_enabled && m_selection.hasNext; }
    QString previousLabel() const;
    QString nextLabel() const;
    QString speedTip() const;
    QString skipLabel() const;

    Q_INVOKABLE void skip();
    Q_INVOKABLE void pickSpeed();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    QCoro::Task<> pickSpeedTask();

signals:
    void changed();

private:
    struct Selection {
        // The type of the active skip segment, -1 for none.
        int skipType = -1;
        double rate = 1.0;
        bool hasPrevious = false;
        bool hasNext = false;
        bool operator==(const Selection &) const = default;
    };
    Selection select() const;
    void reselect();
    AppLocalizations texts() const;

    QPointer<PlaybackProvider> m_playback;
    QPointer<AppModalHost> m_modals;
    QPointer<Texts> m_texts;
    QMetaObject::Connection m_playbackConnection;
    Selection m_selection;
    bool m_live = false;
    bool m_enabled = true;
};

} // namespace kivo
