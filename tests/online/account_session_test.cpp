// The account session against the reference service (real accounts, real
// replies) and against the test server (replies the service never gives).
#include "online/account_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "online/credentials.h"
#include "platform/client_messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/workers.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/service_launcher.h"
#include "support/test_env.h"

namespace zunvo::online {
namespace {

namespace pf = zunvo::platform;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequestRecord;
using test::PumpFor;
using test::PumpUntil;

// Host names the session connects to. ZUNVO_CONNECT_TO, set in SetUp, points the first at the
// launched service and the second at the test server, both on loopback.
constexpr const char* kServiceHost = "svc.test";
constexpr const char* kFakeHost = "fake.test";
// Paths of the two requests a login makes. They are used to install fake replies and to check the
// recorded requests.
constexpr const char* kLoginPath = "/zazaderazud/zazaderazudServer";
constexpr const char* kUserInfoPath = "/zazaderazud/zazaderazudPay";

// Accounts registered with the service once for the whole suite.
constexpr const char* kVipName = "影迷";
constexpr const char* kVipPassword = "s3cret&=%zz";
constexpr const char* kMemberName = "访客";
constexpr const char* kMemberPassword = "zunvo";
// Quotes, the form's own separators, a space and Chinese in one name.
constexpr const char* kOddName = "a\"b'c&d=e f+g#h?观众";
constexpr const char* kOddPassword = "p w&=\"'";
// Registered with the service like the others, so a login under this name only succeeds if all 200
// bytes arrive.
const std::string kLongName(200, 'x');
// 200 Chinese characters: 600 bytes, more than the 511 a fixed read buffer keeps.
std::string LongChineseName() {
    std::string name;
    for (int i = 0; i < 200; ++i) {
        name += "长";
    }
    return name;
}

// The form or query fields of a request, decoded.
std::map<std::string, std::string> Fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // Loops while start <= size, so the piece after the last '&' is visited even when it is empty.
    // Empty pieces are skipped, a piece without '=' maps to "", and a repeated name keeps its last
    // value. For example, "a=1&b" gives a as "1" and b as "".
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (!pair.empty()) {
            fields[pf::UrlDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? "" : pf::UrlDecode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return fields;
}

// What the observers heard.
struct Recorder : AccountObserver {
    std::vector<AccountState> states;
    int refused = 0;
    // Stores the state the session reports at each notification, so a test can compare the whole
    // sequence.
    void OnAccountChanged(const AccountSession& session) override {
        states.push_back(session.State());
    }
    void OnUserInfoRefused(const AccountSession&) override { ++refused; }
};

// One service process serves the whole suite. Each test gets its own home directory, test server
// and environment settings, plus one recorder that every session from MakeSession reports to.
class AccountSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::ServiceLauncher::Options options;
        // Each account is given as name:password followed by two flags. Per the tests, 1:1 gives
        // the VIP account that may download, and 0:0 gives the member that may not.
        options.extraArguments = {
            "--add-user", std::string(kVipName) + ":" + kVipPassword + ":1:1",
            "--add-user", std::string(kMemberName) + ":" + kMemberPassword + ":0:0",
            "--add-user", std::string(kOddName) + ":" + kOddPassword + ":1:0",
            "--add-user", kLongName + ":long:0:1",
            "--add-user", LongChineseName() + ":long:1:1",
        };
        // Created once with new and freed in TearDownTestSuite, so every test shares one running
        // service.
        service_ = new test::ServiceLauncher(options);
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }

    // The environment settings are held in optionals so SetUp can create them and they live as
    // long as the fixture.
    void SetUp() override {
        // Both hosts are reached on loopback: the service and the test server.
        connectTo_.emplace("ZUNVO_CONNECT_TO",
                           std::string(kServiceHost) +
                               ":8080:127.0.0.1:" + std::to_string(service_->Port8080()) + "," +
                               kFakeHost + ":8080:127.0.0.1:" + std::to_string(server_.port()));
        // A reply that never comes is given up after a second.
        stall_.emplace("ZUNVO_HTTP_STALL_SECONDS", "1");
    }

