#pragma once

#include "platform/Settings.h"

#include <QString>

namespace qtbackend {

// The settings as a per-user INI file kept by QSettings: one file per application, in the
// program's folder under the XDG config directory. Values are texts.
class QtSettingsStore final : public platform::SettingsService {
public:
    // `directory` replaces the folder (for tests); empty means $XDG_CONFIG_HOME/kestrune.
    explicit QtSettingsStore(QString directory = {});

    std::string GetSetting(std::string_view application, std::string_view section, std::string_view key,
                           std::string_view fallback) override;
    bool SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                     std::string_view value) override;

    QString FilePath(std::string_view application) const;

private:
    QString directory_;
};

} // namespace qtbackend
