#pragma once
// Byte streams with a reading position: the memory stream that the HTTP client fills and
// the parsers scan in place, and the file stream that saves downloads and project files.
#include "base/Exception.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace glimar {

class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& message, int errorNumber = 0)
        : Exception(message), errno_(errorNumber) {}
    // The system's error number behind a failed file operation, else 0.
    int Errno() const { return errno_; }

private:
    int errno_;
};

enum class SeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Read and Write move as many bytes as they can and return that count.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Beginning); }
    bool AtEnd() { return Position() >= Size(); }

    // All-or-nothing forms: a short read raises "Stream read error", a short write the
    // system's reason (WriteErrno) when there is one, else "Stream write error".
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    void WriteString(std::string_view text) { WriteBuffer(text.data(), text.size()); }

    // Copies count bytes from source's position; count 0 copies the whole source from its
    // start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

protected:
    // Why the last Write stopped short, as an errno (0 when unknown).
    virtual int WriteErrno() const { return 0; }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    // Direct access to the bytes, for the scanners that work in place.
    const char* Memory() const { return data_.data(); }
    const std::string& Data() const { return data_; }
    std::string_view Rest() const { return std::string_view(data_).substr(position_); }
    void Clear();
    // Forgets the first count bytes (those a reader is done with); the position moves back
    // with the rest.
    void DropFront(size_t count);

    void LoadFromFile(const std::filesystem::path& path);
    void SaveToFile(const std::filesystem::path& path) const;

private:
    std::string data_;
    size_t position_ = 0;
};

class TFileStream : public TStream {
public:
    enum class Mode {
        Create,        // create or truncate, read and write
        OpenRead,      // existing file, read only
        OpenReadWrite, // existing file, read and write
        // The same two for files that may hold logins: a new file is made 0600 whatever
        // the umask, an existing one loses any rights of the group and of others.
        CreatePrivate,
        OpenReadWritePrivate
    };

    // Raises EStreamError "Cannot open file \"<path>\". <reason>" when the file cannot be opened.
    TFileStream(const std::filesystem::path& path, Mode mode);
    // Takes over an open descriptor (platform/ConfinedFile.h opens them); path is for the
    // lines that name the file.
    TFileStream(int fd, const std::filesystem::path& path);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

    const std::filesystem::path& Path() const { return path_; }
    // Gives the file this modification time, its access time left as it is; false when the
    // system refuses. A later write moves it on again.
    bool SetModifiedTime(int64_t unixSeconds);

protected:
    int WriteErrno() const override { return writeErrno_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int writeErrno_ = 0;
};

// 32-bit little-endian integers of the binary files; a short read raises EStreamError.
void WriteInt32(TStream& stream, int32_t value);
int32_t ReadInt32(TStream& stream);

// Length-prefixed strings of the binary files: a 32-bit little-endian length, then the
// bytes. A length beyond what the stream still holds raises EStreamError, so a damaged
// file never causes a huge allocation.
void WriteLString(TStream& stream, std::string_view text);
std::string ReadLString(TStream& stream);

// Files that may hold logins (the password list, project files, the settings) are private to
// the user. The whole content is written to a new file beside path, made 0600 whatever the
// umask, flushed to the disk and renamed over path, so a failed write leaves the old file
// whole. An existing file with a stricter mode keeps it. Raises EStreamError "cannot write
// <path>: <reason>" when any step fails.
void SavePrivateFile(const std::filesystem::path& path, std::string_view bytes);
// The same for content made piece by piece, so that a large file needs no copy of itself in
// memory: `write` gets the function that appends bytes to the new file. Whatever `write`
// raises leaves the old file whole and is raised again.
using TByteSink = std::function<void(std::string_view bytes)>;
void SavePrivateFile(const std::filesystem::path& path,
                     const std::function<void(const TByteSink& append)>& write);

// Appends to a private file, creating it 0600; an existing file loses any rights of the group
// and of others first. Raises EStreamError as SavePrivateFile does.
void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace glimar
