// The NetworkManager service against a stand-in `nmcli` on PATH that answers as the real
// one does and writes down how it was called: entries, active connections, dialling with a
// password that travels in a private file, hanging up, and a machine without it.
#include "platform/DialUpNetworking.h"

#include "support/TempHome.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace glimar {
namespace {

namespace fs = std::filesystem;

// PATH with a folder in front for the test's lifetime.
class TPathInFront {
public:
    // PATH is saved and the given folder put in front, so the script named nmcli there is found
    // first.
    explicit TPathInFront(const fs::path& folder) : previous_(std::getenv("PATH")) {
        ::setenv("PATH", (folder.string() + ":" + previous_).c_str(), 1);
    }
    // Restores PATH as it was, so later tests run nmcli lookups against the original search order.
    ~TPathInFront() { ::setenv("PATH", previous_.c_str(), 1); }

private:
    std::string previous_;
};

// The owner's thread: what the service posts waits here until the test runs it.
struct TOwner {
    std::mutex lock;
    std::deque<std::function<void()>> tasks;
    // The returned callable only queues a task; tasks run on the test's own thread inside
    // RunUntil.
    TPostToOwner Post() {
        return [this](std::function<void()> task) {
            // The lock guards the queue against a post from another thread while RunUntil takes
            // from it.
            std::lock_guard guard(lock);
            tasks.push_back(std::move(task));
        };
    }
    // Runs posted tasks until `done` holds, for at most 10 s.
    bool RunUntil(const std::function<bool()>& done) {
        // A deadline of 10 s, checked only while no task is waiting.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            std::function<void()> task;
            {
                std::lock_guard guard(lock);
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
            }
            // One task per pass, then done is asked again, so the loop stops as soon as the
            // condition holds.
            if (task)
                task();
            else if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::yield();
        }
        return true;
    }
};

// The script appends each argument list to calls.log beside it, keeps an "active" file from "up"
// until "down", and answers anything it does not know with a message on stderr and exit 10.
constexpr const char* kFakeNmcli = R"sh(#!/bin/sh
# Answers as nmcli does for a GSM modem "Mobile: Home" (the ":" escaped in terse output)
# and a wired connection; writes every call, and a password file's content, to calls.log.
here=$(dirname "$0")
echo "$*" >> "$here/calls.log"
case "$*" in
"-t -f RUNNING general") echo running ;;
"-t -f NAME connection show") printf 'Mobile\\: Home\nWired\n' ;;
"-t -f NAME connection show --active") cat "$here/active" 2>/dev/null ;;
"-g connection.type connection show id Mobile: Home") echo gsm ;;
"-s -g gsm.username,gsm.password connection show id Mobile: Home") printf 'ann\nstored\n' ;;
"connection up id Mobile: Home"*)
    if [ "$5" = passwd-file ]; then echo "file: $(cat "$6")" >> "$here/calls.log"; fi
    echo 'Mobile\: Home' > "$here/active" ;;
"connection down id Mobile: Home") rm -f "$here/active" ;;
*) echo "Error: unknown connection" >&2; exit 10 ;;
esac
)sh";

