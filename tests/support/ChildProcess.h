#pragma once
// A program run by a test: its standard output read as it comes, its standard error in a
// file, its end waited for with a deadline. A child still running at the end is killed.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace glimar::test {

class ChildProcess {
public:
    // Starts program with the arguments and the test's environment; errors go to errFile.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 std::filesystem::path errFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads standard output until it holds text or the deadline passes; true when it does.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits for the end; true when it came in time. ExitStatus then holds the status (-1
    // for a signal).
    bool WaitForEnd(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    int ExitStatus() const { return status_; }
    const std::string& Output() const { return output_; }
    std::string Errors() const;

private:
    pid_t pid_ = 0;
    int outFd_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::string output_;
    std::filesystem::path errFile_;
};

// Waits for any process (not only a child) to end, with a deadline; true when it ended.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds deadline);

} // namespace glimar::test
