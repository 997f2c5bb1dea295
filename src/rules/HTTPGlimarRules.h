#pragma once
// The program's filter rules: a rule evaluates its conditions against one link in one
// phase of its download and then carries out its actions; the rule list runs every rule
// for the link checks and is loaded from a project's rules file for a run.
//
// The engine's part: LoadProjectRules at the start of a run; the link checks run phases 0
// and 1 through TDownloadProject::RunFilterRules; at the end of a completed transfer the
// engine calls RunRulesAfterDownload (phase 2); at shut-down it resets the project's
// FilterRules.
#include "project/Types.h"
#include "rules/FilterRules.h"
#include "rules/HTTPGlimarRulesElements.h"

#include <memory>
#include <string>

namespace glimar {

// Where further action types come in: each new rule appends, after the program's own
// actions, every action of every registered source, in registration order. The plug-in
// system registers one source per filter action plug-in (each action wrapped as a
// TPluginAction) and unregisters them all when it unloads the plug-ins.
class IFilterActionSource {
public:
    virtual ~IFilterActionSource() = default;
    // Must give the same count for as long as the source is registered.
    virtual size_t ActionCount() = 0;
    virtual std::unique_ptr<THTTPGlimarBaseAction> CreateAction(size_t index) = 0;
};

// Not owned; the source must stay alive until it is unregistered.
void RegisterFilterActionSource(IFilterActionSource* source);
void UnregisterFilterActionSources();

class THTTPGlimarRule : public TFilterRule {
public:
    // Whether the conditions have been evaluated for the current link, and to what.
    enum TRuleState : uint8_t { NotEvaluated = 0, EvaluatedFalse = 1, EvaluatedTrue = 2 };

    // Creates one condition of each type (file name, file size, file path, URL, MIME type)
    // and one action of each type (force, exclude, copy, copy keeping the path), then the
    // actions of the registered sources.
    THTTPGlimarRule();

    TDownloadLink* Link = nullptr; // not owned
    TRulePhase Phase = rpBeforeDownload;
    TRuleState State = NotEvaluated;
    TDownloadProject* Project = nullptr; // not owned

    void SetLink(TDownloadLink* link) {
        Link = link;
        State = NotEvaluated;
    }
    void SetProject(TDownloadProject* project) { Project = project; }

    // Every element of this rule was made by the rule itself, so the casts hold.
    THTTPGlimarCondition& Condition(size_t index) {
        return static_cast<THTTPGlimarCondition&>(*Conditions.at(index));
    }
    THTTPGlimarBaseAction& Action(size_t index) {
        return static_cast<THTTPGlimarBaseAction&>(*Actions.at(index));
    }
    template <typename Element>
    Element& Find() {
        for (auto& condition : Conditions) {
            if (auto* found = dynamic_cast<Element*>(condition.get())) return *found;
        }
        for (auto& action : Actions) {
            if (auto* found = dynamic_cast<Element*>(action.get())) return *found;
        }
        throw Exception("The rule has no such element");
    }

    bool Evaluate() override;
    void Execute() override;
    std::unique_ptr<TFilterRule> Create() const override {
        return std::make_unique<THTTPGlimarRule>();
    }
};

class THTTPGlimarRules : public TFilterRules, public IFilterRules {
public:
    std::unique_ptr<TFilterRule> CreateRule() const override {
        return std::make_unique<THTTPGlimarRule>();
    }
    THTTPGlimarRule& AddRule() { return static_cast<THTTPGlimarRule&>(TFilterRules::AddRule()); }
    THTTPGlimarRule& Get(size_t index) {
        return static_cast<THTTPGlimarRule&>(TFilterRules::Get(index));
    }

    // Every condition's Prepare hook, of every rule; after loading.
    void PrepareAll();
    // Every rule in list order: SetLink, SetProject, Phase; Execute when Evaluate holds.
    // Errors (a mask that cannot be read) pass to the caller.
    void RunPhase(TDownloadProject& project, TDownloadLink& link, TRulePhase phase) override;
};

// The end of a completed transfer: phase 2 of the project's rules, if it has any.
inline void RunRulesAfterDownload(TDownloadProject& project, TDownloadLink& link) {
    project.RunFilterRules(link, rpAfterDownload);
}

struct TRulesLoadResult {
    bool Loaded = true;
    std::string Error; // why loading failed
};

// For a run: gives the project a new rule list, loads RulesFileName(project) into it when
// the file exists, and prepares it. When the file cannot be read the project keeps an empty
// list and the result says why; the engine then logs msgCannotLoadRules ("Can´t load filter
// rules, trying to proceed anyway...") and runs without rules.
TRulesLoadResult LoadProjectRules(TDownloadProject& project);

} // namespace glimar
