#pragma once
// A transport without a network: every lookup and connect succeeds, what the client sends
// is recorded, and the response comes from a list of pieces, one piece (or less) per
// readiness event, followed by the close. Events fire from the loop like a real socket's.
// Header-only so the fuzz targets, which link only the core, can use it too.
#include "engine/WSocket.h"
#include "platform/MessageLoop.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace glimar::test {

class MemoryTransport : public TTransport {
public:
    MemoryTransport(TMessageLoop& loop, std::deque<std::string> pieces)
        : loop_(loop), pieces_(std::move(pieces)) {}

    std::string sent; // every byte the client sent
    size_t unreadPieces() const { return pieces_.size(); }

    void DnsLookup(const std::string& host) override {
        dnsResult_ = host.empty() ? "" : "127.0.0.1";
        dnsResultList_ = {dnsResult_};
        int error = host.empty() ? 10022 : 0;
        Later([this, error] { Fire(OnDnsLookupDone, error); });
    }
    void CancelDnsLookup() override {}
    void Connect() override {
        state_ = TSocketState::wsConnecting;
        Later([this] {
            if (state_ != TSocketState::wsConnecting) return;
            state_ = TSocketState::wsConnected;
            Fire(OnSessionConnected, 0);
            Later([this] { Tick(); });
        });
    }
    int Send(const void* data, int length) override {
        if (state_ != TSocketState::wsConnected) {
            lastError_ = 10057;
            return -1;
        }
        sent.append(static_cast<const char*>(data), static_cast<size_t>(length));
        Later([this] {
            if (state_ == TSocketState::wsConnected) Fire(OnDataSent, 0);
        });
        return length;
    }
    int Receive(void* buffer, int length) override {
        if (pieces_.empty() || length <= 0) return 0;
        std::string& piece = pieces_.front();
        size_t take = std::min(piece.size(), static_cast<size_t>(length));
        std::memcpy(buffer, piece.data(), take);
        piece.erase(0, take);
        if (piece.empty()) pieces_.pop_front();
        return static_cast<int>(take);
    }
    void Close() override {
        if (state_ != TSocketState::wsConnecting && state_ != TSocketState::wsConnected) return;
        state_ = TSocketState::wsClosed;
        Later([this] { Fire(OnSessionClosed, 0); });
    }

private:
    // One readiness event per round while pieces remain, then the peer's close. A round in
    // which the reader took nothing closes too, so no input can keep the loop busy forever.
    void Tick() {
        if (state_ != TSocketState::wsConnected) return;
        size_t before = Remaining();
        if (before > 0) {
            Fire(OnDataAvailable, 0);
            if (state_ != TSocketState::wsConnected) return;
            if (Remaining() < before) {
                Later([this] { Tick(); });
                return;
            }
        }
        state_ = TSocketState::wsClosed;
        Fire(OnSessionClosed, 0);
    }
    size_t Remaining() const {
        size_t total = 0;
        for (const auto& piece : pieces_)
            total += piece.size();
        return total;
    }
    void Fire(const std::function<void(int)>& handler, int error) {
        if (!handler) return;
        try {
            handler(error);
        } catch (...) {
            bool canClose = true;
            if (OnBgException) OnBgException(std::current_exception(), canClose);
            if (canClose) Close();
        }
    }
    // Posted work dies with the transport.
    template <class F>
    void Later(F task) {
        loop_.Post([alive = std::weak_ptr<int>(alive_), task] {
            if (alive.lock()) task();
        });
    }

    TMessageLoop& loop_;
    std::deque<std::string> pieces_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace glimar::test
