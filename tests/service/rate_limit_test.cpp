// --rate-limit: stream bytes go out at the rate asked for, a piece at a
// time, and a paced stream does not hold up the service's stop.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "service_fixture.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBytes = 1 << 20;
constexpr int kBytesPerSecond = 256 * 1024;

Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Bytes with no repeating pattern, so a misplaced piece shows.
std::string VariedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 777;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A service over a library of one 1.5 MiB file, sending streams at 256 KiB/s.
class RateLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = VariedBytes(kReadBytes + kReadBytes / 2);
        WriteFileBytes(home_.root() / "library" / "慢片.mp4", bytes_);
        ServiceLauncher::Options options;
        options.library = home_.root() / "library";
        options.extraArguments = {"--rate-limit", std::to_string(kBytesPerSecond)};
        service_ = std::make_unique<ServiceLauncher>(options);

        Json::Value found = Parse(
            Get(service_->Port8080(), "/zazaderazud/zazaderazudSeach?name=" + Encode("慢片")).body);
        ASSERT_EQ(found["data"].size(), 1u);
        Json::Value stream = Parse(
            Get(service_->Port8080(), "/zazaderazud/zazaderazudServer?hash=" +
                                          found["data"][0]["torrent_hash"].asString() + "&index=0")
                .body);
        url_ = stream["data"][0]["url"].asString();
        cookie_ = stream["data"][0]["cookie"].asString();
        ASSERT_FALSE(url_.empty());
    }

    ScopedTestHome home_;
    std::unique_ptr<ServiceLauncher> service_;
    std::string bytes_;
    std::string url_;
    std::string cookie_;
};

// What a libcurl read saw: the bytes, and how many had come at each moment.
struct Progress {
    Clock::time_point start;
    std::string body;
    std::vector<std::pair<double, std::size_t>> arrivals;  // seconds since start, bytes so far
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* progress = static_cast<Progress*>(user);
    progress->body.append(data, size * count);
    progress->arrivals.emplace_back(
        std::chrono::duration<double>(Clock::now() - progress->start).count(),
        progress->body.size());
    return size * count;
}

TEST_F(RateLimitTest, AMebibyteRangeAtAQuarterMebibyteASecondTakesSecondsAndArrivesInPieces) {
    Progress progress;
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie_.c_str());
    const std::string range = "0-" + std::to_string(kReadBytes - 1);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    progress.start = Clock::now();
    CURLcode result = curl_easy_perform(curl);
    const double seconds = std::chrono::duration<double>(Clock::now() - progress.start).count();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    ASSERT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    EXPECT_EQ(status, 206);
    ASSERT_EQ(progress.body.size(), kReadBytes);
    EXPECT_TRUE(progress.body == bytes_.substr(0, kReadBytes));
    // 4 s at the full rate; only a lower bound, so a loaded machine cannot fail it.
    EXPECT_GE(seconds, 3.5);
    // Part of the bytes were there a second or more into the read, before the end.
    bool partWay = false;
    for (const auto& [at, received] : progress.arrivals) {
        partWay = partWay || (at >= 1.0 && received > 0 && received < kReadBytes);
    }
    EXPECT_TRUE(partWay) << progress.arrivals.size() << " arrivals";
    EXPECT_LT(progress.arrivals.front().first, progress.arrivals.back().first);
}

TEST_F(RateLimitTest, StoppingTheServiceEndsAPacedStream) {
    int port = 0;
    std::string target;
    ASSERT_TRUE(SplitUrl(url_, port, target));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie_ +
                                "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // A whole-file read (6 s at the rate), drained on its own thread until
    // the service closes the connection.
    std::atomic<std::size_t> received{0};
    std::thread reader([fd, &received] {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            received += static_cast<std::size_t>(n);
        }
    });
    // Once the stream is under way, stop the service: the paced reply must
    // not keep it running until the file is through.
    EXPECT_TRUE(PollUntil([&] { return received > 1000; }, std::chrono::seconds(60)));
    EXPECT_NE(service_->Stop(5), -1);
    reader.join();
    close(fd);
    EXPECT_LT(received.load(), bytes_.size());
}

}  // namespace
}  // namespace zunvo::test
