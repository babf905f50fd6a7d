#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The system's error value: a domain, code 1 and the sentence shown to the user.
class Error : public std::runtime_error {
public:
    Error(std::string domain, const std::string& message, int code = 1)
        : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string message() const { return what(); }

private:
    std::string domain_;
    int code_;
};

// The domain of the errors of file operations, whichever layer makes them: the sentence
// is the system's description of the failure.
inline constexpr const char* filesDomain = "VannicOstrel.Files";
// The domain of the toolkit's input and output errors, as errors taken from it carry it.
inline constexpr const char* ioErrorDomain = "g-io-error-quark";

// A cancellation: an operation its caller gave up (a declined review, an owner that went
// away), which no alert ever shows. The one way to make one and to recognise one.
Error cancellation();
bool isCancellation(const Error& error);

} // namespace platform
