#include "commands.h"
#include "exit_status.h"
#include "journal/journal.h"
#include "version.h"

#include "common/temporary_files.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // A save or an image build cut short by a signal leaves none of its temporary files; commands
    // that stop at a signal instead catch it for themselves (stop_signals.h).
    kx7l::InstallTemporaryCleanupOnSignals();
    CLI::App app{"kx7l-cli: find, read and configure KX7L-520 modules from a shell", "kx7l-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", kx7l::VersionLine("kx7l-cli"), "print the version and exit");
    kx7l::cli::AddRecordCommands(app);
    kx7l::cli::AddWebImageCommand(app);
    kx7l::cli::AddTcpCommands(app);
    kx7l::cli::AddUdpCommands(app);
    kx7l::cli::AddWriteCommand(app);
    kx7l::cli::AddParameterFileCommands(app);
    kx7l::cli::AddBulkCommands(app);
    kx7l::cli::AddIspCommand(app);
    kx7l::cli::AddSerialCommand(app);
    kx7l::cli::AddInventoryCommand(app);
    kx7l::cli::AddPlanCommands(app);
    kx7l::cli::AddAuditCommand(app);
    kx7l::cli::AddJournalCommand(app);
    // Every change this run makes to a module goes into the user's journal.
    kx7l::SetJournalProgram("kx7l-cli", kx7l::VersionLine("kx7l-cli").substr(std::string("kx7l-cli ").size()));
    kx7l::SetJournalProblemReporter([](const std::string& why) { std::cerr << "kx7l-cli: " << why << std::endl; });
    try
    {
        // The command runs inside the parse and leaves its exit status behind.
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // Help and --version print and exit 0; everything else the parser throws is a usage error
        // (exit 2), whatever CLI11's own code for it.
        return app.exit(e) == 0 ? 0 : 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kx7l-cli: " << e.what() << "\n";
        return 1;
    }
    return kx7l::cli::ExitStatus();
}
