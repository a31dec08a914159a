#pragma once

#include <QString>

namespace kivo {

// `text` between the Unicode isolate marks (first strong isolate, pop
// directional isolate) when it holds a right-to-left letter, so that text
// joined around it (" · ", a count, a time) keeps its own order; other texts
// come back as they are.
QString bidiIsolated(const QString &text);

} // namespace kivo
