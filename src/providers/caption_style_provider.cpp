/*
 * Holds one profile's caption style and custom fonts and saves changes to them. Loading reads
 * style, fonts and font folder in turn; a generation number lets a newer load overrule an older
 * one still waiting. Style changes all end in update(), which shows them at once and hands the
 * write to persistAfterFrame, while changes to the font list go through persistCustomFonts(). The
 * provider may be destroyed while a coroutine waits, so those that use members after a wait test a
 * QPointer first.
 */
#include "providers/caption_style_provider.h"

#include "compat/detach.h"
#include "compat/persist_after_frame.h"
#include "services/fonts/opentype_font_name.h"
#include "services/storage/library_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace kivo {
namespace {

const QString kCaptionTag = QStringLiteral("captions");

QString boundId(const QString &profileId) {
    return profileId.isEmpty() ? QStringLiteral("default") : profileId;
}

bool sameFamily(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasFile(const CustomCaptionFont &font) {
    return font.fileName && !font.fileName->isEmpty();
}

// Deletes a font file of the fonts folder: a stored name is synced between
// devices, so only a plain name whose file lies right in that folder goes.
void removeFontFile(const QString &fontsDir, const QString &fileName) {
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') ||
        fileName.contains(QLatin1String("..")) || fileName.contains(u':'))
        return;
    const QFileInfo file(QDir(fontsDir).filePath(fileName));
    const QString folder = QFileInfo(fontsDir).canonicalFilePath();
    // Both sides have their links resolved: an entry that links to a file elsewhere has another
    // parent folder and is left alone, while a fonts folder that is itself a link still matches.
    if (folder.isEmpty() || !file.isFile() || QFileInfo(file.canonicalFilePath()).path() != folder)
        return;
    QFile::remove(file.absoluteFilePath());
}

// Names Windows keeps for devices, whatever the ending.
bool isDeviceName(const QString &stem) {
    // Anchored at both ends, so "con" and "COM1" match but "Console" and "COM10" do not.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(stem).hasMatch();
}

} // namespace

const QList<BuiltInCaptionFont> &CaptionStyleProvider::builtInCaptionFonts() {
    static const QList<BuiltInCaptionFont> fonts = [] {
        QList<BuiltInCaptionFont> out{{std::nullopt, QStringLiteral("Default")}};
        for (const char *family : {"Roboto", "Trebuchet MS", "Arial", "Segoe UI", "Verdana", "Georgia",
                                   "Times New Roman", "Courier New", "Comic Sans MS"})
            out.append({QString::fromLatin1(family), QString::fromLatin1(family)});
        return out;
    }();
    return fonts;
}

CaptionStyleProvider::CaptionStyleProvider(QString profileId, Options options, QObject *parent)
    : DeferNotifyIfBuilding(parent), m_options(std::move(options)), m_profileId(boundId(profileId)),
      m_store(std::make_unique<LibraryStore>(m_profileId, m_options.prefs, nullptr, m_options.clock)) {
    detach(load(), kCaptionTag);
}

CaptionStyleProvider::~CaptionStyleProvider() {
    m_disposed = true;
}

// Gives the folder only when some custom font has a file; fonts known by name alone need none.
std::optional<QString> CaptionStyleProvider::extraFontsDir() const {
    if (!m_fontsDir)
        return std::nullopt;
    for (const CustomCaptionFont &font : m_customFonts)
        if (hasFile(font))
            return m_fontsDir;
    return std::nullopt;
}

