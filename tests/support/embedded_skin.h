#pragma once

#include <cstdio>

#include "toolkit/toolkit.h"

namespace zunvo::test {

// Hands the skin archive embedded in this test program (resource 130, as in
// the client) to the toolkit. False, with the reason on stderr, when the
// program carries none or the archive does not open.
inline bool LoadEmbeddedSkin() {
    const toolkit::ResourceBlob* skin = toolkit::FindResource(130, "ZIPRES");
    if (skin == nullptr ||
        !DuiLib::CPaintManagerUI::SetResourceZip(skin->data, static_cast<unsigned>(skin->size))) {
        std::fprintf(stderr, "the skin archive is not embedded in this test program\n");
        return false;
    }
    return true;
}

}  // namespace zunvo::test
