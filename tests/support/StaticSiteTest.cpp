// The site fixture itself, spoken to over a plain socket, so engine tests can trust it.
#include "support/StaticSite.h"

#include "base/Base64.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace glimar::test;

namespace {

// Sends one raw request and reads until the server closes. The site closes after each answer, so
// this returns the whole response, headers included.
std::string Fetch(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    ::close(fd);
    return answer;
}

// Each extra header must end in \r\n; the final \r\n is the blank line that ends the request.
std::string Get(int port, const std::string& path, const std::string& headers = "") {
    return Fetch(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

// Returns everything after the first blank line of the response.
std::string BodyOf(const std::string& answer) {
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

} // namespace

TEST(StaticSite, ServesRangesDatesAuthorizationAndRedirects) {
    StaticSite site;
    const time_t modified = 1'000'000'000;
    site.Add("/file.bin", {.ContentType = "application/octet-stream",
                           .Body = "0123456789",
                           .LastModified = modified});
    site.Add("/secret.html", {.Body = "hidden", .User = "u", .Password = "p", .Realm = "Club"});
    site.Add("/moved", {.Status = 301, .Body = "", .Location = "/file.bin"});
    site.Add("/slow.html", {.Body = "abcdef", .PieceSize = 2, .PieceDelayMs = 5, .NoLength = true});

    const std::string whole = Get(site.Port(), "/file.bin");
    EXPECT_NE(whole.find(" 200 "), std::string::npos);
    EXPECT_NE(whole.find("Last-Modified: " + HttpDateOf(modified)), std::string::npos);
    EXPECT_EQ(BodyOf(whole), "0123456789");

    const std::string part = Get(site.Port(), "/file.bin", "Range: bytes=4-\r\n");
    EXPECT_NE(part.find(" 206 "), std::string::npos);
    EXPECT_EQ(BodyOf(part), "456789");
    // Added while the site is running, which shows that pages can change between requests.
    site.Add(
        "/whole.bin",
        {.ContentType = "application/octet-stream", .Body = "0123456789", .IgnoreRange = true});
    const std::string whole2 = Get(site.Port(), "/whole.bin", "Range: bytes=4-\r\n");
    EXPECT_NE(whole2.find(" 200 "), std::string::npos);
    EXPECT_EQ(BodyOf(whole2), "0123456789");

    // The same date as Last-Modified is not newer, so the answer is 304; a date one second earlier
    // makes the page newer, so the next check expects 200.
    EXPECT_NE(Get(site.Port(), "/file.bin", "If-Modified-Since: " + HttpDateOf(modified) + "\r\n")
                  .find(" 304 "),
              std::string::npos);
    EXPECT_NE(
        Get(site.Port(), "/file.bin", "If-Modified-Since: " + HttpDateOf(modified - 1) + "\r\n")
            .find(" 200 "),
        std::string::npos);

    // Without an Authorization header, the page's realm comes back in the challenge.
    const std::string refused = Get(site.Port(), "/secret.html");
    EXPECT_NE(refused.find(" 401 "), std::string::npos);
    EXPECT_NE(refused.find("WWW-Authenticate: Basic realm=\"Club\""), std::string::npos);
    const std::string login = "Authorization: Basic " + glimar::Base64Encode("u:p") + "\r\n";
    EXPECT_EQ(BodyOf(Get(site.Port(), "/secret.html", login)), "hidden");

    EXPECT_NE(Get(site.Port(), "/moved").find("Location: /file.bin"), std::string::npos);
    // The paced body with no length must still arrive whole and in order.
    const std::string slow = Get(site.Port(), "/slow.html");
    EXPECT_EQ(slow.find("Content-Length"), std::string::npos);
    EXPECT_EQ(BodyOf(slow), "abcdef");
    EXPECT_NE(Get(site.Port(), "/missing").find(" 404 "), std::string::npos);

    // Four requests went to /file.bin: the plain one, the Range one and the two conditional ones.
    EXPECT_EQ(site.Count("/file.bin"), 4);
    // Index 1 is the Range request, the second one sent; the lower-case name shows that Header
    // ignores case.
    EXPECT_EQ(site.Requests()[1].Header("range"), "bytes=4-");
}
