/*
 * Tests TMessageLoop and the window-message layer built on it. Tasks and messages posted from any
 * thread run on the loop's thread in order. A send blocks until it is handled or the loop ends.
 * Timers and descriptor watches fire through the loop, and Run stops on a quit or an exception
 * without losing queued work. Each loop lives on the thread that created it, and other threads
 * reach it through a TLoopRef or TWindowHandle; tests drive it with PumpUntil, PumpIdle,
 * ProcessMessages or Run.
 */
#include "platform/MessageLoop.h"

#include "base/Exception.h"
#include "support/LoopPump.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace glimar {
namespace {

using test::PumpIdle;
using test::PumpUntil;

TEST(MessageLoop, PostsFromAnotherThreadRunOnTheLoopThreadInOrder) {
    TMessageLoop loop;
    std::vector<int> seen;
    bool wrongThread = false;
    auto loopThread = std::this_thread::get_id();
    // The ref is taken on the loop thread and copied into the poster, which posts only through it.
    TLoopRef ref = loop.Ref();
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i)
            ref.Post([&, i] {
                wrongThread = wrongThread || std::this_thread::get_id() != loopThread;
                seen.push_back(i);
            });
    });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return seen.size() == 500; }, "500 posted tasks"));
    poster.join();
    EXPECT_FALSE(wrongThread);
    // Checked after the join: 500 tasks from one thread must arrive exactly in the order they were
    // posted.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(seen[i], i);
}

TEST(MessageLoop, ABatchOfPostsArrivesInOrderAmongSinglePosts) {
    TMessageLoop loop;
    std::vector<uintptr_t> seen;
    TMessageWindow window(loop, [&](TMessage& message) -> intptr_t {
        seen.push_back(message.WParam);
        return 0;
    });
    const TWindowHandle handle = window.Handle();
    std::thread poster([&] {
        uintptr_t next = 0;
        for (int round = 0; round < 50; ++round) {
            // Single posts and batches of nine alternate, and WParam counts up across both, so
            // reading back 0 to 499 shows each batch keeps its place among the single posts.
            PostMessage(handle, TMessage(WM_USER, next++));
            std::vector<TMessage> batch;
            for (int i = 0; i < 9; ++i)
                batch.emplace_back(WM_USER, next++);
            EXPECT_TRUE(PostMessages(handle, std::move(batch)));
        }
    });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return seen.size() == 500; }, "500 posted messages"));
    poster.join();
    for (uintptr_t i = 0; i < 500; ++i)
        ASSERT_EQ(seen[i], i);
}

TEST(MessageLoop, SendBlocksTheSenderUntilTheWindowHandledIt) {
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    TWindowHandle handle;
    std::thread::id handlerThread;
    std::thread owner([&] {
        TMessageLoop loop;
        TMessageWindow window(loop, [&](TMessage& message) -> intptr_t {
            handlerThread = std::this_thread::get_id();
            // With LParam 20 and an int payload of 2, the handler returns 20 * 2 + 2 = 42.
            return message.LParam * 2 + static_cast<intptr_t>(*message.Payload.As<int>());
        });
        handle = window.Handle();
        ready = true;
        loop.ProcessUntil([&] { return stop.load(); }, 20000);
    });
    while (!ready)
        std::this_thread::yield();
    // SendMessage returns only after the owner thread's handler has run, so result and
    // handlerThread can be checked with no further wait.
    intptr_t result = SendMessage(handle, TMessage{WM_USER + 7, 0, 20, TPayload::Of(2)});
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handlerThread, owner.get_id());
    stop = true;
    TLoopRef(handle.Loop).Post([] {}); // wakes the loop so it sees the flag
    handle.Loop.reset();
    owner.join();
}

