// Downloads one address with libaria2 alone, with the engine's session
// options but none of the engine around it (no thread, no status, no entry
// points): run() to the end, with the transfer's own poll waits. It prints
// the transfer time the same way download_fetch does.
//
//   aria2_direct_fetch URL FOLDER NAME [COOKIE]

#include <aria2/aria2.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "session_options.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: aria2_direct_fetch URL FOLDER NAME [COOKIE]\n";
        return 2;
    }
    aria2::libraryInit();
    aria2::SessionConfig config;
    config.useSignalHandler = false;
    aria2::Session* session = aria2::sessionNew(zunvo::xldl::SessionOptions(), config);
    if (!session) {
        std::cerr << "session did not start\n";
        return 1;
    }
    aria2::KeyVals options = {{"dir", argv[2]}, {"out", argv[3]}};
    if (argc > 4)
        options.emplace_back("header", std::string("Cookie: ") + argv[4]);
    aria2::A2Gid gid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (aria2::addUri(session, &gid, {argv[1]}, options) != 0) {
        std::cerr << "download refused\n";
        return 1;
    }
    aria2::run(session, aria2::RUN_DEFAULT);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    aria2::DownloadHandle* download = aria2::getDownloadHandle(session, gid);
    const bool complete = download && download->getStatus() == aria2::DOWNLOAD_COMPLETE;
    const long long bytes = download ? download->getCompletedLength() : 0;
    aria2::deleteDownloadHandle(download);
    aria2::sessionFinal(session);
    if (!complete) {
        std::cerr << "failed\n";
        return 1;
    }
    std::printf("%.3f %lld\n", seconds, bytes);
    return 0;
}
