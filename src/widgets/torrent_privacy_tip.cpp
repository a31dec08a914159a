/*
 * Shows a tip with two answers and returns the chosen one, with continuing as the fallback. The
 * model passes a button's answer to its closer, which closes the modal by id with the answer as an
 * int; the waiting coroutine turns that back into the enum.
 */
#include "widgets/torrent_privacy_tip.h"

#include "l10n/app_localizations.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

#include <QPointer>
#include <QUrl>
#include <memory>

namespace kivo {

TorrentPrivacyTipModel::TorrentPrivacyTipModel(const AppLocalizations &texts, QObject *parent)
    : QObject(parent), m_title(texts.torrentVpnTipTitle()), m_message(texts.torrentVpnTipMessage()),
      m_continue(texts.torrentVpnTipContinue()), m_open(texts.torrentVpnTipOpenNetwork()) {}

void TorrentPrivacyTipModel::continueAnyway() {
    if (m_closer)
        m_closer(TorrentPrivacyTipResult::continueAnyway);
}

void TorrentPrivacyTipModel::openSettings() {
    if (m_closer)
        m_closer(TorrentPrivacyTipResult::openSettings);
}

QCoro::Task<TorrentPrivacyTipResult> showTorrentPrivacyTipDialog(AppModalHost &modals,
                                                                 const AppLocalizations &texts) {
    auto model = makeModalModel<TorrentPrivacyTipModel>(texts);
    QPointer<AppModalHost> host(&modals);
    AppModalOptions options;
    options.useRootNavigator = true;
    auto shown = modals.show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/TorrentPrivacyTipDialog.qml")),
                             model.get(), options);
    // Taken before the await, while the tip is the modal just shown, so that the closer cannot end
    // one opened on top of it.
    const int modalId = modals.topModalId();
    model->setCloser([host, modalId](TorrentPrivacyTipResult result) {
        if (host)
            host->close(modalId, int(result));
    });
    const std::optional<QVariant> result = co_await shown;
    // Only an explicit openSettings counts. A missing result or an invalid QVariant falls through
    // to continueAnyway.
    if (result && result->isValid() && result->toInt() == int(TorrentPrivacyTipResult::openSettings))
        co_return TorrentPrivacyTipResult::openSettings;
    co_return TorrentPrivacyTipResult::continueAnyway;
}

} // namespace kivo
