// The dial-up controller over a stand-in for the system's dial-up networking: dialling or
// adopting before a queued start, hanging up when the queue is done, redialling after a
// drop, and the command lines of other connection software.
#include "app/DialUpController.h"

#include "services/MessageTable.h"
#include "support/TempHome.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace glimar::app {
namespace {

namespace fs = std::filesystem;

// Answers at once, as if the owner's thread ran the posted answer right away.
class TFakeDialUp : public IDialUpNetworking {
public:
    // Entries the fake reports as up; a test puts "Modem" here to make the controller adopt
    // instead of dial, and clears it to make the line drop.
    std::vector<std::string> Active;
    // Every call in order, so tests compare whole sequences, e.g. refresh before adopt.
    std::vector<std::string> Calls;
    // Credentials of the latest Dial; empty when the controller passed none.
    std::optional<TDialUpCredentials> DialledWith;

    bool Available() const override { return true; }
    std::vector<std::string> Entries() override { return {"Modem"}; }
    TDialUpCredentials StoredCredentials(const std::string&) override { return {}; }
    // Answers before returning, so the controller's reaction to the answer happens inside Connect
    // or WatchConnection and the test can check it on the next line.
    void RefreshActive(std::function<void(std::vector<std::string>)> done) override {
        Calls.push_back("refresh");
        done(Active);
    }
    void Dial(const std::string& entry,
              const std::optional<TDialUpCredentials>& credentials) override {
        Calls.push_back("dial " + entry);
        DialledWith = credentials;
    }
    void Adopt(const std::string& entry) override { Calls.push_back("adopt " + entry); }
    void HangUp() override { Calls.push_back("hang up"); }
    void Release() override { Calls.push_back("release"); }
};

struct DialUpControllerTest : ::testing::Test {
    // The factory moves this into the controller; the reference below stays valid because the
    // object lives on, owned by the controller.
    std::unique_ptr<TFakeDialUp> owned = std::make_unique<TFakeDialUp>();
    TFakeDialUp& networking = *owned;
    // Declared before the controller so it exists when the controller is built; tests change it
    // later and the controller sees the new values at its next call.
    TProgramSettings settings;
    std::vector<std::string> log;
    int connected = 0, paused = 0;
    bool queueEmpty = false;
    std::optional<bool> watching;
    // Each callback only records into the fields above, which the tests then inspect.
    TDialUpController controller{[this] { return std::move(owned); },
                                 settings,
                                 {.Log = [this](const std::string& text) { log.push_back(text); },
                                  .Connected = [this] { ++connected; },
                                  .PauseDownload = [this] { ++paused; },
                                  .QueueEmpty = [this] { return queueEmpty; },
                                  .WatchTimer = [this](bool on) { watching = on; }}};

