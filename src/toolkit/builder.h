#pragma once

#include <string>

#include "toolkit/control.h"

namespace DuiLib {

class CPaintManagerUI;

// Makes controls for tags the toolkit does not know (tag names reach it as
// written; compare them without regard to case). Return null to skip the tag.
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Builds a control tree from an XML layout of the skin. Bad input (a missing,
// malformed or truncated file, unknown tags or attributes, broken images) is
// logged with the file and the reason; the builder keeps what it could build.
class CDialogBuilder {
public:
    CDialogBuilder();
    ~CDialogBuilder();

    // xml is a skin file name, or the layout text itself when it starts with '<'.
    // The Window element's attributes (size, caption, sizebox, mininfo,
    // roundcorner ...), Font and Default elements go to manager.
    CControlUI* Create(const CDuiString& xml, LPCTSTR type = nullptr,
                       IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    // Builds again from the layout loaded by the last Create.
    CControlUI* Create(IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    // Parses layout text (no file). False when nothing could be parsed.
    bool LoadString(const std::string& xml, const CDuiString& sourceName = "<string>");
    // The last problem met (empty when none), for diagnostics and tests.
    CDuiString GetLastErrorMessage() const { return lastError_; }
    int GetWarningCount() const { return warnings_; }

    // A control of a known class name ("Button", "VerticalLayout" ...), or null.
    static CControlUI* CreateControlByName(const CDuiString& className);

private:
    struct Document;
    std::unique_ptr<Document> doc_;
    CDuiString lastError_;
    int warnings_ = 0;
};

}  // namespace DuiLib
