#include "screens/settings/update_dialog.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "services/platform/external_player.h"
#include "services/update/update_provider.h"
#include "widgets/closable_modal.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextDocument>
#include <cmath>

namespace kivo {

namespace {

const QColor kNearWhite(0xF4, 0xF5, 0xF7);
const QColor kRose(0xF4, 0x3F, 0x5E);

void setPixelSize(QTextCharFormat &format, int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
}

} // namespace

QString updateNotesHtml(const QString &markdown) {
    const QString trimmed = markdown.trimmed();
    if (trimmed.isEmpty())
        return {};
    QTextDocument document;
    document.setMarkdown(trimmed);
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        const int level = blockFormat.headingLevel();
        QTextCharFormat format;
        format.setForeground(kNearWhite);
        double top = 0, bottom = 8;
        switch (level) {
        case 1:
            setPixelSize(format, 16);
            format.setFontWeight(QFont::Bold);
            break;
        case 2:
            setPixelSize(format, 15);
            format.setFontWeight(QFont::DemiBold);
            top = 4;
            bottom = 4;
            break;
        case 3:
            setPixelSize(format, 13);
            format.setFontWeight(QFont::DemiBold);
            format.setForeground(kRose);
            top = 8;
            bottom = 2;
            break;
        case 4:
            setPixelSize(format, 13);
            format.setFontWeight(QFont::DemiBold);
            break;
        default:
            setPixelSize(format, 14);
            blockFormat.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
            break;
        }
        blockFormat.setTopMargin(top);
        blockFormat.setBottomMargin(bottom);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(blockFormat);
        if (QTextList *list = block.textList()) {
            QTextListFormat listFormat = list->format();
            listFormat.setIndent(1);
            list->setFormat(listFormat);
        }
        // Each fragment keeps its own weight and italics, and links their address.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat merged = format;
            const QTextCharFormat own = fragment.charFormat();
            if (own.fontWeight() > QFont::Normal && level == 0)
                merged.setFontWeight(QFont::Bold);
            if (own.fontItalic())
                merged.setFontItalic(true);
            if (own.isAnchor()) {
                merged.setForeground(kRose);
                merged.setFontUnderline(true);
            }
            QTextCursor span(&document);
            span.setPosition(fragment.position());
            span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            span.mergeCharFormat(merged);
        }
    }
    document.setIndentWidth(20);
    return document.toHtml();
}

UpdateDialogModel::UpdateDialogModel(UpdateProvider *updates, Texts *texts, ExternalBrowser *browser,
                                     bool fromSettings, QObject *parent)
    : QObject(parent), m_updates(updates), m_texts(texts), m_browser(browser), m_fromSettings(fromSettings) {
    if (updates)
        connect(updates, &UpdateProvider::changed, this, &UpdateDialogModel::changed);
    if (texts)
        connect(texts, &Texts::currentChanged, this, &UpdateDialogModel::changed);
}

UpdateDialogModel::~UpdateDialogModel() {
    *m_alive = false;
}

bool UpdateDialogModel::busy() const {
    if (!m_updates)
        return false;
    const UpdateStatus s = m_updates->status();
    return s == UpdateStatus::downloading || s == UpdateStatus::installing || s == UpdateStatus::checking;
}

bool UpdateDialogModel::secondaryShown() const {
    return m_updates && !m_updates->required() && !busy();
}

QString UpdateDialogModel::title() const {
    if (!m_texts)
        return {};
    const AppLocalizations t = m_texts->table();
    return m_updates && m_updates->required() ? t.updateRequired() : t.updateAvailable();
}

QString UpdateDialogModel::bodyLine() const {
    if (!m_texts || !m_updates)
        return {};
    const AppLocalizations t = m_texts->table();
    const auto &update = m_updates->available();
    if (!update)
        return t.newerBuildReady();
    return t.updateVersionAvailable(update->versionName, QString::number(update->versionCode),
                                    m_updates->currentLabel());
}