QCoro::Task<> CaptionStyleProvider::load() {
    QPointer<CaptionStyleProvider> self(this);
    const int generation = ++m_loadGeneration;
    ++m_runningLoads;
    // The copy lives in the coroutine, so bindProfile can replace m_store while this load is
    // waiting.
    LibraryStore store = *m_store;
    std::exception_ptr failure;
    try {
        auto loadingStyle = store.loadCaptionStyle();
        CaptionStyleSettings settings = co_await loadingStyle;
        if (!self)
            co_return;
        // A load overtaken by a newer one reads on but stores nothing, so data of the former
        // profile cannot land in the new one.
        if (generation == m_loadGeneration)
            m_settings = settings;
        auto loadingFonts = store.loadCustomCaptionFonts();
        QList<CustomCaptionFont> fonts = co_await loadingFonts;
        if (!self)
            co_return;
        if (generation == m_loadGeneration)
            m_customFonts = fonts;
        auto folder = store.captionFontsDirectory();
        const QString dir = co_await folder;
        if (!self)
            co_return;
        if (generation == m_loadGeneration) {
            m_fontsDir = dir;
            registerFonts();
        }
    } catch (...) {
        // The error is held back so that the counter and the loading flag are put right first;
        // otherwise m_loading would stay true. Parts read before the error are kept.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    --m_runningLoads;
    if (generation == m_loadGeneration) {
        m_loading = false;
        notifyListeners();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CaptionStyleProvider::reloadFromStore() {
    m_loading = true;
    notifyListeners();
    auto loading = load();
    co_await loading;
}

QCoro::Task<> CaptionStyleProvider::bindProfile(QString profileId) {
    const QString id = boundId(profileId);
    // The same profile is left alone unless a load is running, in which case everything starts
    // over and the running load goes stale.
    if (id == m_profileId && m_runningLoads == 0)
        co_return;
    m_profileId = id;
    m_store = std::make_unique<LibraryStore>(id, m_options.prefs, nullptr, m_options.clock);
    // Everything of the old profile goes before listeners are told, so they see defaults and a
    // loading state rather than another profile's style.
    m_settings = CaptionStyleSettings();
    m_customFonts.clear();
    m_fontsDir.reset();
    m_registeredFamilies.clear();
    m_loading = true;
    notifyListeners();
    auto loading = load();
    co_await loading;
}

// Hands font files to the registerFont callback, once per family. A missing, unreadable or
// rejected file is left out of m_registeredFamilies, so the next call tries it again.
void CaptionStyleProvider::registerFonts() {
    if (!m_fontsDir || !m_options.registerFont)
        return;
    const QDir dir(*m_fontsDir);
    for (const CustomCaptionFont &font : m_customFonts) {
        if (!hasFile(font) || m_registeredFamilies.contains(font.family))
            continue;
        QFile file(dir.filePath(*font.fileName));
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << "Caption font preview load failed for " + font.family + ": " + file.errorString();
            continue;
        }
        if (!m_options.registerFont(font.family, file.readAll())) {
            qDebug().noquote() << "Caption font preview load failed for " + font.family +
                                      ": the font could not be loaded";
            continue;
        }
        m_registeredFamilies.insert(font.family);
    }
}

QCoro::Task<> CaptionStyleProvider::update(CaptionStyleSettings settings) {
    m_settings = std::move(settings);
    notifyListeners();
    QPointer<CaptionStyleProvider> self(this);
    auto persisting = persistAfterFrame(
        [self]() -> QCoro::Task<> {
            if (!self)
                co_return;
            // Store and settings are read when the write runs, not when the edit was made, so two
            // quick edits both write the newest settings.
            LibraryStore store = *self->m_store;
            auto saving = store.saveCaptionStyle(self->m_settings);
            co_await saving;
            if (self && self->m_options.onSyncableChange)
                self->m_options.onSyncableChange();
        },
        m_options.clock);
    co_await persisting;
}

QCoro::Task<> CaptionStyleProvider::applyPreset(CaptionPreset preset) {
    CaptionStyleSettings next = CaptionStyleSettings::forPreset(preset);
    // preferAss is a choice of its own and survives a change of preset.
    next.preferAss = m_settings.preferAss;
    auto updating = update(std::move(next));
    co_await updating;
}

// Applies an edit to the current settings and marks the result as custom, since it no longer
// stands for a named preset. setPreferAss bypasses this, so that switch keeps the preset.
QCoro::Task<> CaptionStyleProvider::tweak(std::function<CaptionStyleSettings(const CaptionStyleSettings &)> edit) {
    CaptionStyleSettings next = edit(m_settings);
    next.preset = CaptionPreset::custom;
    auto updating = update(std::move(next));
    co_await updating;
}

QCoro::Task<> CaptionStyleProvider::setPreferAss(bool value) {
    CaptionStyleSettings next = m_settings;
    next.preferAss = value;
    auto updating = update(std::move(next));
    co_await updating;
}

namespace {

std::function<CaptionStyleSettings(const CaptionStyleSettings &)> withFamily(std::optional<QString> family) {
    return [family](const CaptionStyleSettings &s) {
        CaptionStyleSettings::Changes changes;
        if (family)
            changes.fontFamily = *family;
        else
            changes.clearFontFamily = true;
        return s.copyWith(changes);
    };
}

} // namespace

// Selects a font by its typed name, adding it to the list only if no built-in or custom font has
// that name. The known spelling wins: " arial " selects "Arial". False means the name was blank.
QCoro::Task<bool> CaptionStyleProvider::addCustomFontByName(QString name) {
    const QString family = name.trimmed();
    if (family.isEmpty())
        co_return false;
    for (const BuiltInCaptionFont &font : builtInCaptionFonts())
        if (font.family && sameFamily(*font.family, family)) {
            auto tweaking = tweak(withFamily(*font.family));
            co_await tweaking;
            co_return true;
        }
    for (const CustomCaptionFont &font : m_customFonts)
        if (sameFamily(font.family, family)) {
            // withFamily copies the family, and the loop is left right after the wait, so a list
            // changed meanwhile is not touched through font.
            auto tweaking = tweak(withFamily(font.family));
            co_await tweaking;
            co_return true;
        }
    QList<CustomCaptionFont> fonts = m_customFonts;
    fonts.append({family, std::nullopt});
    QPointer<CaptionStyleProvider> self(this);
    auto persisting = persistCustomFonts(std::move(fonts));
    co_await persisting;
    if (!self)
        co_return true;
    auto tweaking = tweak(withFamily(family));
    co_await tweaking;
    co_return true;
}

// Makes a file name stem from a family name. "A & B" loses the sign, and the two blanks left
// become one underscore: "A_B". A name with nothing usable, or a device name such as "NUL",
// becomes "caption_font".
QString CaptionStyleProvider::safeFontStem(const QString &family) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_\\s-]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString stem = family;
    stem.remove(unsafe);
    stem = stem.trimmed();
    stem.replace(blanks, QStringLiteral("_"));
    stem.truncate(kMaxFontStemLength);
    return stem.isEmpty() || isDeviceName(stem) ? QStringLiteral("caption_font") : stem;
}

