/*
 * Turns the caption settings held by a provider into values for QML to show, and sends the user's
 * edits back to that provider. The getters read through settings(), so they follow the provider
 * and fall back to default settings while none is wired. Edits go through apply(), which awaits
 * the provider's change, reads the resulting look and hands it to the injected callback or to the
 * playback session. The void slots start this work detached, so each coroutine keeps guarded
 * pointers and checks them again after an await. The font dialogs add a little state of their own,
 * with a generation number that tells a late result whether its dialog is still the current one.
 */
#include "screens/captions/caption_style_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/caption_style_provider.h"
#include "providers/playback_provider.h"
#include "screens/sources/local_file_picker.h"
#include "widgets/assign_field.h"

#include <QColor>
#include <QFontDatabase>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("captions");

// Halves go away from zero whatever the floating-point rounding mode, so 22.5 is shown as 23.
qint64 roundHalfAway(double v) {
    return std::llround(v);
}

// Only the value is clamped, because a slider handle cannot stand outside its range. The label
// comes from the caller's unclamped number, so a stored size of 60 puts the handle at 56 and still
// reads "60".
QVariantMap sliderOf(const QString &key, double value, double minimum, double maximum, const QString &label) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("value"), std::clamp(value, minimum, maximum)},
            {QStringLiteral("label"), label},
            {QStringLiteral("minimum"), minimum},
            {QStringLiteral("maximum"), maximum}};
}

// Outline, then prefer ASS styling, as one edit.
QCoro::Task<> resetOutline(QPointer<CaptionStyleProvider> provider) {
    // The guarded pointer is a by-value parameter, so it lives in the coroutine frame and can be
    // tested again after each suspension.
    if (!provider)
        co_return;
    auto presetting = provider->applyPreset(CaptionPreset::outline);
    co_await presetting;
    // The provider can be destroyed while the preset is being applied.
    if (!provider)
        co_return;
    auto preferring = provider->setPreferAss(true);
    co_await preferring;
}

// settings() returns a reference, so the fallback must outlive the call; a function-local static
// does.
const CaptionStyleSettings &defaultSettings() {
    static const CaptionStyleSettings settings;
    return settings;
}

// The look's family (the toolkit substitutes a similar one when the device
// lacks it), else the first fallback the device has, else its sans serif.
QString shownFamily(const CaptionTextStyle &style) {
    if (style.fontFamily && !style.fontFamily->isEmpty())
        return *style.fontFamily;
    // The generic name is skipped here because it is not a family to look up; the last line
    // returns it when no named fallback is installed.
    for (const QString &family : style.fontFamilyFallback)
        if (family != u"sans-serif" && QFontDatabase::hasFamily(family))
            return family;
    return QStringLiteral("sans-serif");
}

} // namespace

// The height starts from a target for the screen's shape and is then cut to fit the space. On a
// 1920 by 1080 screen with 800 of width and no height limit, 1080 * 0.42 = 453.6 is clamped to
// 168, the width would allow 450, so the height is 168 and the scale 168 / 180, about 0.93.
CaptionPreviewLayout captionPreviewLayout(double screenWidth, double screenHeight, double availableWidth,
                                          double availableHeight) {
    // Portrait and square screens keep this target; only a screen wider than it is high takes the
    // clamped share of its height.
    double target = 200;
    if (screenWidth > screenHeight)
        target = std::clamp(screenHeight * 0.42, 112.0, 168.0);
    double height = availableHeight < 0 ? target : std::min(target, availableHeight);
    // The card is no taller than a 16:9 box of the available width: 320 of width allows 180. The
    // outer maximum turns a negative width into a height of 0.
    height = std::max(0.0, std::min(height, availableWidth * 9.0 / 16.0));
    // Text stops shrinking at 0.55, which is reached at a height of 99, and does not grow past its
    // full size above 180.
    return {height, std::clamp(height / 180.0, 0.55, 1.0)};
}

CaptionStyleScreenModel::CaptionStyleScreenModel(QObject *parent) : QObject(parent) {}

CaptionStyleScreenModel::~CaptionStyleScreenModel() = default;

QObject *CaptionStyleScreenModel::captionStyleObject() const {
    return m_captions.data();
}