QString UpdateDialogModel::notesHtml() const {
    if (!m_updates || !m_updates->available())
        return {};
    const AppUpdateInfo &update = *m_updates->available();
    return updateNotesHtml(update.changelogFor(m_updates->currentVersionCode(), m_updates->currentVersionName()));
}

QString UpdateDialogModel::dismissLabel() const {
    if (!m_texts)
        return {};
    const AppLocalizations t = m_texts->table();
    return m_fromSettings ? t.close() : t.later();
}

QString UpdateDialogModel::ignoreLabel() const {
    return m_texts ? m_texts->table().ignoreThisVersion() : QString();
}

QString UpdateDialogModel::primaryLabel() const {
    if (!m_texts || !m_updates)
        return {};
    const AppLocalizations t = m_texts->table();
    switch (m_updates->status()) {
    case UpdateStatus::readyToInstall:
        return t.installAndRestart();
    case UpdateStatus::installing:
        return t.installingEllipsis();
    case UpdateStatus::downloading:
        if (m_updates->progress() > 0)
            return t.downloadingPercent(int(std::lround(m_updates->progress() * 100)));
        return t.downloadingEllipsis();
    default:
        return t.downloadAndInstall();
    }
}

bool UpdateDialogModel::progressShown() const {
    return m_updates &&
           (m_updates->status() == UpdateStatus::downloading || m_updates->status() == UpdateStatus::installing);
}

double UpdateDialogModel::progressValue() const {
    if (!m_updates || m_updates->status() == UpdateStatus::installing || m_updates->progress() <= 0)
        return -1;
    return m_updates->progress();
}

QString UpdateDialogModel::progressCaption() const {
    if (!m_texts || !m_updates)
        return {};
    const AppLocalizations t = m_texts->table();
    if (m_updates->status() == UpdateStatus::installing)
        return t.installingEllipsis();
    if (m_updates->progress() > 0)
        return t.downloadingPercent(int(std::lround(m_updates->progress() * 100)));
    return t.downloadingEllipsis();
}

QString UpdateDialogModel::errorText() const {
    return m_updates ? m_updates->errorText().value_or(QString()) : QString();
}

bool UpdateDialogModel::tvShell() const {
    return TvPlatform::isTvShell();
}

void UpdateDialogModel::primary() {
    if (busy() || !m_updates)
        return;
    detach(runPrimary(), QStringLiteral("update"));
}

QCoro::Task<> UpdateDialogModel::runPrimary() {
    QPointer<UpdateProvider> updates = m_updates;
    try {
        if (updates->status() != UpdateStatus::readyToInstall) {
            auto downloading = updates->download();
            co_await downloading;
        }
        if (!updates)
            co_return;
        auto installing = updates->install();
        co_await installing;
    } catch (...) {
        // The provider holds the status and its error text.
    }
}

void UpdateDialogModel::ignore() {
    if (!m_updates)
        return;
    detach(runIgnore(), QStringLiteral("update"));
}

QCoro::Task<> UpdateDialogModel::runIgnore() {
    std::weak_ptr<bool> alive = m_alive;
    QPointer<UpdateProvider> updates = m_updates;
    auto skipping = updates->skipAvailable();
    co_await skipping;
    if (alive.expired())
        co_return;
    close();
}

void UpdateDialogModel::dismiss() {
    close();
}

void UpdateDialogModel::close() {
    if (m_closer)
        m_closer(true);
}

bool UpdateDialogModel::openLink(const QString &address) {
    if (address.trimmed().isEmpty() || !ExternalBrowser::canOpen(address) || !m_browser)
        return false;
    return m_browser->open(address);
}

QCoro::Task<> showUpdateDialog(AppModalHost &modals, UpdateProvider &updates, Texts &texts,
                               ExternalBrowser *browser, bool fromSettings) {
    auto model = makeModalModel<UpdateDialogModel>(&updates, &texts, browser, fromSettings);
    AppModalOptions options;
    options.useRootNavigator = true;
    options.isDismissible = false;
    auto shown = showClosable(modals, QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/UpdateAvailableDialog.qml")),
                              model.get(), options);
    co_await shown;
}

} // namespace kivo