TEST(DialUpNetworking, DrivesNetworkManagerThroughNmcli) {
    test::TempHome home;
    const fs::path bin = home.Path() / "bin";
    fs::create_directories(bin);
    // Written and then made executable for its owner only (owner_all).
    std::ofstream(bin / "nmcli") << kFakeNmcli;
    fs::permissions(bin / "nmcli", fs::perms::owner_all);
    const TPathInFront path(bin);

    TOwner owner;
    // Callbacks reach the test through owner.Post, so they run only while RunUntil pumps.
    auto service = MakeDialUpNetworking(owner.Post());
    std::vector<std::string> statuses;
    int connected = 0;
    service->OnStatus = [&](const std::string& text) { statuses.push_back(text); };
    service->OnConnected = [&] { ++connected; };

    ASSERT_TRUE(service->Available());
    EXPECT_EQ(service->Entries(), (std::vector<std::string>{"Mobile: Home", "Wired"}));
    // The script prints the user name and password on two lines; they come back as "ann" and
    // "stored".
    const TDialUpCredentials stored = service->StoredCredentials("Mobile: Home");
    EXPECT_EQ(stored.UserName, "ann");
    EXPECT_EQ(stored.Password, "stored");

    std::optional<std::vector<std::string>> active;
    // Before dialling there is no "active" file, so cat prints nothing and the answer is an empty
    // list.
    service->RefreshActive([&](std::vector<std::string> names) { active = names; });
    ASSERT_TRUE(owner.RunUntil([&] { return active.has_value(); }));
    EXPECT_TRUE(active->empty());

    // A password with a space, which must reach the password file in one piece.
    service->Dial("Mobile: Home", TDialUpCredentials{"ann", "s3cret word"});
    ASSERT_TRUE(owner.RunUntil([&] { return connected == 1; }));
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Dialling Mobile: Home ...", "Connected: Mobile: Home"}));
    const std::string calls = test::TempHome::ReadFile(bin / "calls.log");
    // The password never stands on a command line, and its file is gone.
    EXPECT_NE(calls.find("file: gsm.password:s3cret word"), std::string::npos) << calls;
    // The password file is named on the command line and lives under /tmp with this prefix.
    EXPECT_NE(calls.find("up id Mobile: Home passwd-file /tmp/httpglimar-dial-"), std::string::npos)
        << calls;
    // 12 is the length of "passwd-file ", so the path runs from there to the end of the logged
    // line.
    const size_t file = calls.find("passwd-file ") + 12;
    EXPECT_FALSE(fs::exists(calls.substr(file, calls.find('\n', file) - file)));

    active.reset();
    service->RefreshActive([&](std::vector<std::string> names) { active = names; });
    ASSERT_TRUE(owner.RunUntil([&] { return active.has_value(); }));
    // After "up" the active file holds the escaped name, which comes back as "Mobile: Home".
    EXPECT_EQ(*active, std::vector<std::string>{"Mobile: Home"});

    statuses.clear();
    service->HangUp();
    ASSERT_TRUE(owner.RunUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(), "Hung up: Mobile: Home");

    // A failure says what, which connection and nmcli's own reason.
    statuses.clear();
    // "Gone" is unknown to the script, so the call fails; the first status is the dialling line
    // and the second the failure.
    service->Dial("Gone", std::nullopt);
    ASSERT_TRUE(owner.RunUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses.back(), "cannot dial Gone: Error: unknown connection");
}

TEST(DialUpNetworking, WithoutNetworkManagerNothingIsAvailableAndDiallingSaysWhy) {
    test::TempHome home;
    const fs::path bin = home.Path() / "bin";
    fs::create_directories(bin);
    // An nmcli whose daemon does not run.
    std::ofstream(bin / "nmcli") << "#!/bin/sh\necho 'Error: NetworkManager is not running.' >&2\n"
                                    "exit 8\n";
    fs::permissions(bin / "nmcli", fs::perms::owner_all);
    const TPathInFront path(bin);

    TOwner owner;
    auto service = MakeDialUpNetworking(owner.Post());
    std::vector<std::string> statuses;
    service->OnStatus = [&](const std::string& text) { statuses.push_back(text); };
    EXPECT_FALSE(service->Available());
    EXPECT_TRUE(service->Entries().empty());
    std::optional<std::vector<std::string>> active;
    service->RefreshActive([&](std::vector<std::string> names) { active = names; });
    ASSERT_TRUE(owner.RunUntil([&] { return active.has_value(); }));
    EXPECT_TRUE(active->empty());
    service->Dial("Mobile", std::nullopt);
    ASSERT_TRUE(owner.RunUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.front(),
              "cannot dial Mobile: no dial-up networking here (NetworkManager does not run)");
}

TEST(DialUpNetworking, StartsCommandLinesWithoutWaiting) {
    test::TempHome home;
    const fs::path mark = home.Path() / "connected";
    // The command sleeps a second before writing, so a mark right after the call would mean the
    // caller waited.
    ASSERT_TRUE(StartCommandLine("sleep 1; echo up > '" + mark.string() + "'"));
    EXPECT_FALSE(fs::exists(mark)) << "the caller waited for the command";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls up to 10 s until the mark holds the full line the command wrote.
    while ((!fs::exists(mark) || test::TempHome::ReadFile(mark) != "up\n") &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(test::TempHome::ReadFile(mark), "up\n");
}

} // namespace
} // namespace glimar
