/*
 * Tests the plug-in system end to end. Each test fills a PluginFolder in a temporary home and
 * builds a LoadedPlugins, whose ShowError handler collects messages in place of showing them. The
 * tests cover finding libraries, sorting them into registries by their type flags, errors from
 * missing exports, failing calls and exceptions, project settings that switch plug-ins off, and
 * the adapters that carry projects, links and application helpers across the interface boundary.
 * The last test checks that destruction unmaps every library.
 */
#include "plugins/PluginSystem.h"

#include "base/Url.h"
#include "parsing/HTMLParser.h"
#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginFolder.h"

#include <functional>
#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

namespace {

using Strings = std::vector<std::string>;

// Everything after the last slash or backslash; with neither, find_last_of gives npos, npos + 1
// wraps to 0 and the whole path is returned.
std::string FileNamePart(const std::string& path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

// The link points at its project but is not put into project.Links; a test that needs it there
// adds it itself.
std::unique_ptr<TDownloadLink> MakeLink(TDownloadProject& project, const std::string& server,
                                        const std::string& path, TURLScheme urlKind = usHttp) {
    auto link = std::make_unique<TDownloadLink>(&project);
    link->SetServer(server);
    link->Path = path;
    link->URLKind = urlKind;
    return link;
}

// The exact message the system shows when a library lacks an export or could not be loaded;
// `library` is the full FileName the system holds.
std::string MissingExport(const char* name, const std::string& library) {
    return std::string("Funktion ") + name + " wurde nicht vom Plugin " + library +
           " exportiert oder konnte nicht geladen werden";
}

} // namespace

TEST(PluginSystem, FindsExactlyTheSoFilesBelowItsFolderInReverseOrder) {
    PluginFolder folder;
    folder.Add(ExamplePlugin("CssLinks"));
    // Only names ending in ".so" in lower case count, so this file, "libold.so.1" and
    // "LinkFilter.so.txt" are passed over, while the sub-folder's library is found.
    folder.Add(ExamplePlugin("LinkFilter"), "Upper.SO");
    folder.Add(ExamplePlugin("LinkFilter"), "libold.so.1");
    folder.Add(ExamplePlugin("LinkFilter"), "LinkFilter.so.txt");
    folder.Add(ExamplePlugin("MailCollector"), "sub/MailCollector.so");
    folder.home.WriteFile("Plugins/Broken.so", "not a library");

    // Passing false skips InitPlugins, so the libraries are loaded but no plug-in has been set up
    // yet.
    LoadedPlugins plugins(folder.dir, false);
    // Names come back sorted and without their ".so" ending.
    EXPECT_EQ(plugins.system.Names(), (Strings{"Broken", "CssLinks", "MailCollector"}));
    const TPlugins& list = plugins.system.Plugins();
    ASSERT_EQ(list.size(), 3u);
    // Plugins() holds the reverse of that order: sub/MailCollector, CssLinks, Broken.
    EXPECT_EQ(FileNamePart(list[0]->FileName), "MailCollector.so");
    EXPECT_EQ(FileNamePart(list[1]->FileName), "CssLinks.so");
    EXPECT_EQ(FileNamePart(list[2]->FileName), "Broken.so");
    EXPECT_TRUE(list[0]->Loaded);
    EXPECT_TRUE(list[1]->Loaded);
    // A file that is no library stays in the list, unloaded, and fails at its first export.
    EXPECT_FALSE(list[2]->Loaded);
    plugins.system.InitPlugins();
    // Only the broken file reports an error; the two real libraries initialise and enter their
    // registries below.
    EXPECT_EQ(plugins.errors, (Strings{MissingExport("InitPlugin", list[2]->FileName)}));
    EXPECT_EQ(plugins.system.ParserRegistry.size(), 1u);
    EXPECT_EQ(plugins.system.DownloadRegistry.size(), 1u);
}

TEST(PluginSystem, AFolderWithoutLibrariesGivesEmptyRegistries) {
    PluginFolder folder;
    folder.home.WriteFile("Plugins/readme.txt", "none here");
    // Covers a folder holding only a text file and a folder that does not exist; neither gives
    // entries or errors.
    for (const auto& dir : {folder.dir, folder.home.Path() / "missing"}) {
        LoadedPlugins plugins(dir);
        EXPECT_TRUE(plugins.system.Plugins().empty());
        EXPECT_TRUE(plugins.system.Names().empty());
        EXPECT_TRUE(plugins.system.FilterRegistry.empty());
        EXPECT_TRUE(plugins.errors.empty());
    }
}

TEST(PluginSystem, SortsEachPluginIntoTheRegistriesOfItsTypeFlags) {
    PluginFolder folder;
    folder.AddExamples();
    folder.Add(TestPlugin("twokinds"));
    LoadedPlugins plugins(folder.dir);
    EXPECT_TRUE(plugins.errors.empty()) << plugins.errors.front();
    TPluginSystem& system = plugins.system;
    EXPECT_EQ(system.ParserRegistry.size(), 1u);
    EXPECT_EQ(system.HTMLParserRegistry.size(), 1u);
    EXPECT_EQ(system.ObserverRegistry.size(), 1u);
    EXPECT_EQ(system.FilterActionRegistry.size(), 1u);
    // "Two Kinds" has the flags 6: it stands in the filter and the download registry.
    ASSERT_EQ(system.FilterRegistry.size(), 2u);
    ASSERT_EQ(system.DownloadRegistry.size(), 2u);
    Strings filters, downloads;
    for (auto& plugin : system.FilterRegistry)
        filters.push_back(TPluginSystem::NameOf(*plugin.Get()));
    for (auto& plugin : system.DownloadRegistry)
        downloads.push_back(TPluginSystem::NameOf(*plugin.Get()));
    // Registry order follows the reversed file order: "test_twokinds.so" sorts after
    // "LinkFilter.so", so "Two Kinds" comes first.
    EXPECT_EQ(filters, (Strings{"Two Kinds", "Link Filter"}));
    EXPECT_EQ(downloads, (Strings{"Two Kinds", "Mail Collector"}));

    // DeInitPlugins empties the registries without reporting anything.
    system.DeInitPlugins();
    EXPECT_TRUE(system.FilterRegistry.empty());
    EXPECT_TRUE(system.DownloadRegistry.empty());
    EXPECT_TRUE(system.FilterActionRegistry.empty());
    EXPECT_TRUE(plugins.errors.empty());
}

TEST(PluginSystem, MissingExportsAndFailingQueriesAreReportedAndTheRestGoesOn) {
    PluginFolder folder;
    folder.Add(TestPlugin("noexports"));
    folder.Add(TestPlugin("nodeinit"));
    folder.Add(TestPlugin("halfway"));
    folder.Add(ExamplePlugin("MailCollector"));
    LoadedPlugins plugins(folder.dir);
    TPluginSystem& system = plugins.system;
    // In reversed file order, "test_noexports" sorts after "test_nodeinit", and both sort after
    // "test_halfway" and "MailCollector", so these two are at indexes 0 and 1.
    const std::string noExports = system.Plugins()[0]->FileName;
    const std::string noDeInit = system.Plugins()[1]->FileName;
    ASSERT_EQ(FileNamePart(noExports), "test_noexports.so");
    ASSERT_EQ(FileNamePart(noDeInit), "test_nodeinit.so");
    // "nodeinit" has an InitPlugin, so setting it up reports nothing; only the library without
    // exports and "Halfway" do.
    ASSERT_EQ(plugins.errors.size(), 2u);
    EXPECT_EQ(plugins.errors[0], MissingExport("InitPlugin", noExports));
    // "Halfway" claims the HTML parser type without its interface: it stays in the filter
    // registry that it entered before the failing query.
    EXPECT_NE(plugins.errors[1].find("QueryInterface"), std::string::npos);
    ASSERT_EQ(system.FilterRegistry.size(), 2u);
    EXPECT_EQ(TPluginSystem::NameOf(*system.FilterRegistry[1].Get()), "Halfway");
    EXPECT_TRUE(system.HTMLParserRegistry.empty());
    EXPECT_EQ(system.DownloadRegistry.size(), 2u);

    plugins.errors.clear();
    system.DeInitPlugins();
    // Both libraries without DeInitPlugin report it, in registry order.
    EXPECT_EQ(plugins.errors, (Strings{MissingExport("DeInitPlugin", noExports),
                                       MissingExport("DeInitPlugin", noDeInit)}));
    // Even without DeInitPlugin, the plug-in's hold on the application interface is released.
    EXPECT_EQ(system.Plugins()[1]->Application.Get(), nullptr);
    EXPECT_TRUE(system.DownloadRegistry.empty());
    // Destruction then unloads every library, the one without DeInitPlugin too.
}

TEST(PluginSystem, FailuresAndExceptionsOfPluginsBecomeErrorsOfTheCaller) {
    PluginFolder folder;
    folder.Add(TestPlugin("failing"));
    folder.Add(ExamplePlugin("MailCollector"));
    folder.Add(ExamplePlugin("DownloadHistory"));
    LoadedPlugins plugins(folder.dir);
    ASSERT_TRUE(plugins.errors.empty());
    TPluginSystem& system = plugins.system;
    TDownloadProject project;
    project.StartURL = "http://www.host.com/";
    auto link = MakeLink(project, "http://www.host.com/", "a.html");
    auto ftp = MakeLink(project, "ftp://files.host.com/x.zip", "", usFtp);

    // Every call must throw EPluginError whose text is the plug-in method's name and then either a
    // status text or the exception text. The IsInternal call reports under the name IsExternal.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"status", [&] { system.IsForced(project, *link); }, "IsForced: Unspecified error"},
        {"exception", [&] { system.IsInternal(project, *link); },
         "IsExternal: the plug-in raised an exception"},
        {"status", [&] { system.AcceptBeforeRequest(project, *link); },
         "AcceptBeforeRequest: The parameter is incorrect"},
        {"status", [&] { system.AcceptAfterHeader(project, *link); },
         "AcceptAfterHeader: Catastrophic failure"},
        {"exception", [&] { system.ClaimLink(project, *ftp); },
         "HandleLink: the plug-in raised an exception"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only if the call returned; the loop still goes on with the next case.
            ADD_FAILURE() << c.message << " was not raised";
        } catch (const EPluginError& error) {
            EXPECT_EQ(error.Message(), c.message) << c.what;
        }
    }

