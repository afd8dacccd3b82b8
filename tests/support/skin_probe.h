#pragma once

// Where the client's skin puts a control, and what a screenshot shows there.
// A test lays out the same skin XML at the same size in its own offscreen
// process and asks the controls for their rectangles, so it clicks where the
// real window has them. Header only: the programs that use it link the
// toolkit and Qt's GUI module themselves.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/desktop_driver.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "toolkit/toolkit.h"

namespace zunvo::test {

// A window built from layout text, only to read where its controls are.
class LayoutProbe : public DuiLib::WindowImplBase {
public:
    explicit LayoutProbe(std::string xml) : xml_(std::move(xml)) {}
    DuiLib::CControlUI* Find(const char* name) { return m_PaintManager.FindControl(name); }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return ""; }
    DuiLib::CDuiString GetSkinFile() override { return xml_; }
    DuiLib::LPCTSTR GetWindowClassName() const override { return "LayoutProbe"; }

private:
    std::string xml_;
};

// A skin file's layout text, from its first tag on (without the XML
// declaration, so the text can be wrapped in a Window of another size).
inline std::string SkinFile(const char* name) {
    std::string text = ReadFileBytes(SourceDir() / "skin" / "client" / name);
    if (text.rfind("<?xml", 0) == 0) {
        text = text.substr(text.find("?>") + 2);
    }
    return text.substr(std::min(text.find('<'), text.size()));
}

// The rectangle of each named control when `xml` is laid out at width x
// height, with `show` made visible and `hide` hidden first.
inline std::vector<DuiLib::RECT> ControlRects(const std::string& xml, int width, int height,
                                              const std::vector<const char*>& names,
                                              const std::vector<const char*>& show = {},
                                              const std::vector<const char*>& hide = {}) {
    using namespace std::chrono_literals;
    LayoutProbe probe(xml);
    probe.Create(0, "probe", DuiLib::UI_WNDSTYLE_FRAME, 0, 0, 0, width, height);
    probe.ResizeClient(width, height);
    for (const char* name : show) {
        probe.Find(name)->SetVisible(true);
    }
    for (const char* name : hide) {
        probe.Find(name)->SetVisible(false);
    }
    probe.ShowWindow(true, false);
    PumpFor(100ms);
    std::vector<DuiLib::RECT> rects;
    for (const char* name : names) {
        DuiLib::CControlUI* control = probe.Find(name);
        EXPECT_NE(control, nullptr) << name;
        rects.push_back(control != nullptr ? control->GetPos() : DuiLib::RECT{});
    }
    probe.DestroyWindow();
    PumpFor(20ms);
    return rects;
}

// The size a layout's Window element gives.
inline DuiLib::SIZE WindowSize(const std::string& xml) {
    DuiLib::SIZE size{0, 0};
    const auto at = xml.find("size=\"");
    if (at != std::string::npos) {
        int width = 0;
        int height = 0;
        if (std::sscanf(xml.c_str() + at + 6, "%d,%d", &width, &height) == 2) {
            size = {width, height};
        }
    }
    return size;
}

// ---- Reading the screen ----------------------------------------------------------

// A screenshot of the whole screen (build/screenshots/<name>.png), loaded.
inline QImage Shot(const std::string& name) {
    const std::string path = SaveScreenshot(name);
    EXPECT_FALSE(path.empty()) << name;
    return QImage(QString::fromStdString(path));
}

// Counts the pixels of `rect` (coordinates of the window `at`) that `fits`.
template <typename Fits>
int CountPixels(const QImage& image, const Geometry& at, const DuiLib::RECT& rect, Fits fits) {
    int count = 0;
    for (int y = at.y + rect.top; y < at.y + rect.bottom; ++y) {
        for (int x = at.x + rect.left; x < at.x + rect.right; ++x) {
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && fits(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels close to `rgb` (each channel within 40).
inline int PixelsLike(const QImage& image, const DuiLib::RECT& rect, const Geometry& at, QRgb rgb) {
    return CountPixels(image, at, rect, [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return std::abs(qRed(p) - qRed(rgb)) < 40 && std::abs(qGreen(p) - qGreen(rgb)) < 40 &&
               std::abs(qBlue(p) - qBlue(rgb)) < 40;
    });
}

// Pixels much brighter than the dark skin: text.
inline int BrightPixels(const QImage& image, const Geometry& at, const DuiLib::RECT& rect) {
    return CountPixels(image, at, rect,
                       [&](int x, int y) { return qGray(image.pixel(x, y)) > 0x90; });
}

// Pixels that differ between two shots.
inline int ChangedPixels(const QImage& a, const QImage& b, const Geometry& at,
                         const DuiLib::RECT& rect) {
    return CountPixels(a, at, rect, [&](int x, int y) {
        return x < b.width() && y < b.height() && a.pixel(x, y) != b.pixel(x, y);
    });
}

}  // namespace zunvo::test
