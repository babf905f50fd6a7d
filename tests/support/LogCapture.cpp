/*
 * Installs one GLib structured log writer that hands messages to the innermost LogCapture and
 * WarningCapture. Each constructor pushes itself onto a file-level pointer and its destructor
 * restores the previous one, so captures nest like a stack and must end in reverse order of
 * creation.
 */
#include "support/LogCapture.h"

#include <cstring>

#include <glib.h>

namespace testsupport {

struct WarningRecorder {
    static void record(const std::string& line);
};

namespace {
LogCapture* active = nullptr;
WarningCapture* activeWarnings = nullptr;

// The warning check runs first, so a browser warning is both recorded as a warning and captured.
// Only browser-domain messages stop here; every other message goes on to standard streams.
GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = static_cast<const char*>(fields[i].value);
        else if (std::strcmp(fields[i].key, "MESSAGE") == 0)
            message = static_cast<const char*>(fields[i].value);
    }
    if (activeWarnings && message && (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)))
        WarningRecorder::record(std::string(domain ? domain : "") + ": " + message);
    if (active && domain && message && std::strcmp(domain, "VannicOstrel") == 0) {
        recordLogLine(message);
        return G_LOG_WRITER_HANDLED;
    }
    return g_log_writer_standard_streams(level, fields, count, nullptr);
}
} // namespace

void recordLogLine(const std::string& line) {
    if (active)
        active->lines_.push_back(line);
}

void WarningRecorder::record(const std::string& line) {
    if (activeWarnings)
        activeWarnings->lines_.push_back(line);
}

WarningCapture::WarningCapture() : previous_(activeWarnings) {
    activeWarnings = this;
}
WarningCapture::~WarningCapture() {
    activeWarnings = previous_;
}

LogCapture::LogCapture() : previous_(active) {
    active = this;
}
LogCapture::~LogCapture() {
    active = previous_;
}

void installLogWriter() {
    g_log_set_writer_func(writer, nullptr, nullptr);
}

} // namespace testsupport
