#include "update/client_installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "online/http_client.h"
#include "platform/deployment.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "platform/settings_keys.h"
#include "platform/text.h"
#include "platform/workers.h"
#include "update/file_download.h"
#include "update/running_client.h"
#include "update/update_log.h"

namespace zunvo::update {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTemporaryPrefix[] = ".zunvo影音.new-";
constexpr mode_t kDefaultMode = 0755;
// A new file left by an updater that crashed is removed after this long.
constexpr time_t kAbandonedAfterSeconds = 3600;
constexpr auto kActivityInterval = std::chrono::milliseconds(100);

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The new client while it is written: a file of our own beside the old one,
// removed unless it was put in place.
class NewClientFile {
public:
    explicit NewClientFile(const std::string& folder) {
        std::string pattern = folder + "/" + kTemporaryPrefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            path_ = name.data();
        } else {
            error_ = errno;
        }
    }
    ~NewClientFile() {
        Close();
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    NewClientFile(const NewClientFile&) = delete;
    NewClientFile& operator=(const NewClientFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }

    // Gives the file its final permissions and puts its bytes on the disk.
    bool Finish(mode_t mode) {
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) {
            return false;
        }
        return Close();
    }

    // Renames the file over `target`; from then on it is no longer ours to remove.
    bool MoveTo(const std::string& target) {
        if (rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

private:
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const int result = close(fd_);
        fd_ = -1;
        return result == 0;
    }

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

void RemoveAbandonedFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!StartsWith(entry->d_name, kTemporaryPrefix)) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            now - info.st_mtime > kAbandonedAfterSeconds) {
            unlink(path.c_str());
        }
    }
    closedir(dir);
}

// The permissions the new client gets: the old one's, so it stays runnable
// for whoever could run it.
mode_t ClientMode(const std::string& target) {
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return (info.st_mode & 07777) | S_IRUSR | S_IXUSR;
    }
    return kDefaultMode;
}

void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool IsWebAddress(std::string_view address) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    };
    const std::string head = lower(address.substr(0, 8));
    return StartsWith(head, "http://") || StartsWith(head, "https://");
}

bool Fail(InstallFailure reason, InstallFailure* failure) {
    if (failure) {
        *failure = reason;
    }
    return false;
}

}  // namespace

const char* DescribeFailure(InstallFailure failure) {
    switch (failure) {
        case InstallFailure::kFolderNotWritable:
            return "the program folder cannot be written";
        case InstallFailure::kLinkNotResolved:
            return "the link resolver gave no download address";
        case InstallFailure::kDownloadFailed:
            return "the download failed";
        case InstallFailure::kSizeMismatch:
            return "the download is incomplete";
        case InstallFailure::kClientStillRunning:
            return "the running client did not end";
        case InstallFailure::kReplaceFailed:
            return "the new client could not be put in place";
        case InstallFailure::kCancelled:
            return "the update was stopped";
    }
    return "the update failed";
}

