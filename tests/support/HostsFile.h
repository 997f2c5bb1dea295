#pragma once
// A hosts file that the test owns, read by the resolver in place of /etc/hosts for the
// fixture's lifetime (c-ares takes its path from $CARES_HOSTS), so that a test can give a
// name the addresses it needs without a name server.
#include <filesystem>
#include <string>

namespace glimar::test {

class HostsFile {
public:
    // lines: "address name ..." as in /etc/hosts
    explicit HostsFile(const std::string& lines);
    ~HostsFile();
    HostsFile(const HostsFile&) = delete;
    HostsFile& operator=(const HostsFile&) = delete;

private:
    std::filesystem::path folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace glimar::test
