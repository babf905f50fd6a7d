/*
 * Gives each pending confirmation its alert texts (title, destructive button and message) by
 * switching on its kind. Only the extension-removal title is built at run time, from the stored
 * name; every other text is a fixed literal, so the string_view results point into static storage
 * and stay valid.
 */
#include "settings/SettingsConfirmation.h"

std::string SettingsConfirmation::title() const {
    switch (kind) {
    case Kind::removeExtension:
        // Without an extension the name part is empty, so the title reads "Remove ?".
        return "Remove " + (extension ? extension->name : std::string()) + "?";
    case Kind::history:
        return "Clear browsing history?";
    case Kind::cache:
        return "Clear the website cache?";
    case Kind::reset:
        return "Reset Settings?";
    }
    // Reached only for a kind value outside the four enumerators, as are the empty returns of the
    // other two methods.
    return {};
}

std::string_view SettingsConfirmation::destructiveButton() const {
    switch (kind) {
    case Kind::removeExtension:
        return "Remove Extension";
    case Kind::history:
        return "Clear History";
    case Kind::cache:
        return "Clear Cache";
    case Kind::reset:
        return "Reset Settings";
    }
    return {};
}

std::string_view SettingsConfirmation::message() const {
    switch (kind) {
    case Kind::removeExtension:
        return "This extension will be unloaded and removed from Vannic Ostrel.";
    case Kind::history:
        return "This clears Vannic Ostrel\u2019s browsing history and recently closed tabs.";
    case Kind::cache:
        return "WebKit will download fresh copies of cached resources as you browse. Cookies and sign-ins "
               "are "
               "kept.";
    case Kind::reset:
        return "This resets browser settings and website rules. Your bookmarks, installed extensions and "
               "website data are kept.";
    }
    return {};
}
