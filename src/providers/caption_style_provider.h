#pragma once

#include "compat/defer_notify.h"
#include "core/clock.h"
#include "models/caption_style_settings.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryStore;
class PreferenceStore;

// One font the caption editor always offers (no family: the default font).
struct BuiltInCaptionFont {
    std::optional<QString> family;
    QString label;
};

struct CaptionStyleProviderOptions {
    // The process-wide stores and clock when null.
    PreferenceStore *prefs = nullptr;
    Clock *clock = nullptr;
    // Called after each saved change of the look (the profile sync).
    std::function<void()> onSyncableChange;
    // Registers a font's bytes under its family with the UI toolkit;
    // unset: fonts are not registered.
    std::function<bool(const QString &family, const QByteArray &bytes)> registerFont;
};

// The active profile's caption look and the fonts the viewer added for
// captions: loaded from the profile's store, every change saved, imported
// font files kept in the profile's caption fonts folder and registered with
// the UI toolkit for the editor's preview.
class CaptionStyleProvider : public DeferNotifyIfBuilding {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    using Options = CaptionStyleProviderOptions;


    static const QList<BuiltInCaptionFont> &builtInCaptionFonts();

    // Binds to the profile ("default" when empty) and starts loading it.
    explicit CaptionStyleProvider(QString profileId, Options options = {}, QObject *parent = nullptr);
    ~CaptionStyleProvider() override;

    const CaptionStyleSettings &settings() const { return m_settings; }
    const QList<CustomCaptionFont> &customFonts() const { return m_customFonts; }
    bool loading() const { return m_loading; }
    const QString &profileId() const { return m_profileId; }
    // The fonts folder when it is known and some custom font has a file.
    std::optional<QString> extraFontsDir() const;
    const QSet<QString> &registeredFamilies() const { return m_registeredFamilies; }

    QCoro::Task<> bindProfile(QString profileId);
    // After a profile sync brought a new caption section.
    QCoro::Task<> reloadFromStore();

    QCoro::Task<> update(CaptionStyleSettings settings);
    QCoro::Task<> applyPreset(CaptionPreset preset);
    QCoro::Task<> tweak(std::function<CaptionStyleSettings(const CaptionStyleSettings &)> edit);
    QCoro::Task<> setPreferAss(bool value);

    QCoro::Task<bool> addCustomFontByName(QString name);
    // None on success, else "badFormat", "notFound" or "noFamily".
    QCoro::Task<std::optional<QString>> importFontFile(QString path);
    QCoro::Task<> removeCustomFont(CustomCaptionFont font);

    // A file name for a family's font: letters, digits, "_", "-" kept, blanks
    // as "_", at most kMaxFontStemLength long; never a device name.
    static QString safeFontStem(const QString &family);
    static constexpr int kMaxFontStemLength = 64;

protected:
    bool notifyDisposed() const override { return m_disposed; }

private:
    QCoro::Task<> load();
    void registerFonts();
    QCoro::Task<> persistCustomFonts(QList<CustomCaptionFont> fonts);

    Options m_options;
    QString m_profileId;
    std::unique_ptr<LibraryStore> m_store;
    CaptionStyleSettings m_settings;
    QList<CustomCaptionFont> m_customFonts;
    std::optional<QString> m_fontsDir;
    QSet<QString> m_registeredFamilies;
    bool m_loading = true;
    bool m_disposed = false;
    // Counts loads so that only the newest one lands.
    int m_loadGeneration = 0;
    int m_runningLoads = 0;
};

} // namespace kivo
