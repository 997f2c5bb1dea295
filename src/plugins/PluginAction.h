#pragma once
// Filter-rule actions that plug-ins provide: each rule gets one TPluginAction per action
// of every registered provider; every operation goes to the plug-in's action.
#include "plugins/PluginInterface.h"
#include "rules/HTTPGlimarRules.h"

namespace glimar {

class TPluginAction : public THTTPGlimarAction {
public:
    // Asks the provider for its action number `index`.
    TPluginAction(TInterfaceRef<IFilterActionPluginInterface> provider, int32_t index);

    IFilterActionInterface& Action() const { return *action_.Get(); }

    void Run() override;
    bool Edit(IFilterRuleUI& ui) override;
    TPhaseSet Phases() const override;
    std::string GetTemplateText() const override;
    std::string GetDescription() override;
    int LinkStart() override;
    int LinkLength() override;
    TGuid GetClassID() const override;
    // Enabled, then whatever the plug-in's action writes.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TFilterElement> Create() const override;
    // Copies the plug-in action's data through its own save and load.
    void Assign(const TFilterElement& source) override;

private:
    TInterfaceRef<IFilterActionPluginInterface> provider_;
    int32_t index_;
    TInterfaceRef<IFilterActionInterface> action_;
};

// One provider as the rules see it.
class TPluginActionSource : public IFilterActionSource {
public:
    explicit TPluginActionSource(TInterfaceRef<IFilterActionPluginInterface> provider)
        : provider_(std::move(provider)) {}
    size_t ActionCount() override;
    std::unique_ptr<THTTPGlimarBaseAction> CreateAction(size_t index) override;

private:
    TInterfaceRef<IFilterActionPluginInterface> provider_;
};

} // namespace glimar
