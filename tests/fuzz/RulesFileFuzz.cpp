// The rules file reader on arbitrary bytes: rules or its own error, never a crash. What it
// loads saves to bytes that load again to the same bytes, and evaluating the loaded rules
// against a link ends with a result or a mask error.
#include "project/Types.h"
#include "rules/FileMask.h"
#include "rules/HTTPGlimarRules.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glimar;
    TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    THTTPGlimarRules rules;
    try {
        rules.LoadFromStream(stream);
    } catch (const EFilterRulesError&) {
        if (rules.Count() != 0) std::abort(); // a failed load adds nothing
        return 0;
    }

    TMemoryStream saved;
    rules.SaveToStream(saved);
    THTTPGlimarRules again;
    TMemoryStream reread(saved.Data());
    again.LoadFromStream(reread);
    TMemoryStream savedAgain;
    again.SaveToStream(savedAgain);
    if (savedAgain.Data() != saved.Data()) std::abort();

    TDownloadProject project;
    TDownloadLink link(&project);
    link.SetServer("http://www.host.com/");
    link.Path = "dir/sub%20dir/file.cgi?a=b/c";
    link.LocalFileName = "dir\\sub dir\\file.cgi";
    link.ContentType = "text/html";
    link.Size = 12345;
    for (size_t r = 0; r < rules.Count(); ++r) {
        THTTPGlimarRule& rule = rules.Get(r);
        rule.Description().Text();
        // The copy actions would write files; only the decisions are exercised here.
        for (size_t a = 2; a < rule.Actions.size(); ++a)
            rule.Actions[a]->Enabled = false;
    }
    for (TRulePhase phase : {rpBeforeDownload, rpAfterHeader, rpAfterDownload}) {
        try {
            rules.RunPhase(project, link, phase);
        } catch (const EMaskError&) {
        }
    }
    return 0;
}
