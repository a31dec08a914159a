/*
 * Holds the two halves of a tile's state for QML: the inputs, kept partly as raw variants and
 * partly as the presenter's MediaTileInput, and the MediaTileView worked out from them. Writing an
 * input leads through recompute to a new view, and most output getters just read a field of it.
 * Each half has one shared notify signal, so any change makes QML read that whole half again. An
 * output added here needs viewChanged as its signal to stay current.
 */
#pragma once

#include "widgets/media_tile_presenter.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace kivo {

// Declarations are enough here because the header holds only pointers to these types; the source
// file includes the full ones to connect to their signals.
class LibraryProvider;
class Texts;

// A media tile's view for QML: the tile's parameters in, the presenter's
// decisions out. Follows the library only for tiles that ask it for their
// source label, and then only when a catalogue revision changes.
class MediaTileState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *library READ library WRITE setLibrary NOTIFY inputsChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY inputsChanged)
    Q_PROPERTY(QVariant item READ item WRITE setItem NOTIFY inputsChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY inputsChanged)
    Q_PROPERTY(QVariant portrait READ portrait WRITE setPortrait NOTIFY inputsChanged)
    Q_PROPERTY(QVariant sourceLabel READ sourceLabel WRITE setSourceLabel NOTIFY inputsChanged)
    Q_PROPERTY(QVariant variantCount READ variantCount WRITE setVariantCount NOTIFY inputsChanged)
    Q_PROPERTY(QString programImageUrl READ programImageUrl WRITE setProgramImageUrl NOTIFY inputsChanged)
    Q_PROPERTY(QVariant progress READ progress WRITE setProgress NOTIFY inputsChanged)

    Q_PROPERTY(bool valid READ valid NOTIFY viewChanged)
    Q_PROPERTY(bool usePortrait READ usePortrait NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(int titleLines READ titleLines NOTIFY viewChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY viewChanged)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY viewChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY viewChanged)
    Q_PROPERTY(bool programImageMode READ programImageMode NOTIFY viewChanged)
    Q_PROPERTY(QString artUrl READ artUrl NOTIFY viewChanged)
    Q_PROPERTY(bool artContain READ artContain NOTIFY viewChanged)
    Q_PROPERTY(int artDecodeWidth READ artDecodeWidth NOTIFY viewChanged)
    Q_PROPERTY(bool artFadeIn READ artFadeIn NOTIFY viewChanged)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY viewChanged)
    Q_PROPERTY(double thumbRadius READ thumbRadius NOTIFY viewChanged)
    Q_PROPERTY(bool liveBadge READ liveBadge NOTIFY viewChanged)
    Q_PROPERTY(bool seriesBadge READ seriesBadge NOTIFY viewChanged)
    Q_PROPERTY(QString liveBadgeText READ liveBadgeText NOTIFY viewChanged)
    Q_PROPERTY(QString seriesBadgeText READ seriesBadgeText NOTIFY viewChanged)
    Q_PROPERTY(QString versionsBadge READ versionsBadge NOTIFY viewChanged)
    Q_PROPERTY(QString sourceBadge READ sourceBadge NOTIFY viewChanged)
    Q_PROPERTY(bool hasSourceColor READ hasSourceColor NOTIFY viewChanged)
    Q_PROPERTY(QColor sourceColor READ sourceColor NOTIFY viewChanged)
    Q_PROPERTY(QColor sourceBadgeFill READ sourceBadgeFill NOTIFY viewChanged)
    Q_PROPERTY(bool hasProgressBar READ hasProgressBar NOTIFY viewChanged)
    Q_PROPERTY(double progressBarValue READ progressBarValue NOTIFY viewChanged)
    Q_PROPERTY(double progressBarHeight READ progressBarHeight NOTIFY viewChanged)
    // "live", "series", "play" or empty.
    Q_PROPERTY(QString glyph READ glyph NOTIFY viewChanged)
    Q_PROPERTY(double glyphSize READ glyphSize NOTIFY viewChanged)
    // The process's switches, fixed at creation.
    Q_PROPERTY(bool desktopUi READ desktopUi CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    explicit MediaTileState(QObject *parent = nullptr);

    QObject *library() const;
    QObject *texts() const;
    // Returns the plain form, not the script object that may have been written.
    QVariant item() const { return m_item; }
    bool compact() const { return m_input.compact; }
    // The variant getters return what was written, so an unset value reads back as unset rather
    // than as false, 0 or an empty text.
    QVariant portrait() const { return m_portrait; }
    QVariant sourceLabel() const { return m_sourceLabel; }
    QVariant variantCount() const { return m_variantCount; }
    // Empty stands for no image, the same as what setProgramImageUrl accepts to clear it.
    QString programImageUrl() const { return m_input.programImageUrl.value_or(QString()); }
    QVariant progress() const { return m_progress; }
    void setLibrary(QObject *value);
    void setTexts(QObject *value);
    // Recomputes on every write, even of an equal value; setCompact below skips an unchanged one.
    void setItem(const QVariant &value);
    void setCompact(bool value);
    // Null or undefined leaves the shape to the presenter; a live item stays landscape whatever is
    // set.
    void setPortrait(const QVariant &value);
    // Any given label, even an empty one, lets a film or series take its label from the library,
    // which may replace this text.
    void setSourceLabel(const QVariant &value);
    void setVariantCount(const QVariant &value);
    void setProgramImageUrl(const QString &value);
    // A finite number replaces the item's watch progress and suppresses the time-left label;
    // anything else restores both.
    void setProgress(const QVariant &value);

    // The card width for a view of that size (wider beside the rail).
    Q_INVOKABLE double cardWidth(double viewWidth, double viewHeight) const;

    // The reference stays good as long as this object, but its contents are replaced by the next
    // recompute.
    const MediaTileView &view() const { return m_view; }
    // False until an item has been parsed; the view then holds the defaults of MediaTileView, with
    // an empty title and no badges.
    bool valid() const { return m_valid; }
    bool usePortrait() const { return m_view.portrait; }
    QString title() const { return m_view.title; }
    int titleLines() const { return m_view.titleLines; }
    QString caption() const { return m_view.caption; }
    QString secondLine() const { return m_view.secondLine; }
    // Absent and empty look the same to QML, which can test the text alone.
    QString progressLabel() const { return m_view.progressLabel.value_or(QString()); }
    bool programImageMode() const { return m_view.programImageMode; }
    QString artUrl() const { return m_view.artUrl; }
    bool artContain() const { return m_view.artContain; }
    int artDecodeWidth() const { return m_view.artDecodeWidth; }
    bool artFadeIn() const { return m_view.artFadeIn; }
    QString logoUrl() const { return m_view.logoUrl; }
    double thumbRadius() const { return m_view.thumbRadius; }
    bool liveBadge() const { return m_view.liveBadge; }
    bool seriesBadge() const { return m_view.seriesBadge; }
    // Both badge texts come from the current language table, not from the view, and are filled
    // whether or not the badge is shown.
    QString liveBadgeText() const;
    QString seriesBadgeText() const;
    QString versionsBadge() const { return m_view.versionsBadge; }
    QString sourceBadge() const { return m_view.sourceLabel; }
    // Needed beside sourceColor, which returns transparent when there is none.
    bool hasSourceColor() const { return m_view.sourceColor.has_value(); }
    QColor sourceColor() const;
    QColor sourceBadgeFill() const;
    // Tells a missing bar from one at 0, since progressBarValue gives 0 for both.
    bool hasProgressBar() const { return m_view.progressBar.has_value(); }
    double progressBarValue() const { return m_view.progressBar.value_or(0); }
    double progressBarHeight() const { return m_view.progressBarHeight; }
    QString glyph() const;
    double glyphSize() const { return m_view.glyphSize; }
    bool desktopUi() const { return m_desktopUi; }
    bool tvShell() const { return m_tvShell; }

signals:
    // Emitted before the view is rebuilt; code that needs matching outputs should wait for
    // viewChanged.
    void inputsChanged();
    // Emitted by every recompute, even if the new view equals the old one.
    void viewChanged();

private:
    // The one place that writes m_valid, m_view and m_revisions, which keeps the three in step.
    void recompute();
    void libraryChanged();
    std::int64_t catalogRevisionsHash() const;
    AppLocalizations table() const;

    // Guarded pointers: they turn null when the object is destroyed, and this class does not own
    // either one, so each use tests them first.
    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    QVariant m_item;
    // The four variants from here on are kept for their getters; the converted values that count
    // for the view are in m_input.
    QVariant m_portrait;
    QVariant m_sourceLabel;
    QVariant m_variantCount;
    QVariant m_progress;
    // Its item field is filled by recompute from m_item, not by setItem.
    MediaTileInput m_input;
    bool m_valid = false;
    MediaTileView m_view;
    // The catalogue hash at the last recompute, 0 without a library.
    std::int64_t m_revisions = 0;
    // Both switches are overwritten by the constructor and not changed after it, which is what
    // lets their properties be CONSTANT.
    bool m_desktopUi = true;
    bool m_tvShell = false;
};

} // namespace kivo
