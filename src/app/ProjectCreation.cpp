/*
 * Creates project and template nodes in the tree, with every question going through the dialogs in
 * the context. A project from a template gets the template's options through AssignTo and its
 * ".prj.plugins" and ".prj.rules" files copied beside its own ".prj" base. The node is saved with
 * SaveProjectOptions, and Selected follows it. CreateFromTemplate catches any std::exception,
 * reports it and shows it as one failure line, so its callers only see null.
 */
#include "app/ProjectCreation.h"

#include "app/ProjectTreeCommands.h"
#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "services/Debug.h"
#include "services/MessageTable.h"

#include <algorithm>
#include <filesystem>

namespace glimar::app {

namespace {

// Template names use "," where a file name cannot hold a character, projects "_".
constexpr std::string_view kProjectReplacement = "_";
constexpr std::string_view kTemplateReplacement = ",";

// Adds a project child with fresh, default options; no dialog is shown and nothing is saved here,
// so the caller must save.
TProjectNode* NewProjectNode(TProjectNode& parent, const std::string& name) {
    TProjectNode* node = parent.AddChild(name, nkProject);
    node->Project = std::make_unique<TDownloadProject>();
    return node;
}

// The template's rules and plug-in settings go with it; a template without them leaves
// the new project without them too.
void CopyTemplateFiles(TProjectTree& tree, const TProjectNode& from, const TProjectNode& to) {
    const std::string source = tree.DiskBase(&from);
    const std::string target = tree.DiskBase(&to);
    // The target's folder may not exist yet for a node just added to the tree.
    MakePrivateDirectories(ExtractFilePath(target));
    for (const char* extension : {".prj.plugins", ".prj.rules"}) {
        const auto sourcePath = NativePath(source + extension);
        if (!std::filesystem::exists(sourcePath)) continue;
        std::error_code error;
        const auto targetPath = NativePath(target + extension);
        // Overwriting lets applying a template to an existing project replace that project's older
        // files.
        std::filesystem::copy_file(sourcePath, targetPath,
                                   std::filesystem::copy_options::overwrite_existing, error);
        // A copy takes the template's mode; the project's files are the user's alone.
        if (!error)
            std::filesystem::permissions(
                targetPath, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                std::filesystem::perm_options::remove, error);
        // The same error code is set either by the copy or by the permission change, so either
        // failure throws and stops the remaining extension.
        if (error)
            throw Exception(
                FailureLine("The template's file " + source + extension +
                                " could not be copied to " + target + extension,
                            FailureReason(std::filesystem::filesystem_error("", error))));
    }
}

// Where a project made from a template goes: into the selected folder or beside the
// selected project, but never among the templates.
TProjectNode& ParentForNewProject(TCreationContext& context) {
    TProjectNode* selected = context.Selected;
    TProjectNode* templates = context.Tree.TopLevelNode(tnTemplates);
    // No selection, the templates node itself or one of its templates all lead to Quick Projects.
    if (!selected || selected == templates || selected->Parent == templates)
        return *context.Tree.TopLevelNode(tnQuickProjects);
    // A folder or a top-level node takes the new project as a child; a selected project gets it as
    // a sibling.
    if (selected->Kind == nkFolder || IsTopLevel(*selected)) return *selected;
    return *selected->Parent;
}

// Found by node identity, not by name; 0 when the node is not among the templates.
int PositionAmongTemplates(TProjectTree& tree, const TProjectNode& node) {
    const auto& children = tree.TopLevelNode(tnTemplates)->Children;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].get() == &node) return static_cast<int>(i);
    }
    return 0;
}

// "Neu" in the template dialog, or Yes to making the first template: a new template, named
// at once, that the project is then made from.
TProjectNode* NewNamedTemplate(TCreationContext& context) {
    // NewTemplate has already shown the options dialog and saved the node; naming happens
    // afterwards. A cancelled name question keeps the unique default name.
    TProjectNode* created = NewTemplate(context);
    const auto answer = context.Dialogs.InputText(Msg(msgSetTemplateName),
                                                  Msg(msgEnterTemplateName), created->Name);
    if (answer) RenameNode(context.Tree, *created, NodeName(*answer, kTemplateReplacement));
    return created;
}

} // namespace

std::vector<std::string> TemplateNames(TProjectTree& tree) {
    return tree.TopLevelNode(tnTemplates)->ChildCaptions();
}

TProjectNode* FindTemplate(TProjectTree& tree, const std::string& name) {
    TProjectNode& templates = *tree.TopLevelNode(tnTemplates);
    // A negative index means no child caption matched.
    const auto index = ChildIndexByText(templates.ChildCaptions(), name);
    if (index < 0) return nullptr;
    TProjectNode* found = templates.Children[static_cast<size_t>(index)].get();
    // A child without a project is not a usable template.
    return found->Project ? found : nullptr;
}

void ApplyTemplate(TProjectTree& tree, const TProjectNode& from, TProjectNode& to) {
    // Options are assigned before the files are copied, so a copy failure leaves the options
    // already given.
    from.Project->AssignTo(*to.Project);
    CopyTemplateFiles(tree, from, to);
}

TProjectNode* ProjectWithURL(TProjectTree& tree, const std::string& url) {
    // Projects keep their address without its login.
    const std::string stored = WithoutLogin(url);
    // Tree order decides: the first matching project wins. The comparison with the stored address
    // is exact and case-sensitive.
    for (size_t top = 0; top < tree.TopLevel().size(); ++top) {
        if (top == tnTemplates) continue;
        for (TProjectNode* node : ProjectsBelow(*tree.TopLevelNode(top))) {
            if (node->Project && node->Project->URL == stored) return node;
        }
    }
    return nullptr;
}