    // The fake serves this entry; tests for other connection kinds change ConnType themselves.
    void SetUp() override {
        settings.ConnType = 1;
        settings.DialUpEntry = "Modem";
    }
};

TEST_F(DialUpControllerTest, AdoptsAConnectionTheUserMadeAndHangsItUpLater) {
    networking.Active = {"Wired", "Modem"};
    EXPECT_TRUE(controller.CanConnect());
    EXPECT_FALSE(controller.Connect()) << "the start waits for the answer";
    // "Modem" is listed as active, so the refresh is followed by an adoption and no dial.
    EXPECT_EQ(networking.Calls, (std::vector<std::string>{"refresh", "adopt Modem"}));
    EXPECT_EQ(connected, 1) << "a connection that is up lets the queue start";
    EXPECT_TRUE(controller.Dialled());
    EXPECT_EQ(watching, true);
    EXPECT_FALSE(controller.CanConnect());
    EXPECT_TRUE(controller.Connect()); // dialled already: nothing to wait for
    // Still only the two calls from the first Connect: no new refresh or adoption.
    EXPECT_EQ(networking.Calls.size(), 2u);

    controller.HangUp();
    EXPECT_EQ(networking.Calls.back(), "hang up");
    EXPECT_FALSE(controller.Dialled());
    EXPECT_EQ(watching, false);
}

TEST_F(DialUpControllerTest, DialsWithTheConfiguredLoginElseWithTheStoredOne) {
    controller.Connect();
    EXPECT_EQ(networking.Calls.back(), "dial Modem");
    EXPECT_EQ(connected, 0) << "the queue waits until the line is up";
    // No user name is configured, so no credentials are passed and the stored ones are left to the
    // networking side.
    EXPECT_FALSE(networking.DialledWith.has_value());
    controller.HangUp();

    settings.DialUpUserName = "ann";
    settings.DialUpPassword = "pw";
    controller.Connect();
    ASSERT_TRUE(networking.DialledWith.has_value());
    EXPECT_EQ(networking.DialledWith->UserName, "ann");
    EXPECT_EQ(networking.DialledWith->Password, "pw");
}

TEST_F(DialUpControllerTest, ADroppedLineIsRedialledOnlyWhileTheQueueHasWork) {
    settings.DialUpUserName = "ann";
    networking.Active = {"Modem"};
    controller.Connect();
    networking.Active.clear(); // the line drops

    // Not asked to redial: the watch only looks.
    controller.WatchConnection();
    EXPECT_EQ(paused, 0);
    controller.RedialWhenDropped = true;
    queueEmpty = true;
    // The line is down but the queue is empty, so the watch refreshes and neither pauses nor
    // redials.
    controller.WatchConnection();
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(networking.Calls.back(), "refresh");

    queueEmpty = false;
    controller.WatchConnection();
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(log, std::vector<std::string>{Msg(msgConnectionLostRedialing)});
    // Trace: Connect gives refresh and adopt; each of the three watches refreshes; only the third,
    // with work queued and redial on, pauses, hangs up and dials again.
    EXPECT_EQ(networking.Calls,
              (std::vector<std::string>{"refresh", "adopt Modem", "refresh", "refresh", "refresh",
                                        "hang up", "dial Modem"}));
    // The configured user name is used even though no password was set.
    EXPECT_EQ(networking.DialledWith->UserName, "ann");
    // The new connection resumes the paused download (the first came with the adoption).
    EXPECT_EQ(connected, 1);
    // The test calls the component's notice itself, as the system would when the new line comes
    // up.
    networking.OnConnected();
    EXPECT_EQ(connected, 2);
    // The component's status texts are log lines.
    networking.OnStatus("Connected: Modem");
    EXPECT_EQ(log.back(), "Connected: Modem");
}

TEST_F(DialUpControllerTest, TheEndOfTheQueueHangsUpOnlyWhenAsked) {
    controller.Connect();
    // Without HangUpWhenDone the line stays up but the watch timer is switched off.
    controller.QueueDone();
    EXPECT_TRUE(controller.Dialled());
    EXPECT_EQ(watching, false);
    EXPECT_NE(networking.Calls.back(), "hang up");

    controller.HangUpWhenDone = true;
    controller.QueueDone();
    EXPECT_FALSE(controller.Dialled());
    EXPECT_EQ(networking.Calls.back(), "hang up");

    controller.Release();
    EXPECT_EQ(networking.Calls.back(), "release");
}

TEST_F(DialUpControllerTest, OtherSoftwareRunsItsCommandLinesAndNeedsNoWatch) {
    test::TempHome home;
    settings.ConnType = 2;
    const fs::path up = home.Path() / "up", down = home.Path() / "down";
    // Quoted so a temporary path with blanks stays one argument to touch.
    settings.ConnScript = "touch '" + up.string() + "'";
    settings.DisConnScript = "touch '" + down.string() + "'";
    // Redial needs a watch, which other software lacks; hanging up at the end runs the disconnect
    // line instead.
    EXPECT_FALSE(controller.CanToggleRedial());
    EXPECT_TRUE(controller.CanToggleHangUpWhenDone());

    EXPECT_TRUE(controller.Connect()) << "other software gives no notice to wait for";
    EXPECT_TRUE(controller.Dialled());
    controller.HangUp();
    EXPECT_FALSE(controller.Dialled());
    // The command lines may finish after Connect and HangUp return, so both files are awaited for
    // up to ten seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(fs::exists(up) && fs::exists(down)) && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_TRUE(fs::exists(up));
    EXPECT_TRUE(fs::exists(down));
    EXPECT_FALSE(watching.has_value()) << "no timer runs for other software";
    // Other software never reaches the networking component.
    EXPECT_TRUE(networking.Calls.empty());
}

TEST_F(DialUpControllerTest, ADirectConnectionDoesNothing) {
    // A direct connection: Connect succeeds at once and every other command is a no-op.
    settings.ConnType = 0;
    EXPECT_FALSE(controller.CanConnect());
    EXPECT_FALSE(controller.CanToggleHangUpWhenDone());
    EXPECT_TRUE(controller.Connect());
    controller.HangUp();
    controller.WatchConnection();
    EXPECT_FALSE(controller.Dialled());
    EXPECT_TRUE(networking.Calls.empty());
}

} // namespace
} // namespace glimar::app