    // A page whose tags an HTML plug-in fails on ends its parse pass with that error.
    system.Install();
    project.DestinationPath = SystemPathText(folder.home.Path()) + "\\";
    link->LocalFileName = "a.html";
    // The page's host folder must exist before the parser opens the page's local file.
    std::filesystem::create_directories(folder.home.Path() / "www.host.com");
    THTMLParser parser(project);
    TMemoryStream page;
    parser.Open(*link, page);
    page.WriteString("text<b>bold</b>");
    // The failing plug-in is called on the tags of the written page, and its error ends the pass.
    EXPECT_THROW(parser.Parse(), EPluginError);
    parser.Close();

    // At the end of a run the failing plug-in keeps none of the others from saving.
    const std::string archive = (folder.home.Path() / "p.dat.plugins").string();
    // SaveData throws, yet the checks below show Mail Collector's item was written and the failing
    // plug-in's was not.
    EXPECT_THROW(system.SaveData(project, archive), EPluginError);
    {
        TkypPak pak(archive);
        EXPECT_EQ(pak.Find("Failing"), -1);
        EXPECT_GE(pak.Find("Mail Collector"), 0);
    }
    EXPECT_THROW(system.DownloadStarted(project), EPluginError);
    EXPECT_THROW(system.DownloadEnded(project), EPluginError);