bool IsClipboardURL(const std::string& text) {
    constexpr std::string_view scheme = "http://";
    return text.size() >= scheme.size() && SameText(text.substr(0, scheme.size()), scheme);
}

TProjectNode* NewProject(TCreationContext& context, const std::string& url) {
    // Without a selection the project goes under the Projects top-level node.
    if (!context.Selected) context.Selected = context.Tree.TopLevelNode(tnProjects);
    TProjectNode& parent = ParentForNew(*context.Selected);
    // Both names are made unique against the parent, with "_" for characters a file name cannot
    // hold. The URL's login never appears in the node's name.
    const std::string name = url.empty()
                                 ? UniqueNodeName(parent, Msg(msgNewProject), kProjectReplacement)
                                 : UniqueNodeName(parent, WithoutLogin(url), kProjectReplacement);
    TProjectNode* node = &AddNodeFor(*context.Selected, name, nkProject);
    node->Project = std::make_unique<TDownloadProject>();
    SetProjectURL(*node->Project, url);
    // The selection moves to the node before the dialog opens.
    context.Selected = node;
    context.Dialogs.EditProjectOptions(context.Tree, *node, url);
    // The node is saved whatever way the options dialog ended.
    SaveProjectOptions(context.Tree, *node);
    return node;
}

TProjectNode* NewTemplate(TCreationContext& context) {
    TProjectNode& templates = *context.Tree.TopLevelNode(tnTemplates);
    TProjectNode* node = NewProjectNode(
        templates, UniqueNodeName(templates, Msg(msgNewTemplate), kTemplateReplacement));
    context.Selected = node;
    context.Dialogs.EditProjectOptions(context.Tree, *node, "");
    SaveProjectOptions(context.Tree, *node);
    return node;
}

std::optional<std::string> AskForURL(IDialogs& dialogs, const std::string& boxText) {
    std::string url = boxText;
    if (url.empty()) {
        auto answer = dialogs.InputText(Msg(msgSetUrl), Msg(msgEnterAddress), "");
        if (!answer) return std::nullopt;
        url = *answer;
    }
    // A bare word or a Windows path is most likely a slip; the user may insist.
    while (url.find('.') == std::string::npos || url.find('\\') != std::string::npos) {
        const TAnswer sure = dialogs.AskYesNoCancel(Msg(msgConfirmUrl));
        if (sure == TAnswer::Yes) break;
        if (sure == TAnswer::Cancel) return std::nullopt;
        auto answer = dialogs.InputText(Msg(msgSetUrl), Msg(msgEnterAddress), "");
        if (!answer) return std::nullopt;
        url = *answer;
    }
    return url;
}

TProjectNode* CreateFromTemplate(TCreationContext& context, const std::string& name,
                                 const std::string& url, const std::string& directory) {
    try {
        TProjectTree& tree = context.Tree;
        TProjectNode& templates = *tree.TopLevelNode(tnTemplates);
        // When there are no templates and the user agrees to make one, the template dialog is
        // skipped. A refusal still shows the dialog.
        TTemplateChoice choice{.NewTemplate = true};
        if (!templates.Children.empty() || !context.Dialogs.Confirm(Msg(msgNoTemplateCreateOne)))
            choice = context.Dialogs.ChooseTemplate(tree, context.Settings.DefaultTemplate);
        if (choice.NewTemplate) choice.Template = NewNamedTemplate(context);
        TProjectNode* chosen = choice.Template;
        // Null when the user backed out or chose a node that holds no project.
        if (!chosen) return nullptr;
        if (!chosen->Project) return nullptr;

        std::string destination = directory;
        // An empty directory stays empty when the default folder is always to be used; otherwise
        // the user is asked.
        if (destination.empty() && !context.Settings.AlwaysUseDefaultDir) {
            // The dialog's check box starts from the setting and is stored back only if a folder
            // was chosen.
            bool alwaysDefault = context.Settings.AlwaysUseDefaultDir;
            const auto folder = context.Dialogs.ChooseDestination(
                Msg(msgEnterDestination), context.Settings.DefaultDownloadDir, alwaysDefault);
            if (!folder) return nullptr;
            context.Settings.AlwaysUseDefaultDir = alwaysDefault;
            destination = *folder;
        }

        TProjectNode& parent = ParentForNewProject(context);
        std::string projectName = UniqueNodeName(parent, name, kProjectReplacement);
        if (name.empty()) {
            const std::string unique =
                UniqueNodeName(parent, Msg(msgNewProject), kProjectReplacement);
            const auto answer =
                context.Dialogs.InputText(Msg(msgSetProjectName), Msg(msgEnterProjectName), unique);
            // An empty or cancelled answer falls back to the unique default name.
            projectName = answer && !answer->empty()
                              ? UniqueNodeName(parent, *answer, kProjectReplacement)
                              : unique;
        }

        TProjectNode* node = NewProjectNode(parent, projectName);
        ApplyTemplate(tree, *chosen, *node);
        // The given URL and destination are set after the template is applied, so they win over
        // whatever the template carries.
        SetProjectURL(*node->Project, url);
        node->Project->Destination = destination;
        SaveProjectOptions(tree, *node);
        context.Selected = node;
        // The next template dialog gets this index as its preselection.
        context.Settings.DefaultTemplate = PositionAmongTemplates(tree, *chosen);
        return node;
    } catch (const std::exception& error) {
        report(nullptr, "Error in CreateProjFromTemplate ()", &error);
        context.Dialogs.ShowError(FailureLine("The project could not be created from the template",
                                              FailureReason(error)));
        return nullptr;
    }
}

} // namespace glimar::app
