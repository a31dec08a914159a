/*
 * Turns a title's layout and the preferred language codes into one line of text; a setter that
 * takes a new value recomputes it, and textChanged goes out only when the text differs.
 */
#include "widgets/vod_availability_line.h"

namespace kivo {

VodAvailabilityLineModel::VodAvailabilityLineModel(QObject *parent) : QObject(parent) {}

void VodAvailabilityLineModel::setLayout(const QVariant &value) {
    // Unlike the language codes, the layout is not compared first: inputsChanged goes out on every
    // call.
    m_layout = value;
    emit inputsChanged();
    recompute();
}

void VodAvailabilityLineModel::setLanguageCodes(const QStringList &value) {
    if (m_languageCodes == value)
        return;
    m_languageCodes = value;
    emit inputsChanged();
    recompute();
}

QString VodAvailabilityLineModel::textFor(const QVariant &layout, const QStringList &languageCodes) {
    if (!layout.canConvert<VodFamilyLayout>())
        return QString();
    return layout.value<VodFamilyLayout>().availabilityLabel(languageCodes);
}

void VodAvailabilityLineModel::recompute() {
    const QString next = textFor(m_layout, m_languageCodes);
    if (next == m_text)
        return;
    m_text = next;
    emit textChanged();
}

} // namespace kivo
