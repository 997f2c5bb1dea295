/*
 * Implements the conditions and copy actions declared in the header. Each works on the Link and
 * Project set on it: Matches tests the link and Run copies its file. GetDescription, LinkStart and
 * LinkLength fill a rule text's "%s" and report where the value sits in it. Edit goes through an
 * editor or the UI's folder chooser. SaveToStream, LoadFromStream and Assign always handle the
 * base class's data before the class's own, so the order of fields in a stream follows the class
 * hierarchy. Mask and size conditions combine their parts with the Operator byte and apply Negate
 * last.
 */
#include "rules/HTTPGlimarRulesElements.h"

#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/FileUtils.h"
#include "project/LocalPath.h"
#include "rules/FileMask.h"
#include "rules/FilterRulesUI.h"
#include "rules/HTTPGlimarRulesEditors.h"
#include "services/MessageTable.h"

#include <algorithm>

namespace glimar {

namespace {

// 1-based position of the "%s" that a format's value goes into; 0 when it has none.
int PlaceholderPosition(const std::string& format) {
    // The LinkStart methods use this position as the start of the value's span, and LinkLength
    // gives the length of the text put in its place.
    return static_cast<int>(FindSubstr(format, "%s") + 1);
}

} // namespace

// ---- THTTPGlimarCondition ----

void THTTPGlimarCondition::SaveToStream(TStream& stream) const {
    // Negate and Operator take one byte each after the base data; LoadFromStream must read them in
    // exactly this order or every later field shifts.
    TFilterCondition::SaveToStream(stream);
    WriteByte(stream, Negate ? 1 : 0);
    WriteByte(stream, Operator);
}

void THTTPGlimarCondition::LoadFromStream(TStream& stream) {
    TFilterCondition::LoadFromStream(stream);
    // Any nonzero byte reads as true. Operator is kept raw, and Matches treats every nonzero value
    // as "or".
    Negate = ReadByte(stream) != 0;
    Operator = ReadByte(stream);
}

void THTTPGlimarCondition::Assign(const TFilterElement& source) {
    TFilterCondition::Assign(source);
    // The cast does not check its target, so source must be a THTTPGlimarCondition or derived from
    // one.
    const auto& condition = static_cast<const THTTPGlimarCondition&>(source);
    Negate = condition.Negate;
    Operator = condition.Operator;
}

// ---- THTTPGlimarMaskCondition ----

std::string THTTPGlimarMaskCondition::MasksText() const {
    // Example with the default texts: masks *.zip and *.exe with Operator 0 give "*.zip and *.exe
    // ". Every mask is followed by a blank, so the text ends in one.
    std::string text;
    for (size_t i = 0; i < Masks.size(); ++i) {
        if (i > 0) text += OperatorText(Operator) + " ";
        text += Masks[i] + " ";
    }
    return text;
}

bool THTTPGlimarMaskCondition::Matches() {
    const std::string subject = Subject();
    // The early return comes before Negate is applied, so a negated condition is false here too.
    // Of the classes shown, only TURLCondition tests an empty subject anyway.
    if (subject.empty() && !EmptySubjectTested()) return false;
    bool result;
    // "Or" stops at the first mask that matches; with no masks the result stays false.
    if (Operator != 0) {
        result = false;
        for (const std::string& mask : Masks) {
            result = MatchesMask(subject, mask);
            if (result) break;
        }
    } else {
        // "And" starts true only when there are masks, so an empty list never matches. The loop
        // stops at the first mask that fails.
        result = !Masks.empty();
        for (const std::string& mask : Masks) {
            if (!result) break;
            result = MatchesMask(subject, mask);
        }
    }
    return Negate ? !result : result;
}

std::string THTTPGlimarMaskCondition::GetTemplateText() const {
    return FormatText(DescriptionFormat(), {RuleText(rtMask)});
}

std::string THTTPGlimarMaskCondition::GetDescription() {
    // With no masks the rtMask placeholder fills the "%s", so the description never shows an empty
    // value.
    return FormatText(CurrentFormat(), {Masks.empty() ? RuleText(rtMask) : MasksText()});
}

int THTTPGlimarMaskCondition::LinkStart() {
    return PlaceholderPosition(CurrentFormat());
}

int THTTPGlimarMaskCondition::LinkLength() {
    // Measures the same string that GetDescription inserts, so LinkStart plus this length covers
    // exactly the value.
    return static_cast<int>(Masks.empty() ? RuleText(rtMask).size() : MasksText().size());
}

bool THTTPGlimarMaskCondition::Edit(IFilterRuleUI& ui) {
    // The editor works on a copy of this condition. When the UI reports the dialog as dismissed,
    // false is returned and the condition is unchanged.
    TMaskConditionEditor editor(*this);
    if (!ui.ShowMaskConditionEditor(editor)) return false;
    editor.Ok();
    return true;
}

void THTTPGlimarMaskCondition::SaveToStream(TStream& stream) const {
    THTTPGlimarCondition::SaveToStream(stream);
    // Every mask gets CR LF, the last one included, so an empty list saves an empty text.
    std::string text;
    for (const std::string& mask : Masks)
        text += mask + "\r\n";
    WriteLString(stream, text);
}

void THTTPGlimarMaskCondition::LoadFromStream(TStream& stream) {
    THTTPGlimarCondition::LoadFromStream(stream);
    const std::string text = ReadLString(stream);
    // Lines end with CR LF, LF or CR; a final line break starts no further line.
    Masks.clear();
    // Example: "a\r\nb\n" gives a and b; "a\r\n\r\nb" gives a, an empty mask and b, because a line
    // between two breaks becomes an empty mask.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        Masks.push_back(text.substr(start, end - start));
        // A CR directly followed by LF is one break; a CR or LF on its own is a break by itself.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
}

void THTTPGlimarMaskCondition::Assign(const TFilterElement& source) {
    THTTPGlimarCondition::Assign(source);
    Masks = static_cast<const THTTPGlimarMaskCondition&>(source).Masks;
}

std::string TFileNameCondition::Subject() const {
    // Only the file name of the decoded path is matched. The path condition below uses the whole
    // path, and the URL condition puts the server in front of it.
    return ExtractURLFileName(HTTPDecode(Link->Path));
}

std::string TFilePathCondition::Subject() const {
    return HTTPDecode(Link->Path);
}

std::string TURLCondition::Subject() const {
    return HTTPDecode(Link->Server + Link->Path);
}

// ---- TFileSizeCondition ----

std::string TFileSizeCondition::ValuesText() const {
    // Example: MaxKB 100 and MinKB 10, both used, with Operator 0 give "< 100 KB and > 10 KB". The
    // maximum is always written first.
    if (UseMax) {
        std::string text = FormatText("< %d KB", {MaxKB});
        if (UseMin) text += " " + OperatorText(Operator) + " " + FormatText("> %d KB", {MinKB});
        return text;
    }
    if (UseMin) return FormatText("> %d KB", {MinKB});
    return {};
}

bool TFileSizeCondition::Matches() {
    // Sizes are kept whole (64 bits), so files beyond 2 GiB compare as they are. A negative
    // size is unknown: it counts as small.
    const int64_t size = Link->Size;
    // The bounds are scaled to bytes in 64 bits, so a MaxKB near the int32 limit cannot overflow.
    // Example: MaxKB 100 counts sizes below 102400 as less; a size of exactly 102400 is not less.
    const bool less = size < 0 || size < int64_t{MaxKB} * 1024;
    // An unknown (negative) size is never greater, so a condition with only a minimum rejects it.
    const bool greater = size >= 0 && size > int64_t{MinKB} * 1024;
    bool result = false;
    // With neither bound the result stays false, and Negate then turns it true.
    if (UseMax && UseMin) {
        result = Operator == 0 ? (less && greater) : (less || greater);
    } else if (UseMax) {
        result = less;
    } else if (UseMin) {
        result = greater;
    }
    return Negate ? !result : result;
}

std::string TFileSizeCondition::CurrentFormat() const {
    // Without a bound the placeholder stands in the plain form, negated or not.
    if (!UseMax && !UseMin) return RuleText(rtFileSizeFormat);
    return RuleText(Negate ? rtFileSizeNegatedFormat : rtFileSizeFormat);
}

std::string TFileSizeCondition::GetTemplateText() const {
    return FormatText(RuleText(rtFileSizeFormat), {RuleText(rtFileSizePlaceholder)});
}

std::string TFileSizeCondition::GetDescription() {
    // ValuesLength is stored here because LinkLength has no other way to learn the length of the
    // values text. With no bound used, the placeholder is measured instead.
    const std::string values = (UseMax || UseMin) ? ValuesText() : RuleText(rtFileSizePlaceholder);
    ValuesLength = static_cast<int32_t>(values.size());
    return FormatText(CurrentFormat(), {values});
}

int TFileSizeCondition::LinkStart() {
    return PlaceholderPosition(CurrentFormat());
}

int TFileSizeCondition::LinkLength() {
    // Called only for its side effect of refreshing ValuesLength from the current fields.
    GetDescription();
    return ValuesLength;
}

bool TFileSizeCondition::Edit(IFilterRuleUI& ui) {
    // The editor works on a copy; the condition changes only when the UI confirms.
    TFileSizeConditionEditor editor(*this);
    if (!ui.ShowFileSizeConditionEditor(editor)) return false;
    editor.Ok();
    return true;
}

void TFileSizeCondition::SaveToStream(TStream& stream) const {
    THTTPGlimarCondition::SaveToStream(stream);
    // The order is MinKB, MaxKB, UseMax, UseMin after the base fields, and LoadFromStream reads
    // the same order.
    WriteInt32(stream, MinKB);
    WriteInt32(stream, MaxKB);
    WriteByte(stream, UseMax ? 1 : 0);
    WriteByte(stream, UseMin ? 1 : 0);
}

void TFileSizeCondition::LoadFromStream(TStream& stream) {
    THTTPGlimarCondition::LoadFromStream(stream);
    MinKB = ReadInt32(stream);
    MaxKB = ReadInt32(stream);
    UseMax = ReadByte(stream) != 0;
    UseMin = ReadByte(stream) != 0;
}

void TFileSizeCondition::Assign(const TFilterElement& source) {
    THTTPGlimarCondition::Assign(source);
    // The cast does not check its target, so source must be a TFileSizeCondition.
    const auto& condition = static_cast<const TFileSizeCondition&>(source);
    MinKB = condition.MinKB;
    MaxKB = condition.MaxKB;
    UseMax = condition.UseMax;
    UseMin = condition.UseMin;
}

// ---- TCopyToDirAction ----

std::string TCopyToDirAction::GetTemplateText() const {
    // Format() is virtual, so the derived action gets its own text from the same code.
    return FormatText(RuleText(Format()), {RuleText(rtCopyPlaceholder)});
}

std::string TCopyToDirAction::GetDescription() {
    // An empty Directory shows the placeholder; LinkLength measures the same choice.
    return FormatText(RuleText(Format()),
                      {Directory.empty() ? RuleText(rtCopyPlaceholder) : Directory});
}

int TCopyToDirAction::LinkStart() {
    return PlaceholderPosition(RuleText(Format()));
}

int TCopyToDirAction::LinkLength() {
    return static_cast<int>(Directory.empty() ? RuleText(rtCopyPlaceholder).size()
                                              : Directory.size());
}

bool TCopyToDirAction::Edit(IFilterRuleUI& ui) {
    // The chooser receives the current folder. Directory changes only when the chooser reports a
    // choice.
    std::string chosen;
    if (!ui.ChooseFolder(Directory, chosen)) return false;
    Directory = chosen;
    return true;
}

void TCopyToDirAction::SaveToStream(TStream& stream) const {
    THTTPGlimarAction::SaveToStream(stream);
    // Directory follows the base action's data in the stream.
    WriteLString(stream, Directory);
}

void TCopyToDirAction::LoadFromStream(TStream& stream) {
    THTTPGlimarAction::LoadFromStream(stream);
    Directory = ReadLString(stream);
}

void TCopyToDirAction::Assign(const TFilterElement& source) {
    THTTPGlimarAction::Assign(source);
    Directory = static_cast<const TCopyToDirAction&>(source).Directory;
}

std::string TCopyToDirAction::SourcePath() const {
    // The downloaded file's path below the project's destination, built by LinkLocalPath.
    return LinkLocalPath(Project->DestinationPath, *Link).string();
}

namespace {

std::string FileNamePart(const std::string& localFileName) {
    // Either kind of slash counts as a separator. A name that ends in one yields an empty part,
    // and the callers then skip the copy.
    const size_t separator = localFileName.find_last_of("\\/");
    return separator == std::string::npos ? localFileName : localFileName.substr(separator + 1);
}

} // namespace

void TCopyToDirAction::Run() {
    // Without a folder there is nowhere to copy to.
    const std::string name = FileNamePart(Link->LocalFileName);
    if (Directory.empty() || name.empty()) return;
    // A backslash is added if missing. The empty host directory puts the file directly into the
    // folder.
    const std::string folder = EnsureTrailingChar(Directory, '\\');
    CopyFileUnique(SourcePath(), ConfinedLocalPath(folder, "", name).string());
}

void TCopyToDirStructureKeepAction::Run() {
    if (Directory.empty()) return;
    const std::string folder = EnsureTrailingChar(Directory, '\\');
    // Every target is built from the link's local name, which is already decoded and safe
    // as a file name, and stays below the folder whatever the server sent.
    std::string hostDir;
    std::string rest = Link->LocalFileName;
    const bool external = Link->IsExternal();
    // External links and domain-scoped projects keep the host directory as the first level below
    // the folder.
    if (external || Project->Scope == scDomain) {
        hostDir = Link->HostDir;
    } else if (Project->Scope == scDirectory) {
        // In directory scope the start directory's local name is cut off the front, one character
        // short: with a name of 6 characters the first 5 go. A rest of at most that many
        // characters becomes empty.
        const size_t n =
            MakeLocalName(Link->StartDirectory, Project->InvalidCharReplacement(), false)
                .Name.size();
        const size_t cut = n > 0 ? n - 1 : 0;
        rest = cut < rest.size() ? rest.substr(cut) : std::string();
    }
    // Nothing is copied when no file name is left, such as after the cut above emptied the rest.
    if (FileNamePart(rest).empty()) return;
    CopyFileUnique(SourcePath(), ConfinedLocalPath(folder, hostDir, rest).string());
}

} // namespace glimar
