/*
 * Computes the lowercase hex SHA-256 fingerprint of an unpacked extension folder. fingerprint
 * first checks for the manifest. walk then gathers every regular file recursively and refuses any
 * symbolic link. The list is sorted by the composed form of each relative path, and each file's
 * relative path and then its bytes go into one digest context through feedFile. File system
 * failures surface as errors in the files domain that name the item.
 */
#include "extensions/ExtensionFingerprint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "extensions/ExtensionErrors.h"
#include "platform/Text.h"

namespace ExtensionFingerprint {

namespace {

platform::Error systemError(const std::string& what, const std::filesystem::path& path, int code) {
    return platform::Error(platform::filesDomain, what + " “" + path.string() + "”: " + std::strerror(code));
}

// relative is what gets hashed, while order is used only for sorting, so two spellings of a name
// that compose alike sort to the same place.
struct Item {
    std::string relative; // as fed to the digest
    std::string order;    // the sort key: the canonically composed form
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Collects the regular files below `folder`, failing on links and on anything unreadable.
void walk(const std::filesystem::path& folder, const std::string& relative, std::vector<Item>& files) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        throw systemError("The folder could not be read:", folder, errno);
    for (;;) {
        // readdir returns null both at the end of the folder and on failure; clearing errno first
        // is what tells the two apart.
        errno = 0;
        dirent* item = readdir(dir.get());
        if (!item) {
            if (errno != 0)
                throw systemError("The folder could not be read:", folder, errno);
            break;
        }
        std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        auto path = folder / name;
        struct stat info;
        // lstat, not stat, so a link is seen as a link rather than as its target.
        if (::lstat(path.c_str(), &info) != 0)
            throw systemError("The item could not be examined:", path, errno);
        std::string childRelative = relative + "/" + name;
        if (S_ISLNK(info.st_mode))
            throw ExtensionErrors::hostError(ExtensionErrors::symbolicLink);
        // Items that are neither a folder nor a regular file, such as sockets, are skipped without
        // error.
        if (S_ISDIR(info.st_mode))
            walk(path, childRelative, files);
        else if (S_ISREG(info.st_mode))
            files.push_back({childRelative, platform::nfc(childRelative)});
    }
}

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

void feedFile(EVP_MD_CTX* context, const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail with ELOOP if the file was replaced by a link after the walk,
    // and that is reported as the link error.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP)
            throw ExtensionErrors::hostError(ExtensionErrors::symbolicLink);
        throw systemError("The file could not be read:", path, errno);
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            throw systemError("The file could not be read:", path, code);
        }
        if (count == 0)
            break;
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
}
} // namespace

std::string fingerprint(const std::filesystem::path& folder) {
    struct stat info;
    // Because this uses lstat, a manifest.json that is itself a link passes here, but the walk
    // then refuses it.
    if (::lstat((folder / "manifest.json").c_str(), &info) != 0)
        throw ExtensionErrors::hostError(ExtensionErrors::manifestMissing);
    std::vector<Item> files;
    walk(folder, "", files);
    std::sort(files.begin(), files.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    for (const auto& file : files) {
        EVP_DigestUpdate(context.get(), file.relative.data(), file.relative.size());
        // The relative path starts with a slash, which is cut off here: joining folder with
        // "/js/bg.js" would replace folder instead of appending to it.
        feedFile(context.get(), folder / file.relative.substr(1));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // Each byte becomes two digits, high nibble first: 0xAB gives "ab", so the 32 bytes of SHA-256
    // give 64 characters.
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0xf]);
    }
    return text;
}

} // namespace ExtensionFingerprint
