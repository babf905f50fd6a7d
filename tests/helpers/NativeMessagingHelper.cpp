// A native-messaging helper for the connection tests. Its first argument picks what it does:
//   echo            writes every frame it reads back, until its input ends
//   exit            exits at once without writing
//   length N        writes a frame announcing N bytes of JSON (N bytes follow when N > 0), then echoes
//   bare            writes the bare values 42 and "text", then echoes
//   cut-prefix      writes two bytes of a length prefix and exits
//   cut-body        announces 10 bytes, writes 3 and exits
//   read-after F    reads nothing until the file F exists, then echoes
//   never-read      never reads and never exits on its own
//   close-input     closes its standard input and waits, so writes to it break
//   ignore-term     ignores SIGTERM and the end of its input and never exits on its own
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = read(STDIN_FILENO, buffer + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string prefix(std::uint32_t n) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(n >> (8 * i) & 0xFF);
    return out;
}

// A JSON string of exactly n bytes (n >= 2).
std::string jsonOfSize(std::uint32_t n) {
    return "\"" + std::string(n - 2, 'x') + "\"";
}

int echo() {
    for (;;) {
        unsigned char head[4];
        if (!readAll(reinterpret_cast<char*>(head), 4))
            return 0;
        std::uint32_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
        std::string body(n, '\0');
        if (!readAll(body.data(), n) || !writeAll(prefix(n) + body))
            return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "echo";
    if (mode == "exit")
        return 0;
    if (mode == "length" && argc > 2) {
        auto n = static_cast<std::uint32_t>(std::stoul(argv[2]));
        writeAll(prefix(n) + (n > 1 ? jsonOfSize(n) : n == 1 ? std::string("7") : std::string()));
        return echo();
    }
    if (mode == "bare") {
        writeAll(prefix(2) + "42" + prefix(6) + "\"text\"");
        return echo();
    }
    if (mode == "cut-prefix") {
        writeAll(std::string("\x05\x00", 2));
        return 0;
    }
    if (mode == "cut-body") {
        writeAll(prefix(10) + "[1,");
        return 0;
    }
    if (mode == "read-after" && argc > 2) {
        struct stat info;
        while (stat(argv[2], &info) != 0)
            usleep(10'000);
        return echo();
    }
    if (mode == "close-input") {
        close(STDIN_FILENO);
        for (;;)
            pause();
    }
    if (mode == "ignore-term") {
        signal(SIGTERM, SIG_IGN);
        for (;;)
            pause();
    }
    if (mode == "never-read") {
        for (;;)
            pause();
    }
    return echo();
}
