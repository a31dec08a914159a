#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kivo {

class PlaybackProvider;
class Texts;

// The ad chrome's values over the video while an ad is current: the badge
// with the seconds left, the icons in their windows, the companion banner,
// "Learn more" and the skip control. Rebuilt on every notification of the
// session; every action calls the session's ad operations.
class VastAdOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed)
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY changed)
    Q_PROPERTY(bool hasClickThrough READ hasClickThrough NOTIFY changed)
    Q_PROPERTY(QString learnMoreLabel READ learnMoreLabel NOTIFY changed)
    // Each visible icon: index, imageUrl, width, height, left, top.
    Q_PROPERTY(QVariantList icons READ icons NOTIFY changed)
    Q_PROPERTY(bool hasCompanion READ hasCompanion NOTIFY changed)
    Q_PROPERTY(QString companionImageUrl READ companionImageUrl NOTIFY changed)
    Q_PROPERTY(int companionWidth READ companionWidth NOTIFY changed)
    Q_PROPERTY(int companionHeight READ companionHeight NOTIFY changed)

public:
    explicit VastAdOverlayModel(QObject *parent = nullptr);

    // A position text of an icon: true for the near side (left or top).
    // "left"/"top" is near, "right"/"bottom" far, a number below 50 near
    // and 50 or more far; any other text is right or top.
    static bool iconNearSide(const QString &position, bool horizontal);
    // Sizes: the given one or the default, clamped.
    static int iconSide(std::optional<int> side);
    static int companionWidthFor(std::optional<int> width);
    static int companionHeightFor(std::optional<int> height);

    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    bool active() const;
    QString badgeText() const;
    QString skipLabel() const;
    bool canSkip() const;
    bool hasClickThrough() const;
    QString learnMoreLabel() const;
    QVariantList icons() const;
    bool hasCompanion() const;
    QString companionImageUrl() const;
    int companionWidth() const;
    int companionHeight() const;

    Q_INVOKABLE void skip();
    Q_INVOKABLE void learnMore();
    Q_INVOKABLE void openIcon(int index);
    Q_INVOKABLE void openCompanion();

signals:
    void wiringChanged();
    void changed();

private:
    std::optional<qint64> remainingSeconds() const;

    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
};

} // namespace kivo
