#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Error.h"
#include "platform/Url.h"

typedef struct _GCancellable GCancellable;

// The iCloud Passwords extension: its fixed download address, the one accepted release,
// and the helper program its native-messaging port talks to.
namespace PasswordExtension {

inline constexpr const char* errorDomain = "Marrowgate.PasswordExtension";
inline constexpr std::string_view extensionID = "pejdijmoenmkgeppbflobdenhhabjlaj";

// Largest package downloaded: 8 MiB.
inline constexpr std::size_t maximumPackageSize = 8'388'608;

// The update service's address for this extension's package.
const platform::Url& updateURL();

// The helper program: the build setting MARROWGATE_PASSWORD_HELPER unless `setHelper`
// chose another (the tests' own helper).
std::filesystem::path helper();
void setHelper(const std::filesystem::path& program);

// SHA-256 of the ZIP archive of the one accepted release, as `ChromeWebStore::digest`
// writes it: the build setting MARROWGATE_PASSWORD_RELEASE_DIGEST unless
// `setReleaseDigest` chose another (a test's release). Empty accepts none.
std::string releaseDigest();
void setReleaseDigest(const std::string& digest);
// The build settings.
std::filesystem::path builtInHelper();
std::string_view builtInReleaseDigest();

// Throws unless the bytes are the ZIP archive of the accepted release.
void verify(std::string_view zip);

platform::Error error(const std::string& message);

// The ZIP part of the accepted release, or why there is none.
using DownloadResult = std::variant<std::string, platform::Error>;

// Downloads the package, strips its CRX3 header and verifies the ZIP part. The completion
// runs once on the main context.
void download(GCancellable* cancellable, std::function<void(DownloadResult)> completion);

} // namespace PasswordExtension