// Everything shown about the look is read from the provider, so a new one must announce both the
// wiring and the look. Its later changes are forwarded as this model's own signal.
void CaptionStyleScreenModel::setCaptionStyleObject(QObject *provider) {
    if (!rebindTo(m_captions, provider, this))
        return;
    // The new provider may be null, in which case there is nothing to connect and the getters
    // return defaults.
    if (m_captions)
        connect(m_captions.data(), &CaptionStyleProvider::changed, this, &CaptionStyleScreenModel::changed);
    emit wiringChanged();
    emit changed();
}

QObject *CaptionStyleScreenModel::playbackObject() const {
    return m_playback.data();
}

// The session is only read when an edit is applied, so no shown value depends on it and changed()
// is not emitted.
void CaptionStyleScreenModel::setPlaybackObject(QObject *playback) {
    if (rebindTo(m_playback, playback, this))
        emit wiringChanged();
}

QObject *CaptionStyleScreenModel::routerObject() const {
    return m_router.data();
}

void CaptionStyleScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *CaptionStyleScreenModel::textsObject() const {
    return m_texts.data();
}

void CaptionStyleScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // A language switch alters two things read on demand: the system default chip's label,
    // announced by changed(), and the removal question, announced by dialogChanged().
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            emit changed();
            emit dialogChanged();
        });
    emit wiringChanged();
    emit changed();
}

// The reference points into the provider or at the shared defaults. Use it at once and do not hold
// it across an await, where the provider may go away.
const CaptionStyleSettings &CaptionStyleScreenModel::settings() const {
    return m_captions ? m_captions->settings() : defaultSettings();
}

// presetLabel() indexes this list with the preset's integer value, so the order must follow
// CaptionPreset.
QStringList CaptionStyleScreenModel::presetLabels() {
    return {QStringLiteral("Standard"), QStringLiteral("Outline"), QStringLiteral("Shadow"), QStringLiteral("Boxed"),
            QStringLiteral("Custom")};
}

QString CaptionStyleScreenModel::presetDescriptionOf(CaptionPreset preset) {
    switch (preset) {
    case CaptionPreset::standard:
        return QStringLiteral("Clean white captions with a light outline");
    case CaptionPreset::outline:
        return QStringLiteral("White text with a hard black outline, no box");
    case CaptionPreset::shadow:
        return QStringLiteral("Soft drop shadow, no background box");
    case CaptionPreset::boxed:
        return QStringLiteral("Semi-transparent black box behind text");
    case CaptionPreset::custom:
        return QStringLiteral("Your own size, font, colors, and outline");
    }
    // Reached only by a value outside the enumerators; each named preset returns above.
    return {};
}

int CaptionStyleScreenModel::presetIndex() const {
    return int(settings().preset);
}

QString CaptionStyleScreenModel::presetLabel() const {
    // value() gives an empty string for an index outside the list, where operator[] would assert.
    return presetLabels().value(presetIndex());
}

QString CaptionStyleScreenModel::presetDescription() const {
    return presetDescriptionOf(settings().preset);
}

bool CaptionStyleScreenModel::outlineHint() const {
    return settings().preset == CaptionPreset::outline;
}

bool CaptionStyleScreenModel::preferAss() const {
    return settings().preferAss;
}

bool CaptionStyleScreenModel::backgroundEnabled() const {
    return settings().backgroundEnabled;
}

bool CaptionStyleScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// The keys are a contract with setSlider() and the step table in stepSlider(); a slider added here
// needs an entry in both to be movable.
QVariantList CaptionStyleScreenModel::sliders() const {
    const CaptionStyleSettings &s = settings();
    // Labels are rounded for display and the values are not. An outline of 1.25 becomes floor(12.5
    // + 0.5) / 10 and reads "1.3"; a box opacity of 0.55 reads "55%".
    return {
        sliderOf(QStringLiteral("size"), s.fontSize, 18, 56, QString::number(roundHalfAway(s.fontSize))),
        sliderOf(QStringLiteral("outline"), s.outlineWidth, 0, 5, QString::number(std::floor(s.outlineWidth * 10 + 0.5) / 10, 'f', 1)),
        sliderOf(QStringLiteral("bottomMargin"), s.bottomPadding, 8, 64,
                 QString::number(roundHalfAway(s.bottomPadding))),
        sliderOf(QStringLiteral("boxOpacity"), s.backgroundOpacity, 0.2, 0.9,
                 QString::number(roundHalfAway(s.backgroundOpacity * 100)) + u'%'),
    };
}

