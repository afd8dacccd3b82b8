#include "windows/menu_placement.h"

namespace zunvo::windows {

DuiLib::POINT PlaceMenuInWorkArea(const DuiLib::RECT& menu, const DuiLib::RECT& workArea) {
    const int width = menu.right - menu.left;
    const int height = menu.bottom - menu.top;
    DuiLib::POINT where{menu.left, menu.top};
    if (menu.bottom > workArea.bottom) {
        where.y = height < workArea.bottom - workArea.top ? workArea.bottom - height : 0;
    }
    if (menu.right > workArea.right) {
        where.x = width < workArea.right - workArea.left ? workArea.right - width : 0;
    }
    return where;
}

}  // namespace zunvo::windows
