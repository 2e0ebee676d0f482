#include "commands.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"kx7l-cli: find, read and configure KX7L-520 modules from a shell", "kx7l-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", kx7l::VersionLine("kx7l-cli"), "print the version and exit");
    kx7l::cli::AddRecordCommands(app);
    kx7l::cli::AddWebImageCommand(app);
    kx7l::cli::AddTcpCommands(app);
    kx7l::cli::AddUdpCommands(app);
    kx7l::cli::AddWriteCommand(app);
    kx7l::cli::AddBulkCommands(app);
    kx7l::cli::AddIspCommand(app);
    kx7l::cli::AddSerialCommand(app);
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // A command's own outcome travels as a RuntimeError with its exit status. Everything else
        // the parser throws is a usage error (exit 2), whatever CLI11's own code for it; help
        // prints and exits 0.
        const int code = app.exit(e);
        if (dynamic_cast<const CLI::RuntimeError*>(&e) != nullptr || code == 0)
            return code;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kx7l-cli: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