bool InstallClient(const InstallRequest& request, const InstallProgress& progress,
                   InstallFailure* failure) {
    auto cancelled = [&progress] { return progress.cancelled && progress.cancelled(); };
    const std::string target = request.programFolder + "/" + kClientFileName;

    RemoveAbandonedFiles(request.programFolder);
    NewClientFile file(request.programFolder);
    if (!file.IsOpen()) {
        qCWarning(lcUpdate) << "cannot write in the program folder" << request.programFolder.c_str()
                            << ":" << std::strerror(file.error());
        return Fail(InstallFailure::kFolderNotWritable, failure);
    }

    // The resolver turns the manifest's address into the direct one.
    const std::string resolverUrl = "http://" + platform::ResolverHost() + "/ruzezov/?url=" +
                                    platform::PercentEncodeValue(request.fileUrl);
    std::string reply;
    const int resolved = HttpGet(resolverUrl, reply);
    const std::string address(platform::Trim(reply, " \t\r\n"));
    if (resolved != 0 || !IsWebAddress(address)) {
        qCWarning(lcUpdate) << "the link resolver gave no address for" << request.fileUrl.c_str()
                            << "(transfer result" << resolved << ")";
        return Fail(InstallFailure::kLinkNotResolved, failure);
    }
    if (cancelled()) {
        return Fail(InstallFailure::kCancelled, failure);
    }

    int lastPercent = -1;
    Clock::time_point lastActivity{};
    const FileDownloadResult download =
        DownloadToFile(address, file.fd(), [&](std::int64_t received, std::int64_t total) {
            if (cancelled()) {
                return false;
            }
            if (total > 0) {
                const int percent =
                    static_cast<int>(std::min<std::int64_t>(100, received * 100 / total));
                if (percent != lastPercent && progress.percent) {
                    lastPercent = percent;
                    progress.percent(percent);
                }
            } else if (total < 0 && received > 0 && progress.activity &&
                       Clock::now() - lastActivity >= kActivityInterval) {
                lastActivity = Clock::now();
                progress.activity(received);
            }
            return true;
        });
    if (cancelled()) {
        return Fail(InstallFailure::kCancelled, failure);
    }
    if (download.code != 0) {
        qCWarning(lcUpdate) << "the download of" << address.c_str() << "failed after"
                            << download.received << "bytes:" << download.error.c_str();
        return Fail(InstallFailure::kDownloadFailed, failure);
    }
    // Without an announced size the transfer's success is all there is to go by.
    if (download.received == 0 ||
        (download.announced >= 0 && download.received != download.announced)) {
        qCWarning(lcUpdate) << "the download of" << address.c_str() << "gave" << download.received
                            << "bytes of" << download.announced << "announced";
        return Fail(InstallFailure::kSizeMismatch, failure);
    }
    if (download.announced > 0 && progress.percent && lastPercent != 100) {
        progress.percent(100);
    }
    if (!file.Finish(ClientMode(target))) {
        qCWarning(lcUpdate) << "the new client could not be written to disk:"
                            << std::strerror(errno);
        return Fail(InstallFailure::kFolderNotWritable, failure);
    }
    if (cancelled()) {
        return Fail(InstallFailure::kCancelled, failure);
    }

    // A client left running would still answer under its window class, and
    // the new one would hand itself over to it and end.
    switch (QuitRunningClient(request.quitLimit)) {
        case ClientQuit::kNotRunning:
        case ClientQuit::kEnded:
            break;
        case ClientQuit::kNoAnswer:
        case ClientQuit::kStillRunning:
            return Fail(InstallFailure::kClientStillRunning, failure);
    }
    if (!file.MoveTo(target)) {
        qCWarning(lcUpdate) << "cannot put the new client in place:" << std::strerror(errno);
        return Fail(InstallFailure::kReplaceFailed, failure);
    }
    SyncFolder(request.programFolder);

    if (!platform::WriteSetting(platform::settings::VERSION, request.version,
                                request.versionFile)) {
        qCWarning(lcUpdate) << "installed version" << request.version << "could not be written to"
                            << request.versionFile.c_str();
    }
    if (!QProcess::startDetached(QString::fromStdString(target), {},
                                 QString::fromStdString(request.programFolder))) {
        qCWarning(lcUpdate) << "the new client is in place but could not be started:"
                            << target.c_str();
    }
    return true;
}

// ---- ClientInstaller ---------------------------------------------------------

struct ClientInstaller::Shared {
    // Read and written on the UI thread only: reports queued for a gone
    // installer are dropped.
    bool alive = true;
};

ClientInstaller::ClientInstaller(InstallRequest request, ClientInstallerObserver& observer)
    : request_(std::move(request)), observer_(observer), shared_(std::make_shared<Shared>()) {}

ClientInstaller::~ClientInstaller() {
    shared_->alive = false;
    // Stops a download still running and waits for the worker.
    worker_.reset();
}

bool ClientInstaller::Running() const {
    return worker_ && !worker_->Finished();
}

void ClientInstaller::Start() {
    if (worker_) {
        return;
    }
    std::shared_ptr<Shared> shared = shared_;
    ClientInstallerObserver* observer = &observer_;
    // Runs `report` on the UI thread unless the installer is gone by then.
    auto post = [shared, observer](std::function<void(ClientInstallerObserver&)> report) {
        platform::RunOnUiThread(
            [shared, observer, report = std::move(report)] {
                if (shared->alive) {
                    report(*observer);
                }
            },
            false);
    };
    worker_ = std::make_unique<platform::OwnedWorker>([post, request = request_] {
        InstallProgress progress;
        progress.percent = [post](int percent) {
            post([percent](ClientInstallerObserver& o) { o.OnDownloadProgress(percent); });
        };
        progress.activity = [post](std::int64_t bytes) {
            post([bytes](ClientInstallerObserver& o) { o.OnDownloadActivity(bytes); });
        };
        // On this worker it reads true once the owner lets the installer go.
        progress.cancelled = [] { return platform::ShutdownRequested(); };
        InstallFailure failure = InstallFailure::kDownloadFailed;
        if (InstallClient(request, progress, &failure)) {
            post([](ClientInstallerObserver& o) { o.OnInstalled(); });
        } else if (failure != InstallFailure::kCancelled) {
            post([failure](ClientInstallerObserver& o) { o.OnInstallFailed(failure); });
        }
    });
}

}  // namespace zunvo::update
