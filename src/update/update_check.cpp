/*
 * Reads an installed version from a settings file, fetches the update manifest over HTTP and
 * parses it, then applies one of two rules. For the client, Run calls the static Decide and, when
 * the answer is kNotice, hands the raw manifest text to the observer on the UI thread. For the
 * updater, CheckForNewClient sets updateNeeded only for a strictly newer version whose first
 * `File` entry parsed as a usable download. On both paths a failed transfer or unparsable text is
 * only logged, and the check ends without effect.
 */
#include "update/update_check.h"

#include "online/http_client.h"
#include "platform/deployment.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "update/update_log.h"

namespace zunvo::update {

Q_LOGGING_CATEGORY(lcUpdate, "zunvo.update")

namespace {
constexpr char kManifestPath[] = ":8080/zazaderazud/update.txt";
}  // namespace

bool IsNewerVersion(int localVersion, const UpdateManifest& manifest) {
    // Equal versions are not newer: local 5 against manifest 5 gives false.
    return manifest.version > localVersion;
}

bool ClientShowsNotice(int localVersion, const UpdateManifest& manifest) {
    // msgType reads as 0 when missing, so a manifest without msg_type always shows the notice.
    // Local 7 against version 7 with msg_type 1 shows nothing, while version 7 with msg_type 2
    // does show it.
    return IsNewerVersion(localVersion, manifest) || manifest.msgType != 1;
}

std::string ClientManifestUrl() {
    // The host is joined straight in front of ":8080", so it must be a bare host name with no port
    // or trailing slash.
    return "http://" + platform::ServiceHost() + kManifestPath;
}

std::string UpdaterManifestUrl() {
    return "http://" + platform::ManifestHost() + kManifestPath;
}

int ReadLocalVersion(const std::string& settingsPath) {
    return platform::ReadSetting(platform::settings::VERSION, settingsPath);
}

std::string UpdaterVersionFile() {
    return platform::CommonAppDataFolder() + "/config.ini";
}

UpdateCheck::UpdateCheck(UpdateCheckObserver& observer, std::string settingsPath)
    : observer_(observer), settingsPath_(std::move(settingsPath)) {}

UpdateCheck::Decision UpdateCheck::Decide(const std::string& settingsPath) {
    Decision decision;
    const int localVersion = ReadLocalVersion(settingsPath);
    // Any nonzero result counts as a failed transfer; the reply body goes straight into
    // decision.manifestText.
    const int code = HttpGet(ClientManifestUrl(), decision.manifestText);
    if (code != 0) {
        qCInfo(lcUpdate) << "no update manifest (transfer result" << code << ")";
        decision.result = Result::kNoReply;
        return decision;
    }
    std::string why;
    const std::optional<UpdateManifest> manifest = ParseUpdateManifest(decision.manifestText, &why);
    if (!manifest) {
        qCInfo(lcUpdate) << "the update manifest is unusable:" << why.c_str();
        decision.result = Result::kNotAManifest;
        return decision;
    }
    decision.result =
        ClientShowsNotice(localVersion, *manifest) ? Result::kNotice : Result::kNothingToShow;
    return decision;
}

UpdateCheck::Result UpdateCheck::Run() {
    // Decide is static, so the path stored at construction is passed in explicitly.
    const Decision decision = Decide(settingsPath_);
    // The lambda captures `decision` by reference. That only holds because the call waits for the
    // notice to close before returning.
    if (decision.result == Result::kNotice) {
        // The notice is a window: it runs on the UI thread while this worker
        // waits for it to close.
        platform::RunOnUiThread(
            [this, &decision] { observer_.ShowUpdateNotice(decision.manifestText); }, true);
    }
    return decision.result;
}

UpdaterCheckResult CheckForNewClient(const std::string& versionFile) {
    UpdaterCheckResult result;
    // The local version is read before the network call, so even a failed fetch reports it; the
    // updater logs it.
    result.localVersion = ReadLocalVersion(versionFile);
    const int code = HttpGet(UpdaterManifestUrl(), result.manifestText);
    if (code != 0) {
        qCInfo(lcUpdate) << "no update manifest (transfer result" << code << ")";
        // updateNeeded stays false on every early return.
        return result;
    }
    std::string why;
    result.manifest = ParseUpdateManifest(result.manifestText, &why);
    if (!result.manifest) {
        qCInfo(lcUpdate) << "the update manifest is unusable:" << why.c_str();
        return result;
    }
    // Unlike the client's rule, msg_type plays no part here.
    if (!IsNewerVersion(result.localVersion, *result.manifest)) {
        return result;
    }
    if (!result.manifest->client) {
        qCWarning(lcUpdate) << "version" << result.manifest->version
                            << "is announced without a usable download; nothing to install";
        return result;
    }
    // Extra entries only produce a warning; the update still goes ahead with the first one.
    if (result.manifest->fileEntries > 1) {
        qCWarning(lcUpdate) << "the manifest lists" << result.manifest->fileEntries
                            << "downloads; only the first, the client, is installed";
    }
    result.updateNeeded = true;
    return result;
}

}  // namespace zunvo::update
