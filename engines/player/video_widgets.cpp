#include "video_widgets.h"

#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPointer>
#include <string_view>

#include "mpv_library.h"

namespace zunvo::player {

namespace {
Q_LOGGING_CATEGORY(lcVideo, "zunvo.player.video")

constexpr std::uint32_t kMouseMove = 0x0200;
constexpr std::uint32_t kLeftButtonDown = 0x0201;
constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;
constexpr std::uint32_t kRightButtonDown = 0x0204;
constexpr std::uint32_t kModLeftButton = 0x0001;
constexpr std::uint32_t kModRightButton = 0x0002;
constexpr std::uint32_t kModShift = 0x0004;
constexpr std::uint32_t kModControl = 0x0008;
constexpr std::uint32_t kModMiddleButton = 0x0010;

void* GetProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Calls `method` on the widget in its own thread, if the widget still exists.
template <typename Widget, typename Call>
void QueueOnWidget(Widget* widget, Call call) {
    QPointer<Widget> guard(widget);
    QMetaObject::invokeMethod(
        widget,
        [guard, call] {
            if (guard) {
                call(guard.data());
            }
        },
        Qt::QueuedConnection);
}
// Mesa's CPU rasterisers and the like, by the renderer name they report.
bool IsSoftwareRasteriser(std::string_view renderer) {
    constexpr std::string_view kSoftwareNames[] = {"llvmpipe", "softpipe", "swrast",
                                                   "Software Rasterizer", "SWR"};
    for (std::string_view name : kSoftwareNames) {
        if (renderer.find(name) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}
}  // namespace

void MouseForwarder::Send(std::uint32_t message, QMouseEvent* event) {
    std::uint32_t keys = 0;
    Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
        keys |= kModLeftButton;
    if (buttons & Qt::RightButton)
        keys |= kModRightButton;
    if (buttons & Qt::MiddleButton)
        keys |= kModMiddleButton;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= kModShift;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= kModControl;
    QPoint at = event->position().toPoint();
    auto x = static_cast<std::uint32_t>(static_cast<std::uint16_t>(at.x()));
    auto y = static_cast<std::uint32_t>(static_cast<std::uint16_t>(at.y()));
    if (sink_) {
        sink_(message, keys, static_cast<std::int32_t>((y << 16) | x));
    }
}

void MouseForwarder::Move(QMouseEvent* event) {
    Send(kMouseMove, event);
}

void MouseForwarder::Press(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Send(kLeftButtonDown, event);
    } else if (event->button() == Qt::RightButton) {
        Send(kRightButtonDown, event);
    }
}

void MouseForwarder::DoubleClick(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Send(kLeftButtonDoubleClick, event);
    } else {
        Press(event);
    }
}

bool OpenGlRenderingAvailable() {
    QByteArray forced = qgetenv("ZUNVO_VIDEO_OUTPUT");
    if (forced == "sw") {
        return false;
    }
    if (forced == "gl") {
        return true;
    }
    if (QOpenGLContext::globalShareContext() == nullptr) {
        return false;  // frames could not pass between contexts
    }
    QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal" || platform.isEmpty()) {
        return false;
    }
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        return false;
    }
    // A rasteriser on the CPU gains nothing over the software render API, and
    // an OpenGL widget would make the whole window compose through it, which
    // costs tens of MiB even while nothing plays.
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    bool software = renderer == nullptr || IsSoftwareRasteriser(renderer);
    context.doneCurrent();
    if (software) {
        qCInfo(lcVideo) << "OpenGL is rendered on the CPU here:" << renderer;
    }
    return !software;
}

GlVideoWidget::GlVideoWidget(MouseMessageSink mouse, QWidget* parent)
    : QOpenGLWidget(parent), mouse_(std::move(mouse)) {
    setMouseTracking(true);
}

bool GlVideoWidget::StartRendering(mpv_handle* mpv) {
    if (startTried_) {
        return render_ != nullptr;
    }
    startTried_ = true;
    context_ = std::make_unique<QOpenGLContext>();
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext()) {
        context_->setShareContext(shared);
        context_->setFormat(shared->format());
    }
    if (!context_->create()) {
        qCWarning(lcVideo) << "OpenGL context for the video could not be created";
        return false;
    }
    surface_.setFormat(context_->format());
    surface_.create();
    if (!context_->makeCurrent(&surface_)) {
        qCWarning(lcVideo) << "OpenGL context for the video cannot be used";
        return false;
    }
    mpv_opengl_init_params glInit{&GetProcAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (Mpv().render_context_create(&render_, mpv, params) < 0) {
        qCWarning(lcVideo) << "OpenGL render context could not be created";
        render_ = nullptr;
    } else {
        Mpv().render_context_set_update_callback(render_, &GlVideoWidget::OnUpdate, this);
    }
    context_->doneCurrent();
    return render_ != nullptr;
}

GlVideoWidget::~GlVideoWidget() {
    if (context_ && context_->makeCurrent(&surface_)) {
        if (render_ != nullptr) {
            Mpv().render_context_free(render_);
            render_ = nullptr;
        }
        frame_.reset();
        context_->doneCurrent();
    }
    if (blitter_.isCreated()) {
        makeCurrent();
        blitter_.destroy();
        doneCurrent();
    }
}

void GlVideoWidget::OnUpdate(void* self) {
    QueueOnWidget(static_cast<GlVideoWidget*>(self), [](GlVideoWidget* widget) {
        if (widget->render_ != nullptr &&
            (Mpv().render_context_update(widget->render_) & MPV_RENDER_UPDATE_FRAME)) {
            widget->RenderFrame();
            widget->update();
        }
    });
}

