#pragma once
// What the HTML parser asks of plug-ins. The plug-in system implements these over the
// loaded libraries; until it installs its registry there are no HTML parser plug-ins.
#include "platform/Stream.h"

#include <cstdint>
#include <string>

namespace glimar {

class THTMLParser;
class TDownloadLink;
class TDownloadProject;

// The registry of HTML parser plug-ins as a page's parser offers them its text and tags.
// Each call goes to every enabled plug-in in registry order, after installing the parser's
// AddPluginLink with `parser` as context.
class IHTMLParserPlugins {
public:
    virtual ~IHTMLParserPlugins() = default;
    virtual void HandleText(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                            const std::string& text) = 0;
    // True when any plug-in handled the tag (all of them are asked).
    virtual bool HandleTag(THTMLParser& parser, TDownloadProject& project, TDownloadLink& page,
                           const std::string& tagName, const std::string& tagText) = 0;
};
void SetHTMLParserPlugins(IHTMLParserPlugins* plugins);
IHTMLParserPlugins* HTMLParserPlugins();

// A parser plug-in that has taken a complete document of a type other than HTML.
class IParserPlugin {
public:
    virtual ~IParserPlugin() = default;
    // Installs the parser's AddPluginLink, with `parser` as context.
    virtual void SetAddLinkCallback(THTMLParser& parser) = 0;
    // Reads the document, adds its links through the callback and saves it to `localFile`.
    virtual void Parse(TDownloadProject& project, TDownloadLink& link, TStream& document,
                       const std::string& localFile) = 0;
};

} // namespace glimar
