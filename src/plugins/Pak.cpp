/*
 * Implements the plug-in archive. Opening reads the header and the directory into memory and
 * checks that every entry lies inside the file. Add writes an item's bytes where the directory
 * starts and moves the directory offset behind them, and Delete drops only the in-memory entry.
 * WriteDirectory puts the header at the start and the entries at the directory offset; Close,
 * Compact and the destructor all go through it. Compact rewrites the items end to end through a
 * second descriptor, truncates the file and reopens it.
 */
#include "plugins/Pak.h"

#include "services/Debug.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace glimar {

namespace {

[[noreturn]] void ReadError() {
    throw EStreamError("Stream read error");
}

// Copies `count` bytes from `from` at its position to `to` at its position.
void CopyBytes(TStream& from, TStream& to, int64_t count) {
    char buffer[65536];
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(count, sizeof buffer));
        from.ReadBuffer(buffer, piece);
        to.WriteBuffer(buffer, piece);
        count -= static_cast<int64_t>(piece);
    }
}

} // namespace

TkypPak::TkypPak(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
    // Open runs in the constructor, so a damaged archive throws here and no object is made.
    Open();
}

TkypPak::~TkypPak() {
    // A closed archive (file_ reset by Close) has nothing left to write.
    if (!file_) return;
    // Close can throw, and the exception must not leave a destructor, so it goes to report
    // instead.
    try {
        Close();
    } catch (const std::exception& error) {
        report(this, "Error while closing " + fileName_.string(), &error);
    }
}

void TkypPak::Open() {
    directory_.Clear();
    header_ = TkypPakHeader();
    std::error_code ignored;
    if (!std::filesystem::exists(fileName_, ignored)) {
        // A new archive gets an empty header at once, and the directory offset is set to the
        // header's end, where the first Add writes.
        file_ = std::make_unique<TFileStream>(fileName_, TFileStream::Mode::CreatePrivate);
        header_.WriteToStream(*file_);
        header_.DirectoryOffset = static_cast<uint32_t>(file_->Position());
        return;
    }
    file_ = std::make_unique<TFileStream>(fileName_, TFileStream::Mode::OpenReadWritePrivate);
    const int64_t fileSize = file_->Size();
    file_->SetPosition(0);
    header_.ReadFromStream(*file_);
    const uint16_t count = static_cast<uint16_t>(header_.ItemCount);
    if (count == 0) {
        // With no items, whatever offset the file stored is ignored and the first Add writes right
        // behind the header.
        header_.DirectoryOffset = static_cast<uint32_t>(kPakHeaderSize);
        return;
    }
    // The directory must lie behind the header and inside the file, and every item inside
    // the data area, so that Extract never reads beyond the file and Add never overwrites
    // an item's bytes.
    const int64_t directoryOffset = header_.DirectoryOffset;
    // For example, 2 entries at offset 1000 need a file of at least 1000 + 2 × 266 = 1532 bytes.
    if (directoryOffset < kPakHeaderSize || directoryOffset + count * kPakEntrySize > fileSize)
        ReadError();
    file_->SetPosition(directoryOffset);
    for (uint16_t i = 0; i < count; ++i) {
        TkypPakDirectoryItem item;
        item.ReadFromStream(*file_);
        const int64_t start = item.DataOffset;
        // Each item must end at or before the directory: an item at 86 of 500 bytes needs a
        // directory offset of at least 586.
        if (start < kPakHeaderSize || start + int64_t{item.DataSize} > directoryOffset) ReadError();
        directory_.Add(std::move(item));
    }
}

void TkypPak::CheckOpen() const {
    if (!file_) throw EStreamError("The archive " + fileName_.string() + " is closed");
}

void TkypPak::Extract(size_t index, TStream& stream) {
    CheckOpen();
    // Items uses at(), so an index outside the directory throws std::out_of_range before the file
    // is touched.
    const TkypPakDirectoryItem& item = directory_.Items(index);
    file_->SetPosition(item.DataOffset);
    CopyBytes(*file_, stream, item.DataSize);
}

