#pragma once

#include "services/ads/vast_model.h"

#include <QString>
#include <optional>

namespace kivo {

// A VAST (2 to 4.2) or VMAP response as records. Never throws: empty text
// gives the empty document, unreadable XML the malformed one. A DOCTYPE is
// read without its DTD: no entity it declares is expanded, nothing external
// is loaded.
VastDocument parseVastXml(const QString &text);

// "HH:MM:SS(.mmm)" or a plain number of seconds; none for anything else
// (two parts, a percentage, a negative or unreadable number).
std::optional<VastTime> parseVastTime(const std::optional<QString> &text);

// A time, or a percentage of a known duration above zero; none: not skippable.
std::optional<VastTime> parseVastSkipOffset(const std::optional<QString> &text,
                                            std::optional<VastTime> duration);

} // namespace kivo
