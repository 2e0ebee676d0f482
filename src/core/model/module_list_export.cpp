/*
 * Turns module list rows into export text and picks CSV or JSON from a file name. The CSV writer
 * emits a caption line, then one line per row, each ended by CR LF, quoting fields only when they
 * need it. The JSON writer emits an array with one object per row, keyed by the given captions.
 * Values are escaped so that quotes, backslashes and control bytes cannot break the syntax.
 */
#include "module_list_export.h"

#include "module_info.h"

#include <cctype>
#include <cstdio>

namespace kx7l {
namespace {

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
                out += c; // UTF-8 passes as it is
        }
    }
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i)
        line += (i == 0 ? "" : ",") + CsvField(cells[i]);
    return line + "\r\n";
}

} // namespace

std::vector<std::string> ModuleListCaptions()
{
    std::vector<std::string> captions;
    for (const tModuleListColumn& column : kModuleListColumns)
        captions.emplace_back(column.pCaption);
    return captions;
}

tExportFormat ExportFormatForPath(std::string_view path)
{
    constexpr std::string_view json = ".json";
    // A path shorter than ".json" cannot end in it.
    if (path.size() < json.size())
        return tExportFormat::Csv;
    const std::string_view tail = path.substr(path.size() - json.size());
    for (std::size_t i = 0; i < json.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != json[i])
            return tExportFormat::Csv;
    return tExportFormat::Json;
}

std::string CsvField(std::string_view text)
{
    // A field with no comma, quote, CR or LF goes out as it is. Otherwise it is wrapped in quotes
    // with each inner quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string ModuleListCsv(const std::vector<std::string>& captions, const std::vector<tExportRow>& rows)
{
    std::string csv = CsvLine(captions);
    for (const tExportRow& row : rows)
        csv += CsvLine(row);
    return csv;
}

std::string ModuleListJson(const std::vector<std::string>& captions, const std::vector<tExportRow>& rows)
{
    std::string json = "[";
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        // Each object starts on its own line, and every object after the first is preceded by a
        // comma.
        json += r == 0 ? "\n  {" : ",\n  {";
        for (std::size_t c = 0; c < captions.size(); ++c)
        {
            // A row shorter than the captions gets empty values for the missing columns; cells
            // beyond the caption count are dropped.
            const std::string value = c < rows[r].size() ? rows[r][c] : std::string();
            json += (c == 0 ? "" : ", ") + JsonString(captions[c]) + ": " + JsonString(value);
        }
        json += "}";
    }
    // No rows gives "[]" followed by a newline.
    return json + (rows.empty() ? "]\n" : "\n]\n");
}

} // namespace kx7l