void TkypPak::Add(TStream& stream, const std::string& name, uint16_t flags) {
    CheckOpen();
    // The size is the whole stream's; Add copies from its start whatever the caller's position.
    const int64_t size = stream.Size();
    // Offsets and sizes are 32-bit fields.
    if (int64_t{header_.DirectoryOffset} + size > std::numeric_limits<uint32_t>::max())
        throw EStreamError("Stream write error");
    TkypPakDirectoryItem item;
    item.DataOffset = header_.DirectoryOffset;
    item.DataSize = static_cast<uint32_t>(size);
    item.Flags = flags;
    item.SetName(name);
    // The old directory is overwritten here; from now on it lives only in memory.
    file_->SetPosition(header_.DirectoryOffset);
    stream.SetPosition(0);
    // When the copy throws, the entry is not added and the directory offset keeps its old value,
    // so the next Add writes over the same place.
    CopyBytes(stream, *file_, size);
    directory_.Add(std::move(item));
    // The directory now starts behind the new bytes: an item at 86 of 500 bytes moves the offset
    // to 586.
    header_.DirectoryOffset = static_cast<uint32_t>(file_->Position());
}

void TkypPak::Delete(size_t index) {
    // Only the entry goes; Compact copies only listed items, so its bytes vanish then.
    directory_.Delete(index);
}

void TkypPak::WriteDirectory() {
    // The header goes first, with the entry count taken from the in-memory directory; then the
    // entries go to the directory offset behind the last item's bytes.
    file_->SetPosition(0);
    header_.ItemCount = static_cast<uint32_t>(directory_.Count());
    header_.WriteToStream(*file_);
    file_->SetPosition(header_.DirectoryOffset);
    for (const TkypPakDirectoryItem& item : directory_)
        item.WriteToStream(*file_);
}

void TkypPak::Compact() {
    CheckOpen();
    WriteDirectory();
    // Releasing file_ closes its descriptor, so the two streams below are the only ones on the
    // file until the reopen.
    file_.reset();
    {
        TFileStream writer(fileName_, TFileStream::Mode::OpenReadWritePrivate);
        // The read-only descriptor keeps its own offset, apart from the writer's.
        TFileStream reader(fileName_, TFileStream::Mode::OpenRead);
        writer.SetPosition(0);
        header_.WriteToStream(writer);
        // Copying forward in place is safe while every item starts at or behind the place
        // it moves to. The program writes items in that order; an archive that has them
        // otherwise has its items read first, so none is overwritten before it is moved.
        int64_t target = kPakHeaderSize;
        bool inOrder = true;
        for (const TkypPakDirectoryItem& item : directory_) {
            // For example, a first item of 100 bytes lands at 86 to 186, so a second item stored
            // at 150 would be partly overwritten before it is read.
            if (item.DataOffset < target) inOrder = false;
            target += item.DataSize;
        }
        std::vector<std::string> held;
        if (!inOrder) {
            for (const TkypPakDirectoryItem& item : directory_) {
                TMemoryStream data;
                reader.SetPosition(item.DataOffset);
                CopyBytes(reader, data, item.DataSize);
                // In this case every item is held in memory at the same time.
                held.push_back(data.Data());
            }
        }
        size_t index = 0;
        for (TkypPakDirectoryItem& item : directory_) {
            const uint32_t from = item.DataOffset;
            // The new offsets are set in the in-memory entries; WriteDirectory stores them later.
            item.DataOffset = static_cast<uint32_t>(writer.Position());
            if (inOrder) {
                reader.SetPosition(from);
                CopyBytes(reader, writer, item.DataSize);
            } else {
                writer.WriteString(held[index]);
            }
            ++index;
        }
        const int64_t end = writer.Position();
        // Truncating at the end of the last item drops the holes and the old directory; the
        // directory offset then points to that end.
        writer.SetSize(end);
        header_.DirectoryOffset = static_cast<uint32_t>(end);
    }
    // The scoped streams are closed by now; reopening makes the archive usable again before the
    // new directory is written.
    file_ = std::make_unique<TFileStream>(fileName_, TFileStream::Mode::OpenReadWritePrivate);
    WriteDirectory();
}

void TkypPak::Close() {
    CheckOpen();
    WriteDirectory();
    // Resetting file_ closes the descriptor and marks the archive closed for CheckOpen and the
    // destructor.
    file_.reset();
}

void ReplacePakItem(TkypPak& pak, const std::string& name, TStream& data) {
    // Find returns the first match, so when a name is stored twice, the later entry stays.
    if (const int index = pak.Find(name); index >= 0) pak.Delete(static_cast<size_t>(index));
    pak.Add(data, name, 0);
}

bool ReadPakItem(TkypPak& pak, const std::string& name, TMemoryStream& data) {
    const int index = pak.Find(name);
    if (index < 0) return false;
    // Extract writes at the stream's position, so clearing first keeps old bytes from mixing with
    // the item's.
    data.Clear();
    pak.Extract(static_cast<size_t>(index), data);
    data.SetPosition(0);
    return true;
}

} // namespace glimar
