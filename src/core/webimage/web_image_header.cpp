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

// The structure of file i; `ids` are the identifiers of the whole list (the next file's is named).
std::string StructureText(const tWebFileList& list, const std::vector<std::string>& ids, std::size_t i)
{
    const std::string& id = ids[i];
    const std::string nameLength = std::to_string(list[i].sImageName.size() + 1);
    std::string t;
    Line(t, "const struct fsdata_file file_" + id + "[] =");
    Line(t, "{");
    Line(t, "\t{");
    Line(t, i + 1 < list.size() ? "\t\tfile_" + ids[i + 1] + "," : "\t\t0,");
    Line(t, "\t\tdata_" + id + ",");
    Line(t, "\t\tdata_" + id + " + " + nameLength + ",");
    Line(t, "\t\tsizeof(data_" + id + ") - " + nameLength);
    Line(t, "\t}");
    Line(t, "};");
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

} // namespace

bool WebHeaderRecordsFit(const tWebFileList& list)
{
    const std::vector<std::string> ids = WebFileIdentifiers(list);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (StructureText(list, ids, i).size() > kMaxHeaderRecordText)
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
    const std::vector<std::string> ids = WebFileIdentifiers(list);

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
        out += StructureText(list, ids, i);
        out += kCrLf;
    }
    Separator(out);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const std::string& name = list[i].sImageName;
        Line(out, "const unsigned char data_" + ids[i] + "[" + std::to_string(list[i].EntrySize()) + "] = ");
        Line(out, "{");
        Line(out, "\t/* " + CommentText(name) + " */");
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