QVariantList CaptionStyleScreenModel::colors() const {
    QVariantList out;
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores. The
    // selection compares all four bytes, so a text colour outside the list leaves no dot selected.
    for (quint32 argb : kDotColors)
        out.append(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(argb)},
                               {QStringLiteral("selected"), argb == settings().textColor}});
    return out;
}

QString CaptionStyleScreenModel::badge() const {
    QString out = QStringLiteral("Preview \u00b7 ") + presetLabel();
    if (settings().preferAss)
        out += QStringLiteral(" \u00b7 ASS preferred");
    return out;
}

// The style comes from textStyle() and is flattened into variant maps and lists, which QML can
// read without knowing the C++ types.
QVariantMap CaptionStyleScreenModel::previewStyle() const {
    const CaptionTextStyle style = settings().textStyle();
    QVariantList shadows;
    for (const CaptionShadow &s : style.shadows)
        shadows.append(QVariantMap{{QStringLiteral("color"), QColor::fromRgba(s.color)},
                                   {QStringLiteral("dx"), s.dx},
                                   {QStringLiteral("dy"), s.dy},
                                   {QStringLiteral("blur"), s.blurRadius}});
    // The background is optional and is dereferenced only when set; its alpha is kept, so a
    // half-transparent box stays so in the preview.
    return {
        {QStringLiteral("color"), QColor::fromRgba(style.color)},
        {QStringLiteral("background"),
         style.backgroundColor ? QColor::fromRgba(*style.backgroundColor) : QColor(Qt::transparent)},
        {QStringLiteral("fontSize"), style.fontSize},
        {QStringLiteral("fontWeight"), style.fontWeight},
        {QStringLiteral("letterSpacing"), style.letterSpacing},
        {QStringLiteral("lineHeight"), style.lineHeight},
        {QStringLiteral("family"), shownFamily(style)},
        {QStringLiteral("shadows"), shadows},
        {QStringLiteral("bottomPadding"), settings().bottomPadding},
    };
}

// Built-in fonts come first, then custom ones, then at most one extra chip for a family in neither
// list. chooseFont() takes a position in this combined list, while each chip's index counts within
// its own kind, which for custom fonts is the index askRemoveFont() expects.
QVariantList CaptionStyleScreenModel::fontChips() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const std::optional<QString> &current = settings().fontFamily;
    QVariantList out;
    const auto chip = [&out](const QString &label, const QString &family, bool selected, const char *kind,
                             int index) {
        out.append(QVariantMap{{QStringLiteral("label"), label},
                               {QStringLiteral("family"), family},
                               {QStringLiteral("selected"), selected},
                               {QStringLiteral("kind"), QString::fromLatin1(kind)},
                               {QStringLiteral("index"), index}});
    };
    // No chosen family counts as known from the start. The extra chip therefore appears only when
    // current holds a value, which makes its dereference below valid.
    bool known = !current;
    const QList<BuiltInCaptionFont> &builtIns = CaptionStyleProvider::builtInCaptionFonts();
    for (int i = 0; i < builtIns.size(); ++i) {
        const BuiltInCaptionFont &font = builtIns[i];
        // Two empty optionals compare equal, so the built-in entry without a family is the
        // selected one while no family is set.
        const bool selected = font.family == current;
        known = known || selected;
        // That entry alone takes a translated label, and its empty family string is what
        // chooseFont() recognises later.
        chip(font.family ? font.label : t.systemDefault(), font.family.value_or(QString()), selected, "builtIn", i);
    }
    if (m_captions) {
        const QList<CustomCaptionFont> &custom = m_captions->customFonts();
        for (int i = 0; i < custom.size(); ++i) {
            const bool selected = current == custom[i].family;
            known = known || selected;
            chip(custom[i].family, custom[i].family, selected, "custom", i);
        }
    }
    // The look can name a family that neither list has. It still gets a selected chip, with index
    // -1 because it has no place in a list.
    if (!known)
        chip(*current, *current, true, "extra", -1);
    return out;
}