    // Every session reports to recorder_, which as a fixture member outlives the sessions a test
    // makes.
    std::unique_ptr<AccountSession> MakeSession(const char* host = kServiceHost) {
        auto session =
            std::make_unique<AccountSession>(AccountSession::Config{pf::SettingsPath(), host, 0});
        session->AddObserver(&recorder_);
        return session;
    }

    // Logs in and waits for the outcome.
    std::optional<LoginOutcome> Login(AccountSession& session, const std::string& user,
                                      const std::string& password) {
        std::optional<LoginOutcome> outcome;
        const LoginStart start =
            session.SubmitLogin(user, password, [&](const LoginOutcome& o) { outcome = o; });
        EXPECT_EQ(start, LoginStart::kStarted);
        EXPECT_TRUE(PumpUntil([&] { return outcome.has_value(); }, 15s));
        return outcome;
    }

    bool WaitForState(const AccountSession& session, AccountState state) {
        return PumpUntil([&] { return session.State() == state; }, 15s);
    }

    std::string Stored(const char* key) {
        return pf::GetPrivateProfileString("User", key, "<none>", pf::SettingsPath(), 65536);
    }

    // The fake service answers logins and user info with these bodies.
    void FakeReplies(std::string login, std::string userInfo) {
        // The lambdas capture the bodies by value, so the replies stay valid after FakeReplies
        // returns.
        server_.handle(kLoginPath,
                       [login](const HttpRequestRecord&) { return HttpReply::Text(200, login); });
        server_.handle(kUserInfoPath, [userInfo](const HttpRequestRecord&) {
            return HttpReply::Text(200, userInfo);
        });
    }

    static test::ServiceLauncher* service_;
    test::ScopedTestHome home_;
    test::HttpTestServer server_;
    std::optional<test::ScopedEnv> connectTo_;
    std::optional<test::ScopedEnv> stall_;
    Recorder recorder_;
};

test::ServiceLauncher* AccountSessionTest::service_ = nullptr;

// Each account gets a fresh session, and recorder_ is cleared, so each case expects exactly
// kLoggingIn followed by that account's grade.
TEST_F(AccountSessionTest, AcceptedLoginIsStoredAndBringsTheUserInfo) {
    struct Case {
        const char* name;
        const char* password;
        AccountState state;
        bool mayDownload;
    };
    for (const Case& c : {Case{kVipName, kVipPassword, AccountState::kVip, true},
                          Case{kMemberName, kMemberPassword, AccountState::kMember, false}}) {
        SCOPED_TRACE(c.name);
        recorder_.states.clear();
        auto session = MakeSession();
        const auto outcome = Login(*session, c.name, c.password);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->result, LoginResult::kAccepted);
        ASSERT_TRUE(WaitForState(*session, c.state));
        EXPECT_EQ(session->DownloadPermission(), c.mayDownload);
        EXPECT_EQ(session->Username(), c.name);
        EXPECT_FALSE(session->Uid().empty());
        EXPECT_FALSE(session->UserInfoRefused());
        EXPECT_EQ(recorder_.states, (std::vector<AccountState>{AccountState::kLoggingIn, c.state}));
        // config.ini holds the name as typed, the stored password form and the uid.
        EXPECT_EQ(Stored("username"), c.name);
        // The stored password is compared against a fresh EncryptPassword of the same text.
        EXPECT_EQ(Stored("pwd"), EncryptPassword(c.password));
        EXPECT_EQ(Stored("uid"), session->Uid());
    }
}

// A refusal hands back the service's info text unchanged. It sends no notification, stores nothing
// and leaves no login running.
TEST_F(AccountSessionTest, RefusedLoginShowsTheServiceTextAndStoresNothing) {
    auto session = MakeSession();
    const auto outcome = Login(*session, kVipName, "wrong password");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, LoginResult::kRefused);
    EXPECT_EQ(outcome->info, "用户名或密码错误");
    EXPECT_EQ(session->State(), AccountState::kLoggedOut);
    EXPECT_TRUE(recorder_.states.empty());
    EXPECT_EQ(Stored("username"), "<none>");
    EXPECT_EQ(Stored("pwd"), "<none>");
    EXPECT_FALSE(session->LoginRunning());
}

