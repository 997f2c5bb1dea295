// Filter-action plug-in: adds the rule action "Note the hit in the rule log as <label>",
// which appends the label to "RuleHits.log" in the program's data home each time its rule
// fires after a download. The label is the action's own data in the rules file.
#include "HttpGlimarPluginKit.h"

#include <mutex>
#include <string>

using namespace glimar;

namespace {

// Identifies this action's class; GetClassID hands it out.
constexpr TPluginGuid kRuleHitsActionID = {
    0x5E1A7C01, 0x2B3D, 0x4F60, {0x9A, 0x11, 0x7C, 0x42, 0x0D, 0x55, 0xE8, 0x31}};

// Shared by every action instance, so concurrent Run calls append whole lines one at a time.
std::mutex logMutex;

class TRuleHitsAction final : public kit::TObject<TRuleHitsAction, IFilterActionInterface> {
public:
    // Stays "hit" until LoadFromStream replaces it.
    std::string Label = "hit";

    // Answers only the IID_IUnknown query, with the action interface pointer; any other identifier
    // gets null.
    void* Find(const TPluginGuid& iid) {
        return iid == IID_IUnknown ? static_cast<IFilterActionInterface*>(this) : nullptr;
    }

    // Appends the label and a newline to RuleHits.log under logMutex. It returns StatusFail when
    // the append reports failure.
    int32_t Run() override {
        std::lock_guard lock(logMutex);
        return kit::AppendPrivate(kit::DataHomeFile("RuleHits.log"), Label + "\n") ? StatusOK
                                                                                   : StatusFail;
    }
    // No dialog of its own: the label is set through the rules file.
    int32_t Edit() override { return StatusOK; }
    int32_t GetPhases(uint8_t* phases) override {
        if (!phases) return StatusPointer;
        *phases = 1 << 2; // after download
        return StatusOK;
    }
    int32_t GetTemplateText(TWideString* text) override {
        return kit::PutText(text, "Note the hit in the rule log as '...'");
    }
    int32_t GetDescription(TWideString* text) override {
        return kit::Guard([&] { return kit::PutText(text, Prefix() + Label); });
    }
    // The prefix is 32 characters, so start is 33: the label's first character when positions
    // count from 1. With GetLinkLength, this marks the label inside GetDescription's text, for
    // example 33 and 3 for "hit".
    int32_t GetLinkStart(int32_t* start) override {
        if (!start) return StatusPointer;
        *start = static_cast<int32_t>(Prefix().size()) + 1;
        return StatusOK;
    }
    int32_t GetLinkLength(int32_t* length) override {
        if (!length) return StatusPointer;
        *length = static_cast<int32_t>(Label.size());
        return StatusOK;
    }
    int32_t GetClassID(TPluginGuid* id) override {
        if (!id) return StatusPointer;
        *id = kRuleHitsActionID;
        return StatusOK;
    }
    // The label as a 32-bit length and its bytes.
    int32_t LoadFromStream(IPluginStream* stream) override {
        // The length is read in memory byte order, matching SaveToStream. Anything over 4096 fails
        // before allocation. Label changes only after a complete read, so a failure keeps the old
        // label.
        return kit::Guard([&] {
            if (!stream) return StatusPointer;
            uint32_t length = 0;
            uint32_t done = 0;
            if (stream->Read(&length, 4, &done) != StatusOK || done != 4 || length > 4096)
                return StatusFail;
            std::string label(length, '\0');
            if (length && (stream->Read(label.data(), length, &done) != StatusOK || done != length))
                return StatusFail;
            Label = label;
            return StatusOK;
        });
    }
    int32_t SaveToStream(IPluginStream* stream) override {
        return kit::Guard([&] {
            if (!stream) return StatusPointer;
            const uint32_t length = static_cast<uint32_t>(Label.size());
            // Copies the four bytes of length as they lie in memory, which is the form
            // LoadFromStream reads back.
            const std::string bytes(reinterpret_cast<const char*>(&length), 4);
            return WriteAll(stream, bytes + Label) ? StatusOK : StatusFail;
        });
    }

private:
    static std::string Prefix() { return "Note the hit in the rule log as "; }
};

class TRuleHits final : public kit::TPlugin<TRuleHits, IFilterActionPluginInterface> {
public:
    static constexpr const char* Name = "Rule Hits";
    // With no type flags, the plug-in is reached only through the action it registers in Init.
    static constexpr uint16_t TypeFlags = 0; // reached through the rules only

    static bool Init(IApplicationInterface* application);

    int32_t GetFilterActionCount(int32_t* count) override {
        if (!count) return StatusPointer;
        *count = 1;
        return StatusOK;
    }
    // Only index 0 exists. Each call makes a new action with the default label, and an exception
    // inside becomes a status through Guard.
    int32_t GetFilterAction(int32_t index, IFilterActionInterface** action) override {
        if (!action) return StatusPointer;
        *action = nullptr;
        if (index != 0) return StatusInvalidArgument;
        return kit::Guard([&] {
            *action = TRuleHitsAction::New();
            return StatusOK;
        });
    }
};

} // namespace

GLIMAR_EXPORT_PLUGIN(TRuleHits)

bool TRuleHits::Init(IApplicationInterface* application) {
    // Registers the shared instance made by the kit, converted to the filter-action provider
    // interface.
    auto* provider = static_cast<IFilterActionPluginInterface*>(
        static_cast<TRuleHits*>(kit::Instance<TRuleHits>().Get()));
    return application->RegisterFilterAction(provider) == StatusOK;
}
