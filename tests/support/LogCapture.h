#pragma once

#include <string>
#include <vector>

namespace testsupport {

void recordLogLine(const std::string& line);

// Collects the browser's own log lines (domain "VannicOstrel") while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    LogCapture* previous_;
    friend void recordLogLine(const std::string& line);
};

// Collects the warnings and critical messages of every log domain (the toolkit's
// included) while it lives; they still reach standard error.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    WarningCapture* previous_;
    friend struct WarningRecorder;
};

// Installs the process's GLib log writer once (GLib allows only one).
void installLogWriter();

} // namespace testsupport
