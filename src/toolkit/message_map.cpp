/*
 * Gives CNotifyPump an empty root map whose null base pointer ends every chain of maps. Runs the
 * dispatch that walks a pump's maps from its most derived class up to that root and calls the
 * first matching row.
 */
#include "toolkit/message_map.h"

namespace DuiLib {

const DUI_MSGMAP* CNotifyPump::GetThisMessageMap() {
    static const DUI_MSGMAP_ENTRY entries[] = {{nullptr, nullptr, nullptr}};
    static const DUI_MSGMAP map{nullptr, entries};
    return &map;
}

const DUI_MSGMAP* CNotifyPump::GetMessageMap() const {
    return GetThisMessageMap();
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
    // A null sender gives an empty name, so only type-only rows can match it.
    const CDuiString name = msg.pSender != nullptr ? msg.pSender->GetName() : CDuiString();
    // A row naming the sender wins over a type-only row, whether it stands in
    // this class's map or in a base class's.
    for (int pass = 0; pass < 2; ++pass) {
        for (const DUI_MSGMAP* map = GetMessageMap(); map != nullptr;
             map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
            // A row with a null pfn ends each table, so rows after it are never read.
            for (const DUI_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->pfn != nullptr;
                 ++e) {
                if (e->sMsgType == nullptr || msg.sType != e->sMsgType)
                    continue;
                // An empty name, as DUI_ON_MSGTYPE writes, counts as type-only, the same as a null
                // name.
                const bool named = e->sCtrlName != nullptr && *e->sCtrlName != '\0';
                if (pass == 0 && named && name == e->sCtrlName) {
                    (this->*(e->pfn))(msg);
                    return true;
                }
                if (pass == 1 && !named) {
                    (this->*(e->pfn))(msg);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace DuiLib
