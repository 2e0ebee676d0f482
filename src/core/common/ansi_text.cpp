#include "ansi_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx7l {
namespace {

const std::string& CodePage()
{
    static const std::string name = "GBK";
    return name;
}

// One iconv conversion; `onInvalid` is appended for each input sequence the target cannot take,
// skipping `skip(input)` bytes of input.
class tConverter
{
public:
    tConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~tConverter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    tConverter(const tConverter&) = delete;
    tConverter& operator=(const tConverter&) = delete;

    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    template <typename SkipFn>
    std::string Run(std::string_view in, std::string_view onInvalid, SkipFn skip)
    {
        std::string out;
        char buffer[256];
        auto* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0)
        {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst);
            if (r != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a sequence cut at the end): replace and step over it.
            out += onInvalid;
            const std::size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
            src += n;
            srcLeft -= n;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

std::size_t Utf8SequenceLength(std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A broken sequence is stepped over one byte at a time.
    for (std::size_t i = 1; i < n; ++i)
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 1;
    return n;
}

} // namespace

const std::string& AnsiCodePage() { return CodePage(); }

std::string AnsiToUtf8(std::span<const std::uint8_t> bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::string_view in(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin()));
    tConverter conv("UTF-8", CodePage().c_str());
    if (!conv.Ok())
        return std::string(in);
    return conv.Run(in, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

std::vector<std::uint8_t> Utf8ToAnsi(std::string_view text)
{
    tConverter conv(CodePage().c_str(), "UTF-8");
    const std::string out = conv.Ok() ? conv.Run(text, "?", Utf8SequenceLength) : std::string(text);
    return {out.begin(), out.end()};
}

void WriteAnsiField(std::span<std::uint8_t> field, std::string_view text)
{
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    if (field.empty())
        return;
    const std::size_t room = field.size() - 1;
    std::size_t used = 0;
    // A text ends at its first NUL: what follows it would sit in the field behind the terminator,
    // where the padding must be.
    text = text.substr(0, text.find('\0'));
    // Character by character, so a cut at the field's end never leaves half a character.
    while (!text.empty())
    {
        const std::size_t n = Utf8SequenceLength(text);
        const auto bytes = Utf8ToAnsi(text.substr(0, n));
        if (used + bytes.size() > room)
            break;
        std::copy(bytes.begin(), bytes.end(), field.begin() + static_cast<std::ptrdiff_t>(used));
        used += bytes.size();
        text.remove_prefix(n);
    }
}

} // namespace kx7l
