/*
 * Tests how the program and window settings are read from and written to a TIniFile in a fresh
 * data home. It covers the defaults from an empty file, a round trip of every key, and how a proxy
 * server given together with a login is split.
 */
#include "services/ProgramSettings.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar;

TEST(ProgramSettings, AnEmptyFileGivesTheDefaults) {
    test::TempHome home;
    const TIniFile ini(SettingsFileName());
    // No settings file exists in the new home, so every value comes from the defaults. Comparing
    // with a default-built TProgramSettings ties the defaults to the struct's own initial values.
    const TProgramSettings settings = ReadProgramSettings(ini);
    EXPECT_EQ(settings, TProgramSettings{});
    EXPECT_FALSE(settings.LoadBookmOnStartUp) << "bookmarks are not imported at start";
    EXPECT_TRUE(settings.LoadFavOnStartUp);
    EXPECT_TRUE(settings.FavStandard && settings.FavOther);
    EXPECT_EQ(settings.TimeOutLength, 20);
    EXPECT_EQ(settings.NumberOfTries, 3);
    EXPECT_EQ(settings.AutosaveMinutes, 10);
    EXPECT_TRUE(settings.CheckCertificates);
    EXPECT_EQ(ReadWindowSettings(ini), TWindowSettings{});
    EXPECT_EQ(ReadWindowSettings(ini).NumberOfThreads, 5);
}

TEST(ProgramSettings, EveryKeyRoundTripsUnderItsOwnName) {
    test::TempHome home;
    TProgramSettings settings;
    settings.DefaultTemplate = 2;
    settings.FavStandard = false;
    settings.LoadBookmOnStartUp = true;
    settings.ProxyEnabled = true;
    settings.ClipboardType = 2;
    settings.ProxyServer = "proxy.local";
    settings.ProxyPort = "3128";
    settings.ProxyPassword = "proxy secret";
    settings.DefaultDownloadDir = "/home/u/sites";
    settings.IdentifyAs = "Mozilla/3.0 (compatible)";
    settings.TimeOutLength = 45;
    settings.NumberOfTries = 7;
    settings.ConnType = 1;
    settings.AutosaveEnabled = false;
    settings.AutosaveMinutes = 15;
    settings.CheckCertificates = false;
    // The fields are given in declaration order. The 12 threads and the language Deutsch show up
    // in the file as NumberOfThreads=12 and Language=Deutsch.
    TWindowSettings window{12, false, true, "Deutsch"};
    {
        TIniFile ini(SettingsFileName());
        WriteProgramSettings(ini, settings);
        WriteWindowSettings(ini, window);
        // UpdateFile writes the file before the scope ends, so both the text read below and the
        // reread see the new values.
        ini.UpdateFile();
    }
    const std::string text = test::TempHome::ReadFile(home.Path() / "HttpGlimar.ini");
    for (const char* line :
         {"[TimeOut]", "TimeOut-Length=45", "Number Of Tries=7", "TimeOut-Enabled=1",
          "Proxy-Enabled=1", "AutosaveEnabled=0", "Proxy-Port=3128", "NumberOfThreads=12",
          "Language=Deutsch", "CheckCertificates=0"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("proxy secret"), std::string::npos) << "passwords are enciphered";
    EXPECT_NE(text.find("\nPassWord=\n"), std::string::npos) << "an empty password stays empty";

    // Reading back must restore every field, including the password that was enciphered in the
    // file.
    const TIniFile reread(SettingsFileName());
    EXPECT_EQ(ReadProgramSettings(reread), settings);
    EXPECT_EQ(ReadWindowSettings(reread), window);
}

TEST(ProgramSettings, AProxyServerGivenWithItsLoginKeepsTheLoginInTheLoginFields) {
    struct Case {
        std::string server, host, user, password;
    };
    const Case cases[] = {
        {"proxy.lan", "proxy.lan", "kept", "kept pw"},
        {"carol:pw@proxy.lan", "proxy.lan", "carol", "pw"},
        {"carol@proxy.lan", "proxy.lan", "carol", ""},
        {"http://carol:p@ss@proxy.lan", "http://proxy.lan", "carol", "p@ss"},
    };
    for (const Case& c : cases) {
        TProgramSettings settings;
        settings.ProxyUsername = "kept";
        settings.ProxyPassword = "kept pw";
        // A login before the host replaces both login fields. A user without ':' gets an empty
        // password, and a server without '@' leaves the kept login as it was. A scheme stays with
        // the host, and the password runs up to the last '@', so "p@ss" survives whole.
        SetProxyServer(settings, c.server);
        EXPECT_EQ(settings.ProxyServer, c.host) << c.server;
        EXPECT_EQ(settings.ProxyUsername, c.user) << c.server;
        EXPECT_EQ(settings.ProxyPassword, c.password) << c.server;
    }

    // A file that kept the login in the server's name gives it to the login fields.
    test::TempHome home;
    {
        TIniFile ini(SettingsFileName());
        ini.WriteString("Proxy", "Proxy-Server", "carol:pw@proxy.lan");
        ini.UpdateFile();
    }
    // Reading a stored server name applies the same split.
    const TProgramSettings read = ReadProgramSettings(TIniFile(SettingsFileName()));
    EXPECT_EQ(read.ProxyServer, "proxy.lan");
    EXPECT_EQ(read.ProxyUsername, "carol");
    EXPECT_EQ(read.ProxyPassword, "pw");
}
