#pragma once

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QSize>
#include <memory>

namespace kivo {

class IPlaybackEngine;
class MpvHandle;
struct MpvUpdateTarget;

// Shows the picture of a libmpv engine through libmpv's OpenGL render API.
//
// Threads: the item lives on the UI thread; its renderer lives on the scene
// graph's render thread and creates the render context there on its first frame,
// holding a share of the engine's core so the core outlives the context. The
// context is freed on the render thread when the renderer goes or the engine
// changes. libmpv's update callback only posts an update() to the item, through
// a holder the item clears when it is destroyed. The window must use OpenGL
// (QQuickWindow::setGraphicsApi before the first window is created).
class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    // The engine to show; other engines than libmpv show nothing.
    Q_PROPERTY(QObject *engine READ engine WRITE setEngine NOTIFY engineChanged)
public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    QObject *engine() const;
    void setEngine(QObject *engine);

    Renderer *createRenderer() const override;

    // Read by the renderer during synchronisation (UI thread blocked).
    std::shared_ptr<MpvHandle> handle() const { return m_handle; }
    std::shared_ptr<MpvUpdateTarget> updateTarget() const { return m_target; }
    // The engine's output surface size; 0 x 0 follows the item's size.
    QSize surfaceSize() const { return m_surfaceSize; }

signals:
    void engineChanged();

private:
    QPointer<IPlaybackEngine> m_engine;
    std::shared_ptr<MpvHandle> m_handle;
    std::shared_ptr<MpvUpdateTarget> m_target;
    QSize m_surfaceSize;
};

} // namespace kivo
