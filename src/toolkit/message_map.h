/*
 * Declares the row and map types and the macros that let a class derived from CNotifyPump list its
 * notification handlers. Each class's static GetThisMessageMap returns a map that pairs its row
 * array with its base class's GetThisMessageMap, so the maps form a chain that ends at
 * CNotifyPump's root map. The virtual GetMessageMap hands the most derived map to the dispatcher.
 * A class puts DUI_DECLARE_MESSAGE_MAP in its body and writes DUI_BEGIN_MESSAGE_MAP, its rows,
 * then DUI_END_MESSAGE_MAP in one source file.
 */
#pragma once

// Message maps: a window class lists rows of (notification type, control
// name, member function), and CNotifyPump::LoopDispatch runs the row that
// matches a notification. A row naming the sending control wins over a row
// with the type only.
#include "toolkit/manager.h"

namespace DuiLib {

class CNotifyPump;
using DUI_PMSG = void (CNotifyPump::*)(TNotifyUI&);

// A row. A null pfn marks the end of the table. A null or empty sCtrlName makes the row type-only.
// A null sMsgType never matches.
struct DUI_MSGMAP_ENTRY {
    LPCTSTR sMsgType;
    LPCTSTR sCtrlName;
    DUI_PMSG pfn;
};

struct DUI_MSGMAP {
    // Null only in the root map, where the dispatcher stops walking.
    const DUI_MSGMAP* (*pfnGetBaseMap)();
    const DUI_MSGMAP_ENTRY* lpEntries;
};

class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // Runs the matching row; false when no row matched.
    bool LoopDispatch(TNotifyUI& msg);
    // Drops the result that says whether any row matched.
    void NotifyPump(TNotifyUI& msg) { LoopDispatch(msg); }

    static const DUI_MSGMAP* GetThisMessageMap();

protected:
    virtual const DUI_MSGMAP* GetMessageMap() const;
};

// Ends with private:, so members written after it in the class body are private.
#define DUI_DECLARE_MESSAGE_MAP()                               \
public:                                                         \
    static const ::DuiLib::DUI_MSGMAP* GetThisMessageMap();     \
                                                                \
protected:                                                      \
    const ::DuiLib::DUI_MSGMAP* GetMessageMap() const override; \
                                                                \
private:

// Opens the function body and the row array that DUI_END_MESSAGE_MAP closes. The two aliases let
// rows name members, and the closing macro name the base map, without repeating the class names.
#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                \
    const ::DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                               \
    }                                                             \
    const ::DuiLib::DUI_MSGMAP* theClass::GetThisMessageMap() {   \
        using DuiThisClass = theClass;                            \
        using DuiBaseClass = baseClass;                           \
        static const ::DuiLib::DUI_MSGMAP_ENTRY entries[] = {
// Appends the null terminator row and builds the map once, as a function-local static, linked to
// baseClass's GetThisMessageMap.
#define DUI_END_MESSAGE_MAP()                                                         \
    { nullptr, nullptr, nullptr }                                                     \
    }                                                                                 \
    ;                                                                                 \
    static const ::DuiLib::DUI_MSGMAP map{&DuiBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                                      \
    }

// The member pointer of the derived class is cast to DUI_PMSG. LoopDispatch calls it on the pump
// it runs on, so that pump must be an object of this class.
#define DUI_ON_MSGTYPE(msgtype, memberFxn) \
    {msgtype, "", static_cast<::DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},
#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
    {msgtype, ctrname, static_cast<::DuiLib::DUI_PMSG>(&DuiThisClass::memberFxn)},
#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_ON_KILLFOCUS_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_KILLFOCUS, ctrname, memberFxn)
#define DUI_ON_MENU_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_MENU, ctrname, memberFxn)
#define DUI_ON_TEXTCHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_TEXTCHANGED, ctrname, memberFxn)
#define DUI_ON_ITEMSELECT_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, ctrname, memberFxn)
#define DUI_ON_VALUECHANGED_CTRNAME(ctrname, memberFxn) \
    DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_VALUECHANGED, ctrname, memberFxn)

}  // namespace DuiLib
