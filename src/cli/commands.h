#pragma once
// Each command group registers its subcommands here; main.cpp only wires them together.
#include <CLI/CLI.hpp>

namespace kx7l::cli {

// `factory` and `layout`: the factory record's hex dump and the annotated layout text.
void AddRecordCommands(CLI::App& app);

// `webimage`: a folder of web pages → the flash image and C header.
void AddWebImageCommand(CLI::App& app);

// `search` and `read`: the TCP command channel.
void AddTcpCommands(CLI::App& app);

// `udp-search`: the UDP broadcast search.
void AddUdpCommands(CLI::App& app);

// `write`: one record to many modules over TCP.
void AddWriteCommand(CLI::App& app);

// `upload-firmware`, `upload-web`, `factory-reset`, `reset`, `batch`: the TCP bulk operations.
void AddBulkCommands(CLI::App& app);

// `isp`: the ISP operations over a serial port.
void AddIspCommand(CLI::App& app);

// `serial`: the serial parameter commands over a serial port.
void AddSerialCommand(CLI::App& app);

// `show` and `diff`: parameter files by field.
void AddParameterFileCommands(CLI::App& app);

// `inventory snapshot`: what a fleet holds now, as an inventory file and parameter files.
void AddInventoryCommand(CLI::App& app);

// `plan` and `apply`: a fleet against its inventory file.
void AddPlanCommands(CLI::App& app);

// `audit`: what is unsafe or inconsistent in a fleet.
void AddAuditCommand(CLI::App& app);

// `journal`: every change the tool made to modules.
void AddJournalCommand(CLI::App& app);

} // namespace kx7l::cli
