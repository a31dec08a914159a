#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace kivo {

class AppLocalizations;
class PlaybackProvider;
class Texts;

// What the stage over a sound-only session shows.
struct AudioOnlyStageView {
    static constexpr int kBadgeSide = 148;
    static constexpr int kCompactBadgeSide = 40;
    static constexpr int kBackdropDecodeWidth = 720;

    QString artUrl; // trimmed; empty without artwork
    bool showBackdrop = false;
    // The badge column; left out while the full stage waits for the stream.
    bool showCentre = true;
    // Titles and the pill (full stage only).
    bool showTexts = false;
    QString title;
    QString subtitle;
    QString badgeText;
    int badgeSide = kBadgeSide;
    int badgeDecodeWidth = 2 * kBadgeSide;
    bool badgeFadeIn = true;

    bool operator==(const AudioOnlyStageView &) const = default;

    // `displayTitle` gives the title of live and catch-up items.
    static AudioOnlyStageView of(const MediaItem &item, bool compact, bool loadingWithoutError,
                                 const AppLocalizations &texts,
                                 const std::function<QString(const MediaItem &)> &displayTitle);
};

// The stage's view for QML: follows the session's item and whether it loads.
// `active` is true when the session carries sound only and has an item (its
// current item, else its live channel).
class AudioOnlyStageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *session READ session WRITE setSession NOTIFY inputsChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY inputsChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY inputsChanged)

    Q_PROPERTY(bool active READ active NOTIFY viewChanged)
    Q_PROPERTY(QString artUrl READ artUrl NOTIFY viewChanged)
    Q_PROPERTY(bool hasArtwork READ hasArtwork NOTIFY viewChanged)
    Q_PROPERTY(bool showBackdrop READ showBackdrop NOTIFY viewChanged)
    Q_PROPERTY(bool showCentre READ showCentre NOTIFY viewChanged)
    Q_PROPERTY(bool showTexts READ showTexts NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY viewChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY viewChanged)
    Q_PROPERTY(int badgeSide READ badgeSide NOTIFY viewChanged)
    Q_PROPERTY(int badgeDecodeWidth READ badgeDecodeWidth NOTIFY viewChanged)
    Q_PROPERTY(bool badgeFadeIn READ badgeFadeIn NOTIFY viewChanged)
    Q_PROPERTY(int backdropDecodeWidth READ backdropDecodeWidth CONSTANT)

public:
    explicit AudioOnlyStageModel(QObject *parent = nullptr);

    QObject *session() const;
    QObject *texts() const;
    bool compact() const { return m_compact; }
    void setSession(QObject *value);
    void setTexts(QObject *value);
    void setCompact(bool value);

    bool active() const { return m_active; }
    const AudioOnlyStageView &view() const { return m_view; }
    QString artUrl() const { return m_view.artUrl; }
    bool hasArtwork() const { return !m_view.artUrl.isEmpty(); }
    bool showBackdrop() const { return m_view.showBackdrop; }
    bool showCentre() const { return m_view.showCentre; }
    bool showTexts() const { return m_view.showTexts; }
    QString title() const { return m_view.title; }
    QString subtitle() const { return m_view.subtitle; }
    QString badgeText() const { return m_view.badgeText; }
    int badgeSide() const { return m_view.badgeSide; }
    int badgeDecodeWidth() const { return m_view.badgeDecodeWidth; }
    bool badgeFadeIn() const { return m_view.badgeFadeIn; }
    int backdropDecodeWidth() const { return AudioOnlyStageView::kBackdropDecodeWidth; }

signals:
    void inputsChanged();
    void viewChanged();

private:
    void recompute();

    QPointer<PlaybackProvider> m_session;
    QPointer<Texts> m_texts;
    bool m_compact = false;
    bool m_active = false;
    AudioOnlyStageView m_view;
};

} // namespace kivo
