#pragma once
// Making projects: by hand, from a template (its options, rules and plug-in settings), new
// templates, and the addresses typed into the URL box or copied to the clipboard. Every
// question goes through IDialogs; every question has a silent way out that creates nothing.
#include "app/Dialogs.h"
#include "project/ProjectManagement.h"
#include "services/ProgramSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace glimar::app {

// What the creation commands work on; Selected is the tree's selection and follows the
// new node.
struct TCreationContext {
    TProjectTree& Tree;
    IDialogs& Dialogs;
    TProgramSettings& Settings;
    TProjectNode* Selected = nullptr;
};

// The names the template dialog lists, in tree order.
std::vector<std::string> TemplateNames(TProjectTree& tree);
// The template of that name (regardless of case); null when there is none.
TProjectNode* FindTemplate(TProjectTree& tree, const std::string& name);
// Gives a project node the template's options (not its history), rules and plug-in settings.
void ApplyTemplate(TProjectTree& tree, const TProjectNode& from, TProjectNode& to);
// A project (not a template) whose start URL is exactly the text; null when none.
TProjectNode* ProjectWithURL(TProjectTree& tree, const std::string& url);
// Clipboard text worth reacting to: it begins with "http://" in any case.
bool IsClipboardURL(const std::string& text);

// A new project, named after its URL or "Neues Projekt" made unique, with the options
// dialog on it; saved afterwards.
TProjectNode* NewProject(TCreationContext& context, const std::string& url);
// A new template "Neue Vorlage" (made unique) with the options dialog on it; saved.
TProjectNode* NewTemplate(TCreationContext& context);
// The URL box's text, or one asked for, checked until accepted; nothing when cancelled.
std::optional<std::string> AskForURL(IDialogs& dialogs, const std::string& boxText);
// A project from the chosen template below the selection (or Quick Projects), with the
// template's options, rules and plug-in settings; null when the user backed out.
TProjectNode* CreateFromTemplate(TCreationContext& context, const std::string& name,
                                 const std::string& url, const std::string& directory);

} // namespace glimar::app