void GlVideoWidget::RenderFrame() {
    if (render_ == nullptr || !context_ || !context_->makeCurrent(&surface_)) {
        return;
    }
    // Hidden or not laid out yet: frames are still taken, at a token size.
    qreal ratio = devicePixelRatioF();
    QSize size = (QSizeF(this->size()) * ratio).toSize().expandedTo(QSize(16, 16));
    if (!frame_ || frame_->size() != size) {
        frame_ = std::make_unique<QOpenGLFramebufferObject>(size);
    }
    mpv_opengl_fbo fbo{static_cast<int>(frame_->handle()), size.width(), size.height(), 0};
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    Mpv().render_context_render(render_, params);
    // The widget's context reads the texture next: the frame must be complete.
    context_->functions()->glFinish();
    context_->doneCurrent();
}

void GlVideoWidget::initializeGL() {
    blitter_.create();
}

void GlVideoWidget::resizeGL(int, int) {
    // Draw the current frame again at the new size.
    RenderFrame();
    makeCurrent();
}

void GlVideoWidget::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (!frame_ || !blitter_.isCreated()) {
        return;
    }
    qreal ratio = devicePixelRatioF();
    QRect viewport(QPoint(0, 0), (QSizeF(size()) * ratio).toSize());
    gl->glViewport(0, 0, viewport.width(), viewport.height());
    blitter_.bind();
    blitter_.blit(frame_->texture(),
                  QOpenGLTextureBlitter::targetTransform(QRectF(viewport), viewport),
                  QOpenGLTextureBlitter::OriginTopLeft);
    blitter_.release();
}

SwVideoWidget::SwVideoWidget(MouseMessageSink mouse, QWidget* parent)
    : QWidget(parent), mouse_(std::move(mouse)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool SwVideoWidget::StartRendering(mpv_handle* mpv) {
    if (startTried_) {
        return context_ != nullptr;
    }
    startTried_ = true;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (Mpv().render_context_create(&context_, mpv, params) < 0) {
        qCWarning(lcVideo) << "software render context could not be created";
        context_ = nullptr;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        TakeWidgetSize();
    }
    // From here on only the render thread calls the context, until it ends.
    renderer_ = std::thread([this] { RenderLoop(); });
    Mpv().render_context_set_update_callback(context_, &SwVideoWidget::OnUpdate, this);
    return true;
}

SwVideoWidget::~SwVideoWidget() {
    if (renderer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        renderer_.join();
    }
    if (context_ != nullptr) {
        Mpv().render_context_free(context_);
    }
}

// Called by the core on a thread of its own.
void SwVideoWidget::OnUpdate(void* self) {
    auto* widget = static_cast<SwVideoWidget*>(self);
    {
        std::lock_guard lock(widget->mutex_);
        widget->updatePending_ = true;
    }
    widget->wake_.notify_one();
}

void SwVideoWidget::TakeWidgetSize() {
    targetRatio_ = devicePixelRatioF();
    targetSize_ = (QSizeF(size()) * targetRatio_).toSize();
}

void SwVideoWidget::RequestRedraw() {
    {
        std::lock_guard lock(mutex_);
        TakeWidgetSize();
        redrawPending_ = true;
    }
    wake_.notify_one();
}

void SwVideoWidget::RenderLoop() {
    QImage frame;  // drawn here, then handed to the UI thread whole
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || updatePending_ || redrawPending_; });
        if (stop_) {
            return;
        }
        const bool news = std::exchange(updatePending_, false);
        bool draw = std::exchange(redrawPending_, false);
        const QSize size = targetSize_;
        const qreal ratio = targetRatio_;
        lock.unlock();
        if (news && (Mpv().render_context_update(context_) & MPV_RENDER_UPDATE_FRAME)) {
            draw = true;
        }
        if (draw && !size.isEmpty()) {
            if (frame.size() != size || !frame.isDetached()) {
                // A fresh image when the painter may still hold the last one.
                frame = QImage(size, QImage::Format_RGB32);
                frame.fill(Qt::black);
            }
            frame.setDevicePixelRatio(ratio);
            int swSize[2] = {size.width(), size.height()};
            char format[] = "bgr0";  // QImage::Format_RGB32 in memory: painted without conversion
            std::size_t stride = static_cast<std::size_t>(frame.bytesPerLine());
            mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, swSize},
                                         {MPV_RENDER_PARAM_SW_FORMAT, format},
                                         {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                         {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            Mpv().render_context_render(context_, params);
            lock.lock();
            shown_ = frame;  // shared until one side writes again
            lock.unlock();
            QMetaObject::invokeMethod(
                this, [this] { update(); }, Qt::QueuedConnection);
        }
        lock.lock();
    }
}

void SwVideoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (renderer_.joinable()) {
        RequestRedraw();
    }
}

void SwVideoWidget::paintEvent(QPaintEvent*) {
    QImage frame;
    {
        std::lock_guard lock(mutex_);
        frame = shown_;
    }
    QPainter painter(this);
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), frame);
    // Between a resize and the frame drawn at the new size.
    const QSizeF drawn = QSizeF(frame.size()) / frame.devicePixelRatio();
    if (drawn.width() < width()) {
        painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::black);
    }
    if (drawn.height() < height()) {
        painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::black);
    }
}

}  // namespace zunvo::player
