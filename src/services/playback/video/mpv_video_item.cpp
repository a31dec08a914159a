/*
 * Draws a libmpv engine's picture into a Qt Quick framebuffer. The item keeps the engine's handle
 * and surface size on the UI thread; the renderer copies them at each synchronisation, builds a
 * render context when it first has a handle to draw, and renders into Qt's framebuffer. New frames
 * travel the other way: libmpv's callback queues an update() on the item, which leads to the next
 * synchronisation and render. The core's "vo" property follows the context, set to "libmpv" after
 * creation and to "null" before the context is freed.
 */
#include "services/playback/video/mpv_video_item.h"

#include "services/playback/mpv_engine.h"
#include "services/playback/mpv_handle.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <mpv/render_gl.h>

namespace kivo {

// Where libmpv's update callback posts to; cleared when the item goes.
struct MpvUpdateTarget {
    // Held while the callback posts and while the item's destructor clears the pointer, so the
    // item cannot go between the null check and the post.
    QMutex mutex;
    QQuickItem *item = nullptr;
};

namespace {

void *procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// libmpv may call this from any of its threads and forbids render API calls inside it, so it only
// queues the update for the item's own thread.
void onUpdate(void *raw) {
    auto *target = static_cast<MpvUpdateTarget *>(raw);
    QMutexLocker lock(&target->mutex);
    if (target->item)
        QMetaObject::invokeMethod(target->item, "update", Qt::QueuedConnection);
}

class MpvRenderer final : public QQuickFramebufferObject::Renderer {
public:
    ~MpvRenderer() override { freeContext(); }

    void synchronize(QQuickFramebufferObject *item) override {
        auto *video = static_cast<MpvVideoItem *>(item);
        if (video->handle() != m_handle) {
            // Must run before the new handle is stored: freeContext() sets "vo" on the core that
            // owns the old context.
            freeContext();
            m_handle = video->handle();
        }
        m_target = video->updateTarget();
        // A pinned surface keeps its size when the item or the variant changes.
        if (video->surfaceSize() != m_surfaceSize) {
            m_surfaceSize = video->surfaceSize();
            invalidateFramebufferObject();
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override {
        // isEmpty() holds when either side is zero or less, so 0 x 0 and 1920 x 0 both fall back
        // to the item's size.
        return new QOpenGLFramebufferObject(m_surfaceSize.isEmpty() ? size : m_surfaceSize);
    }

    void render() override {
        if (!m_handle)
            return;
        if (!m_context && !createContext())
            return;
        QOpenGLFramebufferObject *fbo = framebufferObject();
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        // libmpv leaves OpenGL state changed, and the scene graph would draw its other items
        // wrongly with it.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    bool createContext() {
        mpv_opengl_init_params gl{procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_context, m_handle->get(), params) < 0) {
            m_context = nullptr;
            // With the handle dropped, render() returns early until the next synchronisation takes
            // the item's handle up again and a new attempt follows.
            m_handle.reset();
            return false;
        }
        // libmpv gets only a raw pointer, so this share keeps the holder alive until the context
        // is freed, whatever m_target is by then.
        m_contextTarget = m_target;
        mpv_render_context_set_update_callback(m_context, onUpdate, m_contextTarget.get());
        // The core sends its picture here from now on (asynchronous: no wait on the core).
        const char *vo = "libmpv";
        mpv_set_property_async(m_handle->get(), 0, "vo", MPV_FORMAT_STRING, &vo);
        return true;
    }

    void freeContext() {
        if (m_context) {
            // Freeing the context under a running picture makes the core drop
            // the video track for good (and end a file without sound). On the
            // null output first, the track stays for the next context; this
            // can wait up to libmpv's frame timeout (about 200 ms).
            if (m_handle && m_handle->get())
                mpv_set_property_string(m_handle->get(), "vo", "null");
            mpv_render_context_free(m_context);
            m_context = nullptr;
        }
        // Released after the context, because the callback can still run until
        // mpv_render_context_free() returns.
        m_contextTarget.reset();
        m_handle.reset();
    }

    std::shared_ptr<MpvHandle> m_handle;
    std::shared_ptr<MpvUpdateTarget> m_target;
    std::shared_ptr<MpvUpdateTarget> m_contextTarget;
    mpv_render_context *m_context = nullptr;
    QSize m_surfaceSize;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_target(std::make_shared<MpvUpdateTarget>()) {
    m_target->item = this;
}

MpvVideoItem::~MpvVideoItem() {
    if (auto *mpv = qobject_cast<MpvEngine *>(m_engine.data()))
        mpv->videoSurfaceAttached(false);
    // Waits for a callback that is just posting; later ones find null and do nothing.
    QMutexLocker lock(&m_target->mutex);
    m_target->item = nullptr;
}

QObject *MpvVideoItem::engine() const {
    return m_engine.data();
}

void MpvVideoItem::setEngine(QObject *engine) {
    auto *next = qobject_cast<IPlaybackEngine *>(engine);
    // An object that is no playback engine casts to null, so it acts like clearing the engine.
    if (next == m_engine)
        return;
    if (m_engine) {
        // Drops the size and destroyed connections together, so the lambda holding the previous
        // engine's pointer can no longer run.
        disconnect(m_engine, nullptr, this, nullptr);
        if (auto *previous = qobject_cast<MpvEngine *>(m_engine.data()))
            previous->videoSurfaceAttached(false);
    }
    m_engine = next;
    auto *mpv = qobject_cast<MpvEngine *>(next);
    if (mpv)
        mpv->videoSurfaceAttached(true);
    m_handle = mpv ? mpv->handle() : nullptr;
    m_surfaceSize = mpv ? QSize(mpv->outputSurfaceWidth(), mpv->outputSurfaceHeight()) : QSize();
    if (mpv)
        connect(mpv, &MpvEngine::outputSurfaceSizeChanged, this, [this, mpv] {
            m_surfaceSize = QSize(mpv->outputSurfaceWidth(), mpv->outputSurfaceHeight());
            update();
        });
    if (next)
        connect(next, &QObject::destroyed, this, [this] {
            // The QPointer clears itself, but this share of the core has to be let go by hand; the
            // update then makes the renderer free its context.
            m_handle.reset();
            update();
        });
    emit engineChanged();
    update();
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const {
    return new MpvRenderer;
}

} // namespace kivo
