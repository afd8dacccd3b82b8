#pragma once

// The login a client restores at its start, stored as scripts/demo stores it:
// the account logged in once at the reference service, its name, password
// (in the client's encoding, from the service's --client-password) and uid
// in the settings file of the test's HOME. Header only: the programs that
// use it link the online and platform libraries themselves.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <optional>
#include <string>

#include "online/http_client.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/desktop_driver.h"
#include "support/service_launcher.h"

namespace zunvo::test {

// Logs `user` in at `base8080` (the service's account address, as the client
// reaches it) and stores the login; the account's uid, empty on failure.
inline std::string StoreLogin(const std::string& base8080, const std::string& user,
                              const std::string& password) {
    namespace pf = zunvo::platform;
    const std::optional<std::string> pwd = RunProgram(
        ServiceLauncher::Executable().string(),
        {"--client-password", QString::fromStdString(password)}, std::chrono::seconds(20));
    EXPECT_TRUE(pwd) << "the service did not encode the password";
    std::string reply;
    EXPECT_EQ(HttpPost(base8080 + "/zazaderazud/zazaderazudServer",
                       "name=" + pf::PercentEncodeValue(user) + "&password=" + password +
                           "&pc_android_ios=pc&mac=00-11-22-33-44-55",
                       reply),
              0);
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(reply, root)) << reply;
    const std::string uid = root.isObject() ? root["uid"].asString() : std::string();
    EXPECT_FALSE(uid.empty()) << reply;
    if (!pwd || uid.empty()) {
        return {};
    }
    pf::EnsureFolder(pf::DataFolder());
    const std::string settings = pf::SettingsPath();
    pf::WritePrivateProfileString("User", "username", user, settings);
    pf::WritePrivateProfileString("User", "pwd", std::string(pf::Trim(*pwd, " \t\r\n")), settings);
    pf::WritePrivateProfileString("User", "uid", uid, settings);
    return uid;
}

}  // namespace zunvo::test
