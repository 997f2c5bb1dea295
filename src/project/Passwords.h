#pragma once
// The program-wide list of site logins ("passwords.lst"): per URL a user name and a
// password, found for a link by the closest folder.
#include "base/Exception.h"
#include "platform/Stream.h"

#include <string>
#include <vector>

namespace glimar {

class TDownloadLink;

struct TPassWordEntry {
    std::string URL; // server and path, without query
    std::string UserName;
    std::string Password; // plain in memory
};

class EPassWordListError : public Exception {
public:
    using Exception::Exception;
};

class TPassWordList {
public:
    // Server + Path of the link, cut before its first "?".
    static std::string LookupKey(const TDownloadLink& link);

    size_t Count() const { return entries_.size(); }
    TPassWordEntry& operator[](size_t index) { return entries_.at(index); }
    const TPassWordEntry& operator[](size_t index) const { return entries_.at(index); }

    // Replaces the login of the entry for the link's key, or inserts one at the front.
    size_t AddOrUpdate(const TDownloadLink& link, const std::string& userName,
                       const std::string& password);
    size_t Add(const std::string& url, const std::string& userName, const std::string& password);
    void Delete(size_t index) { entries_.erase(entries_.begin() + static_cast<long>(index)); }
    void Clear() { entries_.clear(); }

    // The entry for the link's key, else the one of the link's origin (scheme, host, port)
    // whose folder is the closest prefix of it (compared character by character, not by
    // segment); null when none fits.
    TPassWordEntry* FindForLink(const TDownloadLink& link);

    // Appends the file's entries; those read before an error stay.
    void LoadFromFile(const std::string& path);
    void LoadFromStream(TStream& stream);
    // Replaces the file with the whole list.
    void SaveToFile(const std::string& path) const;

private:
    std::vector<TPassWordEntry> entries_;
};

} // namespace glimar
