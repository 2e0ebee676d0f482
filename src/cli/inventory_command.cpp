// `inventory snapshot --out DIR`: finds and reads the modules (fleet_search.h) and writes what
// they hold now: each record as a parameter file named by the module's MAC, and inventory.toml,
// the inventory that `plan` finds nothing to change against (fleet/inventory_writer.h).
#include "commands.h"
#include "exit_status.h"

#include "fleet_search.h"
#include "param_file_options.h"
#include "stop_signals.h"

#include "common/atomic_file.h"
#include "fleet/inventory_writer.h"
#include "version.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sys/stat.h>

namespace kx7l::cli {
namespace {

// Filled by the parser from --out and the fleet search options, then read by RunSnapshot.
struct tSnapshotOptions
{
    std::string sOut;
    tFleetSearchOptions search;
};

// The folder, made (readable by its owner only: the records hold credentials) when missing.
bool MakeOutputFolder(const std::string& path)
{
    // Zero-initialised before ::stat fills it.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0)
    {
        // An existing folder is used as it is; its mode is left untouched.
        if (S_ISDIR(info.st_mode))
            return true;
        std::cerr << "kx7l-cli: --out " << path << ": not a folder" << std::endl;
        return false;
    }
    // Only the last path component is made; a missing parent makes mkdir fail with its errno text.
    if (::mkdir(path.c_str(), 0700) != 0)
    {
        std::cerr << "kx7l-cli: --out " << path << ": " << std::strerror(errno) << std::endl;
        return false;
    }
    return true;
}

int RunSnapshot(tSnapshotOptions& o)
{
    // Checked before the folder is made, so a call with nothing to search leaves no empty folder
    // behind.
    if (o.search.targets.segments.empty() && o.search.targets.ranges.empty())
    {
        std::cerr << "kx7l-cli: inventory snapshot: give at least one --segment A.B.C or --range A.B.C.D/NN"
                  << std::endl;
        return 2;
    }
    if (!MakeOutputFolder(o.sOut))
        return 2;
    tFleetFound found;
    // A nonzero status from FindFleet, 2 already explained on stderr, is passed through unchanged.
    if (const int refused = FindFleet(o.search, {}, {}, found))
        return refused;
    // A stopped search writes nothing, not even a partial inventory.
    if (found.bStopped)
        return kExitStopped;
    // Unreadable addresses make the status 1 but do not end the snapshot.
    int status = found.unreadable.empty() ? 0 : 1;
    for (const std::string& address : found.unreadable)
        std::cerr << "kx7l-cli: " << address << " answered but could not be read: it is not in the snapshot"
                  << std::endl;
    for (const tFoundModule& module : found.modules)
    {
        std::string name = MacText(module.sInfo.ucMAC) + ".dat";
        // A record that fails to save sets status 1, and the loop goes on with the other modules.
        if (SaveRecordFile(o.sOut + "/" + name, module.sInfo.sParameters) != 0)
            status = 1;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char when[32];
    // The format yields 19 characters plus the terminator, within the 32-byte buffer.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::vector<std::string> comment = {
        "What " + std::to_string(found.modules.size()) + " modules held at " + when + ", written by " +
            VersionLine("kx7l-cli") + ".",
        "Field names and values are those of `kx7l-cli write --set`; [defaults] holds what most modules share.",
        "Each module's whole record is in the parameter file named by its MAC beside this file.",
    };
    // The inventory names the segments and ranges the search walked, so a later plan can find the
    // same modules again.
    const std::string text =
        InventoryText(found.modules, WalkedSegments(o.search, {}), o.search.targets.ranges, comment);
    const std::string path = o.sOut + "/inventory.toml";
    // Written atomically and readable by its owner only, like the folder.
    if (const std::string why =
            WriteFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
        !why.empty())
    {
        std::cerr << "kx7l-cli: " << path << ": " << why << std::endl;
        // Failing to write the inventory gives 1 whatever the records' status was.
        return 1;
    }
    std::cout << path << ": " << found.modules.size() << (found.modules.size() == 1 ? " module" : " modules")
              << std::endl;
    return status;
}

} // namespace

void AddInventoryCommand(CLI::App& app)
{
    auto* inventory = app.add_subcommand("inventory", "Inventory files: the settings a fleet of modules holds");
    // A bare inventory with no snapshot after it is rejected by the parser.
    inventory->require_subcommand(1);
    // Shared so the options outlive this function; the callback keeps its own copy of the pointer.
    auto o = std::make_shared<tSnapshotOptions>();
    auto* snapshot = inventory->add_subcommand(
        "snapshot", "Find and read the modules and write what they hold now into --out: each record as a parameter "
                    "file named by its MAC (mode 0600) and inventory.toml (defaults: the values most modules share; "
                    "per module only what differs). plan against it reports no change. Exit status 1 when a module "
                    "answered but could not be read");
    snapshot->add_option("--out", o->sOut, "The folder to write into (made when missing)")->required();
    AddFleetSearchOptions(snapshot, o->search);
    snapshot->callback([o] { SetExitStatus(RunSnapshot(*o)); });
}

} // namespace kx7l::cli