    // Observers are told on the main thread: errors are shown, the others still hear it.
    system.DownloadStateChanged(project, 2);
    EXPECT_EQ(plugins.errors, (Strings{"DownloadStarted: the plug-in raised an exception"}));
    EXPECT_EQ(TempHome::ReadFile(folder.home.Path() / "DownloadHistory.log"),
              "started http://www.host.com/ (0 downloaded, 0 filtered out)\n");

    // ShowData has no status, but an exception stops at the boundary.
    IDownloadPluginInterface* failing = system.DownloadRegistry[0].Get();
    ASSERT_EQ(TPluginSystem::NameOf(*failing), "Failing");
    {
        TkypPak pak(archive);
        TMemoryStream data("x");
        // Gives the failing plug-in an item to load and to show; the pak is closed at the end of
        // the block, before LoadData opens the file.
        pak.Add(data, "Failing", 0);
    }
    EXPECT_THROW(system.LoadData(project, archive), EPluginError);
    EXPECT_THROW(system.ShowData(*failing, archive), EPluginError);
}

TEST(PluginSystem, AnyFilterPluginSayingInternalMakesTheLinkInternal) {
    PluginFolder folder;
    folder.Add(ExamplePlugin("LinkFilter"));
    folder.Add(TestPlugin("twokinds"));
    LoadedPlugins plugins(folder.dir);
    TDownloadProject project;
    project.Scope = scServer;
    project.StartServer = "http://www.host.com/";
    auto inside = MakeLink(project, "http://other.org/", "inside/page.html");
    auto outside = MakeLink(project, "http://other.org/", "page.html");
    auto forced = MakeLink(project, "http://other.org/", "forced.html");
    auto sheet = MakeLink(project, "http://other.org/", "look.css");

    // Without filter plug-ins the program's own scope test decides alone.
    ASSERT_EQ(FilterPlugins(), nullptr);
    EXPECT_TRUE(inside->IsExternal());
    EXPECT_FALSE(forced->IsForced());

    plugins.system.Install();
    // "Link Filter" says external, "Two Kinds" internal: the link is internal.
    EXPECT_FALSE(inside->IsExternal());
    EXPECT_TRUE(outside->IsExternal());
    // Forcing is asked of the filter plug-ins too: forced.html and look.css become forced, while
    // page.html stays unforced.
    EXPECT_TRUE(forced->IsForced());
    EXPECT_TRUE(sheet->IsForced());
    EXPECT_FALSE(outside->IsForced());
    plugins.system.DeInitPlugins();
    // DeInitPlugins also takes the filter list away from the links.
    EXPECT_EQ(FilterPlugins(), nullptr);
}

