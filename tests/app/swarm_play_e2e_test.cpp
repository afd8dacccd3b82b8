// A person playing, with the real client under a private X server, a film the
// reference service has no copy of: its library lacks it, and the only peer
// holding the torrent is a loopback seeder the service is told about. The
// magnet typed into the address box must play: the picture moves between
// screenshots a second apart and the play panel's time label advances.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/http_client.h"
#include "platform/instance_channel.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "real_client.h"
#include "support/desktop_driver.h"
#include "support/media_generator.h"
#include "support/scoped_env.h"
#include "support/screen_compare.h"
#include "support/service_launcher.h"
#include "support/stored_login.h"
#include "support/test_env.h"
#include "support/torrent_seeder.h"
#include "support/xvfb.h"

namespace zunvo::test {
namespace {

namespace fs = std::filesystem;
namespace pf = zunvo::platform;
using namespace std::chrono_literals;

constexpr const char* kServiceHost = "api.swarm-e2e.test";
constexpr const char* kVipName = "影迷";
constexpr const char* kPassword = "zunvo";
// The seeded film: one file, no space in its name so the title shows it whole.
constexpr const char* kFilmName = "蜂群短片.mp4";

class SwarmPlayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.Ok()) << xvfb_.Error();
        ClipSpec clip;
        clip.seconds = 20;
        SeedTorrent torrent;
        torrent.name = kFilmName;
        torrent.files.push_back(SeedFile{{kFilmName}, 0, GenerateClip(clip)});
        seeder_ = std::make_unique<TorrentSeeder>(torrent, TorrentSeeder::Options{});
        ASSERT_EQ(seeder_->InfoHash().size(), 40u);

        // The service's library exists but is empty: the film can only come
        // from the swarm.
        library_ = home_.root() / "library";
        fs::create_directories(library_);
        service_ = std::make_unique<ServiceLauncher>(ServiceLauncher::Options{
            library_,
            {"--add-user", std::string(kVipName) + ":" + kPassword + ":1:1", "--swarm-peer",
             seeder_->PeerArgument(), "--no-dht", "--metadata-timeout", "15"},
            120});
        connectTo_ = std::string(kServiceHost) +
                     ":80:127.0.0.1:" + std::to_string(service_->Port()) + "," + kServiceHost +
                     ":8080:127.0.0.1:" + std::to_string(service_->Port8080());
        env_.emplace("ZUNVO_CONNECT_TO", connectTo_);
        StoreVipLogin();
    }
    void TearDown() override { StopClient(); }

    // The demo VIP's login as the client stores it after logging in once.
    void StoreVipLogin() {
        ASSERT_FALSE(
            StoreLogin("http://" + std::string(kServiceHost) + ":8080", kVipName, kPassword)
                .empty());
        pf::WritePrivateProfileString("Config", "bColse", "1", pf::SettingsPath());
    }

    // Whether the catalogue lists a torrent of this hash for `name`.
    bool CatalogueLists(const std::string& name, const std::string& hash) {
        std::string found;
        HttpGet("http://" + std::string(kServiceHost) + ":8080/zazaderazud/zazaderazudSeach?name=" +
                    pf::PercentEncodeValue(name) + "&page=1",
                found);
        return found.find(hash) != std::string::npos;
    }

    void StartClient() {
        logFile_ = home_.root() / "client.log";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ZUNVO_CONNECT_TO", QString::fromStdString(connectTo_));
        env.insert("ZUNVO_SERVICE_HOST", kServiceHost);
        // The play panel logs its title and time label.
        env.insert("QT_LOGGING_RULES", "zunvo.mainwnd.playpanel.debug=true");
        client_ = std::make_unique<QProcess>();
        ASSERT_TRUE(StartRealClient(*client_, logFile_, env, {}, window_));
    }
    void StopClient() { StopRealClient(client_.get()); }

    std::string Log() const { return ReadFileBytes(logFile_); }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
        return WaitForText(logFile_, text, limit);
    }
    Geometry WindowGeometry() const { return GeometryOf(window_).value_or(Geometry{}); }

    void TypeIntoAddressBox(const std::string& text) {
        ::zunvo::test::TypeIntoAddressBox(window_, text);
    }

    ScopedTestHome home_;
    XvfbDisplay xvfb_{1280, 800};
    std::unique_ptr<TorrentSeeder> seeder_;
    fs::path library_;
    std::unique_ptr<ServiceLauncher> service_;
    std::string connectTo_;
    std::optional<ScopedEnv> env_;
    std::unique_ptr<QProcess> client_;
    fs::path logFile_;
    unsigned long window_ = 0;
};

TEST_F(SwarmPlayEndToEnd, AMagnetOnlyTheLoopbackSeederHoldsPlays) {
    const std::string hash = seeder_->InfoHash();
    // The service has no copy of its own: its catalogue does not know the film.
    ASSERT_FALSE(CatalogueLists("蜂群", hash));
    ASSERT_FALSE(seeder_->Uploaded(0));

    StartClient();
    TypeIntoAddressBox("magnet:?xt=urn:btih:" + hash + "&dn=swarm");
    ExpectPlaying(logFile_, window_, kFilmName, "00:00:20", 0, "swarm-play-e2e");
    ASSERT_FALSE(HasFatalFailure());

    // What played came from the seeder: it sent pieces of the film.
    EXPECT_FALSE(seeder_->UploadOrder().empty());
}

}  // namespace
}  // namespace zunvo::test
