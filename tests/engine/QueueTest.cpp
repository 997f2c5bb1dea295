/*
 * Tests the queue's offer protocol: a new head is handed to OnFirstChanged through a message
 * posted on the loop, never inside Push, and only while the queue is running. The handler may pop
 * or pause from inside an offer. Served wires up a handler that records each offer, and PumpIdle
 * drains the loop so that posted offers arrive before each check.
 */
#include "engine/Queue.h"

#include "support/LoopPump.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using test::PumpIdle;

// A queue whose handler records every offer and, when asked, consumes or pauses.
struct Served {
    TMessageLoop loop;
    // Declared after loop, so the queue is built after the loop it posts to and destroyed before
    // it.
    TQueue queue{loop};
    std::vector<int> offers;
    bool consume = false;
    bool pauseOnOffer = false;
    // The queue holds raw pointers into this array, so the handler's dereference stays valid for
    // the fixture's whole life.
    int items[5] = {0, 1, 2, 3, 4};

    Served() {
        queue.OnFirstChanged = [this](TQueue& q, void* data, bool& paused) {
            offers.push_back(*static_cast<int*>(data));
            if (pauseOnOffer) paused = true;
            // Popping inside an offer lets the next head be offered, so a single pump drains a
            // chain: pushing 1 to 4 yields the offers 1, 2, 3, 4 and leaves the queue empty.
            if (consume) q.Pop();
        };
    }
    void* Item(int i) { return &items[i]; }
};

TEST(Queue, StartsEmptyAndPausedAndOffersNothingWhilePaused) {
    Served s;
    EXPECT_TRUE(s.queue.Empty());
    EXPECT_TRUE(s.queue.Paused());
    EXPECT_EQ(s.queue.Count(), 0);
    s.queue.Push(s.Item(1));
    PumpIdle(s.loop);
    EXPECT_TRUE(s.offers.empty());
    EXPECT_FALSE(s.queue.Empty());
    EXPECT_EQ(s.queue.Count(), 1);
}

TEST(Queue, PushOnAnEmptyRunningQueuePostsOneOfferAndOnANonEmptyOneNone) {
    Served s;
    s.queue.Resume();
    s.queue.Push(s.Item(1));
    EXPECT_TRUE(s.offers.empty()); // never inside Push
    s.queue.Push(s.Item(2));
    s.queue.Push(s.Item(3));
    PumpIdle(s.loop);
    // Only the push onto the empty queue posts an offer; items 2 and 3 queue behind an existing
    // head.
    EXPECT_EQ(s.offers, (std::vector<int>{1}));
    EXPECT_EQ(s.queue.Count(), 3);
}

TEST(Queue, PopOffersTheNextHeadAndOnAnEmptyQueueDoesNothing) {
    Served s;
    s.queue.Pop();
    EXPECT_EQ(s.queue.Count(), 0);
    EXPECT_TRUE(s.queue.Empty());
    s.consume = true;
    s.queue.Resume();
    for (int i = 1; i <= 4; ++i)
        s.queue.Push(s.Item(i));
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(s.queue.Empty());
    EXPECT_EQ(s.queue.Count(), 0);
    s.queue.Pop();
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers.size(), 4u);
    // The tail was cleared with the last node: a new element is head and tail again.
    s.queue.Push(s.Item(0));
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers.back(), 0);
}

TEST(Queue, ResumeOffersTheHeadOnlyWhenThereIsOne) {
    Served s;
    s.queue.Resume();
    PumpIdle(s.loop);
    EXPECT_TRUE(s.offers.empty());
    s.queue.Pause();
    s.queue.Push(s.Item(2));
    s.queue.Push(s.Item(3));
    s.queue.Resume();
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers, (std::vector<int>{2}));
}

TEST(Queue, AHandlerThatPausesGetsNoMoreOffersUntilResume) {
    Served s;
    s.pauseOnOffer = true;
    s.queue.Resume();
    s.queue.Push(s.Item(1));
    PumpIdle(s.loop);
    EXPECT_TRUE(s.queue.Paused());
    s.queue.Push(s.Item(2));
    s.queue.Pop(); // paused: the new head is not offered
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers, (std::vector<int>{1}));
    s.queue.Resume();
    PumpIdle(s.loop);
    EXPECT_EQ(s.offers, (std::vector<int>{1, 2}));
}

TEST(Queue, ProcessMessagesHandlesOnlyTheQueuesOwnOffers) {
    Served s;
    int other = 0;
    TMessageWindow window(s.loop, [&](TMessage&) -> intptr_t { return ++other; });
    window.Post(WM_USER + 9);
    s.queue.Resume();
    s.queue.Push(s.Item(3));
    // ProcessMessages dispatches only the queue's own offer; the window message posted earlier
    // waits until PumpIdle runs the loop.
    s.queue.ProcessMessages();
    EXPECT_EQ(s.offers, (std::vector<int>{3}));
    EXPECT_EQ(other, 0);
    PumpIdle(s.loop);
    EXPECT_EQ(other, 1);
}

TEST(Queue, OffersWaitingForADestroyedQueueAreDropped) {
    TMessageLoop loop;
    int offers = 0;
    int item = 1;
    {
        TQueue queue(loop);
        queue.OnFirstChanged = [&](TQueue&, void*, bool&) { ++offers; };
        queue.Resume();
        queue.Push(&item);
        for (int i = 0; i < 100000; ++i) // a long chain is freed without recursion
            queue.Push(&item);
    }
    PumpIdle(loop);
    // The queue died before the loop ran, so its posted offer never reaches the handler, and the
    // counter stays at zero.
    EXPECT_EQ(offers, 0);
}

} // namespace
} // namespace glimar