TEST(PluginSystem, DisabledPluginsAreSkippedButFiltersStillDecideScopeAndForcing) {
    PluginFolder folder;
    folder.Add(ExamplePlugin("MailCollector"));
    folder.Add(TestPlugin("twokinds"));
    // The project's settings archive: both plug-ins switched off.
    const std::string settings = (folder.home.Path() / "p.prj.plugins").string();
    {
        TkypPak pak(settings);
        for (const char* name : {"Mail Collector", "Two Kinds"}) {
            TMemoryStream off(std::string(1, '\0'));
            // A single 0 byte is an item holding only the switch, set to off.
            ReplacePakItem(pak, name, off);
        }
    }
    LoadedPlugins plugins(folder.dir);
    TPluginSystem& system = plugins.system;
    TDownloadProject project;
    auto mail = MakeLink(project, "mailto:someone@host.com", "", usMailto);
    auto ftp = MakeLink(project, "ftp://files.host.com/x.zip", "", usFtp);
    auto refused = MakeLink(project, "http://other.org/", "refuse/inside/forced.html");

    // Before SetProjectSettings both plug-ins still act: the ftp link is claimed and the "refuse"
    // link is turned down.
    EXPECT_TRUE(system.ClaimLink(project, *ftp));
    EXPECT_FALSE(system.AcceptBeforeRequest(project, *refused));

    system.SetProjectSettings(settings);
    ASSERT_TRUE(plugins.errors.empty());
    // With the settings set, the disabled plug-ins no longer claim links, and the request is
    // accepted.
    EXPECT_FALSE(system.ClaimLink(project, *mail));
    EXPECT_FALSE(system.ClaimLink(project, *ftp));
    EXPECT_TRUE(system.AcceptBeforeRequest(project, *refused));
    // The disabled "Two Kinds" still makes the link internal and forced, as the test name says
    // filters do.
    EXPECT_TRUE(system.IsInternal(project, *refused));
    EXPECT_TRUE(system.IsForced(project, *refused));
    // Not even ProjectStarted or ProjectFinished: nothing is saved for them.
    const std::string data = (folder.home.Path() / "p.dat.plugins").string();
    system.DownloadStarted(project);
    system.LoadData(project, data);
    system.SaveData(project, data);
    system.DownloadEnded(project);
    {
        TkypPak pak(data);
        // The data archive ends up with no items, since no disabled plug-in was called.
        EXPECT_EQ(pak.Directory().Count(), 0u);
    }

    // At the end of the download the settings go, and with them the switch.
    system.ClearProjectSettings();
    // Clearing the settings turns both plug-ins back on, and the mail link is claimed again.
    EXPECT_TRUE(system.ClaimLink(project, *mail));
}

