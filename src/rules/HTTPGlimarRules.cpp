/*
 * Provides the program's rule class, its rule list and a process-wide registry of action sources,
 * whose actions each new rule appends after the built-in ones. A rule caches its evaluation for
 * the current link in State, which SetLink resets. RunPhase sets link, project and phase on each
 * rule in turn and runs the actions of every rule whose conditions hold. LoadProjectRules builds a
 * fresh list, fills it from the project's rules file when one exists, prepares every condition and
 * hands the list to the project.
 */
#include "rules/HTTPGlimarRules.h"

#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "project/ProjectFiles.h"

#include <mutex>
#include <vector>

namespace glimar {

namespace {

struct TActionSources {
    std::mutex Mutex;
    std::vector<IFilterActionSource*> Sources;
};

TActionSources& ActionSources() {
    // A function-local static is built on first use, so registration works regardless of static
    // initialization order.
    static TActionSources sources;
    return sources;
}

} // namespace

void RegisterFilterActionSource(IFilterActionSource* source) {
    TActionSources& sources = ActionSources();
    std::lock_guard lock(sources.Mutex);
    sources.Sources.push_back(source);
}

void UnregisterFilterActionSources() {
    TActionSources& sources = ActionSources();
    std::lock_guard lock(sources.Mutex);
    sources.Sources.clear();
}

// ---- THTTPGlimarRule ----

THTTPGlimarRule::THTTPGlimarRule() {
    // The registration order is the order of the check lists and of evaluation.
    Conditions.push_back(std::make_unique<TFileNameCondition>());
    Conditions.push_back(std::make_unique<TFileSizeCondition>());
    Conditions.push_back(std::make_unique<TFilePathCondition>());
    Conditions.push_back(std::make_unique<TURLCondition>());
    Conditions.push_back(std::make_unique<TMimeTypeCondition>());
    Actions.push_back(std::make_unique<TForceDownloadAction>());
    Actions.push_back(std::make_unique<TExcludeAction>());
    Actions.push_back(std::make_unique<TCopyToDirAction>());
    Actions.push_back(std::make_unique<TCopyToDirStructureKeepAction>());

    TActionSources& sources = ActionSources();
    std::lock_guard lock(sources.Mutex);
    // Holding the lock keeps sources from being registered or cleared while a rule copies from
    // them; a null action from a source is skipped.
    for (IFilterActionSource* source : sources.Sources) {
        const size_t count = source->ActionCount();
        for (size_t i = 0; i < count; ++i) {
            if (auto action = source->CreateAction(i)) Actions.push_back(std::move(action));
        }
    }
}

bool THTTPGlimarRule::Evaluate() {
    if (!Enabled) return false;
    // A cached result for the current link is returned without evaluating again.
    if (State == EvaluatedTrue) return true;
    if (State == EvaluatedFalse) return false;
    bool result = false;
    bool first = true;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        THTTPGlimarCondition& condition = Condition(i);
        if (!condition.Enabled) continue;
        // A result that is already decided stands, even when a later condition could not
        // be judged in this phase.
        if (!first) {
            // With or, condition A true and condition B not available in this phase, the loop
            // returns true at B before B's phase check; with and, it would return false at that
            // check.
            if (Operator == 0 && !result) return false;
            if (Operator != 0 && result) return true;
        }
        // This return and the short-circuit returns leave State unset, so a later call for the
        // same link evaluates again.
        if (!(condition.Phases() & PhaseBit(Phase))) return false;
        condition.SetLink(Link);
        condition.SetProject(Project);
        result = condition.Matches();
        first = false;
    }
    // With no enabled condition the result stays false, so such a rule never runs its actions.
    State = result ? EvaluatedTrue : EvaluatedFalse;
    return result;
}

void THTTPGlimarRule::Execute() {
    for (size_t i = 0; i < Actions.size(); ++i) {
        THTTPGlimarBaseAction& action = Action(i);
        if (!action.Enabled || !(action.Phases() & PhaseBit(Phase))) {
            continue;
        }
        action.SetLink(Link);
        action.SetProject(Project);
        action.Run();
    }
}

// ---- THTTPGlimarRules ----

void THTTPGlimarRules::PrepareAll() {
    for (size_t r = 0; r < Count(); ++r) {
        THTTPGlimarRule& rule = Get(r);
        for (size_t c = 0; c < rule.Conditions.size(); ++c)
            rule.Condition(c).Prepare();
    }
}

void THTTPGlimarRules::RunPhase(TDownloadProject& project, TDownloadLink& link, TRulePhase phase) {
    for (size_t r = 0; r < Count(); ++r) {
        THTTPGlimarRule& rule = Get(r);
        // SetLink resets State, so every rule is judged afresh for this link.
        rule.SetLink(&link);
        rule.SetProject(&project);
        rule.Phase = phase;
        if (rule.Evaluate()) rule.Execute();
    }
}

TRulesLoadResult LoadProjectRules(TDownloadProject& project) {
    auto rules = std::make_unique<THTTPGlimarRules>();
    TRulesLoadResult result;
    const std::string fileName = RulesFileName(project);
    if (FileExists(fileName)) {
        try {
            rules->LoadFromFile(NativePath(fileName));
        } catch (const Exception& error) {
            // A failed load leaves the list empty.
            result.Loaded = false;
            result.Error = error.Message();
        }
    }
    // Runs whether the file was missing, loaded or failed to load, so the project always receives
    // a prepared list.
    rules->PrepareAll();
    project.FilterRules = std::move(rules);
    return result;
}

} // namespace glimar
