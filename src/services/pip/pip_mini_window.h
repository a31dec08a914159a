#pragma once

#include <qcoro/qcorotask.h>

namespace kivo {

class DesktopWindowService;

// The desktop window as picture-in-picture uses it: the program's own
// window turned into a small always-on-top mini window and back.
class PipMiniWindow {
public:
    virtual ~PipMiniWindow() = default;
    virtual bool inMiniPlayer() const = 0;
    // Width and height give the video's aspect; true when the mini window shows.
    virtual QCoro::Task<bool> enterMiniPlayer(double width, double height) = 0;
    virtual QCoro::Task<> exitMiniPlayer() = 0;
};

// The process's desktop window service, looked up at every call (it is
// installed once the window exists); without one nothing enters.
class DesktopPipMiniWindow final : public PipMiniWindow {
public:
    bool inMiniPlayer() const override;
    QCoro::Task<bool> enterMiniPlayer(double width, double height) override;
    QCoro::Task<> exitMiniPlayer() override;
};

} // namespace kivo
