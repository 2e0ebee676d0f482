#pragma once
// A throw-away folder under the system's temp folder, removed with everything in it when the
// object goes (its permissions are put back first, so a test that made it read-only still leaves
// nothing behind). Making it fails loudly: a test never runs on an empty path.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace kx7l::test {

class tTempFolder
{
public:
    // `prefix` names the folder ("kx7l-web" gives /tmp/kx7l-web-XXXXXX), to tell leftovers apart.
    explicit tTempFolder(std::string_view prefix = "kx7l-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        m_root = pattern;
    }
    ~tTempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_root, ec);
    }
    tTempFolder(const tTempFolder&) = delete;
    tTempFolder& operator=(const tTempFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // Writes `relative` (making its folders) with the given bytes; returns its path.
    std::string File(const std::string& relative, std::string_view bytes) const
    {
        const std::filesystem::path p = Path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + p.string());
        return p.string();
    }
    std::string File(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        return File(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::string File(const std::string& relative, std::size_t size, char fill = 'x') const
    {
        return File(relative, std::string(size, fill));
    }

    // The names directly inside, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_root;
};

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    const std::string t = ReadFileText(path);
    return {t.begin(), t.end()};
}

} // namespace kx7l::test
