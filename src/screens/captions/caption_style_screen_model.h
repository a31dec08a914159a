#pragma once

#include "models/caption_style_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class CaptionStyleProvider;
class KivoRouter;
class LocalFilePicker;
class PlaybackProvider;
class Texts;

// The preview card's size in a space: its height, the scale of its texts.
struct CaptionPreviewLayout {
    double height = 0;
    double scale = 1;
};

// The card on a screen of that size inside a space of that size (a negative
// available height: unbounded).
CaptionPreviewLayout captionPreviewLayout(double screenWidth, double screenHeight, double availableWidth,
                                          double availableHeight);

// The caption style screen of "/captions": the presets, the prefer-ASS
// switch, the fine-tune sliders, switch, colours and fonts, and the preview,
// all from the caption style provider. It keeps no state of the look: each
// edit goes to the provider and, while the screen is shown, the provider's
// look then goes to the playback session.
class CaptionStyleScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *captionStyle READ captionStyleObject WRITE setCaptionStyleObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QStringList presetLabels READ presetLabels CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(int preset READ presetIndex NOTIFY changed)
    Q_PROPERTY(QString presetLabel READ presetLabel NOTIFY changed)
    Q_PROPERTY(QString presetDescription READ presetDescription NOTIFY changed)
    Q_PROPERTY(bool outlineHint READ outlineHint NOTIFY changed)
    Q_PROPERTY(bool preferAss READ preferAss NOTIFY changed)
    Q_PROPERTY(bool backgroundEnabled READ backgroundEnabled NOTIFY changed)
    // {key, value (clamped), label, minimum, maximum}: size, outline,
    // bottomMargin, boxOpacity.
    Q_PROPERTY(QVariantList sliders READ sliders NOTIFY changed)
    // {color, selected}: white, yellow, light blue, light pink.
    Q_PROPERTY(QVariantList colors READ colors NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    // The preview's text: color, background (transparent without a box),
    // fontSize, bold, letterSpacing, lineHeight, family and shadows
    // ({color, dx, dy, blur}).
    Q_PROPERTY(QVariantMap previewStyle READ previewStyle NOTIFY changed)
    // {label, family, selected, kind ("builtIn", "custom", "extra"), index}.
    Q_PROPERTY(QVariantList fontChips READ fontChips NOTIFY changed)
    // The add font dialog.
    Q_PROPERTY(bool addDialogOpen READ addDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString addDialogError READ addDialogError NOTIFY dialogChanged)
    // The family whose removal waits for a confirmation; empty when none.
    Q_PROPERTY(QString removeFamily READ removeFamily NOTIFY dialogChanged)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY dialogChanged)

public:
    using ApplyStyle = std::function<QCoro::Task<>(CaptionStyleSettings, std::optional<QString>)>;

    static inline const QList<quint32> kDotColors{0xFFFFFFFF, 0xFFFFEB3B, 0xFFB3E5FC, 0xFFFFCDD2};

    explicit CaptionStyleScreenModel(QObject *parent = nullptr);
    ~CaptionStyleScreenModel() override;

    QObject *captionStyleObject() const;
    void setCaptionStyleObject(QObject *provider);
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    // Where the look goes after an edit; the playback session's when unset.
    void setApplyStyle(ApplyStyle apply) { m_applyStyle = std::move(apply); }
    // The font file picker; the desktop's dialog when unset.
    void setFilePicker(std::shared_ptr<LocalFilePicker> picker) { m_files = std::move(picker); }

    static QStringList presetLabels();
    bool tvShell() const;
    static QString presetDescriptionOf(CaptionPreset preset);
    int presetIndex() const;
    QString presetLabel() const;
    QString presetDescription() const;
    bool outlineHint() const;
    bool preferAss() const;
    bool backgroundEnabled() const;
    QVariantList sliders() const;
    QVariantList colors() const;
    QString badge() const;
    QVariantMap previewStyle() const;
    QVariantList fontChips() const;
    bool addDialogOpen() const { return m_addDialogOpen; }
    QString addDialogError() const { return m_addDialogError; }
    QString removeFamily() const { return m_removeFont ? m_removeFont->family : QString(); }
    QString removeTitle() const;

    Q_INVOKABLE static QVariantMap previewLayout(double screenWidth, double screenHeight, double availableWidth,
                                                 double availableHeight);

    Q_INVOKABLE void choosePreset(int index);
    Q_INVOKABLE void setPreferAss(bool value);
    Q_INVOKABLE void setSlider(const QString &key, double value);
    // Moves a slider by its remote step (negative: down), kept inside its range.
    Q_INVOKABLE void stepSlider(const QString &key, int steps);
    Q_INVOKABLE void setBackgroundEnabled(bool value);
    Q_INVOKABLE void chooseColor(int index);
    Q_INVOKABLE void resetToOutline();
    Q_INVOKABLE void chooseFont(int index);
    Q_INVOKABLE void openAddFont();
    Q_INVOKABLE void cancelAddFont();
    Q_INVOKABLE void addFontByName(const QString &name);
    Q_INVOKABLE void importFontFile();
    Q_INVOKABLE void askRemoveFont(int index);
    Q_INVOKABLE void answerRemove(bool remove);
    Q_INVOKABLE void leave();

    // The edits, awaitable by tests; each ends once the look was applied.
    using Edit = std::function<QCoro::Task<>(CaptionStyleProvider &)>;
    QCoro::Task<> apply(Edit edit);
    QCoro::Task<> addFontTask(QString name);
    QCoro::Task<> importFontTask();
    QCoro::Task<> removeFontTask(CustomCaptionFont font);

signals:
    void wiringChanged();
    void changed();
    void dialogChanged();

private:
    const CaptionStyleSettings &settings() const;
    void run(Edit edit);
    void tweak(CaptionStyleSettings::Changes changes);

    QPointer<CaptionStyleProvider> m_captions;
    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    ApplyStyle m_applyStyle;
    std::shared_ptr<LocalFilePicker> m_files;
    bool m_addDialogOpen = false;
    QString m_addDialogError;
    std::optional<CustomCaptionFont> m_removeFont;
    // Counts dialogs, so a late answer does not close a newer one.
    int m_dialogGeneration = 0;
};

} // namespace kivo
