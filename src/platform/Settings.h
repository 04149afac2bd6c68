#pragma once

#include <string>
#include <string_view>

namespace platform {

// The per-user application-settings store: texts by application, section and key.
class SettingsService {
public:
    virtual ~SettingsService() = default;
    // The stored text, or `fallback` when the key, its section or the application is absent.
    virtual std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                                   std::string_view fallback) = 0;
    // Stores the text, creating what is missing; false when it could not be stored.
    virtual bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                             std::string_view value) = 0;
};

} // namespace platform
