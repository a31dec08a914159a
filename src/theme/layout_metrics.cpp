/*
 * Keeps the inputs of the adaptive layout and announces their changes. A setter stores a value
 * that differs and emits changed; context() then packs size, text scale and the animations switch
 * into the LayoutContext that the getters pass on.
 */
#include "theme/layout_metrics.h"

#include "platform/reduced_motion.h"

namespace kivo {

LayoutMetrics::LayoutMetrics(QObject *parent)
    : QObject(parent), m_animationsDisabled(ReducedMotion::instance().reduced()) {
    connect(&ReducedMotion::instance(), &ReducedMotion::changed, this, [this] {
        // The flag flips only when it differs from the platform's, so flipping equals copying it:
        // stored false, reduced now true, becomes true.
        if (!m_animationsSet && m_animationsDisabled != ReducedMotion::instance().reduced()) {
            m_animationsDisabled = !m_animationsDisabled;
            emit changed();
        }
    });
}

LayoutContext LayoutMetrics::context() const {
    return LayoutContext::of(QSizeF(m_width, m_height), m_textScale, m_animationsDisabled);
}

void LayoutMetrics::setWidth(double value) {
    if (value == m_width)
        return;
    m_width = value;
    emit changed();
}

void LayoutMetrics::setHeight(double value) {
    if (value == m_height)
        return;
    m_height = value;
    emit changed();
}

void LayoutMetrics::setTextScale(double value) {
    // Written as a negated comparison so that NaN is refused along with zero and negatives.
    if (value == m_textScale || !(value > 0))
        return;
    m_textScale = value;
    emit changed();
}

void LayoutMetrics::setAnimationsDisabled(bool value) {
    // Marked before the comparison: even setting the current value ends the following of the
    // platform.
    m_animationsSet = true;
    if (value == m_animationsDisabled)
        return;
    m_animationsDisabled = value;
    emit changed();
}

} // namespace kivo
