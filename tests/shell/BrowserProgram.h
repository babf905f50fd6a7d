#pragma once

// The browser program run as a user runs it, for the relaunch tests: each launch is a new
// process on the same folders, with its own output file, ended as the desktop ends it
// (SIGTERM) or as the system ends a process that hangs (SIGKILL).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Environment.h"
#include "support/MainLoop.h"

namespace relaunch {

namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds launchTimeout{60000};

// One user's folders, all new and readable by every account as a home folder often is,
// so that only the browser's own modes keep others out. The data directory is not made.
struct UserFolders {
    testsupport::TempDir root;
    UserFolders() {
        ::chmod(root.path().c_str(), 0755);
        for (const char* name : {"home", "data", "config", "cache", "tmp"}) {
            fs::create_directories(root / name);
            ::chmod((root / name).c_str(), 0755);
        }
        fs::create_directories(root / "runtime");
        ::chmod((root / "runtime").c_str(), 0700);
    }
    fs::path dataDirectory() const { return root / "marrowgate"; }
    fs::path cacheFolder() const { return root / "cache" / "Marrowgate"; }
};

// The processes whose parent is this process.
struct Child {
    pid_t pid = 0;
    std::string name;
    pid_t group = 0;
};

inline std::vector<Child> ownChildren() {
    std::vector<Child> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto open = line.find('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t group = 0;
        rest >> state >> parent >> group;
        if (parent == ::getpid())
            children.push_back({std::stoi(entry.path().filename().string()),
                                line.substr(open + 1, close - open - 1), group});
    }
    return children;
}

// The browser program on `folders` with `address` handed over, on a session bus of its
// own (the program is the one instance on it), or on the bus at `bus`, as a launch in the
// same desktop session joins the running browser's.
class BrowserProgram {
public:
    BrowserProgram(const UserFolders& folders, const std::string& address, const std::string& bus = "") {
        for (const auto& child : ownChildren())
            earlier_.insert(child.pid);
        gchar** environment = g_get_environ();
        auto set = [&](const char* name, const fs::path& value) {
            environment = g_environ_setenv(environment, name, value.c_str(), TRUE);
        };
        set("HOME", folders.root / "home");
        set("XDG_DATA_HOME", folders.root / "data");
        set("XDG_CONFIG_HOME", folders.root / "config");
        set("XDG_CACHE_HOME", folders.root / "cache");
        set("XDG_RUNTIME_DIR", folders.root / "runtime");
        set("TMPDIR", folders.root / "tmp");
        set("MARROWGATE_DATA_DIR", folders.dataDirectory());
        // An empty address launches the program as its desktop entry does, with none.
        const char* handedOver = address.empty() ? nullptr : address.c_str();
        const char* ownBus[] = {"dbus-run-session", "--", MARROWGATE_PROGRAM, handedOver, nullptr};
        const char* sharedBus[] = {MARROWGATE_PROGRAM, handedOver, nullptr};
        const char** argv = ownBus;
        if (!bus.empty()) {
            environment = g_environ_setenv(environment, "DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE);
            argv = sharedBus;
        }
        // The bus's services (the accessibility bus and its registry, which the engine asks
        // for whatever the toolkit's settings) can outlive the bus runner; with the test's
        // output they would keep the pipe of whoever reads it open. They write to a file of
        // their own and run in a process group of their own, which ends with the program.
        int output =
            ::open((outputFolder_ / "output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (output < 0) {
            ADD_FAILURE() << "cannot make the program's output file";
            g_strfreev(environment);
            return;
        }
        GError* error = nullptr;
        started_ = g_spawn_async_with_pipes_and_fds(
            nullptr, const_cast<char**>(argv), environment,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                     G_SPAWN_STDIN_FROM_DEV_NULL),
            [](gpointer) { ::setpgid(0, 0); }, nullptr, -1, output, output, nullptr, nullptr, 0, &pid_,
            nullptr, nullptr, nullptr, &error);
        ::close(output);
        g_strfreev(environment);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        g_child_watch_add(
            pid_,
            [](GPid pid, gint status, gpointer data) {
                auto* self = static_cast<BrowserProgram*>(data);
                self->status_ = status;
                self->exited_ = true;
                g_spawn_close_pid(pid);
            },
            this);
    }
    ~BrowserProgram() {
        if (started_)
            endGroup();
    }
    BrowserProgram(const BrowserProgram&) = delete;
    BrowserProgram& operator=(const BrowserProgram&) = delete;

    bool running() const { return started_ && !exited_; }

    // Quits as the desktop ends it and waits until the engine's processes have ended too,
    // so nothing they still write can reach the next launch late.
    bool quit() {
        pid_t browser = programPid();
        if (!running() || browser == 0)
            return false;
        ::kill(browser, SIGTERM);
        if (!testsupport::runUntil([&] { return exited_; }, launchTimeout))
            return false;
        return testsupport::runUntil([&] { return reapEngineProcesses() == 0; }, launchTimeout) &&
               WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }

    // Ends the browser at once, as the system ends a process that hangs, and waits until
    // its bus runner has ended with it.
    bool kill() {
        pid_t browser = programPid();
        if (!running() || browser == 0)
            return false;
        ::kill(browser, SIGKILL);
        return testsupport::runUntil([&] { return exited_; }, launchTimeout);
    }

    // The session bus the browser is on.
    std::string busAddress() const {
        pid_t browser = programPid();
        std::ifstream file("/proc/" + std::to_string(browser) + "/environ");
        const std::string name = "DBUS_SESSION_BUS_ADDRESS=";
        for (std::string entry; browser && std::getline(file, entry, '\0');)
            if (entry.rfind(name, 0) == 0)
                return entry.substr(name.size());
        return {};
    }

    // The status the program ended with (the bus runner ends with its program's), once it has.
    std::optional<int> exitStatus() const {
        if (!exited_ || !WIFEXITED(status_))
            return std::nullopt;
        return WEXITSTATUS(status_);
    }

    // What the program, its bus and the bus's services wrote.
    std::string output() const { return testsupport::readFile(outputFolder_ / "output.txt"); }

private:
    // Ends whatever of the launch still runs, the bus's services included, once the bus
    // runner has ended, and reaps those of them that came to this process (the bus runner
    // itself is its watch's). Each reaped process hands its own children to this process.
    void endGroup() {
        ::killpg(pid_, SIGKILL);
        testsupport::runUntil([&] { return exited_; });
        for (bool reaped = true; reaped;) {
            reaped = false;
            for (const auto& child : ownChildren())
                if (child.group == pid_ && child.pid != pid_ && ::waitpid(child.pid, nullptr, 0) == child.pid)
                    reaped = true;
        }
    }

    // The browser itself, the bus runner's child.
    pid_t programPid() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line) || line.find("(marrowgate)") == std::string::npos)
                continue;
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == pid_)
                return std::stoi(entry.path().filename().string());
        }
        return 0;
    }

    // This process is the subreaper of the engine's processes, which the program leaves
    // behind for a moment as it ends: reaps those that ended and counts those that run.
    // The engine processes of this process's own web views are not counted.
    int reapEngineProcesses() const {
        int running = 0;
        for (const auto& child : ownChildren()) {
            if (earlier_.count(child.pid) || child.name.rfind("WebKit", 0) != 0)
                continue;
            if (::waitpid(child.pid, nullptr, WNOHANG) == 0)
                ++running;
        }
        return running;
    }

    testsupport::TempDir outputFolder_;
    std::set<pid_t> earlier_;
    GPid pid_ = 0;
    bool started_ = false;
    bool exited_ = false;
    int status_ = 0;
};

} // namespace relaunch
