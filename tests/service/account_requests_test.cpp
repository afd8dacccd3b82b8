// Login, user info and the recharge page, as the client sends them.
#include "service_fixture.h"

namespace zunvo::test {
namespace {

TEST_F(ServiceTest, LoginAnswersStatusUidAndInfo) {
    struct Case {
        const char* what;
        std::string body;
        int httpStatus;
        int status;
        bool hasUid;
    };
    const Case cases[] = {
        // Plain values as the client sends them: the Chinese name as raw UTF-8.
        {"raw UTF-8 name",
         std::string("name=") + kVipName + "&password=" + Encode(kVipPassword) +
             "&pc_android_ios=pc&mac=00-11-22-33-44-55",
         200, 1, true},
        {"percent-encoded name",
         "name=" + Encode(kVipName) + "&password=" + Encode(kVipPassword) +
             "&pc_android_ios=pc&mac=",
         200, 1, true},
        {"plain account", "name=plain&password=pw&pc_android_ios=pc&mac=", 200, 1, true},
        {"wrong password", "name=plain&password=PW&pc_android_ios=pc&mac=", 200, 0, false},
        // A "%" not followed by two hex digits is taken as it stands.
        {"lone % kept", std::string("name=") + kVipName + "&password=s3cret%26%3D%zz", 200, 1,
         true},
        {"unknown user", "name=nobody&password=pw&pc_android_ios=pc&mac=", 200, 0, false},
        {"empty password", "name=plain&password=&pc_android_ios=pc&mac=", 400, 0, false},
        {"no fields", "", 400, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply = PostForm(Port8080(), "/zazaderazud/zazaderazudServer", c.body);
        EXPECT_EQ(reply.status, c.httpStatus);
        Json::Value json = ParseJson(reply.body);
        EXPECT_EQ(json["status"].asInt(), c.status);
        EXPECT_EQ(json["uid"].isString() && !json["uid"].asString().empty(), c.hasUid);
        if (c.status != 1) {
            EXPECT_FALSE(json["info"].asString().empty()) << "a refusal says why";
        }
    }
}

TEST_F(ServiceTest, UserInfoGivesVipAndDownloadRight) {
    const std::string vipUid = Login(kVipName, kVipPassword);
    const std::string plainUid = Login(kPlainName, kPlainPassword);
    ASSERT_NE(vipUid, plainUid);
    struct Case {
        std::string name;
        std::string uid;
        int status;
        int isVip;
        int bDown;
    };
    const Case cases[] = {
        {kVipName, vipUid, 1, 1, 1},
        {kPlainName, plainUid, 1, 0, 0},
        {kPlainName, vipUid, 0, 0, 0},  // name and uid of different accounts
        {"nobody", "99999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.uid);
        HttpReply reply =
            Get(Port8080(), "/zazaderazud/zazaderazudPay?user_name=" + c.name + "&uid=" + c.uid +
                                "&mac=00-11-22-33-44-55" + "&pc_android_ios=pc");
        Json::Value json = ParseJson(reply.body);
        EXPECT_EQ(json["status"].asInt(), c.status);
        EXPECT_EQ(json["isVIP"].asInt(), c.isVip);
        EXPECT_EQ(json["bDown"].asInt(), c.bDown);
    }
}

TEST_F(ServiceTest, RechargePageDemoSwitchMakesTheAccountVip) {
    const std::string uid = Login(kPlainName, kPlainPassword);
    HttpReply page = Get(Port8080(), "/zazaderazud/WebPay?name=plain&uid=" + uid);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(page.body.find("plain"), std::string::npos);
    EXPECT_NE(page.body.find("demo-pay"), std::string::npos);

    // Another account's uid cannot be switched with this name.
    HttpReply refused = PostForm(Port8080(), "/zazaderazud/WebPay", "uid=1&name=plain");
    EXPECT_NE(refused.status, 200);

    HttpReply paid = PostForm(Port8080(), "/zazaderazud/WebPay", "uid=" + uid + "&name=plain");
    EXPECT_EQ(paid.status, 200);
    Json::Value info =
        ParseJson(Get(Port8080(), "/zazaderazud/zazaderazudPay?user_name=plain&uid=" + uid).body);
    EXPECT_EQ(info["status"].asInt(), 1);
    EXPECT_EQ(info["isVIP"].asInt(), 1);
}

}  // namespace
}  // namespace zunvo::test
