#pragma once
// The per-user settings store on QSettings: the organisation and application below, or a file
// named by KX7L_SETTINGS_FILE (INI format) so tests and trials never touch the user's own store.
#include "settings/settings_store.h"

#include <QSettings>

#include <memory>

namespace kx7l {

inline constexpr const char kSettingsOrganisation[] = "TANDEX";
inline constexpr const char kSettingsApplication[] = "KX7L-520 Tools";

class tQtSettingsStore final : public tSettingsStore
{
public:
    tQtSettingsStore();
    explicit tQtSettingsStore(const QString& iniFile);

    std::optional<std::string> Read(const std::string& key) const override;
    void Write(const std::string& key, const std::string& value) override;

    QSettings& Settings() { return *m_settings; }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace kx7l
