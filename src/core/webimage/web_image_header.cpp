#include "web_image_header.h"

namespace kx7l {
namespace {

constexpr const char* kCrLf = "\r\n";

void Line(std::string& out, const std::string& text)
{
    out += text;
    out += kCrLf;
}

// An empty line, the rule of "//" and 106 hyphens, an empty line.
void Separator(std::string& out)
{
    out += kCrLf;
    Line(out, "//" + std::string(106, '-'));
    out += kCrLf;
}

std::string StructureText(const tWebFileList& list, std::size_t i, const std::string& id)
{
    const std::string nameLength = std::to_string(list[i].sImageName.size() + 1);
    std::string t;
    Line(t, "const struct fsdata_file file_" + id + "[] =");
    Line(t, "{");
    Line(t, "\t{");
    Line(t, i + 1 < list.size() ? "\t\tfile_" + WebFileIdentifier(list[i + 1].sListName) + "," : "\t\t0,");
    Line(t, "\t\tdata_" + id + ",");
    Line(t, "\t\tdata_" + id + " + " + nameLength + ",");
    Line(t, "\t\tsizeof(data_" + id + ") - " + nameLength);
    Line(t, "\t}");
    Line(t, "};");
    return t;
}

} // namespace

bool WebHeaderRecordsFit(const tWebFileList& list)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (StructureText(list, i, WebFileIdentifier(list[i].sListName)).size() > kMaxHeaderRecordText)
            return false;
    return true;
}

void AppendHeaderDump(std::string& out, std::span<const std::uint8_t> bytes, std::size_t bytesPerLine)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\t';
    std::size_t inLine = 0;
    for (const std::uint8_t b : bytes)
    {
        out += "0x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
        out += ", ";
        if (++inLine == bytesPerLine)
        {
            out += "\r\n\t";
            inLine = 0;
        }
    }
    out += kCrLf;
}

std::string BuildWebHeaderText(const tWebFileList& list, const std::vector<std::vector<std::uint8_t>>& contents,
                               std::size_t bytesPerLine)
{
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& e : list)
        ids.push_back(WebFileIdentifier(e.sListName));

    std::string out;
    Separator(out);
    for (const auto& id : ids)
        Line(out, "extern const struct fsdata_file file_" + id + "[];");
    Separator(out);
    for (std::size_t i = 0; i < list.size(); ++i)
        Line(out, "extern const unsigned char data_" + ids[i] + "[" + std::to_string(list[i].EntrySize()) + "];");
    Separator(out);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        out += StructureText(list, i, ids[i]);
        out += kCrLf;
    }
    Separator(out);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const std::string& name = list[i].sImageName;
        Line(out, "const unsigned char data_" + ids[i] + "[" + std::to_string(list[i].EntrySize()) + "] = ");
        Line(out, "{");
        Line(out, "\t/* " + name + " */");
        std::vector<std::uint8_t> nameBytes(name.begin(), name.end());
        nameBytes.push_back(0);
        AppendHeaderDump(out, nameBytes, bytesPerLine);
        out += kCrLf;
        AppendHeaderDump(out, contents[i], bytesPerLine);
        Line(out, "};");
        out += kCrLf;
    }
    Separator(out);
    Line(out, "#define FS_ROOT file_index_html");
    out += kCrLf;
    Line(out, "#define FS_NUMFILES " + std::to_string(list.size()));
    out += kCrLf;
    return out;
}

} // namespace kx7l
