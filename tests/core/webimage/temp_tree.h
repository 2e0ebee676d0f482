#pragma once
// A throw-away folder tree for the generator tests: made under the system's temp folder, removed
// with everything in it when the test ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx7l::test {

class tTempTree
{
public:
    tTempTree()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx7l-web-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~tTempTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    tTempTree(const tTempTree&) = delete;
    tTempTree& operator=(const tTempTree&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // Writes `relative` (making its folders) with the given bytes.
    void File(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path p = Path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void File(const std::string& relative, std::size_t size, char fill = 'x') const
    {
        File(relative, std::string(size, fill));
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
