/*
 * Wraps one action of a registered plug-in provider as a filter-rule action. The constructor
 * fetches the plug-in's action object by index once. Every later method forwards to that object
 * through PluginCall, so a failure status or an escaping exception surfaces as an EPluginError
 * naming the method. Program streams reach the plug-in as TStreamAdapter objects.
 * TPluginActionSource reports a provider's action count and builds one TPluginAction per index.
 */
#include "plugins/PluginAction.h"

#include <cstring>

namespace glimar {

TPluginAction::TPluginAction(TInterfaceRef<IFilterActionPluginInterface> provider, int32_t index)
    : provider_(std::move(provider)), index_(index) {
    PluginCall("GetFilterAction",
               [&] { return provider_->GetFilterAction(index_, action_.Put()); });
    // A success status that leaves the slot empty still fails here, since every other method
    // dereferences action_.
    if (!action_) throw EPluginError("GetFilterAction: no action", StatusPointer);
}

void TPluginAction::Run() {
    PluginCall("Run", [&] { return action_->Run(); });
}

bool TPluginAction::Edit(IFilterRuleUI&) {
    PluginCall("Edit", [&] { return action_->Edit(); });
    return true;
}

TPhaseSet TPluginAction::Phases() const {
    uint8_t phases = 0;
    PluginCall("GetPhases", [&] { return action_->GetPhases(&phases); });
    return phases;
}

std::string TPluginAction::GetTemplateText() const {
    TWideResult text;
    PluginCall("GetTemplateText", [&] { return action_->GetTemplateText(text.Put()); });
    return text.Bytes();
}

std::string TPluginAction::GetDescription() {
    TWideResult text;
    PluginCall("GetDescription", [&] { return action_->GetDescription(text.Put()); });
    return text.Bytes();
}

int TPluginAction::LinkStart() {
    int32_t start = 0;
    PluginCall("GetLinkStart", [&] { return action_->GetLinkStart(&start); });
    return start;
}

int TPluginAction::LinkLength() {
    int32_t length = 0;
    PluginCall("GetLinkLength", [&] { return action_->GetLinkLength(&length); });
    return length;
}

TGuid TPluginAction::GetClassID() const {
    TPluginGuid id{};
    PluginCall("GetClassID", [&] { return action_->GetClassID(&id); });
    TGuid guid;
    guid.D1 = id.D1;
    guid.D2 = id.D2;
    guid.D3 = id.D3;
    std::memcpy(guid.D4.data(), id.D4, sizeof id.D4);
    return guid;
}

void TPluginAction::SaveToStream(TStream& stream) const {
    // The base-class data comes first in the stream, so loading must read that part before the
    // plug-in reads the rest.
    THTTPGlimarAction::SaveToStream(stream);
    TInterfaceRef<IPluginStream> adapter = TStreamAdapter::Create(stream);
    PluginCall("SaveToStream", [&] { return action_->SaveToStream(adapter.Get()); });
}

void TPluginAction::LoadFromStream(TStream& stream) {
    THTTPGlimarAction::LoadFromStream(stream);
    TInterfaceRef<IPluginStream> adapter = TStreamAdapter::Create(stream);
    PluginCall("LoadFromStream", [&] { return action_->LoadFromStream(adapter.Get()); });
}

std::unique_ptr<TFilterElement> TPluginAction::Create() const {
    // This builds a fresh action from the same provider and index, without this one's plug-in
    // data; Assign is what copies that data.
    return std::make_unique<TPluginAction>(provider_, index_);
}

void TPluginAction::Assign(const TFilterElement& source) {
    THTTPGlimarAction::Assign(source);
    // The source must be a TPluginAction, and the class-ID check below refuses one whose plug-in
    // action has a different class.
    const auto& other = static_cast<const TPluginAction&>(source);
    if (!(other.GetClassID() == GetClassID()))
        throw Exception("Cannot assign a " + other.GetClassID().ToString() + " to a " +
                        GetClassID().ToString());
    // The source saves into a memory stream, and rewinding to position 0 lets this action's load
    // read that data from its start.
    TMemoryStream data;
    TInterfaceRef<IPluginStream> out = TStreamAdapter::Create(data);
    PluginCall("SaveToStream", [&] { return other.action_->SaveToStream(out.Get()); });
    data.SetPosition(0);
    TInterfaceRef<IPluginStream> in = TStreamAdapter::Create(data);
    PluginCall("LoadFromStream", [&] { return action_->LoadFromStream(in.Get()); });
}

size_t TPluginActionSource::ActionCount() {
    int32_t count = 0;
    PluginCall("GetFilterActionCount", [&] { return provider_->GetFilterActionCount(&count); });
    // A zero or negative count from the plug-in means no actions.
    return count > 0 ? static_cast<size_t>(count) : 0;
}

std::unique_ptr<THTTPGlimarBaseAction> TPluginActionSource::CreateAction(size_t index) {
    return std::make_unique<TPluginAction>(provider_, static_cast<int32_t>(index));
}

} // namespace glimar
