#pragma once

#include "services/ads/vast_model.h"

#include <QString>
#include <optional>

namespace kivo {

// Deepest element nesting a VAST or VMAP response may have.
inline constexpr int kMaxVastDepth = 64;

// A VAST (2 to 4.2) or VMAP response as records. Never throws: empty text
// gives the empty document, unreadable XML and XML nested deeper than
// kMaxVastDepth the malformed one, with its problem. A DOCTYPE is read
// without its DTD: no entity it declares is expanded, nothing external is
// loaded. The work grows with the size of the response times its nesting;
// `visits`, when given, receives the elements its queries looked at.
VastDocument parseVastXml(const QString &text, qint64 *visits = nullptr);

// "HH:MM:SS(.mmm)" or a plain number of seconds; none for anything else
// (two parts, a percentage, a negative or unreadable number).
std::optional<VastTime> parseVastTime(const std::optional<QString> &text);

// A time, or a percentage of a known duration above zero; none: not skippable.
std::optional<VastTime> parseVastSkipOffset(const std::optional<QString> &text,
                                            std::optional<VastTime> duration);

} // namespace kivo
