/*
 * Implements the rule framework: byte and GUID helpers, element and rule persistence, the rule
 * description with its clickable links, and the owning rule list. A rule's Description builds
 * lines from its enabled elements, LinkAt maps a click position back to one link, and
 * DescriptionClick acts on that link. Saving writes each element list as a count, then all type
 * GUIDs, then all element data. Loading matches each stored GUID to the rule's own element of that
 * class and reads into it in stored order. TFilterRules appends the loaded rules and shrinks back
 * to its earlier size when an Exception escapes.
 */
#include "rules/FilterRules.h"

#include "rules/FilterRulesDialog.h"
#include "rules/FilterRulesUI.h"
#include "rules/HTTPGlimarRulesTexts.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

namespace glimar {

// ---- binary helpers ----

std::string TGuid::ToString() const {
    // Holds 38 characters (32 hex digits, 4 dashes, 2 braces) plus the terminating NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(D1), static_cast<unsigned>(D2), static_cast<unsigned>(D3),
                  D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
    return text;
}

void WriteByte(TStream& stream, uint8_t value) {
    stream.WriteBuffer(&value, 1);
}

uint8_t ReadByte(TStream& stream) {
    uint8_t value;
    stream.ReadBuffer(&value, 1);
    return value;
}

void WriteGuid(TStream& stream, const TGuid& guid) {
    // D1 goes through WriteInt32, and D2 and D3 are split low byte first, so the 16 bytes match
    // the layout ReadGuid expects.
    WriteInt32(stream, static_cast<int32_t>(guid.D1));
    const uint8_t words[4] = {static_cast<uint8_t>(guid.D2), static_cast<uint8_t>(guid.D2 >> 8),
                              static_cast<uint8_t>(guid.D3), static_cast<uint8_t>(guid.D3 >> 8)};
    stream.WriteBuffer(words, sizeof words);
    stream.WriteBuffer(guid.D4.data(), guid.D4.size());
}

TGuid ReadGuid(TStream& stream) {
    TGuid guid;
    guid.D1 = static_cast<uint32_t>(ReadInt32(stream));
    uint8_t words[4];
    stream.ReadBuffer(words, sizeof words);
    // Rebuilds each 16-bit field low byte first, the inverse of WriteGuid; for example, bytes 0x34
    // then 0x12 give 0x1234.
    guid.D2 = static_cast<uint16_t>(words[0] | words[1] << 8);
    guid.D3 = static_cast<uint16_t>(words[2] | words[3] << 8);
    stream.ReadBuffer(guid.D4.data(), guid.D4.size());
    return guid;
}

// ---- TFilterElement ----

void TFilterElement::SaveToStream(TStream& stream) const {
    WriteByte(stream, Enabled ? 1 : 0);
}

void TFilterElement::LoadFromStream(TStream& stream) {
    // Any nonzero byte reads back as checked.
    Enabled = ReadByte(stream) != 0;
}

// The base element has no editor, so a click on its link changes nothing and reports no
// confirmation.
bool TFilterElement::Edit(IFilterRuleUI&) {
    return false;
}

void TFilterElement::Assign(const TFilterElement& source) {
    // typeid on a reference to a polymorphic class compares dynamic types, so different element
    // classes are refused even through base references; the base itself copies no values.
    if (typeid(source) != typeid(*this)) {
        throw Exception("Cannot assign a " + source.GetClassID().ToString() + " to a " +
                        GetClassID().ToString());
    }
}

// ---- TRuleDescription ----

std::string TRuleDescription::Text() const {
    std::string text;
    for (size_t i = 0; i < Lines.size(); ++i) {
        // Lines are joined with one '\n' each and none after the last, which is the layout LinkAt
        // counts positions in.
        if (i > 0) text += '\n';
        text += Lines[i].Text;
    }
    return text;
}

const TDescriptionLink* TRuleDescription::LinkAt(size_t position) const {
    size_t lineStart = 0;
    for (const TDescriptionLine& line : Lines) {
        if (position < lineStart + line.Text.size()) {
            const size_t column = position - lineStart;
            for (const TDescriptionLink& link : line.Links) {
                if (column >= link.Start && column < link.Start + link.Length) return &link;
            }
            return nullptr;
        }
        // The +1 steps over the line break; for example, with lines "ab" and "cd", "c" is at
        // position 3.
        lineStart += line.Text.size() + 1;
    }
    return nullptr;
}

// ---- TFilterRule ----

TFilterRule::TFilterRule() : Name(RuleText(rtNewRule)) {}

namespace {

// The clickable part of an element's description, kept inside the line even when a
// language's format puts it elsewhere.
void AddElementLink(TDescriptionLine& line, size_t offset, TFilterElement& element,
                    TDescriptionLink::TTarget target, size_t index) {
    const int start = element.LinkStart();
    const int length = element.LinkLength();
    if (start <= 0 || length <= 0) return;
    // Converts to a 0-based column of the whole line. With offset 3, LinkStart 5, LinkLength 10
    // and a 12-character description, the line has 15 characters, begin is 7 and the link is
    // clipped to 8.
    const size_t begin = offset + static_cast<size_t>(start) - 1;
    // A start beyond the end of the line adds no link at all.
    if (begin >= line.Text.size()) return;
    const size_t clipped = std::min(static_cast<size_t>(length), line.Text.size() - begin);
    line.Links.push_back({begin, clipped, target, index});
}

} // namespace

// Builds a header line, then one three-space-indented line per enabled condition, then the action
// header, then one line per enabled action. Disabled elements are left out, but each link's
// Element is still its index in the full Conditions or Actions list.
TRuleDescription TFilterRule::Description() {
    TRuleDescription description;
    description.Lines.push_back({RuleText(rtIfConditions), {}});
    bool first = true;
    for (size_t i = 0; i < Conditions.size(); ++i) {
        TFilterCondition& condition = *Conditions[i];
        if (!condition.Enabled) continue;
        TDescriptionLine line;
        line.Text = "   ";
        // Every enabled condition after the first is prefixed by the operator word, which gets its
        // own link at column 3; DescriptionClick does not read its Element.
        if (!first) {
            const std::string word = OperatorText(Operator);
            line.Links.push_back({line.Text.size(), word.size(), TDescriptionLink::Operator, 0});
            line.Text += word + " ";
        }
        first = false;
        // The element's 1-based link start is counted from here, after the indent and any operator
        // word.
        const size_t offset = line.Text.size();
        line.Text += condition.GetDescription();
        AddElementLink(line, offset, condition, TDescriptionLink::Condition, i);
        description.Lines.push_back(std::move(line));
    }
    description.Lines.push_back({RuleText(rtThenActions), {}});
    for (size_t i = 0; i < Actions.size(); ++i) {
        TFilterAction& action = *Actions[i];
        if (!action.Enabled) continue;
        TDescriptionLine line;
        line.Text = "   " + action.GetDescription();
        AddElementLink(line, 3, action, TDescriptionLink::Action, i);
        description.Lines.push_back(std::move(line));
    }
    return description;
}

bool TFilterRule::DescriptionClick(size_t position, IFilterRuleUI& ui) {
    // Rebuilt from the current elements, so positions match the view only if nothing changed since
    // it was last drawn.
    const TRuleDescription description = Description();
    const TDescriptionLink* link = description.LinkAt(position);
    if (!link) return false;
    switch (link->Target) {
    case TDescriptionLink::Operator:
        // Switches between and (0) and or (1); any other stored value becomes 0.
        Operator = Operator == 0 ? 1 : 0;
        break;
    case TDescriptionLink::Condition:
        // The editor's result is ignored, so a hit on a link counts whether or not the user
        // confirmed.
        Conditions[link->Element]->Edit(ui);
        break;
    case TDescriptionLink::Action:
        Actions[link->Element]->Edit(ui);
        break;
    }
    return true;
}

bool TFilterRule::Edit(IFilterRuleUI& ui) {
    // The dialog copies the rule when it is constructed, so Cancel can undo the live edits.
    TFilterRuleDialog dialog(*this, ui);
    const bool confirmed = ui.ShowRuleDialog(dialog);
    if (confirmed) {
        dialog.Ok();
    } else {
        dialog.Cancel();
    }
    return confirmed;
}

void TFilterRule::Assign(const TFilterRule& source) {
    Operator = source.Operator;
    Enabled = source.Enabled;
    Name = source.Name;
    // The check marks go with the values, so that a copy can restore the rule completely.
    for (size_t i = 0; i < Conditions.size() && i < source.Conditions.size(); ++i) {
        Conditions[i]->Assign(*source.Conditions[i]);
        Conditions[i]->Enabled = source.Conditions[i]->Enabled;
    }
    for (size_t i = 0; i < Actions.size() && i < source.Actions.size(); ++i) {
        Actions[i]->Assign(*source.Actions[i]);
        Actions[i]->Enabled = source.Actions[i]->Enabled;
    }
}

namespace {

template <typename Element>
void SaveElements(TStream& stream, const std::vector<std::unique_ptr<Element>>& elements) {
    // The count, then every type GUID, then every element's data, so a reader knows all the types
    // before it reads any data.
    WriteInt32(stream, static_cast<int32_t>(elements.size()));
    for (const auto& element : elements)
        WriteGuid(stream, element->GetClassID());
    for (const auto& element : elements)
        element->SaveToStream(stream);
}

template <typename Element>
void LoadElements(TStream& stream, std::vector<std::unique_ptr<Element>>& elements,
                  const char* kind) {
    const int32_t count = ReadInt32(stream);
    // Each GUID takes 16 bytes, so a count whose GUIDs alone would run past the end is refused
    // before allocating; with 10 bytes left, only a count of 0 passes.
    if (count < 0 || int64_t{count} * 16 > stream.Size() - stream.Position()) {
        throw EFilterRulesError("Invalid " + std::string(kind) + " count " + std::to_string(count));
    }
    std::vector<TGuid> types(static_cast<size_t>(count));
    for (TGuid& type : types)
        type = ReadGuid(stream);
    // Elements are loaded in file order, so a file may list types in another order or omit some;
    // omitted elements keep their current values, and a repeated type is loaded twice into the
    // same element.
    for (const TGuid& type : types) {
        Element* found = nullptr;
        for (const auto& element : elements) {
            if (element->GetClassID() == type) {
                found = element.get();
                break;
            }
        }
        // Its data has no length, so nothing after it could be read in step.
        if (!found) {
            throw EFilterRulesError("Unknown " + std::string(kind) + " type " + type.ToString());
        }
        found->LoadFromStream(stream);
    }
}

} // namespace

void TFilterRule::SaveToStream(TStream& stream) const {
    SaveElements(stream, Conditions);
    SaveElements(stream, Actions);
    WriteByte(stream, Operator);
    WriteLString(stream, Name);
    WriteByte(stream, Enabled ? 1 : 0);
}

void TFilterRule::LoadFromStream(TStream& stream) {
    LoadElements(stream, Conditions, "condition");
    LoadElements(stream, Actions, "action");
    Operator = ReadByte(stream);
    Name = ReadLString(stream);
    Enabled = ReadByte(stream) != 0;
}

// ---- TFilterRules ----

TFilterRule& TFilterRules::AddRule() {
    // CreateRule supplies the subclass's rule, which builds its own elements; Index is the new
    // last position.
    rules_.push_back(CreateRule());
    TFilterRule& rule = *rules_.back();
    rule.Index = static_cast<int32_t>(rules_.size() - 1);
    return rule;
}

void TFilterRules::Delete(size_t index) {
    if (index >= rules_.size())
        throw Exception("Rule index out of bounds (" + std::to_string(index) + ")");
    // Later rules shift down by one; their Index values are set again when Get hands them out.
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TFilterRules::Move(size_t from, size_t to) {
    if (from >= rules_.size() || to >= rules_.size())
        throw Exception("Rule index out of bounds (" + std::to_string(std::max(from, to)) + ")");
    // The rule is taken out before it is inserted, so `to` is its final index; in A B C D, Move(0,
    // 2) gives B C A D.
    std::unique_ptr<TFilterRule> rule = std::move(rules_[from]);
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(from));
    rules_.insert(rules_.begin() + static_cast<std::ptrdiff_t>(to), std::move(rule));
}

TFilterRule& TFilterRules::Get(size_t index) {
    if (index >= rules_.size())
        throw Exception("Rule index out of bounds (" + std::to_string(index) + ")");
    TFilterRule& rule = *rules_[index];
    // Refreshed here because Delete and Move shift positions without touching Index.
    rule.Index = static_cast<int32_t>(index);
    return rule;
}

void TFilterRules::LoadFromFile(const std::filesystem::path& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::OpenRead);
    LoadFromStream(stream);
}