TEST(PluginAdapters, IndexesOutOfRangeFailWithAStatus) {
    TDownloadProject project;
    project.Links.Add(MakeLink(project, "http://www.host.com/", "a.html"));
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    TInterfaceRef<IDownLoadLink> link;
    // With one link, index 1 is past the end and -1 is below it; the failed call leaves `link`
    // empty.
    EXPECT_EQ(adapter->GetLink(1, link.Put()), StatusInvalidArgument);
    EXPECT_FALSE(link);
    EXPECT_EQ(adapter->GetLink(-1, link.Put()), StatusInvalidArgument);
    ASSERT_EQ(adapter->GetLink(0, link.Put()), StatusOK);
    int32_t count = -1;
    EXPECT_EQ(link->GetReferenceCount(&count), StatusOK);
    // A fresh link has no references, so index 0 is out of range for both reference lists.
    EXPECT_EQ(count, 0);
    TInterfaceRef<IDownLoadLink> other;
    EXPECT_EQ(link->GetReference(0, other.Put()), StatusInvalidArgument);
    EXPECT_EQ(link->GetReferencedBy(0, other.Put()), StatusInvalidArgument);
    // A null out-pointer gives StatusPointer rather than a crash.
    EXPECT_EQ(adapter->GetLinkCount(nullptr), StatusPointer);
}

TEST(PluginAdapters, FieldsCrossTheBoundaryBothWays) {
    TDownloadProject project;
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    // The byte above ASCII must come back unchanged, both in the project and in the wide result.
    TWideArgument url("http://www.h\xF6st.com/");
    ASSERT_EQ(adapter->SetStartURL(url.Get()), StatusOK);
    EXPECT_EQ(project.StartURL, "http://www.h\xF6st.com/");
    TWideResult back;
    ASSERT_EQ(adapter->GetStartURL(back.Put()), StatusOK);
    EXPECT_EQ(back.Bytes(), project.StartURL);
    // Any nonzero value switches the flag on.
    ASSERT_EQ(adapter->SetUseMaxFileSize(7), StatusOK);
    EXPECT_TRUE(project.UseMaxFileSize);
    // 5 << 33 is 42949672960, beyond 32 bits; the 64-bit getter and setter keep it whole.
    ASSERT_EQ(adapter->SetProjectSize(int64_t{5} << 33), StatusOK);
    int64_t size = 0;
    ASSERT_EQ(adapter->GetProjectSize(&size), StatusOK);
    EXPECT_EQ(size, int64_t{5} << 33);

    auto link = MakeLink(project, "http://www.host.com/", "a.html");
    link->Size = int64_t{3} << 32;
    TInterfaceRef<IDownLoadLink> linkAdapter = TDownloadLinkAdapter::Create(*link);
    int32_t small = 0;
    ASSERT_EQ(linkAdapter->GetSize(&small), StatusOK);
    // 3 << 32 is 12884901888; the 32-bit getter clamps it to INT32_MAX.
    EXPECT_EQ(small, INT32_MAX);
    TWideArgument server("http://mirror.host.com/");
    ASSERT_EQ(linkAdapter->SetServer(server.Get()), StatusOK);
    // Setting the server stores its host as HostDir, with a trailing backslash.
    EXPECT_EQ(link->HostDir, "mirror.host.com\\");
    TInterfaceRef<IPluginUnknown> unknown;
    EXPECT_EQ(
        linkAdapter->QueryInterface(IID_IDownLoadLink, reinterpret_cast<void**>(unknown.Put())),
        StatusOK);
    // The link adapter answers for its own interface only, and a project interface is refused.
    EXPECT_EQ(
        linkAdapter->QueryInterface(IID_IDownLoadProject, reinterpret_cast<void**>(unknown.Put())),
        StatusNoInterface);
}