QString CaptionStyleScreenModel::removeTitle() const {
    if (!m_removeFont)
        return {};
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return t.removeFontTitle(m_removeFont->family);
}

QVariantMap CaptionStyleScreenModel::previewLayout(double screenWidth, double screenHeight, double availableWidth,
                                                   double availableHeight) {
    const CaptionPreviewLayout layout =
        captionPreviewLayout(screenWidth, screenHeight, availableWidth, availableHeight);
    // The badge shrinks less than the card: a scale of 0.55 gives 6.05, which is raised to 10, and
    // a scale of 1 gives 11.
    return {{QStringLiteral("height"), layout.height},
            {QStringLiteral("scale"), layout.scale},
            {QStringLiteral("badgeSize"), std::clamp(11 * layout.scale, 10.0, 12.0)}};
}

// The edit is taken by value, so the callable and its captures stay in this coroutine's frame
// until the task it returned has finished.
QCoro::Task<> CaptionStyleScreenModel::apply(Edit edit) {
    QPointer<CaptionStyleProvider> provider = m_captions;
    if (!provider)
        co_return;
    QPointer<CaptionStyleScreenModel> self(this);
    auto editing = edit(*provider);
    co_await editing;
    // Either object may have been destroyed during the await. The edit has already been made by
    // then; only passing the look on is skipped.
    if (!self || !provider)
        co_return;
    // The look is read after the edit, so it is the provider's result and not what the caller
    // asked for. Both values are copies and stay valid through the next await.
    const CaptionStyleSettings look = provider->settings();
    const std::optional<QString> fonts = provider->extraFontsDir();
    // A callback set by setApplyStyle() replaces the playback session entirely.
    if (m_applyStyle) {
        // The local copy keeps the callable alive while its task runs, even if the model is
        // destroyed or given another callback meanwhile.
        ApplyStyle applyStyle = m_applyStyle;
        auto applying = applyStyle(look, fonts);
        co_await applying;
        co_return;
    }
    QPointer<PlaybackProvider> playback = m_playback;
    // A session can still exist as an object after it was disposed, so a non-null pointer is not
    // enough. Without a usable session the edit stays in the provider and nothing more happens.
    if (!playback || playback->isDisposed())
        co_return;
    auto applying = playback->tracks().applyCaptionStyle(look, fonts);
    co_await applying;
}

// Starts the edit without waiting, for callers from QML that cannot await it.
void CaptionStyleScreenModel::run(Edit edit) {
    detach(apply(std::move(edit)), kTag);
}

// Passes a function and not a finished look: the provider supplies the settings that the changes
// are laid over, so this model keeps no snapshot. Both lambdas hold copies, since they may run
// after this call has returned.
void CaptionStyleScreenModel::tweak(CaptionStyleSettings::Changes changes) {
    run([changes](CaptionStyleProvider &p) {
        return p.tweak([changes](const CaptionStyleSettings &s) { return s.copyWith(changes); });
    });
}

void CaptionStyleScreenModel::choosePreset(int index) {
    // The bound relies on custom being the last enumerator. It must precede the cast, which would
    // otherwise produce a preset with no name.
    if (index < 0 || index > int(CaptionPreset::custom))
        return;
    const auto preset = CaptionPreset(index);
    run([preset](CaptionStyleProvider &p) { return p.applyPreset(preset); });
}

void CaptionStyleScreenModel::setPreferAss(bool value) {
    run([value](CaptionStyleProvider &p) { return p.setPreferAss(value); });
}

// An unknown key makes no edit. The value is passed on as given; stepSlider() clamps its own
// before calling here.
void CaptionStyleScreenModel::setSlider(const QString &key, double value) {
    CaptionStyleSettings::Changes changes;
    if (key == u"size")
        changes.fontSize = value;
    else if (key == u"outline")
        changes.outlineWidth = value;
    else if (key == u"bottomMargin")
        changes.bottomPadding = value;
    else if (key == u"boxOpacity")
        changes.backgroundOpacity = value;
    else
        return;
    tweak(changes);
}