// Any empty field is rejected before a request is made. SubmitLogin returns kEmptyFields, the
// callback never runs, and the server sees no request within 200 ms.
TEST_F(AccountSessionTest, EmptyFieldsStartNoRequest) {
    auto session = MakeSession(kFakeHost);
    FakeReplies(R"({"status":1,"uid":"1"})", R"({"status":1,"isVIP":1,"bDown":1})");
    for (const auto& [user, password] :
         {std::pair{"", "pw"}, std::pair{"name", ""}, std::pair{"", ""}}) {
        EXPECT_EQ(session->SubmitLogin(
                      user, password,
                      [](const LoginOutcome&) { ADD_FAILURE() << "no outcome expected"; }),
                  LoginStart::kEmptyFields);
    }
    PumpFor(200ms);
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_FALSE(session->LoginRunning());
}

// The service knows only the exact registered names, so an accepted login shows the name arrived
// whole. The Chinese name is 600 bytes, past a 511-byte limit.
TEST_F(AccountSessionTest, NamesAndPasswordsReachTheServiceWhole) {
    // Every odd byte is carried by the form and the query, and the service
    // knows each of these accounts by exactly this name.
    struct Case {
        std::string name;
        std::string password;
        AccountState state;
    };
    for (const Case& c : {Case{kOddName, kOddPassword, AccountState::kVip},
                          Case{kLongName, "long", AccountState::kMember},
                          Case{LongChineseName(), "long", AccountState::kVip}}) {
        SCOPED_TRACE(c.name.substr(0, 20));
        auto session = MakeSession();
        const auto outcome = Login(*session, c.name, c.password);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->result, LoginResult::kAccepted) << outcome->info;
        EXPECT_TRUE(WaitForState(*session, c.state));
        EXPECT_EQ(Stored("username"), c.name);
        // Decrypting the stored form must give the password back byte for byte, odd characters
        // included.
        EXPECT_EQ(DecryptPassword(Stored("pwd")), c.password);
    }
}

// Against the test server, the login is a form POST with exactly four fields. The user info
// request is a GET whose query holds the name, the uid from the login reply, the client kind and
// mac.
TEST_F(AccountSessionTest, TheLoginRequestCarriesTheFormFields) {
    FakeReplies(R"({"status":1,"uid":"42"})", R"({"status":1,"isVIP":0,"bDown":0})");
    auto session = MakeSession(kFakeHost);
    ASSERT_TRUE(Login(*session, kOddName, kOddPassword));
    ASSERT_TRUE(WaitForState(*session, AccountState::kMember));
    const std::vector<HttpRequestRecord> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const HttpRequestRecord& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.path, kLoginPath);
    EXPECT_EQ(login.header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    std::map<std::string, std::string> form = Fields(login.body);
    EXPECT_EQ(form["name"], kOddName);
    EXPECT_EQ(form["password"], kOddPassword);
    EXPECT_EQ(form["pc_android_ios"], "pc");
    EXPECT_EQ(form.count("mac"), 1u);
    EXPECT_EQ(form.size(), 4u);
    // The Chinese part of the name goes out as UTF-8 bytes.
    EXPECT_NE(login.body.find("%E8%A7%82%E4%BC%97"), std::string::npos) << login.body;

    const HttpRequestRecord& info = requests[1];
    EXPECT_EQ(info.method, "GET");
    EXPECT_EQ(info.path, kUserInfoPath);
    std::map<std::string, std::string> query = Fields(info.query);
    EXPECT_EQ(query["user_name"], kOddName);
    EXPECT_EQ(query["uid"], "42");
    EXPECT_EQ(query["pc_android_ios"], "pc");
    EXPECT_EQ(query.count("mac"), 1u);
}

