#pragma once
// A single-file archive of named items, one per plug-in: its settings for a project
// ("<project>.prj.plugins") or the data it collected during a run ("<project>.dat.plugins").
//
// Layout (little-endian): an 86-byte header, the items' bytes one after another, then the
// directory of 266-byte entries. Items are appended where the directory stood; the
// directory lives in memory until Close (or Compact) writes it behind the data. Deleted
// items leave holes until Compact.
//
// The file is untrusted: a directory or an item that does not lie inside the file makes
// opening fail with "Stream read error"; nothing is ever read beyond the file.
#include "platform/Stream.h"
#include "plugins/PakDirectory.h"
#include "plugins/PakHeader.h"

#include <filesystem>
#include <memory>
#include <string>

namespace glimar {

class TkypPak {
public:
    // Opens the archive, creating it when the file does not exist.
    explicit TkypPak(std::filesystem::path fileName);
    // Writes header and directory unless Close did; errors are reported, not raised.
    ~TkypPak();
    TkypPak(const TkypPak&) = delete;
    TkypPak& operator=(const TkypPak&) = delete;

    const std::filesystem::path& FileName() const { return fileName_; }
    const TkypPakHeader& Header() const { return header_; }
    const TkypPakDirectory& Directory() const { return directory_; }

    int Find(std::string_view name) const { return directory_.Find(name); }
    // Writes the item's bytes into `stream` at its current position.
    void Extract(size_t index, TStream& stream);
    // Stores the whole of `stream` (from its start) as a new item; names are cut to 255 bytes.
    void Add(TStream& stream, const std::string& name, uint16_t flags);
    // Removes the entry; its bytes stay in the file until Compact.
    void Delete(size_t index);
    // Rewrites the file without holes.
    void Compact();
    // Writes header and directory and closes the file; raises on failure. Afterwards only
    // the read-only accessors may be used.
    void Close();

private:
    void Open();
    void WriteDirectory();
    void CheckOpen() const;

    std::filesystem::path fileName_;
    std::unique_ptr<TFileStream> file_;
    TkypPakHeader header_;
    TkypPakDirectory directory_;
};

// How every user of an archive stores one plug-in's item: the old entry goes, the new
// bytes are appended. Call Compact once after all items.
void ReplacePakItem(TkypPak& pak, const std::string& name, TStream& data);
// The item's bytes, rewound, or false when the archive has no such item.
bool ReadPakItem(TkypPak& pak, const std::string& name, TMemoryStream& data);

} // namespace glimar
