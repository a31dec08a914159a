#pragma once

#include <mpv/client.h>

#include <memory>

namespace kivo {

// Owns one libmpv core. The engine and the render context each hold a share, so
// the core outlives the render context, which is freed first on the render thread.
class MpvHandle {
public:
    // A core that is created but not initialised yet; null when libmpv fails.
    static std::shared_ptr<MpvHandle> create();
    ~MpvHandle();
    MpvHandle(const MpvHandle &) = delete;
    MpvHandle &operator=(const MpvHandle &) = delete;

    mpv_handle *get() const { return m_handle; }

private:
    explicit MpvHandle(mpv_handle *handle) : m_handle(handle) {}
    mpv_handle *m_handle;
};

} // namespace kivo
