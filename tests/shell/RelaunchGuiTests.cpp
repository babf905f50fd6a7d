// The browser program run as a user runs it: each launch is a new process on the same
// folders, quit the way the desktop ends it (SIGTERM), against a loopback server that sees
// which cookies arrive and what the pages read back from their storage.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoragePages.h"
#include "data/BrowserProfiles.h"
#include "data/Models.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds launchTimeout{60000};
const char* const secondProfileID = "5D1C3A52-7B0E-4C8A-9F43-2E6B8D1A0C77";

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

std::vector<Child> ownChildren() {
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
        const char* ownBus[] = {"dbus-run-session", "--", MARROWGATE_PROGRAM, address.c_str(), nullptr};
        const char* sharedBus[] = {MARROWGATE_PROGRAM, address.c_str(), nullptr};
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

class RelaunchGui : public testing::Test {
protected:
    void SetUp() override {
        // The engine's processes outlive the program by a moment; they come to this process.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        server.route("/store", [this](const auto&, auto& response) {
            if (!storing) {
                response.body = "<html><head><title>Stored</title></head></html>";
                return;
            }
            response.headers["Set-Cookie"] = "kept=yes; Max-Age=86400; Path=/";
            response.body = storagepages::storing;
        });
        server.page("/stored", "");
        server.page("/check", storagepages::checking);
        server.page("/report", "");
    }
    enum class SecondProfile { no, yes };
    void expectStorageSurvives(SecondProfile secondProfile);

    // Launches the program on `address`, waits until the server saw `awaited`, and quits.
    void launchUntil(const UserFolders& folders, const std::string& address, const std::string& awaited) {
        std::size_t seen = server.count(awaited);
        BrowserProgram program(folders, server.url(address));
        EXPECT_TRUE(testsupport::runUntil([&] { return server.count(awaited) > seen || !program.running(); },
                                          launchTimeout))
            << awaited << " never came";
        EXPECT_TRUE(program.quit());
        if (HasFailure())
            std::cerr << "The program's output:\n" << program.output();
    }

    const testsupport::LoopbackServer::Request* last(const std::string& path) const {
        const testsupport::LoopbackServer::Request* found = nullptr;
        for (const auto& request : server.requests())
            if (request.path == path)
                found = &request;
        return found;
    }

    testsupport::LoopbackServer server;
    bool storing = true;
};

// Each folder and file under `root`, with those another account could read: an entry is
// open to others when it grants them reading and every folder on the way from `root`
// lets them pass. The entries named in `before` are not counted.
struct Listing {
    std::string all;
    std::vector<std::string> open;
};

Listing list(const fs::path& root, const std::set<std::string>& before = {}) {
    Listing listing;
    std::function<void(const fs::path&, bool)> walk = [&](const fs::path& folder, bool passable) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0)
                continue;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", status.st_mode & 07777);
            std::string name = fs::relative(entry.path(), root).string();
            if (before.count(name) == 0) {
                listing.all += std::string(mode) + " " + name + "\n";
                if (passable && (status.st_mode & S_IROTH))
                    listing.open.push_back(name);
            }
            if (S_ISDIR(status.st_mode))
                walk(entry.path(), passable && (status.st_mode & S_IXOTH));
        }
    };
    walk(root, true);
    return listing;
}

int modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// The addresses of the tabs in the built-in profile's session, blank tabs as "".
std::vector<std::string> savedAddresses(const UserFolders& folders) {
    std::vector<std::string> addresses;
    auto bytes = testsupport::readFile(folders.dataDirectory() / "session.json");
    for (const SavedTab& tab : decodeBrowserState(bytes).tabs)
        addresses.push_back(tab.url.value_or(""));
    return addresses;
}

} // namespace

// A site's cookie, local storage and IndexedDB record, stored at one launch, come back at
// the next; with `secondProfile` in an additional profile that the catalogue selects.
void RelaunchGui::expectStorageSurvives(SecondProfile secondProfile) {
    UserFolders folders;
    fs::path profileFolder = folders.dataDirectory();
    if (secondProfile == SecondProfile::yes) {
        testsupport::writeFile(folders.dataDirectory() / "profiles.json",
                               std::string(R"({"additional":[{"id":")") + secondProfileID +
                                   R"(","name":"Work"}],"selected":")" + secondProfileID + R"("})");
        profileFolder = folders.dataDirectory() / "Profiles" / secondProfileID;
    }
    storing = true;
    launchUntil(folders, "/store", "/stored");
    EXPECT_TRUE(fs::exists(profileFolder / "WebsiteData" / "cookies.sqlite"));
    EXPECT_EQ(modeOf(profileFolder), 0700);

    // The next launch: the tab restored from the first asks for /store again, and gets
    // nothing stored this time.
    storing = false;
    std::size_t reports = server.count("/report");
    launchUntil(folders, "/check", "/report");
    ASSERT_EQ(server.count("/report"), reports + 1);
    EXPECT_EQ(last("/check")->cookies(), "kept=yes");
    EXPECT_EQ(last("/report")->query, "ls=yes&idb=yes");
}

