// TXoHTTP: the pool's HTTP client, its time-out timer, receive stream and header reading.
#include "engine/DownloadThreadClient.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "engine/DownloadThread.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <vector>

namespace glimar {

namespace {

// Text longer than nine characters is refused before parsing, so that any accepted value (at most
// 999999999) fits in an int.
int ToNumber(const std::string& text) {
    const auto value = text.size() <= 9 ? DecimalValue(text) : std::nullopt;
    if (!value) throw Exception("'" + text + "' is not a valid integer value");
    return static_cast<int>(*value);
}

} // namespace

// The weekday, if any, is cut up to the comma and the following space. For "Sun, 06 Nov 1994
// 08:49:37 GMT" this leaves "06 Nov 1994 08:49:37 GMT", which gives day "06", month "Nov", year
// "1994" and time "08:49:37". For "Sunday, 06-Nov-94 08:49:37 GMT" the dashes split the day and
// month, and the year "94" ends at the space.
double ParseHttpDate(const std::string& value) {
    std::string text = value;
    if (const size_t comma = text.find(','); comma != std::string::npos) text.erase(0, comma + 2);
    text = std::string(TrimBlanks(text));
    size_t end = text.find('-');
    if (end == std::string::npos) end = text.find(' ');
    if (end == std::string::npos) throw Exception("Invalid date: " + value);
    const std::string day = text.substr(0, end);
    text.erase(0, end + 1);
    end = text.find_first_of("- ");
    if (end == std::string::npos) throw Exception("Invalid date: " + value);
    const std::string month = text.substr(0, end);
    text.erase(0, end + 1);
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The month name is compared in upper case, so "Nov", "NOV" and "nov" all give 11.
    int monthNumber = 0;
    for (int i = 0; i < 12; ++i)
        if (UpperCase(month) == kMonths[i]) monthNumber = i + 1;
    if (monthNumber == 0) throw Exception("Invalid Monthname: " + month);
    // When no space follows the year, the rest is taken as empty, so no time is left to split.
    end = text.find(' ');
    const std::string year = text.substr(0, end);
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
    const std::string time = text.substr(0, text.find(' '));
    const std::vector<std::string> parts = SplitAtChar(time, ':');
    // Both "hh:mm" and "hh:mm:ss" are accepted; a missing seconds field counts as 0.
    if (parts.size() < 2 || parts.size() > 3) throw Exception("Invalid time: " + time);
    const double timeOfDay = EncodeTime(ToNumber(parts[0]), ToNumber(parts[1]),
                                        parts.size() == 3 ? ToNumber(parts[2]) : 0);
    // The old "06-Nov-94" form writes the year with two digits.
    const int yearNumber = year.size() <= 2 ? FullYear(ToNumber(year)) : ToNumber(year);
    return ComposeDateTime(EncodeDate(yearNumber, monthNumber, ToNumber(day)), timeOfDay);
}

// A parser exists only when a project is given. Relative Location answers are resolved against the
// request's address.
TXoHTTP::TXoHTTP(TMessageLoop& loop, TDownloadProject* project) : THttpCli(loop), loop_(loop) {
    if (project) Parser = std::make_unique<THTMLParser>(*project);
    LocationResolver = [](const std::string& base, const std::string& relative) {
        return ResolveURL(base, relative);
    };
}

// The timer's callback holds this object's address, so it must be killed before the object goes.
TXoHTTP::~TXoHTTP() {
    StopTimer();
}

// Once a transfer has a verdict, only a new transfer (toTransferring) can replace it. For example,
// transferring then paused is kept, a later cancelled is ignored, and transferring again reopens
// it.
void TXoHTTP::SetOutcome(TTransferOutcome outcome) {
    if (outcome_ == toTransferring || outcome == toTransferring) outcome_ = outcome;
}

// RcvdStream is kept pointing at the stream that this object owns.
void TXoHTTP::SetReceiveStream(std::unique_ptr<TStream> stream) {
    stream_ = std::move(stream);
    RcvdStream = stream_.get();
}

void TXoHTTP::FreeReceiveStream() {
    if (Parser && Parser->Active) Parser->Close();
    // RcvdStream is cleared before the stream is freed, so the client never holds a pointer to a
    // freed stream.
    RcvdStream = nullptr;
    stream_.reset();
}

// Any earlier timer is stopped first, so at most one is pending. A TimeOutMs of 0 starts none.
void TXoHTTP::StartTimer() {
    StopTimer();
    if (TimeOutMs == 0) return;
    timer_ = loop_.SetTimer(TimeOutMs, [this] {
        if (OnTimeOut) OnTimeOut(*this);
    });
}

// A timer_ of 0 means that no timer is pending.
void TXoHTTP::StopTimer() {
    if (timer_ != 0) loop_.KillTimer(timer_);
    timer_ = 0;
}

void TXoHTTP::TriggerHeaderEnd() {
    // Both fields are reset for each response, so values from an earlier response never carry
    // over.
    LastModified = 0;
    contentType_ = THttpCli::ContentType();
    for (const std::string& line : RcvdHeader()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = LowerCase(line.substr(0, colon));
        // The value is taken to start two characters after the colon, as in "Name: value"; a line
        // that ends at the colon gives an empty value.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (name == "last-modified") {
            try {
                LastModified = ParseHttpDate(value);
            } catch (const std::exception& error) {
                if (Thread)
                    Thread->ErrorLog(glimar::FailureLine(
                        "Server sent invalid date: " + value + "->", "", FailureReason(error)));
            }
        } else if (name == "content-encoding" && !Decoding()) {
            contentType_ = LowerCase(value);
        }
    }
    // The base handler runs last, so its listeners already see LastModified and the content type.
    THttpCli::TriggerHeaderEnd();
}

} // namespace glimar
