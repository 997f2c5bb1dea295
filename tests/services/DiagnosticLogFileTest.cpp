#include "services/DiagnosticLogFile.h"

#include "base/Exception.h"
#include "base/TextUtils.h"
#include "support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using test::TempHome;

// The text with every digit shown as "9", so time stamps can be compared.
std::string DigitsMasked(std::string text) {
    for (char& c : text)
        if (IsAsciiDigit(c)) c = '9';
    return text;
}

TEST(DiagnosticLogFile, AppendsTimedLinesThroughReportAndKeepsOneOlderCopy) {
    TempHome home;
    EXPECT_EQ(DiagnosticLogFileName(), home.Path() / "diagnostic.log");
    const auto file = home.Path() / "logs" / "diagnostic.log";
    auto sink = std::make_shared<TDiagnosticLogFile>(file, 100);
    const auto previous = SetReportSink(sink);
    report(nullptr, "Error in LoadProjectTree ()");
    report(nullptr, "Redirect: a->b", nullptr,
           rfRedirectTrace); // dropped by report, as in the window
    const Exception failure("first line\r\nsecond line");
    report(nullptr, "", &failure);
    SetReportSink(previous);

    const std::string text = TempHome::ReadFile(file);
    EXPECT_EQ(DigitsMasked(text), "9999-99-99 99:99:99 Error in LoadProjectTree ()\n"
                                  "9999-99-99 99:99:99 first line\n    second line\n");

    // Past the limit the file becomes the older copy and a new one begins.
    sink->AppendLine(nullptr, std::string(60, 'x'));
    auto older = file;
    older += ".1";
    EXPECT_EQ(TempHome::ReadFile(older), text);
    EXPECT_NE(TempHome::ReadFile(file).find(std::string(60, 'x') + "\n"), std::string::npos);
    sink->AppendLine(nullptr, std::string(60, 'y'));
    EXPECT_NE(TempHome::ReadFile(older).find(std::string(60, 'x')), std::string::npos);
    EXPECT_EQ(TempHome::ReadFile(file).find('x'), std::string::npos);
}

TEST(DiagnosticLogFile, KeepsNoPasswordOfAnAddress) {
    TempHome home;
    const auto previous =
        SetReportSink(std::make_shared<TDiagnosticLogFile>(DiagnosticLogFileName()));
    report(nullptr, "Error while synchronizing Structure: http://alice:s3cret@host/a.html");
    const Exception failure("cannot fetch http://alice:s3cret@host/b.html: refused");
    report(nullptr, "", &failure);
    SetReportSink(previous);

    const std::string text = TempHome::ReadFile(DiagnosticLogFileName());
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find("Structure: http://alice:***@host/a.html\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot fetch http://alice:***@host/b.html: refused\n"), std::string::npos)
        << text;
}

TEST(DiagnosticLogFile, AFileThatCannotBeWrittenLosesTheLineNotTheProgram) {
    TempHome home;
    home.WriteFile("blocked", "a file where the log's folder should be");
    TDiagnosticLogFile sink(home.Path() / "blocked" / "diagnostic.log");
    EXPECT_NO_THROW(sink.AppendLine(nullptr, "lost"));
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "blocked" / "diagnostic.log"));
}

} // namespace
} // namespace glimar