// Per this table, two kinds of reply are kMalformedReply: a body that is not exactly one JSON
// object, and an accepted reply without a usable uid (missing, empty or an object). An object
// whose status is not the number 1 is kRefused, and its info is passed on only when it is a
// string. None of these replies logs in or stores a password.
TEST_F(AccountSessionTest, RepliesTheServiceNeverGives) {
    struct Case {
        const char* name;
        std::string body;
        LoginResult result;
        const char* info;
    };
    const Case cases[] = {
        {"not JSON", "<html>502 Bad Gateway</html>", LoginResult::kMalformedReply, ""},
        {"empty body", "", LoginResult::kMalformedReply, ""},
        {"JSON but not an object", R"([{"status":1,"uid":"1"}])", LoginResult::kMalformedReply, ""},
        {"text after the object", R"({"status":1,"uid":"1"} trailing)",
         LoginResult::kMalformedReply, ""},
        {"accepted without uid", R"({"status":1})", LoginResult::kMalformedReply, ""},
        {"accepted with an empty uid", R"({"status":1,"uid":""})", LoginResult::kMalformedReply,
         ""},
        {"uid of the wrong type", R"({"status":1,"uid":{"a":1}})", LoginResult::kMalformedReply,
         ""},
        {"no members", "{}", LoginResult::kRefused, ""},
        {"status as text", R"({"status":"1","uid":"1","info":"x"})", LoginResult::kRefused, "x"},
        {"info of the wrong type", R"({"status":0,"info":7})", LoginResult::kRefused, ""},
        {"deep nesting", std::string(100000, '['), LoginResult::kMalformedReply, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReplies(c.body, R"({"status":1,"isVIP":1,"bDown":1})");
        auto session = MakeSession(kFakeHost);
        const auto outcome = Login(*session, "user", "password");
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->result, c.result);
        EXPECT_EQ(outcome->info, c.info);
        EXPECT_EQ(session->State(), AccountState::kLoggedOut);
        EXPECT_EQ(Stored("pwd"), "<none>");
    }
    // A uid sent as a number is still the account's id.
    FakeReplies(R"({"status":1,"uid":77})", R"({"status":1,"isVIP":1,"bDown":1})");
    auto session = MakeSession(kFakeHost);
    const auto outcome = Login(*session, "user", "password");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, LoginResult::kAccepted);
    EXPECT_EQ(Stored("uid"), "77");
}

// Two ways a transfer can fail are checked: connecting to a closed port, and a server that never
// answers within the one-second stall limit set in SetUp. Both end in kTransferFailed, with the
// session ready for another try.
TEST_F(AccountSessionTest, ATransferThatFailsLeavesTheWindowToTryAgain) {
    // Nobody listens on the first port; the second never answers.
    int closedPort = 0;
    {
        test::HttpTestServer gone;
        closedPort = gone.port();
    }
    // Replaces the mapping from SetUp for the rest of the test, sending fake.test to the closed
    // port.
    test::ScopedEnv closed("ZUNVO_CONNECT_TO", std::string(kFakeHost) +
                                                   ":8080:127.0.0.1:" + std::to_string(closedPort));
    auto session = MakeSession(kFakeHost);
    auto outcome = Login(*session, "user", "password");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, LoginResult::kTransferFailed);
    EXPECT_FALSE(session->LoginRunning());

    // Points the host back at server_, which now accepts the login request but never replies.
    test::ScopedEnv silent("ZUNVO_CONNECT_TO", std::string(kFakeHost) + ":8080:127.0.0.1:" +
                                                   std::to_string(server_.port()));
    server_.handle(
        kLoginPath, [](const HttpRequestRecord&) { return HttpReply::Text(200, "{}"); },
        test::ServeOptions::Silent());
    outcome = Login(*session, "user", "password");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, LoginResult::kTransferFailed);
    EXPECT_EQ(session->State(), AccountState::kLoggedOut);
    EXPECT_EQ(Stored("pwd"), "<none>");
    // The next press starts a new request.
    EXPECT_EQ(session->SubmitLogin("user", "password", [](const LoginOutcome&) {}),
              LoginStart::kStarted);
}