TEST(MessageLoop, SendOnTheLoopThreadRunsInline) {
    TMessageLoop loop;
    int calls = 0;
    TMessageWindow window(loop, [&](TMessage&) -> intptr_t { return ++calls; });
    // On the loop's own thread a send runs the handler at once, because queueing it would leave
    // the only thread able to run it waiting.
    EXPECT_EQ(SendMessage(window.Handle(), TMessage{WM_USER}), 1);
    bool ran = false;
    EXPECT_TRUE(loop.Ref().Send([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(MessageLoop, SendToALoopThatEndsReleasesTheSender) {
    std::atomic<bool> ready{false};
    TLoopRef ref;
    std::thread owner([&] {
        TMessageLoop loop;
        ref = loop.Ref();
        ready = true;
        // Ends without pumping: the queued send must be dropped, not left waiting.
        while (ready)
            std::this_thread::yield();
    });
    while (!ready)
        std::this_thread::yield();
    std::thread sender([&] { EXPECT_FALSE(ref.Send([] {})); });
    // The sender may queue before or after the loop closes; either way it returns.
    ready = false;
    owner.join();
    sender.join();
    // Once the loop is destroyed, Post through the ref reports failure as well.
    EXPECT_FALSE(ref.Post([] {}));
}

TEST(MessageLoop, MessagesForAGoneWindowAreDroppedAndFreeTheirPayload) {
    TMessageLoop loop;
    auto tracked = std::make_shared<int>(5);
    int calls = 0;
    {
        TMessageWindow window(loop, [&](TMessage&) -> intptr_t { return ++calls; });
        ASSERT_TRUE(window.Post(WM_USER + 1, 0, 0, TPayload::Of(tracked)));
        // The queued message holds a second reference to the payload; the count falls back to 1
        // only when the dropped message frees it.
        EXPECT_EQ(tracked.use_count(), 2);
    }
    // The window is gone but its message is still queued; pumping discards it without calling the
    // handler.
    PumpIdle(loop);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tracked.use_count(), 1);
}

TEST(MessageLoop, WindowTimersRepeatUntilKilledAndTheSameIdReplaces) {
    TMessageLoop loop;
    std::vector<uintptr_t> ticks;
    TMessageWindow window(loop, [&](TMessage& message) -> intptr_t {
        if (message.Msg == WM_TIMER) ticks.push_back(message.WParam);
        return 0;
    });
    // Id 7 with a 1 ms interval; each tick carries the timer's id in WParam.
    window.SetTimer(7, 1);
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return ticks.size() >= 3; }, "three timer ticks"));
    EXPECT_EQ(ticks, (std::vector<uintptr_t>{7, 7, 7}));
    // Re-set to a long interval: were the 1 ms timer still there, it would tick before 9.
    window.SetTimer(7, 60000);
    window.SetTimer(9, 30);
    ticks.clear();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !ticks.empty(); }, "the 30 ms timer"));
    EXPECT_EQ(ticks.front(), 9u);
    window.KillTimer(9);
    window.KillTimer(7);
    // With 7 and 9 killed, the only ticks seen are from the new timer 10.
    window.SetTimer(10, 20);
    ticks.clear();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !ticks.empty(); }, "the 20 ms timer"));
    EXPECT_EQ(ticks, (std::vector<uintptr_t>{10}));
}

TEST(MessageLoop, EarlierTimerFiresFirst) {
    TMessageLoop loop;
    std::vector<int> order;
    // The timers are set in the opposite order to the one they should fire in, so the result shows
    // they fire by deadline rather than by creation.
    TMessageLoop::TTimerId late = loop.SetTimer(40, [&] { order.push_back(2); });
    TMessageLoop::TTimerId early = loop.SetTimer(2, [&] { order.push_back(1); });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !order.empty() && order.back() == 2; }, "timers"));
    loop.KillTimer(late);
    loop.KillTimer(early);
    EXPECT_EQ(order.front(), 1);
}

TEST(MessageLoop, DescriptorReadinessCallsTheHandler) {
    TMessageLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    // The handler receives the ready event mask and reads up to 16 bytes per call, appending them
    // until "ping" is complete.
    loop.WatchFd(fds[0], EPOLLIN, [&](uint32_t events) {
        EXPECT_TRUE(events & EPOLLIN);
        char buffer[16];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
    });
    std::thread writer([&] { ASSERT_EQ(::write(fds[1], "ping", 4), 4); });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return got == "ping"; }, "the pipe to be read"));
    writer.join();
    loop.UnwatchFd(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(MessageLoop, AWatchDroppedEarlierInTheSameRoundIsNotCalled) {
    TMessageLoop loop;
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    int calls = 0;
    // Whichever handler runs first drops the other one.
    loop.WatchFd(a[0], EPOLLIN, [&](uint32_t) {
        ++calls;
        loop.UnwatchFd(b[0]);
        loop.UnwatchFd(a[0]);
    });
    loop.WatchFd(b[0], EPOLLIN, [&](uint32_t) {
        ++calls;
        loop.UnwatchFd(a[0]);
        loop.UnwatchFd(b[0]);
    });
    // Both pipes are made readable before pumping, so both can be ready in the same round; one
    // call shows the loop skips a watch removed earlier in that round.
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return calls > 0; }, "a readable pipe"));
    PumpIdle(loop);
    EXPECT_EQ(calls, 1);
    for (int fd : {a[0], a[1], b[0], b[1]})
        ::close(fd);
}

