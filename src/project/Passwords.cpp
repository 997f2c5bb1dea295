/*
 * Holds saved logins keyed by a link's server and path without its query. A link is matched either
 * exactly or through the entry whose folder is the longest prefix of the link's folder on the same
 * origin. The file holds an int32 count followed by, for each entry, the URL, the user name and
 * the enciphered password, all as length-prefixed strings. Every load or save failure is reported
 * as an EPassWordListError with a fixed message.
 */
#include "project/Passwords.h"

#include "base/PasswordCipher.h"
#include "base/UrlSplit.h"
#include "platform/Paths.h"
#include "platform/Stream.h"
#include "project/Types.h"

#include <algorithm>
#include <filesystem>

namespace glimar {

namespace {

constexpr const char* kReadError =
    "Cannot open Passwordlist please ensure that no other instance of HTTP Glimar is Saving!";

// Text with no slash has no folder and yields an empty string.
std::string BeforeLastSlash(const std::string& text) {
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

// An address with its origin written one way ("http://h:80/a" as "http://h/a"), so that the
// folders of one server compare alike however the port was written.
std::string WithPlainOrigin(const std::string& url) {
    const size_t scheme = SchemeEnd(url);
    if (scheme == std::string::npos) return url;
    // The path starts at the first "/", "?" or "#" after "://"; when there is none, min makes it
    // empty, so only the origin from OriginOf remains.
    const size_t path = std::min(url.find_first_of("/?#", scheme + 3), url.size());
    return OriginOf(url) + url.substr(path);
}

} // namespace

std::string TPassWordList::LookupKey(const TDownloadLink& link) {
    std::string key = link.Server + link.Path;
    // Cutting the query makes "h/a?x=1" and "h/a?x=2" share one entry.
    if (const size_t query = key.find('?'); query != std::string::npos) key.resize(query);
    return key;
}

size_t TPassWordList::AddOrUpdate(const TDownloadLink& link, const std::string& userName,
                                  const std::string& password) {
    const std::string key = LookupKey(link);
    for (size_t i = 0; i < entries_.size(); ++i) {
        // An existing key is updated in place. A new one goes to the front, so it wins ties in
        // FindForLink, where only a strictly smaller distance replaces the best.
        if (entries_[i].URL == key) {
            entries_[i].UserName = userName;
            entries_[i].Password = password;
            return i;
        }
    }
    entries_.insert(entries_.begin(), TPassWordEntry{key, userName, password});
    return 0;
}

size_t TPassWordList::Add(const std::string& url, const std::string& userName,
                          const std::string& password) {
    entries_.push_back(TPassWordEntry{url, userName, password});
    return entries_.size() - 1;
}

TPassWordEntry* TPassWordList::FindForLink(const TDownloadLink& link) {
    const std::string given = LookupKey(link);
    const std::string key = WithPlainOrigin(given);
    const size_t keyDirLength = BeforeLastSlash(key).size();
    TPassWordEntry* best = nullptr;
    // A candidate must come closer than the key's own length.
    long bestDistance = static_cast<long>(key.size());
    const std::string origin = OriginOf(key);
    for (TPassWordEntry& entry : entries_) {
        // The exact match compares the unnormalised key and returns at once, before any folder
        // matching.
        if (entry.URL == given) return &entry;
        // A login goes only to the scheme, host and port it was given for: never from https
        // to plain http, nor to another port or a host that merely starts alike.
        if (OriginOf(entry.URL) != origin) continue;
        const std::string entryDir = BeforeLastSlash(WithPlainOrigin(entry.URL));
        if (key.compare(0, entryDir.size(), entryDir) != 0) continue;
        const long distance = static_cast<long>(keyDirLength) - static_cast<long>(entryDir.size());
        if (distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best;
}

void TPassWordList::LoadFromFile(const std::string& path) {
    TMemoryStream file;
    try {
        file.LoadFromFile(NativePath(path));
    } catch (const std::exception&) {
        // Any read failure is reported with the single message kReadError.
        throw EPassWordListError(kReadError);
    }
    LoadFromStream(file);
}

void TPassWordList::LoadFromStream(TStream& file) {
    try {
        const int32_t count = ReadInt32(file);
        for (int32_t i = 0; i < count; ++i) {
            TPassWordEntry entry;
            entry.URL = ReadLString(file);
            entry.UserName = ReadLString(file);
            entry.Password = DecipherPassword(ReadLString(file));
            // Loaded entries are appended after any already held; the list is not cleared first.
            entries_.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        throw EPassWordListError(kReadError);
    }
}

void TPassWordList::SaveToFile(const std::string& path) const {
    try {
        TMemoryStream data;
        WriteInt32(data, static_cast<int32_t>(entries_.size()));
        for (const TPassWordEntry& entry : entries_) {
            WriteLString(data, entry.URL);
            WriteLString(data, entry.UserName);
            WriteLString(data, EncipherPassword(entry.Password));
        }
        // The whole file is built in memory first, so an encoding failure leaves the file on disk
        // untouched.
        SavePrivateFile(NativePath(path), data.Data());
    } catch (const std::exception&) {
        throw EPassWordListError(
            "Cannot save Passwordlist please ensure that no other instance of HTTP Glimar is "
            "Saving!");
    }
}

} // namespace glimar