TEST_F(RelaunchGui, ASitesCookieStorageAndDatabaseSurviveARelaunch) {
    expectStorageSurvives(SecondProfile::no);
}

TEST_F(RelaunchGui, ASitesCookieStorageAndDatabaseSurviveARelaunchOfASecondProfile) {
    expectStorageSurvives(SecondProfile::yes);
}

TEST_F(RelaunchGui, NothingTheBrowserWritesIsOpenToOtherAccounts) {
    UserFolders folders;
    ASSERT_FALSE(fs::exists(folders.dataDirectory()));
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(folders.root.path()))
        before.insert(fs::relative(entry.path(), folders.root.path()).string());
    launchUntil(folders, "/store", "/stored");

    Listing listing = list(folders.root.path(), before);
    SCOPED_TRACE("What the browser wrote:\n" + listing.all);
    EXPECT_EQ(listing.open, std::vector<std::string>{});
    // Its own folders and documents are its owner's alone, whatever the engine makes inside.
    fs::path cache = folders.cacheFolder() / BrowserProfile::primaryID().string();
    for (const fs::path& folder :
         {folders.dataDirectory(), folders.dataDirectory() / "WebsiteData", folders.cacheFolder(), cache})
        EXPECT_EQ(modeOf(folder), 0700) << folder;
    for (const char* document : {"session.json"})
        EXPECT_EQ(modeOf(folders.dataDirectory() / document), 0600) << document;
    EXPECT_TRUE(fs::exists(folders.dataDirectory() / "WebsiteData" / "cookies.sqlite"));
}

// A launch in the same desktop session hands its address to the running browser and ends,
// which opens it; the one browser writes the documents.
TEST_F(RelaunchGui, ALaunchOnTheRunningBrowsersBusHandsItsAddressOver) {
    UserFolders folders;
    server.page("/first", "<html><head><title>First</title></head></html>");
    server.page("/second", "<html><head><title>Second</title></head></html>");
    BrowserProgram first(folders, server.url("/first"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/first") > 0; }, launchTimeout));
    std::string bus = first.busAddress();
    ASSERT_FALSE(bus.empty());
    {
        BrowserProgram second(folders, server.url("/second"), bus);
        EXPECT_TRUE(testsupport::runUntil([&] { return !second.running(); }, launchTimeout));
        EXPECT_EQ(second.exitStatus(), 0);
    }
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/second") > 0; }, launchTimeout));
    EXPECT_TRUE(first.quit());
    EXPECT_EQ(savedAddresses(folders),
              (std::vector<std::string>{"", server.url("/first"), server.url("/second")}));
    if (HasFailure())
        std::cerr << "The program's output:\n" << first.output();
}

// Each launch here has a session bus of its own, as launches have that share no bus: a
// second one cannot hand its address to the running browser, and it must not become a
// second writer of the same documents, each save undoing the other's.
TEST_F(RelaunchGui, ALaunchThatCannotReachTheRunningBrowserLeavesItsDocumentsAlone) {
    UserFolders folders;
    server.page("/first", "<html><head><title>First</title></head></html>");
    server.page("/second", "<html><head><title>Second</title></head></html>");
    server.page("/third", "<html><head><title>Third</title></head></html>");
    auto first = std::make_unique<BrowserProgram>(folders, server.url("/first"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/first") > 0; }, launchTimeout));
    {
        BrowserProgram second(folders, server.url("/second"));
        EXPECT_TRUE(testsupport::runUntil([&] { return !second.running(); }, launchTimeout));
        EXPECT_EQ(second.exitStatus(), 1);
        EXPECT_NE(second.output().find("another copy of it is using the data folder"), std::string::npos)
            << second.output();
    }
    EXPECT_EQ(server.count("/second"), 0u);
    EXPECT_EQ(savedAddresses(folders), (std::vector<std::string>{"", server.url("/first")}));

    // However the running one ends, the next launch takes the folder over at once.
    EXPECT_TRUE(first->kill());
    first.reset();
    launchUntil(folders, "/third", "/third");
    EXPECT_EQ(savedAddresses(folders),
              (std::vector<std::string>{"", server.url("/first"), server.url("/third")}));
}