// Modes, kinds and states cross as bytes, and a byte that names no value is kept both ways.
TEST(PluginAdapters, EnumerationsCrossAsTheirBytes) {
    TDownloadProject project;
    TInterfaceRef<IDownLoadProject> adapter = TDownloadProjectAdapter::Create(project);
    auto link = MakeLink(project, "http://www.host.com/", "a.html");
    TInterfaceRef<IDownLoadLink> linkAdapter = TDownloadLinkAdapter::Create(*link);
    struct Case {
        const char* field;
        std::function<int32_t(uint8_t)> set;
        std::function<int32_t(uint8_t*)> get;
        std::function<int()> held;
    };
    const Case cases[] = {
        {"ProjectMode", [&](uint8_t v) { return adapter->SetProjectMode(v); },
         [&](uint8_t* v) { return adapter->GetProjectMode(v); },
         [&] { return int(project.ProjectMode); }},
        {"Scope", [&](uint8_t v) { return adapter->SetScope(v); },
         [&](uint8_t* v) { return adapter->GetScope(v); }, [&] { return int(project.Scope); }},
        {"JavaScriptMode", [&](uint8_t v) { return adapter->SetJavaScriptMode(v); },
         [&](uint8_t* v) { return adapter->GetJavaScriptMode(v); },
         [&] { return int(project.JavaScriptMode); }},
        {"Kind", [&](uint8_t v) { return linkAdapter->SetKind(v); },
         [&](uint8_t* v) { return linkAdapter->GetKind(v); }, [&] { return int(link->Kind); }},
        {"Status", [&](uint8_t v) { return linkAdapter->SetStatus(v); },
         [&](uint8_t* v) { return linkAdapter->GetStatus(v); }, [&] { return int(link->Status); }},
        {"URLKind", [&](uint8_t v) { return linkAdapter->SetURLKind(v); },
         [&](uint8_t* v) { return linkAdapter->GetURLKind(v); },
         [&] { return int(link->URLKind); }},
    };
    for (const Case& c : cases) {
        // 2 names a value in each enumeration, while 200 names none, yet both must be stored and
        // read back unchanged.
        for (const uint8_t value : {uint8_t{2}, uint8_t{200}}) {
            ASSERT_EQ(c.set(value), StatusOK) << c.field;
            EXPECT_EQ(c.held(), value) << c.field;
            uint8_t back = 0;
            ASSERT_EQ(c.get(&back), StatusOK) << c.field;
            EXPECT_EQ(back, value) << c.field;
        }
    }
}

TEST(PluginAdapters, TheApplicationLendsTheProgramsUrlAndTagHelpers) {
    std::vector<IFilterActionPluginInterface*> registered;
    bool terminated = false;
    // The first callback runs on Terminate and the second on RegisterFilterAction.
    TInterfaceRef<IApplicationInterface> application = TApplicationInterface::Create(
        {[&] { terminated = true; },
         [&](IFilterActionPluginInterface* provider) { registered.push_back(provider); }});
    TWideArgument base("http://www.host.com/dir/page.html");
    TWideArgument relative("../img/a b.gif");
    TWideResult result;
    ASSERT_EQ(application->MakeAbsoluteURL(base.Get(), relative.Get(), result.Put()), StatusOK);
    EXPECT_EQ(result.Bytes(), ResolveURL("http://www.host.com/dir/page.html", "../img/a b.gif"));
    TWideArgument tag("IMG SRC=\"pic.gif\" ALT=x");
    // The attribute name is given in lower case and still finds SRC in the tag.
    TWideArgument name("src");
    int32_t position = 0;
    ASSERT_EQ(application->GetTagAttribute(tag.Get(), name.Get(), &position, result.Put()),
              StatusOK);
    EXPECT_EQ(result.Bytes(), "pic.gif");
    EXPECT_EQ(position, 10);
    TWideArgument escaped("a%20b");
    ASSERT_EQ(application->DecodeURL(escaped.Get(), result.Put()), StatusOK);
    EXPECT_EQ(result.Bytes(), "a b");
    EXPECT_EQ(application->ReservedCall(nullptr, nullptr, nullptr, 1, 2, 3), StatusOK);
    EXPECT_EQ(application->Terminate(), StatusOK);
    EXPECT_TRUE(terminated);
    // A null provider is refused before the callback runs, so nothing is registered.
    EXPECT_EQ(application->RegisterFilterAction(nullptr), StatusPointer);
    EXPECT_TRUE(registered.empty());
}

TEST(PluginSystem, DestructionUnloadsEveryLibrary) {
    PluginFolder folder;
    folder.AddExamples();
    auto mapped = [&] {
        // /proc/self/maps lists every file mapped into the process, so the folder's path shows
        // while any library from it is loaded.
        const std::string maps = TempHome::ReadFile("/proc/self/maps");
        return maps.find(folder.dir.string()) != std::string::npos;
    };
    {
        LoadedPlugins plugins(folder.dir);
        EXPECT_TRUE(plugins.errors.empty());
        EXPECT_TRUE(mapped());
        // Shut down by destruction alone: the system does it before unloading.
    }
    // Leaving the scope destroyed the system without a call to DeInitPlugins, and no library from
    // the folder stays mapped.
    EXPECT_FALSE(mapped());
}
