// zunvo-service: the reference web service of zunvo影音.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "service/catalogue_import.h"
#include "service/options.h"
#include "service/password.h"
#include "service/service.h"

namespace {
using zunvo::service::Options;

// SIGTERM and SIGINT are blocked in every thread and taken by one waiting
// thread, so stopping never runs inside a signal handler.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

int Serve(const Options& options) {
    sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const pid_t parent = getppid();
    if (options.parentWatch) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            return 0;  // the parent died before the watch was set
        }
    }

    zunvo::service::Service service(options.config);
    for (const auto& account : options.accounts) {
        auto uid = service.GetStore().PutUser(account.name, account.password, account.vip,
                                              account.mayDownload);
        std::cerr << "zunvo-service: account " << account.name << " uid=" << uid
                  << (account.vip ? " vip" : "") << "\n";
    }
    for (const auto& file : options.catalogueFiles) {
        std::ifstream in(file);
        if (!in) {
            throw std::runtime_error("cannot read " + file);
        }
        int count = zunvo::service::ImportCatalogue(in, service.GetStore());
        std::cerr << "zunvo-service: imported " << count << " films from " << file << "\n";
    }
    service.Bind();

    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        while (!finished) {
            timespec wait{0, 200'000'000};
            int signal = sigtimedwait(&signals, nullptr, &wait);
            bool orphaned = options.parentWatch && getppid() != parent;
            if (signal > 0 || orphaned) {
                stopping = true;
            }
            if (stopping) {
                // Repeated until the listeners are down: a stop that comes
                // before they started listening would otherwise be lost.
                service.Stop();
            }
        }
    });

    std::printf("zunvo-service ready port=%d port8080=%d base=%s\n", service.Port(),
                service.Port8080(), service.PublicBase().c_str());
    std::fflush(stdout);
    service.Run();
    finished = true;
    stopper.join();
    std::cerr << "zunvo-service: stopped\n";
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // A client that goes away mid-stream must not end the service.
    signal(SIGPIPE, SIG_IGN);
    // libpq would wait for an unreachable database as long as TCP does; five
    // seconds bound every connect (and so a stop during one), unless the
    // environment or the database address says otherwise.
    setenv("PGCONNECT_TIMEOUT", "5", 0);
    try {
        Options options =
            zunvo::service::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << zunvo::service::UsageText();
            return 0;
        }
        if (options.clientPassword) {
            std::cout << zunvo::service::ClientStoredPassword(*options.clientPassword) << "\n";
            return 0;
        }
        return Serve(options);
    } catch (const std::invalid_argument& error) {
        std::cerr << "zunvo-service: " << error.what() << "\n" << zunvo::service::UsageText();
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zunvo-service: " << error.what() << "\n";
        return 1;
    }
}