TEST(MessageLoop, ProcessWindowMessagesTakesOnlyThatWindowsMessages) {
    TMessageLoop loop;
    std::vector<std::string> seen;
    TMessageWindow first(loop, [&](TMessage& m) -> intptr_t {
        seen.push_back("first " + std::to_string(m.Msg));
        return 0;
    });
    TMessageWindow second(loop, [&](TMessage& m) -> intptr_t {
        seen.push_back("second " + std::to_string(m.Msg));
        return 0;
    });
    first.Post(1);
    second.Post(2);
    first.Post(3);
    // Runs only the second window's messages; the first window's two stay queued in their order
    // for the next pump.
    loop.ProcessWindowMessages(second.Id());
    EXPECT_EQ(seen, (std::vector<std::string>{"second 2"}));
    PumpIdle(loop);
    EXPECT_EQ(seen, (std::vector<std::string>{"second 2", "first 1", "first 3"}));
}

TEST(MessageLoop, ThreadMessagesAndQuit) {
    std::vector<uint32_t> got;
    TLoopRef ref;
    std::atomic<bool> ready{false};
    std::thread owner([&] {
        TMessageLoop loop;
        loop.SetThreadMessageHandler([&](TMessage& m) { got.push_back(m.Msg); });
        ref = loop.Ref();
        ready = true;
        loop.Run(); // blocks while idle; WM_QUIT ends it
    });
    while (!ready)
        std::this_thread::yield();
    ASSERT_TRUE(ref.PostThreadMessage(TMessage{WM_USER + 1}));
    ASSERT_TRUE(ref.PostThreadMessage(TMessage{WM_USER + 2}));
    // WM_QUIT comes after the two messages, so the handler sees both before Run ends and never
    // sees WM_QUIT itself.
    ASSERT_TRUE(ref.PostThreadMessage(TMessage{WM_QUIT}));
    owner.join();
    EXPECT_EQ(got, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
}

TEST(MessageLoop, QuitFromAnotherThreadEndsRun) {
    TMessageLoop loop;
    bool posted = false;
    loop.Post([&] { posted = true; });
    std::thread quitter([ref = loop.Ref()] { ref.Quit(); });
    loop.Run();
    quitter.join();
    // Posted work queued before the quit is not lost: it runs on a later pump.
    PumpIdle(loop);
    EXPECT_TRUE(posted);
}

TEST(MessageLoop, PostsFromTheLoopThreadReachEveryKindOfPump) {
    TMessageLoop loop;
    const auto readable = [&] {
        // A zero timeout makes poll report only whether the descriptor is readable right now.
        pollfd ready{loop.ReadinessFd(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    };
    // Pumped from outside (as Qt pumps the window's thread): the descriptor tells of it.
    bool first = false;
    loop.Post([&] { first = true; });
    EXPECT_TRUE(readable());
    loop.ProcessMessages();
    EXPECT_TRUE(first);

    // Pumped by Run: a chain of posts from the loop's own thread runs to its end, and one
    // left queued when Run returns still makes the descriptor readable.
    int chained = 0;
    bool late = false;
    // Each call posts itself again until the hundredth, so Run must keep taking tasks that are
    // posted from inside tasks.
    std::function<void()> next = [&] {
        if (++chained < 100) {
            loop.Post(next);
            return;
        }
        // Its own WM_QUIT ends Run; a post made after it, also from this thread, is left.
        loop.Ref().PostThreadMessage(TMessage(WM_QUIT));
        // Late is set only by the inner task, which is posted after the quit by a task also posted
        // after it. Run returns before the inner task runs, and the later ProcessMessages runs it.
        loop.Post([&] { loop.Post([&] { late = true; }); });
    };
    loop.Post(next);
    std::promise<void> ended;
    std::thread watchdog([done = ended.get_future(), ref = loop.Ref()] {
        // A chain that stalled ends the test instead of hanging it.
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) ref.Quit();
    });
    loop.Run();
    ended.set_value();
    watchdog.join();
    EXPECT_EQ(chained, 100);
    EXPECT_FALSE(late);
    EXPECT_TRUE(readable());
    loop.ProcessMessages();
    EXPECT_TRUE(late);

    // Run left by an exception is as good as Run left by a quit.
    bool after = false;
    loop.Post([&] {
        loop.Post([&] { after = true; });
        throw Exception("a task that fails");
    });
    // The task's exception passes out of Run. The task it posted just before throwing stays
    // queued, as readable() then shows.
    EXPECT_THROW(loop.Run(), Exception);
    EXPECT_TRUE(readable());
    loop.ProcessMessages();
    EXPECT_TRUE(after);
}

TEST(MessageLoop, OneLoopPerThread) {
    TMessageLoop loop;
    EXPECT_EQ(TMessageLoop::Current(), &loop);
    // Creating a second loop on the same thread throws; Current still returns the first one.
    EXPECT_THROW(TMessageLoop second, Exception);
}

} // namespace
} // namespace glimar
