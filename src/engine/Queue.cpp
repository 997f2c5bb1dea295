#include "engine/Queue.h"

namespace glimar {

TQueue::TQueue(TMessageLoop& loop)
    : window_(loop, [this](TMessage& message) -> intptr_t {
          WndProc(message);
          return 0;
      }) {}

TQueue::~TQueue() {
    // Unlink one node at a time: a long chain must not free itself recursively.
    while (head_)
        head_ = std::move(head_->next);
}

void TQueue::Push(void* data) {
    ++count_;
    auto node = std::make_unique<TNode>(TNode{data, nullptr});
    TNode* added = node.get();
    if (!head_) {
        head_ = std::move(node);
        tail_ = added;
        if (!paused_) PostOffer();
    } else {
        tail_->next = std::move(node);
        tail_ = added;
    }
}

void TQueue::Pop() {
    if (!head_) return;
    --count_;
    head_ = std::move(head_->next);
    if (!head_) {
        tail_ = nullptr;
        return;
    }
    if (!paused_) PostOffer();
}

void TQueue::Resume() {
    paused_ = false;
    if (head_) PostOffer();
}

void TQueue::ProcessMessages() {
    window_.Loop().ProcessWindowMessages(window_.Id());
}

void TQueue::PostOffer() {
    // The offer carries the head as it is now; the handler checks that it still is.
    window_.Post(WM_QUEUE_OFFER, 0, reinterpret_cast<intptr_t>(head_->data));
}

void TQueue::WndProc(TMessage& message) {
    if (message.Msg != WM_QUEUE_OFFER || !OnFirstChanged) return;
    OnFirstChanged(*this, reinterpret_cast<void*>(message.LParam), paused_);
}

} // namespace glimar
