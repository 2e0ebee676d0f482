/*
 * Registers two subcommands that print fixed text built from the model: factory prints a hex dump
 * of the parameter buffer made from the factory record, and layout prints the record's annotated
 * layout. Both subcommands bind their --lf flag to one heap-held bool, and Print strips every
 * carriage return when it is set.
 */
#include "commands.h"

#include "common/hex_dump.h"
#include "model/factory_parameters.h"
#include "model/layout_text.h"

#include <iostream>
#include <memory>
#include <string>

namespace kx7l::cli {
namespace {

// The tool's texts end lines in CR LF; --lf gives plain line feeds for shell pipelines.
void Print(std::string text, bool lineFeedsOnly)
{
    if (lineFeedsOnly)
        std::erase(text, '\r');
    std::cout << text << std::flush;
}

} // namespace

void AddRecordCommands(CLI::App& app)
{
    // The bool lives in a shared_ptr so that it outlives this function while both callbacks hold
    // it.
    auto lf = std::make_shared<bool>(false);

    auto* factory = app.add_subcommand(
        "factory",
        "Print the hex dump of the 2224-byte record buffer holding the factory record, as the tool shows it at start");
    factory->add_flag("--lf", *lf, "End lines with LF instead of CR LF");
    factory->callback([lf] {
        const tParameterBuffer buffer = MakeParameterBuffer(g_sParametersFactory);
        Print(HexDump(buffer.Bytes(), 16), *lf);
    });

    auto* layout = app.add_subcommand("layout", "Print the annotated layout text of the parameter record");
    layout->add_flag("--lf", *lf, "End lines with LF instead of CR LF");
    layout->callback([lf] { Print(ParameterLayoutText(), *lf); });
}

} // namespace kx7l::cli
