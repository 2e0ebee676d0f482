#include "web_image_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kx7l {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Text is handed to the sink in pieces of about this size.
constexpr std::size_t kHeaderBuffer = 256 * 1024;

// "0xhh, " for every byte value, so a byte costs one copy of six characters.
constexpr std::size_t kCellSize = 6;
constexpr std::array<std::array<char, kCellSize>, 256> MakeCells()
{
    constexpr char kHex[] = "0123456789abcdef";
    std::array<std::array<char, kCellSize>, 256> cells{};
    for (std::size_t b = 0; b < 256; ++b)
        cells[b] = {'0', 'x', kHex[b >> 4], kHex[b & 0x0F], ',', ' '};
    return cells;
}
constexpr auto kCells = MakeCells();

// The structure of file i; `ids` are the identifiers of the whole list (the next file's is named).
std::string StructureText(const tWebFileList& list, const std::vector<std::string>& ids, std::size_t i)
{
    const std::string& id = ids[i];
    const std::string nameLength = std::to_string(list[i].sImageName.size() + 1);
    std::string t;
    const auto line = [&t](const std::string& text) {
        t += text;
        t += kCrLf;
    };
    line("const struct fsdata_file file_" + id + "[] =");
    line("{");
    line("\t{");
    line(i + 1 < list.size() ? "\t\tfile_" + ids[i + 1] + "," : "\t\t0,");
    line("\t\tdata_" + id + ",");
    line("\t\tdata_" + id + " + " + nameLength + ",");
    line("\t\tsizeof(data_" + id + ") - " + nameLength);
    line("\t}");
    line("};");
    return t;
}

// A file's name as the text of the comment above its data: a backslash goes between the two
// characters of "*/" and of "/*", so no name can end the comment or open one inside it.
std::string CommentText(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        out += name[i];
        const char next = i + 1 < name.size() ? name[i + 1] : '\0';
        if ((name[i] == '*' && next == '/') || (name[i] == '/' && next == '*'))
            out += '\\';
    }
    return out;
}

// Formats `bytes` as dump cells into `out`, which has room for every cell and line break they
// need; `inLine` counts the cells of the current line across calls. Returns the end of the text.
char* FormatCells(char* out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine, std::size_t& inLine)
{
    for (const std::uint8_t b : bytes)
    {
        std::memcpy(out, kCells[b].data(), kCellSize);
        out += kCellSize;
        if (++inLine == bytesPerLine)
        {
            std::memcpy(out, "\r\n\t", 3);
            out += 3;
            inLine = 0;
        }
    }
    return out;
}

// The most text one byte can take: its cell and a line break.
constexpr std::size_t kMostPerByte = kCellSize + 3;

} // namespace

bool WebHeaderRecordsFit(const tWebFileList& list)
{
    const std::vector<std::string> ids = WebFileIdentifiers(list);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (StructureText(list, ids, i).size() > kMaxHeaderRecordText)
            return false;
    return true;
}

tWebHeaderWriter::tWebHeaderWriter(const tWebFileList& list, std::size_t bytesPerLine, tSink sink)
    : m_list(list), m_ids(WebFileIdentifiers(list)), m_bytesPerLine(std::max<std::size_t>(bytesPerLine, 1)),
      m_sink(std::move(sink))
{
    m_buffer.reserve(kHeaderBuffer);
}

void tWebHeaderWriter::Flush()
{
    if (!m_buffer.empty())
        m_sink(m_buffer);
    m_buffer.clear();
}

void tWebHeaderWriter::Put(std::string_view text)
{
    if (m_buffer.size() + text.size() > kHeaderBuffer)
        Flush();
    if (text.size() > kHeaderBuffer)
        m_sink(text);
    else
        m_buffer += text;
}

void tWebHeaderWriter::Line(std::string_view text)
{
    Put(text);
    Put(kCrLf);
}

// An empty line, the rule of "//" and 106 hyphens, an empty line.
void tWebHeaderWriter::Separator()
{
    Put(kCrLf);
    Line("//" + std::string(106, '-'));
    Put(kCrLf);
}

void tWebHeaderWriter::DumpBytes(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty())
    {
        std::size_t room = kHeaderBuffer - m_buffer.size();
        if (room < kMostPerByte)
        {
            Flush();
            room = kHeaderBuffer;
        }
        const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), room / kMostPerByte));
        const std::size_t used = m_buffer.size();
        m_buffer.resize(used + piece.size() * kMostPerByte); // within the reserved capacity
        char* end = FormatCells(m_buffer.data() + used, piece, m_bytesPerLine, m_inLine);
        m_buffer.resize(static_cast<std::size_t>(end - m_buffer.data()));
        bytes = bytes.subspan(piece.size());
    }
}

void tWebHeaderWriter::Front()
{
    Separator();
    for (const auto& id : m_ids)
        Line("extern const struct fsdata_file file_" + id + "[];");
    Separator();
    for (std::size_t i = 0; i < m_list.size(); ++i)
        Line("extern const unsigned char data_" + m_ids[i] + "[" + std::to_string(m_list[i].EntrySize()) + "];");
    Separator();
    for (std::size_t i = 0; i < m_list.size(); ++i)
    {
        Put(StructureText(m_list, m_ids, i));
        Put(kCrLf);
    }
    Separator();
}

void tWebHeaderWriter::BeginFile(std::size_t index)
{
    const std::string& name = m_list[index].sImageName;
    Line("const unsigned char data_" + m_ids[index] + "[" + std::to_string(m_list[index].EntrySize()) + "] = ");
    Line("{");
    Line("\t/* " + CommentText(name) + " */");
    Put("\t");
    m_inLine = 0;
    DumpBytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    const std::uint8_t zero = 0;
    DumpBytes({&zero, 1});
    Put(kCrLf);
    Put(kCrLf);
    Put("\t");
    m_inLine = 0;
}

void tWebHeaderWriter::Data(std::span<const std::uint8_t> bytes) { DumpBytes(bytes); }

void tWebHeaderWriter::EndFile()
{
    Put(kCrLf);
    Line("};");
    Put(kCrLf);
}

void tWebHeaderWriter::Back()
{
    Separator();
    Line("#define FS_ROOT file_index_html");
    Put(kCrLf);
    Line("#define FS_NUMFILES " + std::to_string(m_list.size()));
    Put(kCrLf);
    Flush();
}

void AppendHeaderDump(std::string& out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine)
{
    bytesPerLine = std::max<std::size_t>(bytesPerLine, 1);
    const std::size_t start = out.size();
    out.resize(start + 1 + bytes.size() * kMostPerByte + kCrLf.size());
    char* at = out.data() + start;
    *at++ = '\t';
    std::size_t inLine = 0;
    at = FormatCells(at, bytes, bytesPerLine, inLine);
    std::memcpy(at, kCrLf.data(), kCrLf.size());
    at += kCrLf.size();
    out.resize(static_cast<std::size_t>(at - out.data()));
}

std::string BuildWebHeaderText(const tWebFileList& list, const std::vector<std::vector<std::uint8_t>>& contents,
                               std::size_t bytesPerLine)
{
    std::string out;
    tWebHeaderWriter writer(list, bytesPerLine, [&out](std::string_view text) { out += text; });
    writer.Front();
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        writer.BeginFile(i);
        writer.Data(contents[i]);
        writer.EndFile();
    }
    writer.Back();
    return out;
}

} // namespace kx7l
