// The real render path under an X server: frames drawn into the host widget,
// the video following the host's size, and a double click reported as event 1.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <functional>

#include "engine_harness.h"
#include "media/my_player.h"
#include "platform/client_messages.h"
#include "platform/messages.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

namespace zunvo::test {
namespace {

using namespace std::chrono_literals;

QImage ScreenOf(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Share of pixels in `area` that are not (nearly) black.
double LitShare(const QImage& image, const QRect& area) {
    long lit = 0;
    long total = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            QRgb pixel = image.pixel(x, y);
            lit += (qRed(pixel) + qGreen(pixel) + qBlue(pixel) > 60) ? 1 : 0;
            ++total;
        }
    }
    return total == 0 ? 0 : static_cast<double>(lit) / total;
}

double DifferentShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return 1;
    }
    long different = 0;
    long total = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
            ++total;
        }
    }
    return static_cast<double>(different) / total;
}

// Grabs the window until `wanted` holds for the picture or `timeout` has
// passed; the last picture.
QImage ScreenOnceItShows(QWidget& window, const std::function<bool(const QImage&)>& wanted,
                         std::chrono::milliseconds timeout = 10s) {
    QImage image;
    PumpUntil(
        [&] {
            image = ScreenOf(window);
            return wanted(image);
        },
        timeout);
    return image;
}

bool MostlyLit(const QImage& image) {
    return LitShare(image, image.rect()) > 0.5;
}

void Save(const QImage& image, const std::string& name) {
    auto folder = BuildDir() / "screenshots";
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / name).string()));
}

// Each case runs once per video output ("gl", "sw"), chosen for the engine
// through the environment, in a fresh home.
class EngineRender : public testing::TestWithParam<const char*> {
protected:
    // An eight-second clip of the given size.
    static std::filesystem::path RenderClip(int width, int height) {
        ClipSpec spec;
        spec.seconds = 8;
        spec.width = width;
        spec.height = height;
        return GenerateClip(spec);
    }

    const std::string output_ = GetParam();
    ScopedTestHome home_;
    ScopedEnv outputChoice_{"ZUNVO_VIDEO_OUTPUT", output_};
};

TEST_P(EngineRender, DrawsFramesFollowsTheHostAndReportsDoubleClicks) {
    auto clip = RenderClip(640, 360);

    QWidget window;
    window.setWindowTitle("player render test");
    window.setStyleSheet("background: black");
    window.setGeometry(40, 40, 640, 360);
    window.show();
    ASSERT_TRUE(
        PumpUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }, 5s));
    EngineUnderTest engine = StartEngine(&window);
    auto children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    QWidget* video = children.front();
    EXPECT_EQ(qobject_cast<QOpenGLWidget*>(video) != nullptr, output_ == "gl");

    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(media::kEngineStatePlaying, 10s));
    QImage first = ScreenOnceItShows(window, MostlyLit);
    QImage second = ScreenOnceItShows(
        window, [&first](const QImage& image) { return DifferentShare(first, image) > 0.01; });
    Save(first, "player-" + output_ + "-frame-1.png");
    Save(second, "player-" + output_ + "-frame-2.png");
    EXPECT_GT(LitShare(first, first.rect()), 0.5);
    EXPECT_GT(DifferentShare(first, second), 0.01);

    // Larger: the video follows and fills the new area too.
    window.resize(800, 450);
    ASSERT_TRUE(PumpUntil([&] { return video->size() == QSize(800, 450); }, 3s));
    QImage resized = ScreenOnceItShows(window, [](const QImage& image) {
        return image.size() == QSize(800, 450) && LitShare(image, QRect(650, 0, 150, 450)) > 0.5 &&
               LitShare(image, QRect(0, 370, 800, 80)) > 0.5;
    });
    Save(resized, "player-" + output_ + "-resized.png");
    ASSERT_EQ(resized.size(), QSize(800, 450));
    EXPECT_GT(LitShare(resized, QRect(650, 0, 150, 450)), 0.5);
    EXPECT_GT(LitShare(resized, QRect(0, 370, 800, 80)), 0.5);

    // A real double click through the X server.
    QPoint centre = window.mapToGlobal(QPoint(400, 225));
    int status = QProcess::execute(
        "xdotool", {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                    "click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_EQ(status, 0);
    auto windowMessages = [&engine] {
        std::vector<std::int32_t> messages;
        for (const auto& event : engine.sink->events()) {
            if (event.id == media::kEventWindowMessage) {
                messages.push_back(event.Int(0));
            }
        }
        return messages;
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            auto messages = windowMessages();
            return std::count(messages.begin(), messages.end(), 0x203) == 1;
        },
        3s));
    auto messages = windowMessages();
    auto doubleClick = std::find(messages.begin(), messages.end(), 0x203);
    // The first click of the pair came first, as a button-down.
    EXPECT_NE(std::find(messages.begin(), doubleClick, 0x201), doubleClick);
    for (const auto& event : engine.sink->events()) {
        if (event.id == media::kEventWindowMessage && event.Int(0) == 0x203) {
            EXPECT_EQ(event.Int(2), (225 << 16) | 400);
        }
    }
    EXPECT_EQ(engine->Close(), media::kEngineOk);
}