// Copies a font file into the fonts folder, lists it and selects it. No value means success or
// that the provider went away meanwhile; a word names why the file was refused, and read or write
// failures throw.
QCoro::Task<std::optional<QString>> CaptionStyleProvider::importFontFile(QString path) {
    const QFileInfo info(path);
    const QString extension = QLatin1Char('.') + info.suffix().toLower();
    if (extension != u".ttf" && extension != u".otf" && extension != u".ttc" && extension != u".otc")
        co_return QStringLiteral("badFormat");
    if (!info.isFile())
        co_return QStringLiteral("notFound");
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot read the font file: " + source.errorString()).toStdString());
    const QByteArray bytes = source.readAll();
    const std::optional<QString> read = readOpenTypeFamilyName(bytes);
    const QString family = read ? read->trimmed() : QString();
    if (family.isEmpty())
        co_return QStringLiteral("noFamily");

    QPointer<CaptionStyleProvider> self(this);
    LibraryStore store = *m_store;
    auto folder = store.captionFontsDirectory();
    const QString dirPath = co_await folder;
    if (!self)
        co_return std::nullopt;
    m_fontsDir = dirPath;
    const QDir dir(dirPath);
    const QString stem = safeFontStem(family);
    QString fileName = stem + extension;
    // An existing file is not overwritten: with "Open_Sans.ttf" taken, the next tries are
    // "Open_Sans_2.ttf" and "Open_Sans_3.ttf".
    for (int n = 2; dir.exists(fileName); ++n)
        fileName = stem + u'_' + QString::number(n) + extension;

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half font under the final name.
    QSaveFile out(dir.filePath(fileName));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error(("Cannot write the font file: " + out.errorString()).toStdString());

    QList<CustomCaptionFont> fonts;
    for (const CustomCaptionFont &font : m_customFonts) {
        if (!sameFamily(font.family, family)) {
            fonts.append(font);
            continue;
        }
        // A listed file may be missing from the folder, and then the new file can get the very
        // name the old entry holds; deleting by that name would remove the font just written.
        if (hasFile(font) && *font.fileName != fileName)
            removeFontFile(dirPath, *font.fileName);
    }
    fonts.append({family, fileName});
    auto persisting = persistCustomFonts(std::move(fonts));
    co_await persisting;
    if (!self)
        co_return std::nullopt;
    registerFonts();
    auto tweaking = tweak(withFamily(family));
    co_await tweaking;
    co_return std::nullopt;
}

// The font is taken by value because a caller may pass an element of m_customFonts, which is
// replaced here before the last use.
QCoro::Task<> CaptionStyleProvider::removeCustomFont(CustomCaptionFont font) {
    QList<CustomCaptionFont> fonts;
    for (const CustomCaptionFont &f : m_customFonts)
        if (!sameFamily(f.family, font.family))
            fonts.append(f);
    if (hasFile(font) && m_fontsDir)
        removeFontFile(*m_fontsDir, *font.fileName);
    QPointer<CaptionStyleProvider> self(this);
    auto persisting = persistCustomFonts(std::move(fonts));
    co_await persisting;
    if (!self)
        co_return;
    if (m_settings.fontFamily && sameFamily(*m_settings.fontFamily, font.family)) {
        auto tweaking = tweak(withFamily(std::nullopt));
        co_await tweaking;
    }
}

// The new list is in place and announced before the first wait, so callers can rely on
// m_customFonts even while the save is running.
QCoro::Task<> CaptionStyleProvider::persistCustomFonts(QList<CustomCaptionFont> fonts) {
    m_customFonts = fonts;
    notifyListeners();
    LibraryStore store = *m_store;
    auto saving = store.saveCustomCaptionFonts(std::move(fonts));
    co_await saving;
}

} // namespace kivo
