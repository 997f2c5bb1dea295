/*
 * Implements the byte streams declared in the header. The base class builds Size, the
 * all-or-nothing ReadBuffer and WriteBuffer, and CopyFrom on each subclass's Read, Write and Seek.
 * The memory stream keeps its bytes in a string, with a position that may lie past the end. The
 * file stream wraps a POSIX descriptor, retries interrupted calls, and records the errno of a
 * failed write so that WriteBuffer can name it. The private-file helpers either write a temporary
 * file and rename it over the target, or append, and take away group and other rights with fchmod;
 * the little-endian integers and length-prefixed strings sit on ReadBuffer and WriteBuffer.
 */
#include "platform/Stream.h"

#include "base/FailureText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace glimar {

namespace {

// Takes the group's and others' rights away, whatever the umask left or the file had; a
// stricter mode of the user's own stays.
bool MakePrivate(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    // Only the owner's read and write bits survive: 0644 gives 0600, 0400 stays 0400, and 0700
    // loses its execute bit too.
    const mode_t wanted = status.st_mode & 0600;
    // The comparison covers the setuid, setgid and sticky bits as well, so any of them also leads
    // to the fchmod; errno from fstat or fchmod is left for the caller.
    return (status.st_mode & 07777) == wanted || ::fchmod(fd, wanted) == 0;
}

// Loops until every byte is out and restarts after a signal interrupts write; a write that returns
// 0 would loop forever, so it is turned into EIO for the caller's message.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void ThrowWriteFailure(const std::filesystem::path& path, int error) {
    throw EStreamError(FailureLine("cannot write " + PathText(path), std::strerror(error)));
}

} // namespace

// Default for streams without a cheaper way: it remembers the position, seeks to the end for the
// size and seeks back, so the position is unchanged afterwards.
int64_t TStream::Size() {
    const int64_t position = Seek(0, SeekOrigin::Current);
    const int64_t size = Seek(0, SeekOrigin::End);
    Seek(position, SeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
    // A zero count never calls Read, so an empty request succeeds even at the end of the stream.
    if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (count == 0 || Write(buffer, count) == count) return;
    // WriteErrno is asked only after a short write: the memory stream's default 0 gives the
    // generic text, while the file stream gives the strerror text and keeps the errno on the
    // exception.
    const int error = WriteErrno();
    throw EStreamError(error != 0 ? std::string(std::strerror(error)) : "Stream write error",
                       error);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // With count 0 the source is rewound and its whole size is copied, whatever its position was;
    // an empty source copies nothing and returns 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // A 64 KiB stack buffer bounds memory use: 150 000 bytes go in chunks of 65 536, 65 536 and 18
    // 928.
    char buffer[64 * 1024];
    int64_t copied = 0;
    while (copied < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - copied, sizeof buffer));
        // ReadBuffer throws when the source runs short, so a count beyond what remains fails after
        // the earlier chunks are already written.
        source.ReadBuffer(buffer, chunk);
        WriteBuffer(buffer, chunk);
        copied += static_cast<int64_t>(chunk);
    }
    return copied;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // After a Seek, position_ may lie beyond the data, so the available count is guarded against
    // unsigned underflow.
    const size_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    count = std::min(count, available);
    if (count != 0) std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return count;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    // Writing past the end grows the string; when a Seek jumped beyond the end, resize fills the
    // gap with zero bytes.
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::End) base = static_cast<int64_t>(data_.size());
    // Negative targets clamp to 0, but a target beyond the end is kept: Seek(10, End) on 4 bytes
    // gives position 14, where Read returns 0 and Write pads.
    position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
    return static_cast<int64_t>(position_);
}

void TMemoryStream::SetSize(int64_t size) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    // Shrinking below the position pulls the position back to the new end; growing adds zero bytes
    // and leaves the position where it was.
    position_ = std::min(position_, data_.size());
}

void TMemoryStream::DropFront(size_t count) {
    count = std::min(count, data_.size());
    data_.erase(0, count);
    // With 10 bytes at position 6, DropFront(4) leaves 6 bytes at position 2; dropping more than
    // the position puts it at 0.
    position_ = position_ > count ? position_ - count : 0;
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& path) {
    TFileStream file(path, TFileStream::Mode::OpenRead);
    const int64_t size = file.Size();
    // The file is read into a temporary first, so a failed read leaves the old contents and
    // position as they were.
    std::string data(static_cast<size_t>(size), '\0');
    file.ReadBuffer(data.data(), data.size());
    data_ = std::move(data);
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::filesystem::path& path) const {
    TFileStream file(path, TFileStream::Mode::Create);
    file.WriteBuffer(data_.data(), data_.size());
}

