#include "commands.h"
#include "exit_status.h"

#include "common/display_text.h"
#include "console_dialogs.h"
#include "path_problem.h"
#include "webimage/generator_settings.h"
#include "webimage/web_generation.h"

#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kx7l::cli {
namespace {

struct tWebImageArgs
{
    std::string sSource;
    std::string sOutput;
    std::string sPreset = "user";
    std::optional<std::string> maxFiles, maxFileSize, maxTotal, bytesPerLine, flashAddress;
};

// Reads a limit option into its settings field. The fields are signed 32-bit numbers, so anything
// past 2147483647 (which would wrap to a negative limit, used as 0) is refused, as is a value
// below `least`; the flash address alone takes the whole 32-bit range.
void Override(std::int32_t& field, const std::optional<std::string>& text, const char* option, std::int32_t least = 0)
{
    if (!text)
        return;
    const auto v = ParseSettingNumber(*text);
    if (!v)
        throw CLI::ValidationError(option, "'" + *text + "' is not a number (decimal, or hex after 0x)");
    if (*v < least)
        throw CLI::ValidationError(option,
                                   "'" + *text + "' does not fit: from " + std::to_string(least) + " to 2147483647");
    field = *v;
}

// The source folder followed by " Web.Bin", as the page names it; a trailing slash from shell
// completion is dropped first so the image lands beside the folder, not inside it.
std::string DefaultOutput(std::string source)
{
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    return source + " Web.Bin";
}

int RunWebImage(const tWebImageArgs& a)
{
    static const std::map<std::string, GeneratorSettings> presets = {
        {"user", g_sDefaultSettings}, {"module", kModulePagesPreset}, {"sibling", kSiblingPagesPreset}};
    GeneratorSettings s = presets.at(a.sPreset);
    Override(s.MaxFiles, a.maxFiles, "--max-files");
    Override(s.MaxFileSize, a.maxFileSize, "--max-file-size");
    Override(s.MaxTotalFilesSize, a.maxTotal, "--max-total");
    Override(s.BytesPerLine, a.bytesPerLine, "--bytes-per-line", 1);
    Override(s.FlashAddress, a.flashAddress, "--flash-address", std::numeric_limits<std::int32_t>::min());

    tConsoleDialogs console;
    tWebGenerationHooks hooks;
    hooks.OutputPath = [&a] { return a.sOutput.empty() ? DefaultOutput(a.sSource) : a.sOutput; };
    hooks.ShowFileList = [](const std::vector<std::string>& names) {
        for (const auto& n : names)
            std::cout << EscapeControls(n) << "\n";
        std::cout << std::flush;
    };
    const auto result = RunWebGeneration(a.sSource, tWebImageLimits::From(s, a.sPreset == "module"), hooks);
    // The tool's message says no file was found; this line says which folder and why.
    if (const std::string why = result.bWritten ? "" : FolderReadProblem(a.sSource); !why.empty())
        std::cerr << "kx7l-cli: " << a.sSource << ": " << why << std::endl;
    return result.bWritten ? 0 : 1;
}

} // namespace

void AddWebImageCommand(CLI::App& app)
{
    auto args = std::make_shared<tWebImageArgs>();
    auto* cmd = app.add_subcommand(
        "webimage", "Turn a folder of web pages into the module's flash image (.bin) and its C header (.h)");
    cmd->add_option("SRC", args->sSource, "Folder holding index.html, 404.html and the other web files")->required();
    cmd->add_option("OUT", args->sOutput,
                    "Output path: x.bin or x.h names that file and puts the other beside it; anything else gets "
                    "both endings added (default: SRC followed by \" Web.Bin\")");
    cmd->add_option("--preset", args->sPreset,
                    "user: 200 files, 32768 per file, 1048576 in all, 8 bytes a line, at 0x80000000; "
                    "module: the module's pages (50, 36864, 36864, 8, 0x8017000) with the 4-byte count header; "
                    "sibling: 60, 45056, 45056, 8, 0x8040000")
        ->type_name("PRESET")
        ->check(CLI::IsMember({"user", "module", "sibling"}))
        ->capture_default_str();
    cmd->add_option("--max-files", args->maxFiles, "Most files taken into the image (above 1000 counts as 1000)")
        ->type_name("N");
    cmd->add_option("--max-file-size", args->maxFileSize, "Longest single file, bytes")->type_name("N");
    cmd->add_option("--max-total", args->maxTotal, "Longest payload (names and contents), bytes")->type_name("N");
    cmd->add_option("--bytes-per-line", args->bytesPerLine, "Bytes per line of the .h arrays (at least 1)")
        ->type_name("N");
    cmd->add_option("--flash-address", args->flashAddress, "Flash address of the image (decimal or 0x hex)")
        ->type_name("ADDR");
    cmd->callback([args] { SetExitStatus(RunWebImage(*args)); });
}

} // namespace kx7l::cli
