/*
 * Shows dialogs made of a message, text fields and buttons, and turns the button pressed into a
 * typed result. askForAddress, askForTorrent and confirmWithDialog each fill a Config;
 * showLibraryDialog builds a model from it, hands that to the modal host and waits for the close.
 * The model keeps typed text in its config and passes the button's answer and the texts to its
 * closer as a map, which answerOf reads back. An empty answer marks a cancel button, so cancelling
 * and closing without a map both come back as no answer.
 */
#include "screens/library/library_dialogs.h"

#include "l10n/app_localizations.h"
#include "widgets/app_modal.h"
#include "widgets/closable_modal.h"

namespace kivo {

LibraryDialogModel::LibraryDialogModel(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)) {}

// Built anew on each call, so it carries the text typed so far and not just the initial text.
QVariantList LibraryDialogModel::fields() const {
    QVariantList out;
    for (const Field &field : m_config.fields)
        out.append(QVariantMap{{QStringLiteral("label"), field.label},
                               {QStringLiteral("hint"), field.hint},
                               {QStringLiteral("text"), field.text},
                               {QStringLiteral("url"), field.url},
                               {QStringLiteral("lines"), field.lines}});
    return out;
}

QVariantList LibraryDialogModel::buttons() const {
    QVariantList out;
    for (const Button &button : m_config.buttons)
        out.append(QVariantMap{{QStringLiteral("label"), button.label},
                               {QStringLiteral("answer"), button.answer},
                               {QStringLiteral("filled"), button.filled}});
    return out;
}

// Stores the text for press to collect, without a signal; an index outside the fields is ignored.
void LibraryDialogModel::setFieldText(int index, const QString &text) {
    if (index >= 0 && size_t(index) < m_config.fields.size())
        m_config.fields[size_t(index)].text = text;
}

QString LibraryDialogModel::fieldText(int index) const {
    return index >= 0 && size_t(index) < m_config.fields.size() ? m_config.fields[size_t(index)].text : QString();
}

// Does nothing for an unknown button or while no closer is set.
void LibraryDialogModel::press(int button) {
    if (button < 0 || size_t(button) >= m_config.buttons.size() || !m_closer)
        return;
    const QString answer = m_config.buttons[size_t(button)].answer;
    // Cancel closes with an invalid variant, which answerOf turns down by its type, so the typed
    // texts are dropped.
    if (answer.isEmpty()) {
        m_closer(QVariant());
        return;
    }
    // The texts keep the order of the fields; callers pick them out by position.
    QStringList texts;
    for (const Field &field : m_config.fields)
        texts.append(field.text);
    m_closer(QVariantMap{{QStringLiteral("answer"), answer}, {QStringLiteral("texts"), texts}});
}

QUrl LibraryDialogModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/library/LibraryDialog.qml"));
}

// Gives nothing for a missing result, one that is not a map, or a map with an empty answer, so
// callers have a single case to handle for every way of not answering.
std::optional<LibraryDialogModel::Answer> LibraryDialogModel::answerOf(const std::optional<QVariant> &result) {
    if (!result || result->metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap map = result->toMap();
    // The keys have to match those written in press; a misspelt one would read as empty and look
    // like a cancel.
    Answer answer{map.value(QStringLiteral("answer")).toString(), map.value(QStringLiteral("texts")).toStringList()};
    if (answer.answer.isEmpty())
        return std::nullopt;
    return answer;
}

QCoro::Task<std::optional<LibraryDialogModel::Answer>> showLibraryDialog(AppModalHost &modals,
                                                                         LibraryDialogModel::Config config) {
    // This local owns the model while the dialog gets a bare pointer, so it has to stay in scope
    // until the await below is over.
    auto model = makeModalModel<LibraryDialogModel>(std::move(config));
    AppModalOptions options;
    options.useRootNavigator = true;
    options.isScrollControlled = true;
    auto shown = showClosable(modals, LibraryDialogModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    co_return LibraryDialogModel::answerOf(result);
}

// The texts reference is read only before the await, so the table need not last as long as the
// dialog. The strings are taken by value and moved into the config.
QCoro::Task<std::optional<TypedAddress>> askForAddress(AppModalHost &modals, const AppLocalizations &texts,
                                                       QString title, QString nameLabel, QString urlHint) {
    LibraryDialogModel::Config config;
    config.title = std::move(title);
    // The order of the fields sets the positions read at the end: the name is text 0, the address
    // text 1.
    config.fields.push_back({std::move(nameLabel), QString(), QString(), false, 1});
    config.fields.push_back({texts.url(), std::move(urlHint), QString(), true, 1});
    config.buttons.push_back({texts.cancel(), QString(), false});
    config.buttons.push_back({texts.add(), QStringLiteral("add"), true});
    auto dialog = showLibraryDialog(modals, std::move(config));
    const std::optional<LibraryDialogModel::Answer> answer = co_await dialog;
    // The size is tested first because at() requires an index within the list. The texts are
    // returned as typed, so either may be empty.
    if (!answer || answer->answer != u"add" || answer->texts.size() < 2)
        co_return std::nullopt;
    co_return TypedAddress{answer->texts.at(0), answer->texts.at(1)};
}

QCoro::Task<std::optional<TorrentChoice>> askForTorrent(AppModalHost &modals, const AppLocalizations &texts) {
    LibraryDialogModel::Config config;
    config.title = texts.addTorrent();
    config.message = texts.addTorrentHelp();
    config.fields.push_back({texts.titleOptional(), QString(), QString(), false, 1});
    config.fields.push_back({texts.magnetLink(), QStringLiteral("magnet:?xt=urn:btih:…"), QString(), true, 3});
    config.buttons.push_back({texts.cancel(), QString(), false});
    // Two buttons give an answer here, so it is passed on in the result for the caller to tell
    // "file" from "magnet"; the typed title and link come along in both cases.
    config.buttons.push_back({texts.pickTorrent(), QStringLiteral("file"), false});
    config.buttons.push_back({texts.addMagnet(), QStringLiteral("magnet"), true});
    auto dialog = showLibraryDialog(modals, std::move(config));
    const std::optional<LibraryDialogModel::Answer> answer = co_await dialog;
    if (!answer || answer->texts.size() < 2)
        co_return std::nullopt;
    co_return TorrentChoice{answer->answer, answer->texts.at(0), answer->texts.at(1)};
}

// True only for the confirm button; cancelling or closing the dialog in another way counts as no.
QCoro::Task<bool> confirmWithDialog(AppModalHost &modals, QString title, QString message, QString cancel,
                                    QString confirm) {
    LibraryDialogModel::Config config;
    config.title = std::move(title);
    config.message = std::move(message);
    config.buttons.push_back({std::move(cancel), QString(), false});
    config.buttons.push_back({std::move(confirm), QStringLiteral("yes"), true});
    auto dialog = showLibraryDialog(modals, std::move(config));
    const std::optional<LibraryDialogModel::Answer> answer = co_await dialog;
    co_return answer && answer->answer == u"yes";
}

// Context and item are taken by value so that they last through the await; t refers into that copy
// of the context. Without a modal host the answer is no, as nobody could be asked.
QCoro::Task<bool> confirmRemoveLibraryItem(UiContext context, MediaItem item) {
    if (!context.modals)
        co_return false;
    const AppLocalizations &t = context.texts;
    auto asking = confirmWithDialog(*context.modals, t.remove(), t.deleteFromDevice(item.title), t.cancel(),
                                    t.delete_());
    co_return co_await asking;
}

} // namespace kivo