TFileStream::TFileStream(const std::filesystem::path& path, Mode mode) : path_(path) {
    // O_CLOEXEC keeps the descriptor out of programs this one starts.
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case Mode::OpenRead:
        flags |= O_RDONLY;
        break;
    case Mode::OpenReadWrite:
    case Mode::OpenReadWritePrivate:
        flags |= O_RDWR;
        break;
    case Mode::CreatePrivate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    const bool privateFile = mode == Mode::CreatePrivate || mode == Mode::OpenReadWritePrivate;
    // The creation mode counts only when O_CREAT makes a new file, and the umask still applies;
    // for the private modes MakePrivate then sets the bits of a new or existing file.
    fd_ = ::open(path.c_str(), flags, privateFile ? 0600 : 0644);
    if (fd_ >= 0 && privateFile && !MakePrivate(fd_)) {
        // errno is saved before close can change it, so the thrown message names the fstat or
        // fchmod failure.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
    if (fd_ < 0) {
        throw EStreamError("Cannot open file \"" + path.string() + "\". " + std::strerror(errno));
    }
}

// The stream owns the descriptor from here on, and the destructor closes it.
TFileStream::TFileStream(int fd, const std::filesystem::path& path) : path_(path), fd_(fd) {}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads until count bytes arrive, the file ends or an error occurs; the caller sees the last two
// only as a short count.
size_t TFileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    // Cleared on every call, so WriteErrno describes only the latest Write; a write that returns 0
    // leaves it 0, and WriteBuffer falls back to the generic text.
    writeErrno_ = 0;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) writeErrno_ = errno;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t result = ::lseek(fd_, offset, whence);
    if (result < 0) throw EStreamError("Stream seek error: " + std::string(std::strerror(errno)));
    return result;
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, size) != 0) {
        throw EStreamError("Stream size error: " + std::string(std::strerror(errno)));
    }
    // ftruncate does not move the file offset, so a position past the new end is brought back to
    // it.
    if (Position() > size) Seek(size, SeekOrigin::Beginning);
}

bool TFileStream::SetModifiedTime(int64_t unixSeconds) {
    // UTIME_OMIT in the first slot keeps the access time; the second slot sets the modification
    // time with zero nanoseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
    return ::futimens(fd_, times) == 0;
}

void SavePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    // The single-buffer form is the piecewise form with one append call.
    SavePrivateFile(path, [&](const TByteSink& append) { append(bytes); });
}

void SavePrivateFile(const std::filesystem::path& path,
                     const std::function<void(const TByteSink& append)>& write) {
    // The new file beside path; whatever stops the save short removes it.
    struct TNewFile {
        std::string name;
        int fd = -1;
        // This runs on every exit: a cleared name means the temporary is already renamed or was
        // never made, and fd -1 means it is closed.
        ~TNewFile() {
            if (fd >= 0) ::close(fd);
            if (!name.empty()) ::unlink(name.c_str());
        }
    } file{path.string() + ".XXXXXX"};
    // check reads errno when it throws, so it must run right after the call that failed.
    const auto check = [&](bool done) {
        if (!done) ThrowWriteFailure(path, errno);
    };
    // mkostemp makes the file exclusively, with mode 0600 whatever the umask.
    file.fd = ::mkostemp(file.name.data(), O_CLOEXEC);
    if (file.fd < 0) {
        file.name.clear();
        ThrowWriteFailure(path, errno);
    }
    struct stat old {};
    // The owner's read and write bits of an existing target carry over, so 0400 stays 0400; a
    // missing target or a failed stat gives 0600.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 0600) : 0600;
    check(::fchmod(file.fd, mode) == 0);
    // A throw from write or from an append leaves this function, and the destructor removes the
    // temporary, so path is untouched.
    write([&](std::string_view bytes) { check(WriteAll(file.fd, bytes)); });
    // The data is flushed to the disk before the rename can make the new file visible under path.
    check(::fsync(file.fd) == 0);
    // std::exchange marks the descriptor closed before close runs, so the destructor never closes
    // it a second time, even when close fails.
    check(::close(std::exchange(file.fd, -1)) == 0);
    check(::rename(file.name.c_str(), path.c_str()) == 0);
    // After the rename the temporary name no longer exists, so clearing it stops the destructor's
    // unlink.
    file.name.clear();
}

void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) ThrowWriteFailure(path, errno);
    // errno is taken right after MakePrivate or WriteAll so that close cannot replace it; a close
    // failure is reported only when everything before it succeeded.
    bool done = MakePrivate(fd) && WriteAll(fd, bytes);
    int error = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (!done) ThrowWriteFailure(path, error);
}

void WriteInt32(TStream& stream, int32_t value) {
    // The cast to unsigned makes the shifts well defined for negative values: -2 gives the bytes
    // FE FF FF FF.
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    stream.WriteBuffer(bytes, sizeof bytes);
}

int32_t ReadInt32(TStream& stream) {
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, sizeof bytes);
    // The top byte is widened to unsigned before the shift by 24, so a byte of 0x80 or more does
    // not overflow a signed int.
    return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

void WriteLString(TStream& stream, std::string_view text) {
    WriteInt32(stream, static_cast<int32_t>(text.size()));
    stream.WriteBuffer(text.data(), text.size());
}

std::string ReadLString(TStream& stream) {
    const auto length = static_cast<uint32_t>(ReadInt32(stream));
    // Read as unsigned, a negative length becomes a huge count that this check rejects. With 10
    // bytes and position 4 after the length, any length above 6 throws before anything is
    // allocated.
    if (length > stream.Size() - stream.Position()) throw EStreamError("Stream read error");
    std::string text(length, '\0');
    stream.ReadBuffer(text.data(), length);
    return text;
}

} // namespace glimar
