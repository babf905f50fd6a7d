#include "support/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace testsupport {

namespace {
std::filesystem::path& rootStorage() {
    static std::filesystem::path root;
    return root;
}
} // namespace

const std::filesystem::path& processRoot() {
    return rootStorage();
}

void setUpProcessEnvironment() {
    char pattern[] = "/tmp/marrowgate-test-XXXXXX";
    if (!g_mkdtemp(pattern))
        throw std::runtime_error("cannot make the test folder");
    rootStorage() = pattern;
    const auto& root = rootStorage();
    for (const char* name : {"home", "data", "config", "cache", "runtime", "marrowgate", "tmp"})
        std::filesystem::create_directories(root / name);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("MARROWGATE_DATA_DIR", (root / "marrowgate").c_str(), 1);
    // Temporary files of one test process stay apart from those of the others running beside it.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // GTK's GL renderer runs on Mesa's software rasteriser under Xvfb, where a window full of
    // tabs can spend minutes in one frame on a busy machine; the Cairo renderer draws the same
    // widgets in milliseconds. The web views composite in their own processes either way.
    setenv("GSK_RENDERER", "cairo", 1);
    unsetenv("G_MESSAGES_DEBUG");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The engine's bubblewrap sandbox cannot start inside an unprivileged container.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

void tearDownProcessEnvironment() {
    std::error_code error;
    if (!rootStorage().empty())
        std::filesystem::remove_all(rootStorage(), error);
}

TempDir::TempDir() {
    std::string pattern =
        (processRoot().empty() ? std::filesystem::path("/tmp") : processRoot()) / "tmp-XXXXXX";
    if (!g_mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
        previous_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void initGui() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // Without a display the toolkit cannot start; say so instead of failing later for it.
    if (!gtk_init_check()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "The GUI tests need a display and cannot open one (DISPLAY=%s): run them under "
                     "xvfb-run, as scripts/test does.\n",
                     display ? display : "unset");
        std::exit(1);
    }
    Gtk::init_gtkmm_internals();
}

} // namespace testsupport
