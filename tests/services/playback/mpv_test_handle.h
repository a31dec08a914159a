/*
 * Owns one libmpv core for the length of a test: the constructor creates, configures and
 * initialises it, and the destructor terminates it. If creation or initialisation fails, the
 * handle stays null, so a test must check the object as a bool before it passes get() to libmpv or
 * calls waitFor.
 */
#pragma once

#include <mpv/client.h>

#include <chrono>
#include <functional>

namespace kivo::test {

// A libmpv core with null video and audio outputs, destroyed at scope end.
class MpvTestHandle {
public:
    MpvTestHandle() {
        m_handle = mpv_create();
        if (!m_handle)
            return;
        mpv_set_option_string(m_handle, "config", "no");
        mpv_set_option_string(m_handle, "vo", "null");
        mpv_set_option_string(m_handle, "ao", "null");
        mpv_set_option_string(m_handle, "terminal", "no");
        if (mpv_initialize(m_handle) < 0) {
            mpv_terminate_destroy(m_handle);
            m_handle = nullptr;
        }
    }
    ~MpvTestHandle() {
        if (m_handle)
            mpv_terminate_destroy(m_handle);
    }
    MpvTestHandle(const MpvTestHandle &) = delete;
    MpvTestHandle &operator=(const MpvTestHandle &) = delete;

    mpv_handle *get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    // Handles events until `done` holds or the time limit passes.
    bool waitFor(const std::function<bool(const mpv_event &)> &done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Blocks for at most 0.1 s, then the deadline is checked again. When nothing happens
            // libmpv returns an MPV_EVENT_NONE event, so `done` also runs on quiet turns and can
            // poll state.
            const mpv_event *event = mpv_wait_event(m_handle, 0.1);
            if (done(*event))
                return true;
        }
        return false;
    }

private:
    mpv_handle *m_handle = nullptr;
};

} // namespace kivo::test
