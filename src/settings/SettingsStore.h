/*
 * Narrows the platform's settings store to one application name, so callers give only section and
 * key.
 */
#pragma once

#include "platform/Settings.h"

#include <string>
#include <string_view>

namespace settings {

// The program's settings, under its application name in the platform's store.
class SettingsStore {
public:
    // Part of every lookup: under a changed name, settings saved earlier would no longer be found.
    static constexpr std::string_view Application = "Pallwick";

    explicit SettingsStore(platform::SettingsService& service) : service_(service) {}

    std::string Read(std::string_view section, std::string_view key, std::string_view fallback) const
    {
        return service_.GetSetting(Application, section, key, fallback);
    }
    bool Write(std::string_view section, std::string_view key, std::string_view value) const
    {
        return service_.SaveSetting(Application, section, key, value);
    }

private:
    // Not owned; the service must outlive this object.
    platform::SettingsService& service_;
};

} // namespace settings
