#include "online/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/deployment.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/workers.h"

namespace zunvo {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kDefaultStallSeconds = 60;
constexpr const char* kDeleteUserAgent = "restclient-cpp/0.1.2";
constexpr const char* kFailedText = "Failed to query.";
// A header line ends in CR LF; a line with no colon is the status line.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// libcurl's global state: set up before the first transfer, torn down only
// when no transfer runs.
struct CurlGlobal {
    std::mutex mutex;
    bool ready = false;
    int transfers = 0;
};

CurlGlobal& Global() {
    // Never destroyed: a detached worker may still end a transfer after main.
    static CurlGlobal* global = new CurlGlobal;
    return *global;
}

// Counts one transfer for its whole life, so the global cleanup never runs
// under it.
class TransferScope {
public:
    TransferScope() {
        CurlGlobal& global = Global();
        std::lock_guard lock(global.mutex);
        if (!global.ready) {
            global.ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        }
        ++global.transfers;
    }
    ~TransferScope() {
        CurlGlobal& global = Global();
        std::lock_guard lock(global.mutex);
        --global.transfers;
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;
};

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

bool TraceEnabled() {
    const char* value = std::getenv("ZUNVO_HTTP_TRACE");
    return value && *value;
}

long StallSeconds() {
    return platform::ParsePositiveNumber(std::getenv("ZUNVO_HTTP_STALL_SECONDS"))
        .value_or(kDefaultStallSeconds);
}

// The cancel flag of the innermost HttpCancelScope of this thread.
thread_local const std::atomic<bool>* tlsCancel = nullptr;

int AbortOnShutdown(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return platform::ShutdownRequested() || (flag != nullptr && flag->load()) ? 1 : 0;
}

// The options every transfer gets beyond its own: where to connect, how long
// to wait, when to give up. The returned list must outlive the transfer.
StringList ApplyCommonOptions(CURL* curl) {
    StringList connectTo;
    for (const std::string& entry : platform::ConnectToEntries()) {
        curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
        if (grown) {
            connectTo.release();
            connectTo.reset(grown);
        }
    }
    if (connectTo) {
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.get());
    }
    // Worker threads must not get signals from name resolution time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, StallSeconds());
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortOnShutdown);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA,
                     static_cast<void*>(const_cast<std::atomic<bool>*>(tlsCancel)));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    return connectTo;
}

std::size_t AppendToResponseBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<HttpResponse*>(target)->body.append(data, size * count);
    return size * count;
}

std::size_t StoreHeaderLine(char* data, std::size_t size, std::size_t count, void* target) {
    auto& headers = static_cast<HttpResponse*>(target)->headers;
    const std::string_view line(data, size * count);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        const std::string_view rest = platform::Trim(line, kHeaderBlanks);
        if (!rest.empty()) {
            headers[std::string(rest)] = "present";
        }
    } else {
        headers[std::string(platform::Trim(line.substr(0, colon), kHeaderBlanks))] =
            std::string(platform::Trim(line.substr(colon + 1), kHeaderBlanks));
    }
    return size * count;
}

}  // namespace

std::size_t HttpWriteToString(void* data, std::size_t size, std::size_t count, void* reply) {
    if (!reply || !data) {
        return static_cast<std::size_t>(-1);
    }
    static_cast<std::string*>(reply)->append(static_cast<const char*>(data), size * count);
    return size * count;
}

namespace {
struct TransferResult {
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
};

}  // namespace

struct HttpTransferBasics::Held {
    TransferScope scope;
    StringList connectTo;  // outlives the handle that points at it
};

HttpTransferBasics::HttpTransferBasics() : held_(std::make_unique<Held>()) {}
HttpTransferBasics::~HttpTransferBasics() = default;

void HttpTransferBasics::Apply(void* curl) {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, TraceEnabled() ? 1L : 0L);
    held_->connectTo = ApplyCommonOptions(curl);
}

namespace {

// One transfer: `configure` sets the method, where the reply goes and any
// options of its own; the options every transfer shares are applied after it.
TransferResult Perform(const std::string& url, const std::function<void(CURL*)>& configure) {
    HttpTransferBasics basics;
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        return {};
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    configure(curl.get());
    basics.Apply(curl.get());
    TransferResult result;
    result.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// A transfer whose reply body goes into `reply`.
int TransferIntoString(const std::string& url, std::string& reply,
                       const std::function<void(CURL*)>& setRequest) {
    return Perform(url,
                   [&](CURL* curl) {
                       setRequest(curl);
                       curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HttpWriteToString);
                       curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
                   })
        .code;
}
}  // namespace

int HttpGet(std::string url, std::string& reply) {
    return TransferIntoString(url, reply, [](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    });
}

int HttpPost(std::string url, std::string body, std::string& reply) {
    return TransferIntoString(url, reply, [&body](CURL* curl) {
        // The body set after the GET switch turns the request into a POST,
        // also when the body is empty.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    });
}

HttpResponse HttpDelete(std::string url) {
    HttpResponse response;
    const std::string cookiePath = platform::CookiePath();
    // The jar is written when the transfer is released; its folder must exist.
    platform::EnsureFolder(platform::DataFolder());
    const TransferResult result = Perform(url, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kDeleteUserAgent);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToResponseBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, StoreHeaderLine);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookiePath.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, cookiePath.c_str());
    });
    if (result.code != CURLE_OK) {
        response.body = kFailedText;
        response.code = -1;
        return response;
    }
    response.code = static_cast<int>(result.status);
    return response;
}

HttpCancelScope::HttpCancelScope(const std::atomic<bool>* cancel) : previous_(tlsCancel) {
    tlsCancel = cancel;
}

HttpCancelScope::~HttpCancelScope() {
    tlsCancel = previous_;
}

bool HttpGlobalCleanup() {
    CurlGlobal& global = Global();
    std::lock_guard lock(global.mutex);
    if (global.transfers > 0) {
        return false;
    }
    if (global.ready) {
        curl_global_cleanup();
        global.ready = false;
    }
    return true;
}

}  // namespace zunvo
