#pragma once
// The module lists written out for other programs: CSV (UTF-8, a header row of the column captions,
// fields quoted as RFC 4180 asks, CR LF line ends) or a JSON array with one object per row keyed by
// the captions. Values are the row texts as the lists show them.
#include <string>
#include <string_view>
#include <vector>

namespace kx7l {

using tExportRow = std::vector<std::string>;

enum class tExportFormat
{
    Csv,
    Json,
};

// The captions of the module lists' columns, in column order.
std::vector<std::string> ModuleListCaptions();

// JSON when `path` ends in ".json" (any case), CSV otherwise.
tExportFormat ExportFormatForPath(std::string_view path);

// One CSV field: quoted when it holds a comma, a quote, CR or LF (quotes inside doubled).
std::string CsvField(std::string_view text);

std::string ModuleListCsv(const std::vector<std::string>& captions, const std::vector<tExportRow>& rows);
std::string ModuleListJson(const std::vector<std::string>& captions, const std::vector<tExportRow>& rows);

} // namespace kx7l
