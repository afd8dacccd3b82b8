// Toolkit speed: a window of 300 controls built from XML and shown (target:
// median under 50 ms), and 100,000 nodes added to a tree (target: under 300 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "toolkit/toolkit.h"

namespace {

using namespace DuiLib;

std::string ThreeHundredControls() {
    std::string xml =
        "<Window size=\"968,600\" caption=\"0,0,0,40\" sizebox=\"4,4,4,4\">"
        "<Font id=\"0\" name=\"Noto Sans CJK SC\" size=\"13\" default=\"true\"/>"
        "<VerticalLayout bkcolor=\"#FF1B1C21\" inset=\"8,8,8,8\" childpadding=\"4\">";
    int count = 1;
    for (int row = 0; row < 29; ++row) {
        xml += "<HorizontalLayout height=\"16\" childpadding=\"4\">";
        ++count;
        for (int col = 0; col < 10; ++col, ++count) {
            const std::string name = "c" + std::to_string(row) + "_" + std::to_string(col);
            switch (col % 6) {
                case 0:
                    xml += "<Label name=\"" + name + "\" text=\"标签 " + name +
                           "\" textcolor=\"#FFE8E9EC\"/>";
                    break;
                case 1:
                    xml += "<Button name=\"" + name +
                           "\" text=\"按钮\" width=\"60\" bkcolor=\"#FF2D3038\" "
                           "hotbkcolor=\"#FF363A44\" borderround=\"4,4\"/>";
                    break;
                case 2:
                    xml += "<Option name=\"" + name + "\" text=\"选项\" group=\"g" +
                           std::to_string(row) + "\" width=\"50\"/>";
                    break;
                case 3:
                    xml += "<Edit name=\"" + name +
                           "\" text=\"文本\" width=\"80\" bkcolor=\"#FF2D3038\"/>";
                    break;
                case 4:
                    xml += "<Slider name=\"" + name +
                           "\" min=\"0\" max=\"100\" value=\"30\" width=\"80\"/>";
                    break;
                default:
                    xml += "<Progress name=\"" + name +
                           "\" value=\"60\" width=\"60\" forecolor=\"#FF3BA7F5\"/>";
                    break;
            }
        }
        xml += "</HorizontalLayout>";
    }
    // 1 root + 29 rows + 290 controls = 320 controls.
    xml += "</VerticalLayout></Window>";
    (void)count;
    return xml;
}

class XmlWindow : public WindowImplBase {
public:
    explicit XmlWindow(std::string xml) : xml_(std::move(xml)) {}
    CPaintManagerUI& Manager() { return m_PaintManager; }

protected:
    CDuiString GetSkinFolder() override { return ""; }
    CDuiString GetSkinFile() override { return xml_; }
    LPCTSTR GetWindowClassName() const override { return "BenchWnd"; }

private:
    std::string xml_;
};

void BM_BuildAndShow300Controls(benchmark::State& state) {
    const std::string xml = ThreeHundredControls();
    for (auto _ : state) {
        XmlWindow window(xml);
        window.Create(0, "bench", UI_WNDSTYLE_FRAME & ~WS_VISIBLE, 0);
        window.ShowWindow(true, false);
        window.Manager().UpdateLayout();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.Manager().FindControl("c28_9"));
        state.PauseTiming();
        window.DestroyWindow();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndShow300Controls)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_FillTreeWith100kNodes(benchmark::State& state) {
    XmlWindow window(
        "<Window size=\"400,600\"><VerticalLayout><TreeView name=\"tree\" "
        "itemheight=\"28\"/></VerticalLayout></Window>");
    window.Create(0, "tree", UI_WNDSTYLE_FRAME, 0);
    QApplication::processEvents();
    auto* tree = static_cast<CTreeViewUI*>(window.Manager().FindControl("tree"));
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            auto* node = new CTreeNodeUI;
            node->SetItemText(("视频 第" + std::to_string(i) + "集").c_str());
            node->SetTag(1);
            tree->Add(node);
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(tree->GetCount());
        state.PauseTiming();
        if (tree->GetCount() != 100000)
            state.SkipWithError("the tree lost nodes");
        tree->RemoveAll();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    window.DestroyWindow();
}
BENCHMARK(BM_FillTreeWith100kNodes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
