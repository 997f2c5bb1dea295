#pragma once
// A pausable first-in-first-out queue of untyped pointers that offers its head to one
// handler through a posted message, so the handler never runs inside the code that added
// the element. The queue does not own what the pointers point to.
#include "platform/MessageLoop.h"

#include <functional>
#include <memory>

namespace glimar {

constexpr uint32_t WM_QUEUE_OFFER = WM_USER + 5; // LParam: the element offered

class TQueue {
public:
    // Data: the element offered; paused: the queue's own flag, set it to pause the queue.
    using TFirstChangedEvent = std::function<void(TQueue& sender, void* data, bool& paused)>;

    // Empty and paused.
    explicit TQueue(TMessageLoop& loop);
    ~TQueue();
    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;

    void Push(void* data);
    // Removes the head (the handler calls this once it has consumed it).
    void Pop();
    void Pause() { paused_ = true; }
    void Resume();
    // Handles the offers already waiting for this queue, and nothing else.
    void ProcessMessages();

    int Count() const { return count_; }
    bool Empty() const { return head_ == nullptr; }
    // The element the next offer hands out, null when empty.
    void* First() const { return head_ ? head_->data : nullptr; }
    bool Paused() const { return paused_; }

    TFirstChangedEvent OnFirstChanged;

private:
    struct TNode {
        void* data;
        std::unique_ptr<TNode> next;
    };

    void PostOffer();
    void WndProc(TMessage& message);

    TMessageWindow window_;
    std::unique_ptr<TNode> head_;
    TNode* tail_ = nullptr;
    int count_ = 0;
    bool paused_ = true;
};

} // namespace glimar