// While a login runs, a second submit is turned away with kBusy. DropLogin then detaches the
// running request, and its callback is never called.
TEST_F(AccountSessionTest, OneRequestAtATimeAndADroppedAnswerIsNeverUsed) {
    server_.handle(
        kLoginPath,
        [](const HttpRequestRecord&) { return HttpReply::Text(200, R"({"status":1,"uid":"5"})"); },
        test::ServeOptions::Stall(0));
    auto session = MakeSession(kFakeHost);
    int answers = 0;
    ASSERT_EQ(session->SubmitLogin("user", "pw", [&](const LoginOutcome&) { ++answers; }),
              LoginStart::kStarted);
    EXPECT_EQ(session->SubmitLogin("user", "pw", [&](const LoginOutcome&) { ++answers; }),
              LoginStart::kBusy);
    ASSERT_TRUE(server_.waitForRequests(1));
    // The login window closes while the request runs.
    session->DropLogin();
    EXPECT_FALSE(session->LoginRunning());
    // The aborted worker ends by itself, and nothing of its answer is used.
    const int before = pf::RunningWorkers();
    EXPECT_TRUE(PumpUntil([&] { return pf::RunningWorkers() < before; }, 5s));
    // A further 200 ms gives any late answer time to arrive before checking that it was ignored.
    PumpFor(200ms);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(session->State(), AccountState::kLoggedOut);
    EXPECT_EQ(Stored("pwd"), "<none>");
}

