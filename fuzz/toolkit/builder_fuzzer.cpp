// Feeds arbitrary bytes to the layout builder (as a whole layout and as one
// control's attribute list), the link markup and the zip reader.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"

namespace {

// One QApplication for the whole process, never destroyed; the offscreen platform is set before it
// is built so no display is needed, and argc and argv are static because Qt keeps references to
// them.
QApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_toolkit_builder";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

class Callback : public DuiLib::IDialogBuilderCallback {
public:
    // Only "custom", in any case, becomes a plain control; every other unknown name gives nullptr.
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR name) override {
        return QString(name).compare("custom", Qt::CaseInsensitive) == 0 ? new DuiLib::CControlUI
                                                                         : nullptr;
    }
};

}  // namespace

// Qt's font database and fontconfig keep process-wide caches made on first use.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libglib\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    // Drops every Qt message.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        DuiLib::CPaintManagerUI manager;
        DuiLib::CDialogBuilder builder;
        Callback callback;
        if (builder.LoadString(input, "fuzz.xml")) {
            // Declared after the manager and builder, the root is destroyed before them.
            std::unique_ptr<DuiLib::CControlUI> root(builder.Create(&callback, &manager));
            if (root) {
                // Gives the tree a 640 by 480 position, then a search by name walks it.
                root->SetPos(DuiLib::RECT{0, 0, 640, 480});
                root->FindSubControl("x");
            }
        }
    }
    {
        DuiLib::CButtonUI button;
        button.ApplyAttributeList(input.c_str());
        button.SetPos(DuiLib::RECT{0, 0, 50, 20});
    }
    std::vector<DuiLib::CDuiString> links;
    DuiLib::MarkupToRichText(input, &links);
    // The same bytes read as a zip archive: each listed entry is read out.
    zunvo::toolkit::ZipArchive zip(data, size);
    if (zip.IsOpen()) {
        for (const std::string& name : zip.Names()) {
            std::string bytes;
            zip.Read(name, &bytes);
        }
    }
    return 0;
}
