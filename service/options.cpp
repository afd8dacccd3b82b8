#include "service/options.h"

#include <climits>
#include <stdexcept>

#include "service/swarm_options.h"
#include "service/url_codec.h"

namespace zunvo::service {

namespace {
int ParsePort(const std::string& option, const std::string& value) {
    auto port = ParseInteger(value, 0, 65535);
    if (!port) {
        throw std::invalid_argument(option + " needs a port number from 0 to 65535, not \"" +
                                    value + "\"");
    }
    return static_cast<int>(*port);
}

bool IsFlag(const std::string& field) {
    return field == "0" || field == "1";
}
}  // namespace

AccountSpec ParseAccount(const std::string& text) {
    std::vector<std::string> fields = SplitFields(text, ':');
    if (fields.size() < 2 || fields[0].empty()) {
        throw std::invalid_argument("an account is name:password[:vip[:down]], not \"" + text +
                                    "\"");
    }
    AccountSpec account;
    account.name = fields[0];
    std::size_t end = fields.size();
    if (end >= 4 && IsFlag(fields[end - 1]) && IsFlag(fields[end - 2])) {
        account.vip = fields[end - 2] == "1";
        account.mayDownload = fields[end - 1] == "1";
        end -= 2;
    } else if (end >= 3 && IsFlag(fields[end - 1])) {
        account.vip = fields[end - 1] == "1";
        end -= 1;
    }
    for (std::size_t i = 1; i < end; ++i) {
        account.password += (i > 1 ? ":" : "") + fields[i];
    }
    if (account.password.empty()) {
        throw std::invalid_argument("the account \"" + account.name + "\" needs a password");
    }
    return account;
}

Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(option + " needs a value");
            }
            return args[++i];
        };
        if (option == "--library") {
            options.config.library = value();
        } else if (option == "--data") {
            options.config.data = value();
        } else if (option == "--listen") {
            options.config.listen = value();
        } else if (option == "--port") {
            options.config.port = ParsePort(option, value());
        } else if (option == "--port-8080") {
            options.config.port8080 = ParsePort(option, value());
        } else if (option == "--public-base") {
            options.config.publicBase = value();
        } else if (option == "--parent-watch") {
            options.parentWatch = true;
        } else if (option == "--add-user") {
            options.accounts.push_back(ParseAccount(value()));
        } else if (option == "--import-catalogue") {
            options.catalogueFiles.push_back(value());
        } else if (option == "--demo-pay") {
            options.config.demoPay = true;
        } else if (option == "--max-body") {
            auto bytes = ParseInteger(value(), 1, INT_MAX);
            if (!bytes) {
                throw std::invalid_argument("--max-body needs a positive number of bytes");
            }
            options.config.maxBodyBytes = static_cast<std::size_t>(*bytes);
        } else if (option == "--threads") {
            auto threads = ParseInteger(value(), 1, 1024);
            if (!threads) {
                throw std::invalid_argument("--threads needs a number from 1 to 1024");
            }
            options.config.threads = static_cast<int>(*threads);
        } else if (option == "--rate-limit") {
            auto bytes = ParseInteger(value(), 0, LLONG_MAX);
            if (!bytes) {
                throw std::invalid_argument(
                    "--rate-limit needs a number of bytes a second (0 = no limit)");
            }
            options.config.rateLimit = static_cast<std::uint64_t>(*bytes);
        } else if (option == "--database") {
            options.config.database = value();
            if (options.config.database.rfind("postgresql://", 0) != 0 &&
                options.config.database.rfind("postgres://", 0) != 0) {
                throw std::invalid_argument("--database needs a postgresql:// address");
            }
        } else if (option == "--accel-redirect") {
            options.config.accelRedirect = value();
            if (options.config.accelRedirect.empty() || options.config.accelRedirect[0] != '/' ||
                options.config.accelRedirect.back() != '/') {
                throw std::invalid_argument("--accel-redirect needs a prefix like /_library/");
            }
        } else if (option == "--accel-swarm") {
            options.config.accelSwarm = value();
            if (options.config.accelSwarm.empty() || options.config.accelSwarm[0] != '/' ||
                options.config.accelSwarm.back() != '/') {
                throw std::invalid_argument("--accel-swarm needs a prefix like /_swarm/");
            }
        } else if (option == "--cookie-key") {
            options.config.cookieKeyFile = value();
        } else if (option == "--cookie-lifetime") {
            auto seconds = ParseInteger(value(), 1, 10LL * 365 * 24 * 3600);
            if (!seconds) {
                throw std::invalid_argument("--cookie-lifetime needs a positive number of seconds");
            }
            options.config.cookieLifetime = *seconds;
        } else if (option == "--client-password") {
            options.clientPassword = value();
        } else if (ParseSwarmOption(option, value, options.config.swarm)) {
        } else if (option == "--help" || option == "-h") {
            options.help = true;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    if (!options.help && !options.clientPassword && options.config.data.empty()) {
        throw std::invalid_argument("--data DIR is required");
    }
    return options;
}

std::string UsageText() {
    return R"(Usage: zunvo-service --data DIR [options]
  --library DIR            media library folder (one torrent per file and per folder)
  --data DIR               database, torrents and update manifest (update.txt)
  --listen ADDR            listen address (default 127.0.0.1)
  --port N                 the default-port listener (default 80; 0 = any free port)
  --port-8080 N            the 8080 listener (default 8080; 0 = any free port)
  --public-base URL        base written into every address handed out
                           (default http://ADDR:PORT of the default-port listener)
  --parent-watch           exit when the parent process dies
  --add-user NAME:PASS[:VIP[:DOWN]]  create or update an account (VIP, DOWN: 0 or 1)
  --import-catalogue FILE  add films from tab-separated lines:
                           name, size, add_time, sha1, torrent_hash, index
  --demo-pay               the recharge page offers a switch that grants VIP
  --max-body BYTES         refuse larger request bodies (default 65536)
  --threads N              request threads per listener (default 64)
  --rate-limit BYTES       send each stream reply at most BYTES a second
                           (per connection; default 0 = no limit)
  --database URI           keep accounts, catalogue, favourites and torrents in
                           PostgreSQL (postgresql://…), shared by instances;
                           default: SQLite in DATA/service.db
  --accel-redirect PREFIX  behind nginx: answer library streams with
                           X-Accel-Redirect: PREFIX<path in the library>
                           (and X-Accel-Limit-Rate for --rate-limit)
  --accel-swarm PREFIX     behind nginx: answer streams of swarm files that are
                           complete (every piece there and checked) with
                           X-Accel-Redirect: PREFIX<path in DATA/swarm/cache>;
                           PREFIX is an internal nginx location aliased to
                           the folder DATA/swarm/cache/ (files still
                           downloading are sent by the service)
  --cookie-key FILE        key stream cookies are signed with, the same file
                           for every instance (default DATA/cookie.key, made
                           on first start)
  --cookie-lifetime S      seconds a stream address and its cookie stay valid
                           (default 43200)
  --client-password TEXT   print the client's stored form of a password and exit
Prints "zunvo-service ready port=N port8080=M base=URL" once both ports listen.
)" + SwarmUsageText();
}

}  // namespace zunvo::service
