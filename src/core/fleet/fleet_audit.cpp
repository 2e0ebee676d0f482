/*
 * Looks for unsafe or inconsistent settings across the modules a search found. A first pass groups
 * module indexes by static address (STATIC_IP mode only) and by MAC text, and counts how many
 * modules run each firmware version. A second pass visits the modules in order and adds their
 * findings against those groups and the most common version. Unreadable addresses come last, with
 * no MAC.
 */
#include "fleet_audit.h"

#include "common/dotted_address.h"
#include "editors/text_rules.h"
#include "model/factory_parameters.h"
#include "model/parameter_texts.h"

#include <algorithm>
#include <map>

namespace kx7l {
namespace {

bool FactoryCredentials(const tConfigParameters& record)
{
    // The decoded user name and password must both equal the factory pair; a module with only one
    // of them unchanged is not reported.
    const tCredentialTexts stored = DecodeCredentialField(record);
    return stored.sUserName == kFactoryUserName && stored.sPassword == kFactoryPassword;
}

} // namespace

std::vector<tAuditFinding> AuditFleet(const std::vector<tFoundModule>& found,
                                      const std::vector<std::string>& unreadable, const tWebPageProbe& webPages)
{
    std::vector<tAuditFinding> findings;
    // Only modules in STATIC_IP mode are indexed here, so a module in another mode never counts
    // toward a duplicate address.
    std::map<std::uint32_t, std::vector<std::size_t>> byStaticAddress;
    std::map<std::string, std::vector<std::size_t>> byMac;
    // Maps each firmware version to the number of modules running it.
    std::map<std::uint16_t, std::size_t> versions;
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        const tConfigParameters& record = found[i].sInfo.sParameters;
        if (record.ucFlags == STATIC_IP)
            byStaticAddress[record.ulStaticIP.Get()].push_back(i);
        byMac[MacText(found[i].sInfo.ucMAC)].push_back(i);
        ++versions[found[i].sInfo.usFirmwareVersion.Get()];
    }
    // The version most modules run; on a tie, the highest.
    std::uint16_t common = 0;
    std::size_t commonCount = 0;
    // The map runs in ascending version order, and >= lets a later version with an equal count
    // take over. Example: counts {3: 2, 5: 2, 7: 1} give common 5 with count 2. With no modules,
    // common stays 0.
    for (const auto& [version, count] : versions)
        if (count >= commonCount)
        {
            common = version;
            commonCount = count;
        }

    for (std::size_t i = 0; i < found.size(); ++i)
    {
        const tFoundModule& module = found[i];
        const tConfigParameters& record = module.sInfo.sParameters;
        const std::string mac = MacText(module.sInfo.ucMAC);
        // Every finding of this module carries its MAC text and the address it answered at.
        auto add = [&](const char* kind, std::string text) {
            findings.push_back({kind, mac, module.sAddress, std::move(text)});
        };
        if (FactoryCredentials(record))
        {
            add("factory-credentials", "still takes the factory user name and password");
            // The probe runs only for modules already on factory credentials, and only when a
            // probe was given.
            if (webPages && webPages(module.sAddress))
                add("web-factory-credentials", "its web pages answer and take the factory user name and password");
        }
        if (record.ucFlags == STATIC_IP)
        {
            // Each holder of a shared address gets its own finding naming the others' MACs; three
            // modules at one address give three findings, each naming two MACs.
            const auto& same = byStaticAddress[record.ulStaticIP.Get()];
            if (same.size() > 1)
            {
                std::string others;
                for (const std::size_t j : same)
                    if (j != i)
                        others += (others.empty() ? "" : ", ") + MacText(found[j].sInfo.ucMAC);
                add("duplicate-address",
                    "static address " + DottedAddress(record.ulStaticIP.Get()) + " is also held by " + others);
            }
            const std::uint32_t mask = record.ulSubnetMask.Get();
            const std::uint32_t gateway = record.ulGatewayIP.Get();
            if (gateway != 0 && (gateway & mask) != (record.ulStaticIP.Get() & mask))
                add("gateway-outside-subnet", "gateway " + DottedAddress(gateway) + " is outside its subnet " +
                                                  DottedAddress(record.ulStaticIP.Get() & mask) + "/" +
                                                  DottedAddress(mask));
        }
        // Each copy of a repeated MAC is reported, listing the addresses where the other copies
        // answered.
        if (const auto& same = byMac[mac]; same.size() > 1)
        {
            std::string others;
            for (const std::size_t j : same)
                if (j != i)
                    others += (others.empty() ? "" : ", ") + found[j].sAddress;
            add("duplicate-mac", "the same MAC also answers at " + others);
        }
        // The message gives the version this module runs and how many of all the found modules run
        // the common one.
        if (const std::uint16_t version = module.sInfo.usFirmwareVersion.Get(); version != common)
            add("firmware-differs", "firmware version " + std::to_string(version) + ", while " +
                                        std::to_string(commonCount) + " of " + std::to_string(found.size()) +
                                        " modules run " + std::to_string(common));
    }
    // An unreadable address gets only this finding, with an empty MAC.
    for (const std::string& address : unreadable)
        findings.push_back({"unreadable", "", address, "answered but could not be read: not audited"});
    return findings;
}

} // namespace kx7l
