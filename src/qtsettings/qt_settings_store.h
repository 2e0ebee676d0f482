#pragma once
// The per-user settings store on QSettings: the organisation and application below, or a file
// named by KX7L_SETTINGS_FILE (INI format) so tests and trials never touch the user's own store.
//
// A settings path that exists but is no regular file (a FIFO, a folder, a device) is not opened:
// reading a FIFO would wait for ever, and a folder can never hold the settings. The store then
// keeps its values in memory only and Problem() says why, for the caller to show.
#include "settings/settings_store.h"

#include <QSettings>

#include <memory>
#include <optional>
#include <string>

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

    // Why the settings file is not used (nothing when it is), naming the file.
    const std::optional<std::string>& Problem() const { return m_problem; }

private:
    void Open(const QString& file, QSettings::Format format);

    std::unique_ptr<QSettings> m_settings; // none when the file is refused
    std::optional<std::string> m_problem;
    tMemorySettingsStore m_memory; // stands in for a refused file
};

// The file the store uses: KX7L_SETTINGS_FILE when set, else the user's own settings file.
QString SettingsFilePath();

// Why `path` cannot serve as a settings file, or nothing: it may be missing (it is made on the
// first write) or a regular file; anything else is refused.
std::optional<std::string> SettingsFileProblem(const QString& path);

} // namespace kx7l
