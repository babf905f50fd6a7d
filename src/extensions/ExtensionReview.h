#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

// The question asked before an extension is installed: its name, what it asks for, and
// where it comes from.
struct ExtensionReview {
    std::string name;
    std::vector<std::string> permissions;
    std::vector<std::string> sites;
    std::string source;
    // What the extension asks for that the browser does not offer (permissions and
    // manifest keys), said once under the sites.
    std::vector<std::string> unoffered;

    // The lists in the order the review shows them: ascending by code point of their
    // canonically composed form, duplicates dropped.
    static std::vector<std::string> sorted(std::vector<std::string> texts);

    // "Install <name>?"
    std::string message() const;
    // The six lines under the message, with the sentence naming what is not offered after
    // the sites when there is any.
    std::string informative() const;

    // Shows the review as a modal alert with "Install" (the default) and "Cancel";
    // `done` gets whether "Install" was chosen.
    void present(Gtk::Window* window, std::function<void(bool)> done) const;
};
