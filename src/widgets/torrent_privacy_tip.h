/*
 * Declares the model and the entry point of a tip that ends in one of two answers. The model hands
 * QML its fixed texts and two invokable answers, and passes the chosen one to a closer that must
 * be set after construction.
 */
#pragma once

#include "core/enum_names.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;

// The value travels through the modal host as an int, 0 for continueAnyway and 1 for openSettings.
enum class TorrentPrivacyTipResult { continueAnyway, openSettings };
inline constexpr EnumNames<TorrentPrivacyTipResult, 2> kTorrentPrivacyTipResultNames{
    "TorrentPrivacyTipResult", {"continueAnyway", "openSettings"}};

// The torrent privacy tip's texts and its two answers.
class TorrentPrivacyTipModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString continueLabel READ continueLabel CONSTANT)
    Q_PROPERTY(QString openSettingsLabel READ openSettingsLabel CONSTANT)

public:
    explicit TorrentPrivacyTipModel(const AppLocalizations &texts, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString continueLabel() const { return m_continue; }
    QString openSettingsLabel() const { return m_open; }

    // Until this is called, both answers return without effect.
    void setCloser(std::function<void(TorrentPrivacyTipResult)> closer) { m_closer = std::move(closer); }
    Q_INVOKABLE void continueAnyway();
    Q_INVOKABLE void openSettings();

private:
    // Filled once by the constructor, which is what lets the properties be CONSTANT.
    QString m_title;
    QString m_message;
    QString m_continue;
    QString m_open;
    std::function<void(TorrentPrivacyTipResult)> m_closer;
};

// The tip on the root navigator; a tap outside counts as continuing.
QCoro::Task<TorrentPrivacyTipResult> showTorrentPrivacyTipDialog(AppModalHost &modals,
                                                                 const AppLocalizations &texts);

} // namespace kivo
