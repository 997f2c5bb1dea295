#pragma once
// The conditions and actions of the program's filter rules: five conditions on a link's
// file name, size, path, URL and MIME type; actions that force or exclude a link or copy
// its downloaded file.
#include "project/Types.h"
#include "rules/FilterRules.h"
#include "rules/HTTPGlimarRulesTexts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace glimar {

// A set of phases: bit n set = the element takes part in phase n.
using TPhaseSet = uint8_t;
constexpr TPhaseSet PhaseBit(TRulePhase phase) {
    return static_cast<TPhaseSet>(1u << phase);
}
inline constexpr TPhaseSet AllPhases = 0b111;

// The program's own element types are numbered within one family of identifiers.
constexpr TGuid ProgramElementID(uint32_t number) {
    return {0xBF963800 + number, 0x668A, 0x11D4, {0xB4, 0x25, 0x00, 0x40, 0x05, 0xA1, 0xD6, 0xD9}};
}

// The identity of a concrete element class: its type identifier and virtual constructor.
template <typename Self, typename Base, uint32_t Number>
class TElementClass : public Base {
public:
    static constexpr TGuid ClassID = ProgramElementID(Number);
    TGuid GetClassID() const override { return ClassID; }
    std::unique_ptr<TFilterElement> Create() const override { return std::make_unique<Self>(); }
};

// The base of every condition: the link under test, negation and the operator that
// combines the condition's own parts. Saved as Enabled, Negate, Operator, then the class's
// own data.
class THTTPGlimarCondition : public TFilterCondition {
public:
    TDownloadProject* Project = nullptr; // not owned
    bool Negate = false;                 // "Negotiate the whole condition"
    uint8_t Operator = 0;                // 0 and, 1 or
    TDownloadLink* Link = nullptr;       // not owned

    virtual TPhaseSet Phases() const = 0;
    // Called once after loading; nothing to prepare in the program's own conditions.
    virtual void Prepare() {}
    void SetLink(TDownloadLink* link) { Link = link; }
    void SetProject(TDownloadProject* project) { Project = project; }

    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Assign(const TFilterElement& source) override;
};

// A condition that matches one subject of the link against a list of file masks. Its
// masks are saved as one text, each followed by CR LF.
class THTTPGlimarMaskCondition : public THTTPGlimarCondition {
public:
    std::vector<std::string> Masks;

    std::string ListCaption() const { return RuleText(TextBase(2)); }
    std::string NegatedListCaption() const { return RuleText(TextBase(3)); }
    std::string DescriptionFormat() const { return RuleText(TextBase(0)); }
    std::string NegatedDescriptionFormat() const { return RuleText(TextBase(1)); }
    // The hint label of the condition's editor.
    virtual std::string EditorHint() const = 0;

    // The masks joined by the operator word, each followed by a blank.
    std::string MasksText() const;

    TPhaseSet Phases() const override { return AllPhases; }
    bool Matches() override;
    std::string GetTemplateText() const override;
    std::string GetDescription() override;
    int LinkStart() override;
    int LinkLength() override;
    bool Edit(IFilterRuleUI& ui) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Assign(const TFilterElement& source) override;

protected:
    // The text numbers are four in a row: format, negated format, list caption, negated.
    virtual TRuleText FirstText() const = 0;
    // The subject to match; an empty subject makes the condition false, negated or not,
    // unless EmptySubjectTested.
    virtual std::string Subject() const = 0;
    virtual bool EmptySubjectTested() const { return false; }

private:
    TRuleText TextBase(int offset) const { return static_cast<TRuleText>(FirstText() + offset); }
    std::string CurrentFormat() const {
        return Negate ? NegatedDescriptionFormat() : DescriptionFormat();
    }
};

class TFileNameCondition
    : public TElementClass<TFileNameCondition, THTTPGlimarMaskCondition, 0x08> {
public:
    std::string EditorHint() const override {
        return "Here you can enter filemasks (i.e.: *blah?32.exe):";
    }

protected:
    TRuleText FirstText() const override { return rtFileNameFormat; }
    std::string Subject() const override;
};

class TFilePathCondition
    : public TElementClass<TFilePathCondition, THTTPGlimarMaskCondition, 0x01> {
public:
    std::string EditorHint() const override {
        return "Here you can enter filemasks (i.e. /*/images/img*.*)";
    }

protected:
    TRuleText FirstText() const override { return rtFilePathFormat; }
    std::string Subject() const override;
};

class TURLCondition : public TElementClass<TURLCondition, THTTPGlimarMaskCondition, 0x02> {
public:
    std::string EditorHint() const override {
        return "Here you can enter URL-masks (i.e. http://*.some-host.net/*):";
    }

protected:
    TRuleText FirstText() const override { return rtURLFormat; }
    std::string Subject() const override;
    bool EmptySubjectTested() const override { return true; }
};