// The client keeps its video area hidden until the media is open, and shows
// it on the opened event: the video must still come.
TEST_P(EngineRender, AHostShownOnlyAfterOpeningStillGetsVideo) {
    auto clip = RenderClip(640, 360);

    QWidget window;
    window.setStyleSheet("background: black");
    window.setGeometry(40, 40, 640, 360);
    QWidget host(&window);
    host.setGeometry(0, 0, 640, 360);
    host.hide();
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.windowHandle()->isExposed(); }, 5s));
    EngineUnderTest engine = StartEngine(&host);
    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(PumpUntil([&] { return engine.sink->Count(media::kEventOpened) == 1; }, 10s));
    host.show();
    ASSERT_TRUE(engine.WaitForState(media::kEngineStatePlaying, 10s));
    QImage first = ScreenOnceItShows(window, MostlyLit);
    QImage second = ScreenOnceItShows(
        window, [&first](const QImage& image) { return DifferentShare(first, image) > 0.01; });
    Save(first, "player-" + output_ + "-shown-late.png");
    EXPECT_GT(LitShare(first, first.rect()), 0.5);
    EXPECT_GT(DifferentShare(first, second), 0.01);
}

// Messages that reach a main window, in order.
class MessageLog : public platform::MessageTarget {
public:
    MessageLog() : handle_(platform::RegisterWindow(this)) {}
    ~MessageLog() override { platform::UnregisterWindow(handle_); }
    platform::HWND handle() const { return handle_; }
    platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM,
                                    platform::LPARAM) override {
        if (message != platform::WM_MOUSEMOVE) {
            messages.push_back(message);
        }
        return 0;
    }
    std::vector<platform::UINT> messages;

private:
    platform::HWND handle_;
};

TEST_P(EngineRender, ThePlayerHostTurnsADoubleClickIntoOneFullScreenToggle) {
    auto clip = RenderClip(ClipSpec().width, ClipSpec().height);
    QWidget surface;
    surface.setGeometry(60, 60, 480, 270);
    surface.show();
    ASSERT_TRUE(PumpUntil([&] { return surface.windowHandle()->isExposed(); }, 5s));
    MessageLog mainWindow;
    media::CMyPlayer player;
    player.SetEngineModulePath(EngineModulePath());
    player.Init(mainWindow.handle(), &surface);
    ASSERT_EQ(player.Create(), 1);
    player.FitToVideoSurface(&surface);
    ASSERT_TRUE(player.Open(clip.string()));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::count(mainWindow.messages.begin(), mainWindow.messages.end(),
                              platform::UM_MEDIAOPENED) == 1;
        },
        10s));
    mainWindow.messages.clear();
    QPoint centre = surface.mapToGlobal(QPoint(240, 135));
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                            QString::number(centre.y()), "click", "--repeat", "2",
                                            "--delay", "60", "1"}),
              0);
    // Two button-downs would be two clicks; the pair is one click, then the toggle.
    PumpUntil(
        [&] {
            return std::count(mainWindow.messages.begin(), mainWindow.messages.end(),
                              platform::UM_TOGGLEFULLSCREEN) > 0;
        },
        5s);
    std::vector<platform::UINT> expected = {platform::WM_LBUTTONDOWN,
                                            platform::UM_TOGGLEFULLSCREEN};
    EXPECT_EQ(mainWindow.messages, expected);
}

// Xvfb's OpenGL is drawn on the CPU: left to choose, the engine takes the
// software render API, so the window does not compose through OpenGL, and
// the video still comes.
TEST(EngineRenderChoice, ACpuRasterisedDisplayGetsTheSoftwareRenderPath) {
    ScopedTestHome home;
    ScopedEnv noForcedChoice{"ZUNVO_VIDEO_OUTPUT", ""};
    ClipSpec spec;
    spec.seconds = 4;
    spec.width = 480;
    spec.height = 270;
    auto clip = GenerateClip(spec);

    QWidget window;
    window.setStyleSheet("background: black");
    window.setGeometry(40, 40, 480, 270);
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.windowHandle()->isExposed(); }, 5s));
    EngineUnderTest engine = StartEngine(&window);
    auto children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(qobject_cast<QOpenGLWidget*>(children.front()), nullptr);

    ASSERT_EQ(engine->Open(clip.string()), media::kEngineOk);
    ASSERT_TRUE(engine.WaitForState(media::kEngineStatePlaying, 10s));
    QImage frame = ScreenOnceItShows(window, MostlyLit);
    EXPECT_GT(LitShare(frame, frame.rect()), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EngineRender, testing::Values("gl", "sw"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "gl" ? "OpenGl" : "Software";
                         });

}  // namespace
}  // namespace zunvo::test