void CaptionStyleScreenModel::stepSlider(const QString &key, int steps) {
    // The remote's step of each slider: a press moves it by a visible amount.
    static const QHash<QString, double> kSteps = {{QStringLiteral("size"), 1},
                                                  {QStringLiteral("outline"), 0.1},
                                                  {QStringLiteral("bottomMargin"), 2},
                                                  {QStringLiteral("boxOpacity"), 0.05}};
    const auto step = kSteps.constFind(key);
    // A zero count is dropped too, because snapping to the grid alone could still move the value.
    if (step == kSteps.constEnd() || steps == 0)
        return;
    // The range and position are taken from sliders(), so they are the ones on screen. The value
    // there is already clamped: a stored size of 60 steps down from 56 to 55.
    for (const QVariant &entry : sliders()) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("key")).toString() != key)
            continue;
        const double minimum = row.value(QStringLiteral("minimum")).toDouble();
        const double maximum = row.value(QStringLiteral("maximum")).toDouble();
        const double from = row.value(QStringLiteral("value")).toDouble();
        // Whole steps from the range's start, so repeated presses stay on the grid.
        const double at = std::round((from - minimum) / *step) + steps;
        // With a bottom margin of 13, a range from 8 and a step of 2, (13 - 8) / 2 = 2.5 rounds to
        // 3; one press up makes 4 and gives 16, one press down makes 2 and gives 12.
        const double to = std::clamp(minimum + at * *step, minimum, maximum);
        // At the end of a range the clamped target equals the start, so no edit is sent. The
        // tolerance absorbs the rounding noise of steps such as 0.1.
        if (std::abs(to - from) > 1e-9)
            setSlider(key, to);
        return;
    }
}

void CaptionStyleScreenModel::setBackgroundEnabled(bool value) {
    CaptionStyleSettings::Changes changes;
    changes.backgroundEnabled = value;
    tweak(changes);
}

void CaptionStyleScreenModel::chooseColor(int index) {
    if (index < 0 || index >= kDotColors.size())
        return;
    CaptionStyleSettings::Changes changes;
    changes.textColor = kDotColors[index];
    tweak(changes);
}

// Both changes run inside one edit, so the look reaches playback once, after the second.
void CaptionStyleScreenModel::resetToOutline() {
    run([](CaptionStyleProvider &p) { return resetOutline(QPointer<CaptionStyleProvider>(&p)); });
}

void CaptionStyleScreenModel::chooseFont(int index) {
    // The list is built again here so that the position is resolved against the provider's present
    // fonts.
    const QVariantList chips = fontChips();
    if (index < 0 || index >= chips.size())
        return;
    const QVariantMap chip = chips[index].toMap();
    const QString kind = chip.value(QStringLiteral("kind")).toString();
    // The extra chip stands for the family already in use, so choosing it changes nothing.
    if (kind == u"extra")
        return;
    CaptionStyleSettings::Changes changes;
    const QString family = chip.value(QStringLiteral("family")).toString();
    // The system default has no family to name, so it is chosen through the clearing flag and not
    // by storing an empty family.
    if (kind == u"builtIn" && family.isEmpty())
        changes.clearFontFamily = true;
    else
        changes.fontFamily = family;
    tweak(changes);
}

// The new generation also disowns an add or import still running for an earlier dialog. If one
// started in generation 1 and the dialog was cancelled and reopened, the count is 3 and its result
// no longer matches.
void CaptionStyleScreenModel::openAddFont() {
    ++m_dialogGeneration;
    m_addDialogOpen = true;
    m_addDialogError.clear();
    emit dialogChanged();
}

void CaptionStyleScreenModel::cancelAddFont() {
    // A dialog that is already closed keeps its generation and emits nothing.
    if (!m_addDialogOpen)
        return;
    ++m_dialogGeneration;
    m_addDialogOpen = false;
    m_addDialogError.clear();
    emit dialogChanged();
}

void CaptionStyleScreenModel::addFontByName(const QString &name) {
    detach(addFontTask(name), kTag);
}

void CaptionStyleScreenModel::importFontFile() {
    detach(importFontTask(), kTag);
}