class TMimeTypeCondition
    : public TElementClass<TMimeTypeCondition, THTTPGlimarMaskCondition, 0x03> {
public:
    std::string EditorHint() const override {
        return "Here you can enter Mime-Type-masks (i.e. text/html or text/*):";
    }
    // The type is known only once the response header has arrived.
    TPhaseSet Phases() const override {
        return PhaseBit(rpAfterHeader) | PhaseBit(rpAfterDownload);
    }

protected:
    TRuleText FirstText() const override { return rtMimeTypeFormat; }
    std::string Subject() const override { return Link->ContentType; }
};

// Bounds on the link's size in KB: "< MaxKB" and/or "> MinKB".
class TFileSizeCondition : public TElementClass<TFileSizeCondition, THTTPGlimarCondition, 0x00> {
public:
    int32_t MinKB = 0; // the greater-than bound
    int32_t MaxKB = 0; // the less-than bound
    bool UseMax = false;
    bool UseMin = false;
    int32_t ValuesLength = 0; // length of the values part of the last description

    // "< 100 KB and > 10 KB"; empty with neither bound.
    std::string ValuesText() const;

    // The size is known only once the response header has arrived.
    TPhaseSet Phases() const override {
        return PhaseBit(rpAfterHeader) | PhaseBit(rpAfterDownload);
    }
    bool Matches() override;
    std::string GetTemplateText() const override;
    std::string GetDescription() override;
    int LinkStart() override;
    int LinkLength() override;
    bool Edit(IFilterRuleUI& ui) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Assign(const TFilterElement& source) override;

private:
    std::string CurrentFormat() const;
};

// The base of every action. Saved as Enabled, then the class's own data.
class THTTPGlimarBaseAction : public TFilterAction {
public:
    virtual void SetLink(TDownloadLink* link) = 0;
    virtual void SetProject(TDownloadProject* project) = 0;
    virtual TDownloadLink* GetLink() const = 0;
    virtual TDownloadProject* GetProject() const = 0;
    virtual TPhaseSet Phases() const = 0;
};

class THTTPGlimarAction : public THTTPGlimarBaseAction {
public:
    void SetLink(TDownloadLink* link) override { Link = link; }
    void SetProject(TDownloadProject* project) override { Project = project; }
    TDownloadLink* GetLink() const override { return Link; }
    TDownloadProject* GetProject() const override { return Project; }

    TDownloadLink* Link = nullptr;       // not owned
    TDownloadProject* Project = nullptr; // not owned
};

// An action with a fixed text and nothing to edit.
class TFlagAction : public THTTPGlimarAction {
public:
    std::string GetTemplateText() const override { return RuleText(Text()); }
    std::string GetDescription() override { return RuleText(Text()); }
    int LinkStart() override { return 0; }
    int LinkLength() override { return 0; }
    // Deciding about the request only makes sense before it or at its header.
    TPhaseSet Phases() const override {
        return PhaseBit(rpBeforeDownload) | PhaseBit(rpAfterHeader);
    }

protected:
    virtual TRuleText Text() const = 0;
};

class TForceDownloadAction : public TElementClass<TForceDownloadAction, TFlagAction, 0x04> {
public:
    void Run() override { Link->ForceDownload = true; }

protected:
    TRuleText Text() const override { return rtForceDownload; }
};

class TExcludeAction : public TElementClass<TExcludeAction, TFlagAction, 0x05> {
public:
    void Run() override { Link->ExcludedByRule = true; }

protected:
    TRuleText Text() const override { return rtExclude; }
};

// Copies the downloaded file into Directory (never overwriting: CopyFileUnique). A failed
// copy is not reported.
class TCopyToDirAction : public TElementClass<TCopyToDirAction, THTTPGlimarAction, 0x07> {
public:
    std::string Directory;

    TPhaseSet Phases() const override { return PhaseBit(rpAfterDownload); }
    void Run() override;
    std::string GetTemplateText() const override;
    std::string GetDescription() override;
    int LinkStart() override;
    int LinkLength() override;
    bool Edit(IFilterRuleUI& ui) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Assign(const TFilterElement& source) override;

protected:
    virtual TRuleText Format() const { return rtCopyToDir; }
    // The local file of the link, read-only.
    std::string SourcePath() const;
};

// The same, keeping the file's path below Directory.
class TCopyToDirStructureKeepAction
    : public TElementClass<TCopyToDirStructureKeepAction, TCopyToDirAction, 0x06> {
public:
    void Run() override;

protected:
    TRuleText Format() const override { return rtCopyToDirKeep; }
};

} // namespace glimar
