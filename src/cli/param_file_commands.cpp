// `show` and `diff`: parameter files read as fields by name, and the helpers `read`, `write` and
// the list commands use for files, fields and CSV.
#include "commands.h"
#include "exit_status.h"
#include "module_output.h"
#include "param_file_options.h"

#include "common/ansi_text.h"
#include "model/module_list_export.h"
#include "model/parameter_file.h"
#include "model/record_fields.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace kx7l::cli {
namespace {

// Messages of the core are the tool's own Chinese texts; the command line says it in English.
std::string FileProblem(const tParameterFileResult& result)
{
    // Turns the core's error kind into an English phrase that follows the path. A kind not listed
    // here falls back to the core's own detail text.
    switch (result.eError)
    {
    case tParameterFileError::None:
        return "";
    case tParameterFileError::Open:
        return "cannot read it (" + result.sDetail + ")";
    case tParameterFileError::Length:
        return "it is " + result.sDetail + " bytes long, not a 512-byte parameter record";
    case tParameterFileError::CheckByte:
        return "its check byte does not balance (the 512 bytes do not sum to 0 modulo 256)";
    case tParameterFileError::Write:
        return "cannot write it (" + result.sDetail + ")";
    }
    return result.sDetail;
}

int RunShow(const std::string& path, bool json)
{
    tConfigParameters record{};
    // LoadRecordFile has already said why on stderr, and its 2 becomes the exit status.
    if (const int refused = LoadRecordFile(path, record))
        return refused;
    if (json)
    {
        std::cout << RecordFieldsJson(record).dump(2) << std::endl;
        return 0;
    }
    // Names are padded to the longest name plus two spaces, so all values line up in one column.
    std::size_t width = 0;
    for (const tRecordField& field : RecordFields())
        width = std::max(width, field.sName.size());
    for (const tRecordField& field : RecordFields())
        std::cout << field.sName << std::string(width - field.sName.size() + 2, ' ') << RecordFieldText(record, field)
                  << '\n';
    std::cout.flush();
    return 0;
}

int RunDiff(const std::string& pathA, const std::string& pathB)
{
    tConfigParameters a{};
    tConfigParameters b{};
    // A refusal of the first file stops the command before the second file is read.
    if (const int refused = LoadRecordFile(pathA, a))
        return refused;
    if (const int refused = LoadRecordFile(pathB, b))
        return refused;
    const std::vector<std::string> differing = DifferingFields(a, b);
    for (const std::string& name : differing)
    {
        const tRecordField& field = *FindRecordField(name);
        // The credentials differ or not; their values are not printed.
        std::cout << name << ": " << RecordFieldText(a, field) << " -> " << RecordFieldText(b, field) << '\n';
    }
    std::cout.flush();
    // The count goes to stderr so that stdout holds only the field lines, for example "kx7l-cli:
    // diff: 1 field differs".
    std::cerr << "kx7l-cli: diff: " << differing.size() << (differing.size() == 1 ? " field differs" : " fields differ")
              << std::endl;
    // Exits with 0 when the files are the same and 1 when they differ; refused files have already
    // returned 2 above.
    return differing.empty() ? 0 : 1;
}

} // namespace

nlohmann::ordered_json RecordFieldsJson(const tConfigParameters& record)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const tRecordField& field : RecordFields())
    {
        // Credential fields are left out entirely. Number fields become JSON numbers, and every
        // other kind becomes the field's text.
        if (field.eKind == tFieldKind::Credential)
            continue;
        if (field.eKind == tFieldKind::Number)
            object[field.sName] = RecordFieldNumber(record, field);
        else
            object[field.sName] = RecordFieldText(record, field);
    }
    return object;
}

nlohmann::ordered_json ModuleRecordJson(const tModuleInfo& module, std::size_t index, bool includeSecrets)
{
    nlohmann::ordered_json object = ModuleRowJson(ModuleRowTexts(module, index));
    tConfigParameters shown = module.sParameters;
    // Only the password bytes of this copy are zeroed, and this happens before both the hex and
    // the fields are built from it. The module's own record is left untouched.
    if (!includeSecrets)
        std::fill(std::begin(shown.ucUserPassword), std::end(shown.ucUserPassword), 0);
    // Two lowercase hex digits per byte, high nibble first, so a byte 0x3A becomes "3a".
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : shown.Bytes())
    {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    object["record"] = hex;
    object["fields"] = RecordFieldsJson(shown);
    return object;
}

int SaveRecordFile(const std::string& path, tConfigParameters record)
{
    // The check byte is rebalanced on this local copy before writing, so the file passes the
    // sum-to-zero check that reading applies.
    BalanceRecordCrc(record);
    const tParameterFileResult result = WriteParameterFile(path, record);
    if (result)
        return 0;
    std::cerr << "kx7l-cli: " << path << ": " << FileProblem(result) << std::endl;
    return 1;
}

int LoadRecordFile(const std::string& path, tConfigParameters& record)
{
    const tParameterFileResult result = ReadParameterFile(path, record);
    if (result)
        return 0;
    std::cerr << "kx7l-cli: " << path << ": " << FileProblem(result) << std::endl;
    // Returns 2 here, unlike SaveRecordFile's 1, because a file that cannot be loaded is refused
    // input.
    return 2;
}

void PrintModuleRowsCsv(std::ostream& out, const std::vector<tModuleRowTexts>& rows)
{
    std::vector<tExportRow> cells;
    for (const tModuleRowTexts& row : rows)
    {
        // Each row's cells are copied into an export row of plain texts for ModuleListCsv.
        const auto texts = row.Cells();
        cells.emplace_back(texts.begin(), texts.end());
    }
    out << ModuleListCsv(ModuleListCaptions(), cells) << std::flush;
}

void AddParameterFileCommands(CLI::App& app)
{
    // The parsed values live in a shared_ptr that the callback holds. They are filled during the
    // parse and are still there when the callback runs.
    auto show = std::make_shared<std::pair<std::string, bool>>();
    auto* showCmd = app.add_subcommand(
        "show", "Print the fields of a parameter file (512 bytes, as the editor and read --save write it) by the "
                "names --set takes; the stored credentials are not printed");
    showCmd->add_option("FILE", show->first, "The parameter file")->required();
    showCmd->add_flag("--json", show->second, "Print one JSON object, numbers as numbers");
    // The command runs inside the parse and leaves its result for main to return.
    showCmd->callback([show] { SetExitStatus(RunShow(show->first, show->second)); });

    auto diff = std::make_shared<std::pair<std::string, std::string>>();
    auto* diffCmd = app.add_subcommand(
        "diff", "Compare two parameter files field by field: one line per differing field on stdout; exit status 1 "
                "when they differ, 0 when they are the same, 2 for a file that is not a parameter record");
    diffCmd->add_option("FILE_A", diff->first, "The first parameter file")->required();
    diffCmd->add_option("FILE_B", diff->second, "The second parameter file")->required();
    diffCmd->callback([diff] { SetExitStatus(RunDiff(diff->first, diff->second)); });
}

} // namespace kx7l::cli
