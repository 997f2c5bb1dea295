#include "app/ProjectStatistics.h"

#include <gtest/gtest.h>

namespace glimar::app {
namespace {

struct RateCase {
    uint32_t BytesPerSecond;
    const char* Shown;
};

class RateTextTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTextTest, KilobytesCutToTwoDecimals) {
    EXPECT_EQ(KilobyteRateText(GetParam().BytesPerSecond), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, RateTextTest,
                         ::testing::Values(RateCase{102400, "100"}, RateCase{1536, "1.5"},
                                           RateCase{0, "0"}, RateCase{1000, "0.97"},
                                           RateCase{1034, "1"}, RateCase{1035, "1.01"},
                                           RateCase{4294967295u, "4194303.99"}));

TEST(ProjectStatisticsTest, LinesShowTheProjectsCountersAndResetClearsThem) {
    TDownloadProject project;
    project.AverageCPS = 1536;
    project.PeekCPS = 102400;
    project.FileCount = 12;
    project.FilteredOutCount = 3;
    project.DownloadedCount = 9;
    project.LastDuration = (1 * 3600 + 2 * 60 + 5) / 86400.0;
    project.ProjectSize = 1536;
    using Lines = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(StatisticsLines(project), (Lines{
                                            {"Durchschnittliche Übertragungsrate:", "1.5"},
                                            {"Übertragungsraten Spitze:", "100"},
                                            {"Dateien insgesamt:", "12"},
                                            {"Herausgefilterte Dateien:", "3"},
                                            {"Heruntergeladene Dateien:", "9"},
                                            {"Letzte Download-Dauer:", "01:02:05"},
                                            {"Heruntergeladene KBs:", "1.50 KB"},
                                        }));
    project.ResetStatistics();
    EXPECT_EQ(StatisticsLines(project), (Lines{
                                            {"Durchschnittliche Übertragungsrate:", "0"},
                                            {"Übertragungsraten Spitze:", "0"},
                                            {"Dateien insgesamt:", "0"},
                                            {"Herausgefilterte Dateien:", "0"},
                                            {"Heruntergeladene Dateien:", "0"},
                                            {"Letzte Download-Dauer:", "00:00:00"},
                                            {"Heruntergeladene KBs:", "0.00 KB"},
                                        }));
}

} // namespace
} // namespace glimar::app
