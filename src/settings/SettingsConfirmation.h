#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/SettingsExtension.h"

// A destructive action waiting for the user's confirmation, with the texts of its alert.
struct SettingsConfirmation {
    enum class Kind { removeExtension, history, cache, reset };

    Kind kind;
    // The extension to remove; only for removeExtension.
    std::optional<SettingsExtension> extension;

    static SettingsConfirmation removeExtension(SettingsExtension extension) {
        return {Kind::removeExtension, std::move(extension)};
    }
    static SettingsConfirmation history() { return {Kind::history, std::nullopt}; }
    static SettingsConfirmation cache() { return {Kind::cache, std::nullopt}; }
    static SettingsConfirmation reset() { return {Kind::reset, std::nullopt}; }

    // The alert's title; an extension's name goes in exactly as stored.
    std::string title() const;
    std::string_view destructiveButton() const;
    std::string_view message() const;

    bool operator==(const SettingsConfirmation&) const = default;
};
