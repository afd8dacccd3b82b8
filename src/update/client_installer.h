#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/workers.h"

namespace zunvo::update {

// The client executable's name in the program folder.
inline constexpr char kClientFileName[] = "zunvo影音";
// How long a running client gets to end before the update gives up.
inline constexpr std::chrono::milliseconds kClientQuitLimit{10000};

// Why an installation ended without a new client. Nothing in the program
// folder has changed in any of these cases.
enum class InstallFailure {
    kFolderNotWritable,   // no new file can be made beside the client
    kLinkNotResolved,     // the link resolver gave no direct address
    kDownloadFailed,      // the transfer failed or was cut
    kSizeMismatch,        // fewer bytes than announced, or none at all
    kClientStillRunning,  // the running client did not end in time
    kReplaceFailed,       // the finished file could not be put in place
    kCancelled,           // the owner stopped it
};
const char* DescribeFailure(InstallFailure failure);

// One installation of a new client.
struct InstallRequest {
    std::string programFolder;  // where the client is replaced and started from
    std::string fileUrl;        // the manifest's address, handed to the link resolver
    int version = 0;            // the installed version, written after the replace
    std::string versionFile;    // the updater's settings file
    std::chrono::milliseconds quitLimit = kClientQuitLimit;
};

// What the installation reports while it runs.
struct InstallProgress {
    // The size is known: percent done, 0 to 100.
    std::function<void(int percent)> percent;
    // The server reports no size: bytes so far, to show that it moves.
    std::function<void(std::int64_t bytes)> activity;
    // Checked while waiting; true stops the installation before anything in
    // the program folder changes.
    std::function<bool()> cancelled;
};

// The whole installation, on the calling thread:
//   1. a new file beside the client (a folder that cannot be written fails here, at once);
//   2. the file's address through the link resolver ("/ruzezov/?url=");
//   3. the download into the new file; it must succeed and, when the server
//      announced a size, match it;
//   4. the file gets the old client's permissions (the run bit), is flushed
//      to disk, and only then
//   5. the running client is asked to quit and its process waited for;
//   6. the new file is renamed over the client;
//   7. the version is written to the updater's settings file;
//   8. the new client is started from the program folder.
// Returns true when the new client is in place; `failure` says why not.
bool InstallClient(const InstallRequest& request, const InstallProgress& progress,
                   InstallFailure* failure);

// Told by ClientInstaller; always called on the UI thread.
class ClientInstallerObserver {
public:
    virtual ~ClientInstallerObserver() = default;
    virtual void OnDownloadProgress(int percent) = 0;
    virtual void OnDownloadActivity(std::int64_t bytes) = 0;
    // The new client is in place and started.
    virtual void OnInstalled() = 0;
    virtual void OnInstallFailed(InstallFailure failure) = 0;
};

// Runs InstallClient on a worker of its own and reports to the observer on
// the UI thread. The worker never outlives the object: letting it go stops a
// download that is still running (nothing is replaced then) and waits for
// the worker; once the running client has been asked to quit, the
// installation is finished rather than left half done.
class ClientInstaller {
public:
    ClientInstaller(InstallRequest request, ClientInstallerObserver& observer);
    ~ClientInstaller();
    ClientInstaller(const ClientInstaller&) = delete;
    ClientInstaller& operator=(const ClientInstaller&) = delete;

    // Starts the installation; later calls do nothing.
    void Start();
    bool Running() const;

private:
    struct Shared;
    InstallRequest request_;
    ClientInstallerObserver& observer_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::OwnedWorker> worker_;
};

}  // namespace zunvo::update
