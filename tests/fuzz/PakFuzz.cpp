// The plug-in data archive on arbitrary bytes: opening fails with a stream error or gives
// items that all lie inside the file. An opened archive survives a delete, an add and a
// compaction with every remaining item's bytes intact, and reopens to the same items.
#include "plugins/Pak.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path ScratchFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("glimar-pak-fuzz-" + std::to_string(getpid()));
    return path;
}

std::string Contents(glimar::TkypPak& pak, size_t index) {
    glimar::TMemoryStream data;
    pak.Extract(index, data);
    return data.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace glimar;
    const std::filesystem::path path = ScratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::pair<std::string, std::string>> expected;
    bool opened = false;
    try {
        TkypPak pak(path);
        opened = true;
        for (size_t i = 0; i < pak.Directory().Count(); ++i) {
            const TkypPakDirectoryItem& item = pak.Directory().Items(i);
            if (int64_t{item.DataOffset} + item.DataSize > int64_t(size)) std::abort();
            const std::string bytes = Contents(pak, i);
            if (bytes.size() != item.DataSize) std::abort();
            expected.emplace_back(item.Name, bytes);
        }
        if (!expected.empty()) {
            pak.Delete(0);
            expected.erase(expected.begin());
        }
        TMemoryStream added("added item");
        pak.Add(added, "added", 0);
        expected.emplace_back("added", "added item");
        pak.Compact();
        for (size_t i = 0; i < expected.size(); ++i) {
            if (pak.Directory().Items(i).Name != expected[i].first) std::abort();
            if (Contents(pak, i) != expected[i].second) std::abort();
        }
    } catch (const EStreamError&) {
        // Only opening may fail: the rest works on items that were checked.
        if (opened) std::abort();
        std::filesystem::remove(path);
        return 0;
    }
    {
        TkypPak again(path);
        if (again.Directory().Count() != expected.size()) std::abort();
        for (size_t i = 0; i < expected.size(); ++i) {
            if (Contents(again, i) != expected[i].second) std::abort();
        }
        again.Close();
        const int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
        if (length !=
            int64_t{again.Header().DirectoryOffset} + int64_t(expected.size()) * kPakEntrySize)
            std::abort();
    }
    std::filesystem::remove(path);
    return 0;
}
