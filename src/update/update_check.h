#pragma once

#include <optional>
#include <string>

#include "update/update_manifest.h"

namespace zunvo::update {

// Only a strictly greater manifest version counts as newer.
bool IsNewerVersion(int localVersion, const UpdateManifest& manifest);
// The client shows its notice for a newer version, and for any manifest whose
// msg_type is not 1 (a notice shown whatever the version).
bool ClientShowsNotice(int localVersion, const UpdateManifest& manifest);

// Where each program reads the manifest: the service host for the client,
// the separate manifest host for the updater; port 8080 for both.
std::string ClientManifestUrl();
std::string UpdaterManifestUrl();

// `VERSION` in section "Version" of a settings file; 1 when missing.
int ReadLocalVersion(const std::string& settingsPath);

// Told by the client's check; always called on the UI thread.
class UpdateCheckObserver {
public:
    virtual ~UpdateCheckObserver() = default;
    // Shows the update window with the manifest text, modally; the check
    // waits until it returns.
    virtual void ShowUpdateNotice(const std::string& manifestText) = 0;
};

// The client's check, once per start: reads the running version from the
// client's settings file, fetches the manifest and asks for the notice when
// the manifest calls for it. A reply that cannot be had or is no manifest
// ends the check without effect.
class UpdateCheck {
public:
    // kNotice: the manifest calls for the notice.
    enum class Result { kNoReply, kNotAManifest, kNothingToShow, kNotice };
    struct Decision {
        Result result = Result::kNoReply;
        std::string manifestText;  // what the notice is built from
    };

    // `settingsPath`: the client's config.ini.
    UpdateCheck(UpdateCheckObserver& observer, std::string settingsPath);

    // Blocks on the network: run it on a worker thread (the start-up worker's
    // last step). Returns once the notice, if any, has closed.
    Result Run();

    // The check without the notice: the running version, the manifest and
    // the rule. Blocks on the network; touches no window. For a caller that
    // brings the notice to the UI thread its own way.
    static Decision Decide(const std::string& settingsPath);

private:
    UpdateCheckObserver& observer_;
    std::string settingsPath_;
};

// The updater's check at its start: its own version from `versionFile`
// (1 when missing), the manifest, and whether a newer client can be had
// (a strictly newer version with a usable first `File` entry; msg_type is
// not consulted).
struct UpdaterCheckResult {
    bool updateNeeded = false;
    int localVersion = 1;
    std::string manifestText;                // kept for the window
    std::optional<UpdateManifest> manifest;  // when the text parsed
};
// Blocks on the network.
UpdaterCheckResult CheckForNewClient(const std::string& versionFile);

// The updater's settings file: config.ini in the common application-data
// folder (created when missing).
std::string UpdaterVersionFile();

}  // namespace zunvo::update
