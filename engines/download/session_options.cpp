#include "session_options.h"

namespace zunvo::xldl {

aria2::KeyVals SessionOptions() {
    return {
        // The client keeps at most a few downloads running; started tasks
        // must never wait in the transfer's own queue.
        {"max-concurrent-downloads", "64"},
        // One connection per download: on loopback and fast links one stream
        // costs the least CPU, and the service sees one reader per file. A
        // resumed download continues with a Range request.
        {"max-connection-per-server", "1"},
        // A file with its control file beside it (a download paused, or cut by
        // the end of the program) is continued; a file without one is never
        // taken for a partial download, it gets a free name instead. A
        // download the server cannot resume starts again from the beginning.
        {"continue", "false"},
        {"always-resume", "false"},
        {"max-resume-failure-tries", "0"},
        // Never overwrite a file; a new download of an existing name gets a
        // free name, which the status reports.
        {"allow-overwrite", "false"},
        {"auto-file-renaming", "true"},
        // The file grows as data arrives. Writing each block straight to the
        // file costs less than the transfer's own write cache does.
        {"file-allocation", "none"},
        {"disk-cache", "0"},
        // A fetched .torrent or metalink file is a file, not a new download.
        {"follow-torrent", "false"},
        {"follow-metalink", "false"},
        // A server that goes away ends the download with a failure within a
        // bounded time instead of retrying for ever.
        {"max-tries", "5"},
        {"retry-wait", "2"},
        {"connect-timeout", "15"},
        {"timeout", "30"},
        {"max-file-not-found", "1"},
        // Library use: no console output, no user configuration files, the
        // system resolver.
        {"quiet", "true"},
        {"summary-interval", "0"},
        {"show-console-readout", "false"},
        {"no-conf", "true"},
        {"no-netrc", "true"},
        {"async-dns", "false"},
        {"enable-dht", "false"},
        {"enable-dht6", "false"},
        {"bt-enable-lpd", "false"},
    };
}

}  // namespace zunvo::xldl
