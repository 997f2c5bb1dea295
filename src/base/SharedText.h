#pragma once
// A text that many objects hold the same value of (a link's server, its host folder, its
// content type): each distinct value is kept once, program-wide, and a holder keeps a
// pointer to it. Eight bytes and no allocation per holder; copying and comparing are
// pointer operations. Values are never freed, so only texts with few distinct values
// belong here.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace glimar {

class TSharedText {
public:
    TSharedText() = default;
    TSharedText(std::string_view text) : text_(text.empty() ? &Empty() : &Keep(text)) {}
    TSharedText(const std::string& text) : TSharedText(std::string_view(text)) {}
    TSharedText(const char* text) : TSharedText(std::string_view(text)) {}

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    operator std::string_view() const { return *text_; }
    const char* data() const { return text_->data(); }
    const char* c_str() const { return text_->c_str(); }
    size_t size() const { return text_->size(); }
    bool empty() const { return text_->empty(); }
    char back() const { return text_->back(); }
    void clear() { text_ = &Empty(); }

    // Equal values are one kept text.
    friend bool operator==(const TSharedText& a, const TSharedText& b) {
        return a.text_ == b.text_;
    }
    friend bool operator==(const TSharedText& a, std::string_view b) { return *a.text_ == b; }
    friend bool operator==(const TSharedText& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return *a.text_ == b; }
    friend std::string operator+(const TSharedText& a, std::string_view b) {
        std::string joined;
        joined.reserve(a.size() + b.size());
        return joined.append(*a.text_).append(b);
    }
    friend std::string operator+(std::string_view a, const TSharedText& b) {
        std::string joined;
        joined.reserve(a.size() + b.size());
        return joined.append(a).append(*b.text_);
    }
    friend std::string operator+(const TSharedText& a, char b) { return *a.text_ + b; }
    friend std::ostream& operator<<(std::ostream& out, const TSharedText& text);

private:
    static const std::string& Empty();
    // The kept text equal to `text`, kept now if it is new. Safe from any thread.
    static const std::string& Keep(std::string_view text);

    const std::string* text_ = &Empty();
};

} // namespace glimar
