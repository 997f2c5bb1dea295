#pragma once
// The filter rule framework: a list of rules, rules that hold one instance of every
// registered condition and action type, elements that describe, edit, save and load
// themselves, and the binary rules file.
//
// Rules file (all integers 32-bit little-endian): the rule count, then per rule the
// condition count C, C type GUIDs, the C conditions' data, the action count A, A GUIDs, the
// A actions' data, the operator byte, the name as length + bytes, the enabled byte. No
// element carries its own length, so a reader that meets a type it does not know cannot
// step over it: loading stops there with EFilterRulesError.
#include "base/Exception.h"
#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace glimar {

class IFilterRuleUI;

class EFilterRulesError : public Exception {
public:
    using Exception::Exception;
};

// A type identifier as the rules file stores it: a 32-bit and two 16-bit little-endian
// numbers, then 8 bytes.
struct TGuid {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};

    bool operator==(const TGuid&) const = default;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
    std::string ToString() const;
};

void WriteGuid(TStream& stream, const TGuid& guid);
TGuid ReadGuid(TStream& stream);
void WriteByte(TStream& stream, uint8_t value);
uint8_t ReadByte(TStream& stream);

// One condition or action of a rule.
class TFilterElement {
public:
    virtual ~TFilterElement() = default;

    bool Enabled = false; // the element's check mark in the rule dialog

    // The line of the rule dialog's check list, with placeholders for unset values.
    virtual std::string GetTemplateText() const = 0;
    // The line of the rule description, with the element's values.
    virtual std::string GetDescription() = 0;
    // 1-based start and length of the clickable part of GetDescription (0 and 0: none).
    virtual int LinkStart() = 0;
    virtual int LinkLength() = 0;
    virtual TGuid GetClassID() const = 0;
    // Enabled as one byte, then the element's own data; loading reads exactly that.
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromStream(TStream& stream);
    virtual std::unique_ptr<TFilterElement> Create() const = 0;
    // Opens the element's editor; true when the user confirmed it.
    virtual bool Edit(IFilterRuleUI& ui);
    // Copies the element's values but not its check mark. The source must be of the same
    // class.
    virtual void Assign(const TFilterElement& source);
};

class TFilterCondition : public TFilterElement {
public:
    virtual bool Matches() = 0;
};

class TFilterAction : public TFilterElement {
public:
    virtual void Run() = 0;
};

// A clickable part of one description line: the rule's operator word or an element's part.
struct TDescriptionLink {
    enum TTarget { Operator, Condition, Action };
    size_t Start; // 0-based within the line
    size_t Length;
    TTarget Target;
    size_t Element; // index into Conditions or Actions
};

struct TDescriptionLine {
    std::string Text;
    std::vector<TDescriptionLink> Links;
};

// The rule description of the rule dialog: lines that the view joins with one line break
// each; positions in the joined text are what DescriptionClick takes.
struct TRuleDescription {
    std::vector<TDescriptionLine> Lines;
    std::string Text() const;
    // The link at a 0-based position of Text(), or nullptr.
    const TDescriptionLink* LinkAt(size_t position) const;
};

class TFilterRule {
public:
    TFilterRule();
    virtual ~TFilterRule() = default;
    TFilterRule(const TFilterRule&) = delete;
    TFilterRule& operator=(const TFilterRule&) = delete;

    std::string Name;     // "New Rule" for a new rule
    bool Enabled = true;  // the rule's check mark in the rule list
    int32_t Index = 0;    // position in its list, set whenever the list hands it out
    uint8_t Operator = 0; // how the conditions combine: 0 and, 1 or
    // One instance of each registered type, in registration order; owned.
    std::vector<std::unique_ptr<TFilterCondition>> Conditions;
    std::vector<std::unique_ptr<TFilterAction>> Actions;

    virtual bool Evaluate() = 0;
    virtual void Execute() = 0;
    // A click at a 0-based position of Description().Text(): an operator word switches the
    // operator, an element's clickable part opens its editor. True when something was hit
    // (the description is then to be rebuilt).
    virtual bool DescriptionClick(size_t position, IFilterRuleUI& ui);
    // Opens the rule dialog; true when confirmed. On cancel the rule is as before.
    virtual bool Edit(IFilterRuleUI& ui);
    virtual std::unique_ptr<TFilterRule> Create() const = 0;
    // Copies Operator, Enabled, Name and every element (values and check marks) from the
    // element with the same index in the source.
    virtual void Assign(const TFilterRule& source);

    TRuleDescription Description();

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
};

// An ordered list of rules that it owns.
class TFilterRules {
public:
    virtual ~TFilterRules() = default;

    // The rules this list makes (its rule class).
    virtual std::unique_ptr<TFilterRule> CreateRule() const = 0;

    // Creates a rule with all its elements, appends it and sets its Index.
    TFilterRule& AddRule();
    void Delete(size_t index);
    // Takes the rule at `from` out and puts it in at `to`; the order is the order of running.
    void Move(size_t from, size_t to);
    size_t Count() const { return rules_.size(); }
    // Also sets the rule's Index.
    TFilterRule& Get(size_t index);

    // Loading appends to the rules already held. A failure (EFilterRulesError, or the
    // stream's error for a file that cannot be opened) leaves the list as it was before.
    void LoadFromFile(const std::filesystem::path& fileName);
    void LoadFromStream(TStream& stream);
    // Creates or replaces the file.
    void SaveToFile(const std::filesystem::path& fileName) const;
    void SaveToStream(TStream& stream) const;

protected:
    std::vector<std::unique_ptr<TFilterRule>> rules_;
};

} // namespace glimar
