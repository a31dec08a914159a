#pragma once

#include <functional>
#include <optional>

namespace kivo {

// Limits of the decoded artwork and what memory pressure empties.
class KivoMemory {
public:
    KivoMemory() = delete;

    // Sets the limits of the decoded artwork: 500 images / 64 MiB on a
    // device of 1 to 128 MB memory class, 800 / 96 MiB in the TV shell,
    // 1500 / 192 MiB otherwise. Called once at start-up.
    static void configureImageCache(bool tvShell, std::optional<int> memoryClassMb = std::nullopt);

    // Empties the decoded artwork and the image cache's failure memory, runs
    // `dropLibraryCaches`, and journals what was freed.
    static void handleMemoryPressure(const std::function<void()> &dropLibraryCaches);
};

} // namespace kivo