QCoro::Task<> CaptionStyleScreenModel::addFontTask(QString name) {
    if (!m_addDialogOpen)
        co_return;
    const QString family = name.trimmed();
    // A blank name shows the hint as an error and leaves the dialog open for another try.
    if (family.isEmpty()) {
        const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
        m_addDialogError = t.fontNameHint();
        emit dialogChanged();
        co_return;
    }
    QPointer<CaptionStyleScreenModel> self(this);
    const int dialog = m_dialogGeneration;
    // The outer lambda is an ordinary function that calls a coroutine lambda without captures.
    // Captures live in the closure object and not in the coroutine frame, so what the coroutine
    // needs after suspending is passed as by-value parameters.
    auto adding = apply([family](CaptionStyleProvider &p) -> QCoro::Task<> {
        return [](QPointer<CaptionStyleProvider> provider, QString f) -> QCoro::Task<> {
            if (!provider)
                co_return;
            auto byName = provider->addCustomFontByName(f);
            co_await byName;
        }(QPointer<CaptionStyleProvider>(&p), family);
    });
    co_await adding;
    // The model is tested first because the generation is one of its members. A dialog opened
    // since then is left alone.
    if (self && dialog == m_dialogGeneration)
        cancelAddFont();
}

QCoro::Task<> CaptionStyleScreenModel::importFontTask() {
    if (!m_addDialogOpen)
        co_return;
    QPointer<CaptionStyleScreenModel> self(this);
    const int dialog = m_dialogGeneration;
    // The default picker is created on first use and kept for later imports.
    if (!m_files)
        m_files = std::make_shared<DialogFilePicker>();
    // This shared copy keeps the picker alive through the await, even if setFilePicker() replaces
    // it or the model is destroyed.
    std::shared_ptr<LocalFilePicker> files = m_files;
    auto picking = files->pickFile({QStringLiteral("ttf"), QStringLiteral("otf"), QStringLiteral("ttc"),
                                    QStringLiteral("otc")});
    const std::optional<PickedFile> picked = co_await picking;
    // Picking no file leaves the dialog open as it was.
    if (!self || !picked)
        co_return;
    // An edit returns no value, so the import's error code travels back through this shared box,
    // which outlives whichever side finishes first.
    auto result = std::make_shared<std::optional<QString>>();
    const QString path = picked->path;
    auto importing = apply([path, result](CaptionStyleProvider &p) -> QCoro::Task<> {
        return [](QPointer<CaptionStyleProvider> provider, QString file,
                  std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<> {
            if (!provider)
                co_return;
            auto reading = provider->importFontFile(file);
            *out = co_await reading;
        }(QPointer<CaptionStyleProvider>(&p), path, result);
    });
    co_await importing;
    // The result is shown only in the dialog that asked for it; the font work itself is finished
    // either way.
    if (!self || dialog != m_dialogGeneration || !m_addDialogOpen)
        co_return;
    // An empty result carries no error code, so the dialog closes.
    if (!*result) {
        cancelAddFont();
        co_return;
    }
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    // Two codes have their own message; any other falls to the one about a missing family.
    if (**result == u"notFound")
        m_addDialogError = t.fontImportNotFound();
    else if (**result == u"badFormat")
        m_addDialogError = t.fontImportBadFormat();
    else
        m_addDialogError = t.fontImportNoFamily();
    emit dialogChanged();
}

void CaptionStyleScreenModel::askRemoveFont(int index) {
    if (!m_captions || index < 0 || index >= m_captions->customFonts().size())
        return;
    // The font is copied, so the question keeps naming the same one even if the provider's list
    // changes before the answer.
    m_removeFont = m_captions->customFonts()[index];
    emit dialogChanged();
}

void CaptionStyleScreenModel::answerRemove(bool remove) {
    if (!m_removeFont)
        return;
    // Copied before the reset, which destroys the stored font.
    const CustomCaptionFont font = *m_removeFont;
    // Cleared before the signal, so listeners already read the question as closed, and a second
    // answer finds nothing to do.
    m_removeFont.reset();
    emit dialogChanged();
    if (remove)
        detach(removeFontTask(font), kTag);
}

QCoro::Task<> CaptionStyleScreenModel::removeFontTask(CustomCaptionFont font) {
    // Removal goes through apply() like other edits, so the look and fonts directory left
    // afterwards are passed on to playback.
    auto removing = apply([font](CaptionStyleProvider &p) { return p.removeCustomFont(font); });
    co_await removing;
}

void CaptionStyleScreenModel::leave() {
    if (!m_router)
        return;
    // When the router reports that nothing was popped, this screen has no page to return to and
    // goes to the home page.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
