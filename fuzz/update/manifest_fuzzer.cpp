// Update manifests come from a web server: parsing never crashes, and what
// it accepts keeps the rules the check and the installer rely on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/update_check.h"
#include "update/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zunvo::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<UpdateManifest> manifest = ParseUpdateManifest(text, &why);
    if (!manifest) {
        if (why.empty()) {
            std::abort();  // every refusal says why
        }
        return 0;
    }
    if (manifest->version < 0) {
        std::abort();
    }
    if (manifest->client && (manifest->client->url.empty() || manifest->fileEntries == 0)) {
        std::abort();
    }
    // A notice for the same version is shown exactly when it is no
    // ordinary announcement.
    if (ClientShowsNotice(manifest->version, *manifest) != (manifest->msgType != 1)) {
        std::abort();
    }
    return 0;
}
