#include "profile_cache.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "file_identity.h"
#include "platform/codepage.h"
#include "profile_store.h"

namespace platform::detail {

namespace {

// More files than a process reads in turn; past it, the kept texts are simply forgotten.
constexpr std::size_t kMaxKeptFiles = 64;

struct KeptText {
    FileIdentity identity;
    UINT codePage = 0;  // the text was decoded in this code page
    std::shared_ptr<const ProfileText> text;
};

struct KeptTexts {
    std::mutex mutex;
    std::unordered_map<std::string, KeptText> byPath;
};

KeptTexts& Kept() {
    // Never destroyed: a static destructor may still read a profile.
    static auto* kept = new KeptTexts;
    return *kept;
}

}  // namespace

std::shared_ptr<const ProfileText> ReadProfileText(const std::filesystem::path& host, DWORD* error,
                                                   const struct stat* status) {
    const UINT codePage = GetACP();
    auto& kept = Kept();
    struct stat before {};
    if (status)
        before = *status;
    if ((status || ::stat(host.c_str(), &before) == 0) && S_ISREG(before.st_mode)) {
        FileIdentity identity = IdentityOf(before);
        std::lock_guard lock(kept.mutex);
        auto it = kept.byPath.find(host.native());
        if (it != kept.byPath.end() && it->second.identity == identity &&
            it->second.codePage == codePage) {
            return it->second.text;
        }
    }
    std::string bytes;
    struct stat read {};
    if (!ReadWholeFile(host, &bytes, error, &read))
        return nullptr;
    auto text = std::make_shared<const ProfileText>(ProfileText::Parse(bytes));
    // The identity is the one taken before the bytes were read: a change made while reading gives
    // the file another identity, so the next read does not take this text.
    FileIdentity identity = IdentityOf(read);
    if (Settled(identity)) {
        std::lock_guard lock(kept.mutex);
        if (kept.byPath.size() >= kMaxKeptFiles)
            kept.byPath.clear();
        kept.byPath[host.native()] = KeptText{identity, codePage, text};
    }
    return text;
}

}  // namespace platform::detail