// The server is silent and the stall limit is 60 s, yet destroying the session mid-request must
// return within 5 s and leave no extra worker running.
TEST_F(AccountSessionTest, ASessionThatGoesEndsItsRequests) {
    server_.handle(
        kLoginPath, [](const HttpRequestRecord&) { return HttpReply::Text(200, "{}"); },
        test::ServeOptions::Silent());
    test::ScopedEnv slowStall("ZUNVO_HTTP_STALL_SECONDS", "60");
    // Counted before the session exists, so the final check shows that its worker has gone too.
    const int before = pf::RunningWorkers();
    auto session = MakeSession(kFakeHost);
    ASSERT_EQ(session->SubmitLogin("user", "pw", [](const LoginOutcome&) {}), LoginStart::kStarted);
    ASSERT_TRUE(server_.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(pf::RunningWorkers(), before);
}

// A new session reads the stored login back from the settings file. RestoreLogin puts it in
// kLoggingIn at once, and the user info then brings it to kVip.
TEST_F(AccountSessionTest, RestartRestoresTheStoredLogin) {
    std::string uid;
    {
        auto session = MakeSession();
        ASSERT_TRUE(Login(*session, kVipName, kVipPassword));
        ASSERT_TRUE(WaitForState(*session, AccountState::kVip));
        uid = session->Uid();
    }
    // Cleared so that only the restarted session's notifications are compared.
    recorder_.states.clear();
    auto restarted = MakeSession();
    const StoredLogin stored = AccountSession::ReadStoredLogin(pf::SettingsPath());
    EXPECT_EQ(stored.username, kVipName);
    EXPECT_EQ(stored.uid, uid);
    ASSERT_TRUE(restarted->RestoreLogin(stored));
    EXPECT_EQ(restarted->State(), AccountState::kLoggingIn);
    ASSERT_TRUE(WaitForState(*restarted, AccountState::kVip));
    EXPECT_EQ(restarted->Username(), kVipName);
    EXPECT_TRUE(restarted->DownloadPermission());
    EXPECT_EQ(recorder_.states,
              (std::vector<AccountState>{AccountState::kLoggingIn, AccountState::kVip}));
}

// Logout empties the stored password but keeps the name and uid. With an empty password, a restart
// has nothing to restore.
TEST_F(AccountSessionTest, LogoutThenRestartStartsLoggedOutKeepingNameAndUid) {
    std::string uid;
    {
        auto session = MakeSession();
        ASSERT_TRUE(Login(*session, kMemberName, kMemberPassword));
        ASSERT_TRUE(WaitForState(*session, AccountState::kMember));
        uid = session->Uid();
        session->Logout();
        EXPECT_EQ(session->State(), AccountState::kLoggedOut);
        EXPECT_EQ(session->RequireVip(), VipGate::kOpenLogin);
    }
    // The session waited for its write before it went.
    EXPECT_EQ(Stored("pwd"), "");
    EXPECT_EQ(Stored("username"), kMemberName);
    EXPECT_EQ(Stored("uid"), uid);
    auto restarted = MakeSession();
    EXPECT_FALSE(restarted->RestoreLogin(AccountSession::ReadStoredLogin(pf::SettingsPath())));
    EXPECT_EQ(restarted->State(), AccountState::kLoggedOut);
}

// Per these cases, the stored password must be upper-case hexadecimal in whole encrypted blocks.
// Rejected forms include empty, non-hex, lower-case, odd-length, trailing-extra and space-split
// text, and text that decrypts to an empty password. Each rejection leaves the session logged out.
TEST_F(AccountSessionTest, ADamagedStoredPasswordIsNoStoredLogin) {
    const std::string good = EncryptPassword("secret");
    const struct {
        const char* name;
        std::string pwd;
        bool restores;
    } cases[] = {
        {"as written", good, true},
        {"empty", "", false},
        {"not hexadecimal", "ZZZZZZZZZZZZZZZZ", false},
        {"lower-case digits", "fa7659bf06afe676", false},
        {"odd length", good.substr(0, 15), false},
        {"cut inside a block", good + good.substr(0, 6), false},
        {"decrypts to nothing", EncryptPassword(std::string(8, '\0')), false},
        {"spaces", "FA7659BF 06AFE676", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = MakeSession(kFakeHost);
        // The fields are the name, the stored password and the uid, in that order.
        const bool restored = session->RestoreLogin({"user", c.pwd, "12"});
        EXPECT_EQ(restored, c.restores);
        EXPECT_EQ(session->State(),
                  c.restores ? AccountState::kLoggingIn : AccountState::kLoggedOut);
    }
    // A name or uid missing is no stored login either.
    auto session = MakeSession(kFakeHost);
    EXPECT_FALSE(session->RestoreLogin({"", good, "12"}));
    EXPECT_FALSE(session->RestoreLogin({"user", good, ""}));
}

// The user info reply decides the grade and the right to download. isVIP 1 gives kVip; 0, missing
// or not a number gives kMember; any other number gives kOtherGrade. bDown counts only when it is
// the number 1. A status other than the number 1 marks the info refused, tells observers once, and
// leaves kMember without downloads.
TEST_F(AccountSessionTest, UserInfoBranches) {
    struct Case {
        const char* name;
        std::string reply;
        AccountState state;
        bool mayDownload;
        bool refused;
    };
    const Case cases[] = {
        {"VIP with downloads", R"({"status":1,"isVIP":1,"bDown":1})", AccountState::kVip, true,
         false},
        {"member without downloads", R"({"status":1,"isVIP":0,"bDown":0})", AccountState::kMember,
         false, false},
        {"members missing read as 0", R"({"status":1})", AccountState::kMember, false, false},
        {"members of the wrong type read as 0", R"({"status":1,"isVIP":"1","bDown":true})",
         AccountState::kMember, false, false},
        {"an unknown grade", R"({"status":1,"isVIP":3,"bDown":1})", AccountState::kOtherGrade, true,
         false},
        {"the account is not known", R"({"status":0,"info":"用户不存在"})", AccountState::kMember,
         false, true},
        {"status as text is not known", R"({"status":"1","isVIP":1})", AccountState::kMember, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole recorder is reset, not just states, because refused is counted per case too.
        recorder_ = Recorder();
        FakeReplies(R"({"status":1,"uid":"9"})", c.reply);
        auto session = MakeSession(kFakeHost);
        ASSERT_TRUE(Login(*session, "user", "pw"));
        // Two notifications mark the case done: kLoggingIn, then the outcome of the user info,
        // even when that info is refused.
        ASSERT_TRUE(PumpUntil([&] { return recorder_.states.size() == 2; }, 15s));
        EXPECT_EQ(session->State(), c.state);
        EXPECT_EQ(session->DownloadPermission(), c.mayDownload);
        EXPECT_EQ(session->UserInfoRefused(), c.refused);
        EXPECT_EQ(recorder_.refused, c.refused ? 1 : 0);
    }
}

// A user info reply that is not JSON, or is JSON but not an object, changes nothing. The session
// stays kLoggingIn, and the gate keeps showing that state.
TEST_F(AccountSessionTest, UserInfoThatFailsLeavesTheLoginWaiting) {
    for (const char* reply : {"not json", "[]"}) {
        SCOPED_TRACE(reply);
        FakeReplies(R"({"status":1,"uid":"9"})", reply);
        auto session = MakeSession(kFakeHost);
        ASSERT_TRUE(Login(*session, "user", "pw"));
        ASSERT_TRUE(server_.waitForRequests(2));
        PumpFor(300ms);
        EXPECT_EQ(session->State(), AccountState::kLoggingIn);
        EXPECT_EQ(session->RequireVip(), VipGate::kShowLoggingIn);
        // Cleared so that the next reply's wait for two requests counts only that iteration's
        // requests.
        server_.clearRequests();
    }
}

// Checks RequireVip in each state. Logged out gives kOpenLogin, and pending user info gives
// kShowLoggingIn. By grade, VIP gives kAllowed, a member or refused info gives kOpenRecharge, and
// another grade gives kRefused. After logout it is kOpenLogin again.
TEST_F(AccountSessionTest, VipGateForEveryState) {
    auto session = MakeSession(kFakeHost);
    EXPECT_EQ(session->RequireVip(), VipGate::kOpenLogin);

    // Logging in: the user info does not come yet.
    server_.handle(kLoginPath, [](const HttpRequestRecord&) {
        return HttpReply::Text(200, R"({"status":1,"uid":"9"})");
    });
    // The user info request is held silent, so this first session stays logging in.
    server_.handle(
        kUserInfoPath, [](const HttpRequestRecord&) { return HttpReply::Text(200, "{}"); },
        test::ServeOptions::Silent());
    ASSERT_TRUE(Login(*session, "user", "pw"));
    EXPECT_EQ(session->RequireVip(), VipGate::kShowLoggingIn);

    const struct {
        const char* reply;
        VipGate gate;
    } graded[] = {
        {R"({"status":1,"isVIP":1})", VipGate::kAllowed},
        {R"({"status":1,"isVIP":0})", VipGate::kOpenRecharge},
        {R"({"status":1,"isVIP":5})", VipGate::kRefused},
        {R"({"status":0})", VipGate::kOpenRecharge},
    };
    for (const auto& g : graded) {
        SCOPED_TRACE(g.reply);
        FakeReplies(R"({"status":1,"uid":"9"})", g.reply);
        auto account = MakeSession(kFakeHost);
        ASSERT_TRUE(Login(*account, "user", "pw"));
        // Waits for the user info to settle the state, rather than for a set count of
        // notifications.
        ASSERT_TRUE(PumpUntil([&] { return account->State() != AccountState::kLoggingIn; }, 15s));
        EXPECT_EQ(account->RequireVip(), g.gate);
        account->Logout();
        EXPECT_EQ(account->RequireVip(), VipGate::kOpenLogin);
    }
}

// A user info reply delayed past the logout must be dropped when it arrives. The session stays
// logged out without the right to download, and the last notification is kLoggedOut.
TEST_F(AccountSessionTest, LogoutDropsTheUserInfoOnItsWay) {
    server_.handle(kLoginPath, [](const HttpRequestRecord&) {
        return HttpReply::Text(200, R"({"status":1,"uid":"9"})");
    });
    server_.handle(
        kUserInfoPath,
        [](const HttpRequestRecord&) {
            return HttpReply::Text(200, R"({"status":1,"isVIP":1,"bDown":1})");
        },
        test::ServeOptions::Slow(16));
    auto session = MakeSession(kFakeHost);
    ASSERT_TRUE(Login(*session, "user", "pw"));
    ASSERT_TRUE(server_.waitForRequests(2));
    session->Logout();
    // The slow reply would have arrived within these seconds.
    PumpFor(3s);
    EXPECT_EQ(session->State(), AccountState::kLoggedOut);
    EXPECT_FALSE(session->DownloadPermission());
    EXPECT_EQ(recorder_.states.back(), AccountState::kLoggedOut);
}

// Login passes the accepted name to the main window with UM_LOGINACCEPTED, as a pointer in wParam.
// The window's handler calls OnLoginAccepted, and the session then reaches kVip. Once the handle
// is unregistered, RestoreLogin still finds the stored login, but the message reaches no one: no
// name is added and the session is left logged out.
TEST_F(AccountSessionTest, LoginAcceptedGoesToTheMainWindow) {
    // The main window's handler of UM_LOGINACCEPTED hands it to the session.
    struct FakeMainWindow : pf::MessageTarget {
        AccountSession* session = nullptr;
        std::vector<std::string> names;
        pf::LRESULT HandleMessage(pf::UINT message, pf::WPARAM wParam, pf::LPARAM) override {
            if (message == pf::UM_LOGINACCEPTED) {
                names.emplace_back(reinterpret_cast<const char*>(wParam));
                session->OnLoginAccepted();
            }
            return 0;
        }
    } window;
    const pf::HWND handle = pf::RegisterWindow(&window);
    auto session = MakeSession();
    window.session = session.get();
    session->SetMainWindow(handle);
    ASSERT_TRUE(Login(*session, kVipName, kVipPassword));
    EXPECT_EQ(window.names, std::vector<std::string>{kVipName});
    EXPECT_TRUE(WaitForState(*session, AccountState::kVip));
    // A window that is gone hears nothing, and nothing breaks.
    pf::UnregisterWindow(handle);
    auto restarted = MakeSession();
    restarted->SetMainWindow(handle);
    EXPECT_TRUE(restarted->RestoreLogin(AccountSession::ReadStoredLogin(pf::SettingsPath())));
    EXPECT_EQ(window.names.size(), 1u);
    EXPECT_EQ(restarted->State(), AccountState::kLoggedOut);
}

// OpenRechargePage opens the recharge URL through the shell, and the recorder captures the target
// instead. Its query must hold exactly the account's name and uid, with the name decoding back
// whole.
TEST_F(AccountSessionTest, RechargePageNamesTheAccount) {
    FakeReplies(R"({"status":1,"uid":"31"})", R"({"status":1,"isVIP":0,"bDown":0})");
    auto session = MakeSession(kFakeHost);
    ASSERT_TRUE(Login(*session, kOddName, "pw"));
    ASSERT_TRUE(WaitForState(*session, AccountState::kMember));
    std::vector<std::string> opened;
    pf::SetShellOpenRecorder([&](const std::string& target) { opened.push_back(target); });
    EXPECT_TRUE(session->OpenRechargePage());
    // Cleared right away, because the recorder refers to the local vector opened.
    pf::SetShellOpenRecorder(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    const std::string prefix = "http://fake.test:8080/zazaderazud/WebPay?";
    ASSERT_EQ(opened[0].rfind(prefix, 0), 0u) << opened[0];
    std::map<std::string, std::string> query = Fields(opened[0].substr(prefix.size()));
    EXPECT_EQ(query["name"], kOddName);
    EXPECT_EQ(query["uid"], "31");
    EXPECT_EQ(query.size(), 2u);
}

}  // namespace
}  // namespace zunvo::online
