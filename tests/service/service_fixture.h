#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <string>

#include "http_client.h"
#include "service/url_codec.h"
#include "support/service_launcher.h"
#include "support/test_env.h"

namespace zunvo::test {

// A running service over a small generated library:
//   "测试影片.mp4"                    one file, its own torrent
//   "大文件.mp4"                      3.3 MB of varied bytes, its own torrent
//   "合集/乙.mp4", "合集/乙.srt", "合集/甲.mp4"   one many-file torrent
// two accounts ("影迷" VIP with downloads, "plain" without either) and
// 45 imported catalogue films named "目录片 NN" and one named "The Matrix".
class ServiceTest : public ::testing::Test {
protected:
    static constexpr const char* kVipName = "影迷";
    static constexpr const char* kVipPassword = "s3cret&=%zz";
    static constexpr const char* kPlainName = "plain";
    static constexpr const char* kPlainPassword = "pw";

    void SetUp() override;

    std::filesystem::path Library() const { return home_.root() / "library"; }
    ServiceLauncher& Service() { return *service_; }
    int Port() const { return service_->Port(); }
    int Port8080() const { return service_->Port8080(); }

    // Parses a reply body as JSON; fails the test when it is not.
    static Json::Value ParseJson(const std::string& text);
    // Logs in and returns the uid the service gave.
    std::string Login(const std::string& name, const std::string& password);

    // Makes a short clip with ffmpeg.
    static void MakeClip(const std::filesystem::path& path, const char* source);

private:
    ScopedTestHome home_;
    std::unique_ptr<ServiceLauncher> service_;
};

// Percent-encodes every byte but the unreserved ones, as a browser would.
inline std::string Encode(const std::string& text) {
    return service::PercentEncode(text);
}

}  // namespace zunvo::test
