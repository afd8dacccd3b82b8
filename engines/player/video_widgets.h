#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace zunvo::player {

// Mouse input on the video, as (Windows message, wParam, lParam).
using MouseMessageSink = std::function<void(std::uint32_t, std::uint32_t, std::int32_t)>;

// Turns Qt mouse events into Windows-shaped mouse messages.
class MouseForwarder {
public:
    explicit MouseForwarder(MouseMessageSink sink) : sink_(std::move(sink)) {}
    void Move(QMouseEvent* event);
    void Press(QMouseEvent* event);
    void DoubleClick(QMouseEvent* event);

private:
    void Send(std::uint32_t message, QMouseEvent* event);
    MouseMessageSink sink_;
};

// True when this process can use the OpenGL render path (a real display with
// GL drawn by a graphics device, not a CPU rasteriser); ZUNVO_VIDEO_OUTPUT=sw
// or =gl forces the choice.
bool OpenGlRenderingAvailable();

// A video widget whose render context (the memory-heavy part: GL context,
// shaders, frame buffers) is made only when media is first opened, so an
// idle client pays for none of it.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    // Makes the render context for the core once; later calls only report
    // the outcome. The core must have it before it loads a file with video.
    virtual bool StartRendering(mpv_handle* mpv) = 0;
};

// Video through the OpenGL render API. The engine renders into a frame
// buffer of its own context (shared with the application's), so it has a
// render target from the start, even while the widget is hidden or not yet
// initialised; the widget only draws the finished frame.
class GlVideoWidget : public QOpenGLWidget, public VideoSurface {
    Q_OBJECT
public:
    GlVideoWidget(MouseMessageSink mouse, QWidget* parent);
    ~GlVideoWidget() override;
    bool StartRendering(mpv_handle* mpv) override;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void mouseMoveEvent(QMouseEvent* event) override { mouse_.Move(event); }
    void mousePressEvent(QMouseEvent* event) override { mouse_.Press(event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mouse_.DoubleClick(event); }

private:
    static void OnUpdate(void* self);
    void RenderFrame();
    bool startTried_ = false;
    std::unique_ptr<QOpenGLContext> context_;
    QOffscreenSurface surface_;
    std::unique_ptr<QOpenGLFramebufferObject> frame_;
    mpv_render_context* render_ = nullptr;
    QOpenGLTextureBlitter blitter_;
    MouseForwarder mouse_;
};

// Video through the software render API. Frames are drawn into an image
// by a thread of the widget's own (scaling a frame to the window costs
// milliseconds per frame, tens of them full screen on a slow machine); the
// UI thread only paints the finished image.
class SwVideoWidget : public QWidget, public VideoSurface {
    Q_OBJECT
public:
    SwVideoWidget(MouseMessageSink mouse, QWidget* parent);
    ~SwVideoWidget() override;
    bool StartRendering(mpv_handle* mpv) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override { mouse_.Move(event); }
    void mousePressEvent(QMouseEvent* event) override { mouse_.Press(event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mouse_.DoubleClick(event); }

private:
    static void OnUpdate(void* self);
    void RenderLoop();
    // Asks the render thread for a frame at the widget's present size.
    void RequestRedraw();
    // The widget's size in device pixels as the render thread's target; with
    // the mutex held.
    void TakeWidgetSize();
    bool startTried_ = false;
    mpv_render_context* context_ = nullptr;  // used by the render thread only, once started
    MouseForwarder mouse_;

    std::thread renderer_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    bool stop_ = false;
    bool updatePending_ = false;  // the core has news
    bool redrawPending_ = false;  // the size changed: draw the frame again
    QSize targetSize_;
    qreal targetRatio_ = 1;
    QImage shown_;  // the latest finished frame
};

}  // namespace zunvo::player
