#pragma once
// A temporary folder per test, set as the data home ($HTTPGLIMAR_HOME) for the test's
// lifetime and removed afterwards. Its "Favorites" stands for the user's Favorites folder
// ($HTTPGLIMAR_FAVORITES), so that no test reads the real one.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace glimar::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file below the folder (creating its folders) and returns its path.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;
    // The whole content of a file below the folder, or of any path.
    static std::string ReadFile(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
    // The variables set, with the values they had before.
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

} // namespace glimar::test