void TFilterRules::LoadFromStream(TStream& stream) {
    // Remembered so that a failure removes only the rules this call appended.
    const size_t before = rules_.size();
    int32_t count = 0;
    // 0 while the count is read, then the 1-based number of the rule being read, for the error
    // message.
    size_t reading = 0;
    try {
        count = ReadInt32(stream);
        // The smallest rule record (no elements, empty name) has 14 bytes.
        if (count < 0 || int64_t{count} * 14 > stream.Size() - stream.Position()) {
            throw EFilterRulesError("Invalid rule count " + std::to_string(count));
        }
        for (reading = 1; reading <= static_cast<size_t>(count); ++reading)
            AddRule().LoadFromStream(stream);
    } catch (const Exception& error) {
        // Destroys the partly loaded rule and every rule this call appended before it.
        rules_.resize(before);
        const std::string where =
            reading == 0 ? "filter rules" : "filter rule " + std::to_string(reading);
        // The invalid-count error is caught here too and rewrapped with "filter rules" as its
        // place.
        throw EFilterRulesError("Error while loading " + where + " (" + error.Message() + ")");
    }
}

void TFilterRules::SaveToFile(const std::filesystem::path& fileName) const {
    TMemoryStream stream;
    SaveToStream(stream);
    // The whole content is serialized into memory before SavePrivateFile receives it.
    SavePrivateFile(fileName, stream.Data());
}

void TFilterRules::SaveToStream(TStream& stream) const {
    WriteInt32(stream, static_cast<int32_t>(rules_.size()));
    for (const auto& rule : rules_)
        rule->SaveToStream(stream);
}

} // namespace glimar
