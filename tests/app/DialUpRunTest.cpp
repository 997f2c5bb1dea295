// The main window dials before a project it queues starts, and hangs up when the queue is
// done and the user asked for it; the system's dial-up networking is a stand-in here.
#include "ControllerFixture.h"

namespace glimar::app {
namespace {

// Records each call the controller makes, in order, into the test's vector. It always reports
// itself available with the single entry Modem and no stored credentials.
class TRecordingDialUp : public IDialUpNetworking {
public:
    // calls_ is a reference, so the vector passed in must outlive this object.
    explicit TRecordingDialUp(std::vector<std::string>& calls) : calls_(calls) {}
    bool Available() const override { return true; }
    std::vector<std::string> Entries() override { return {"Modem"}; }
    TDialUpCredentials StoredCredentials(const std::string&) override { return {}; }
    // The refresh answers at once with an empty list, so the controller sees no line already up
    // and dials within the same call. That is why "refresh" and "dial Modem" are both recorded by
    // the time PutInQueue returns.
    void RefreshActive(std::function<void(std::vector<std::string>)> done) override {
        calls_.push_back("refresh");
        done({});
    }
    // The credentials are ignored; only the entry name goes into the record.
    void Dial(const std::string& entry, const std::optional<TDialUpCredentials>&) override {
        calls_.push_back("dial " + entry);
    }
    void Adopt(const std::string& entry) override { calls_.push_back("adopt " + entry); }
    void HangUp() override { calls_.push_back("hang up"); }
    void Release() override { calls_.push_back("release"); }

private:
    std::vector<std::string>& calls_;
};

class DialUpRun : public ControllerFixture {};

TEST_F(DialUpRun, DialsBeforeAQueuedStartAndHangsUpWhenTheQueueIsDone) {
    // The [Dial-Up] section names the Modem entry, which is the one entry the recorder offers.
    SettingsWithoutTimeOut("[Dial-Up]\nConnType=1\nEntry=Modem\n");
    site.Add("/", {.Body = "<p>home</p>"});
    WriteProject("/Projects/Site", site.Root());
    std::vector<std::string> calls;
    IDialUpNetworking* networking = nullptr;
    // The factory ignores its TPostToOwner and hands ownership to the controller. It keeps a raw
    // pointer so the test can later report status and connection as the system would.
    Make(true, [&](TControllerOptions& options) {
        options.DialUpNetworking = [&](TPostToOwner) {
            auto made = std::make_unique<TRecordingDialUp>(calls);
            networking = made.get();
            return made;
        };
    });
    EXPECT_TRUE(calls.empty()) << "a direct start asks nothing of dial-up networking";
    EXPECT_TRUE(controller->DialUp().CanConnect());
    controller->SetHangUpWhenDone(true);

    // Queuing does not start the run; it only refreshes and dials.
    controller->PutInQueue(Node("/Projects/Site"));
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh", "dial Modem"}));
    EXPECT_TRUE(controller->DialUp().Dialled());
    // The queue waits for the line: a dial that fails leaves it waiting.
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(site.RequestedPaths().empty());
    // A failure status only reaches the log as its last line; the queue goes on waiting.
    networking->OnStatus("cannot dial Modem: Error: no carrier");
    EXPECT_FALSE(controller->Running());
    EXPECT_EQ(controller->Log().Lines().back().Text, "cannot dial Modem: Error: no carrier");

    // Only the connection lets the queued project start.
    networking->OnConnected();
    EXPECT_TRUE(controller->Running());
    ASSERT_TRUE(RunEnds());
    EXPECT_GT(site.Count("/"), 0) << "the queued project ran";
    // SetHangUpWhenDone(true) makes the end of the queue hang up. The controller then no longer
    // counts itself as dialled, so it can connect again.
    EXPECT_EQ(calls.back(), "hang up");
    EXPECT_FALSE(controller->DialUp().Dialled());
    EXPECT_TRUE(controller->DialUp().CanConnect());
}

} // namespace
} // namespace glimar::app
