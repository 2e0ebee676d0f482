#pragma once
// A per-user settings store: string values under slash-separated keys. The GUI and the CLI back
// it with QSettings; tests use the in-memory one or a temp file.
#include <map>
#include <optional>
#include <string>

namespace kx7l {

class tSettingsStore
{
public:
    virtual ~tSettingsStore() = default;
    virtual std::optional<std::string> Read(const std::string& key) const = 0;
    virtual void Write(const std::string& key, const std::string& value) = 0;

    std::string ReadOr(const std::string& key, const std::string& fallback) const
    {
        auto v = Read(key);
        return v ? *v : fallback;
    }
};

class tMemorySettingsStore final : public tSettingsStore
{
public:
    std::optional<std::string> Read(const std::string& key) const override
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void Write(const std::string& key, const std::string& value) override { m_values[key] = value; }

private:
    std::map<std::string, std::string> m_values;
};

} // namespace kx7l
