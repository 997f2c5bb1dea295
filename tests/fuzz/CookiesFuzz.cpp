// The cookies file reader and the Set-Cookie reader on arbitrary bytes: never a crash, and a
// file written back reads as the same cookies.
#include "fuzz/FuzzCheck.h"
#include "project/CookieJar.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    glimar::TCookieJar jar;
    jar.Load(text);
    glimar::TCookieJar again;
    again.Load(jar.Text());
    glimar::fuzz::Check(again.Cookies().size() == jar.Cookies().size(),
                        "a written cookies file reads as the same cookies");

    const int64_t now = 1'800'000'000;
    jar.SetCookie(text, "www.example.com", "/a/b", now);
    (void)jar.CookieHeader("www.example.com", "/a/b", false, now);
    (void)glimar::ParseCookieDate(text);
    again.Load(jar.Text());
    glimar::fuzz::Check(again.Cookies().size() == jar.Cookies().size(),
                        "a cookie taken from a server is written so that it reads back");
    return 0;
}
