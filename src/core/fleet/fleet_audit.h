#pragma once
// The audit: what is unsafe or inconsistent in a fleet of found modules, one finding per line.
//
//   factory-credentials      the module still takes the factory user name and password
//   web-factory-credentials  its web pages answer, and they take the factory credentials
//   duplicate-address        two modules in STATIC_IP mode hold one static address
//   duplicate-mac            one MAC answers at two addresses
//   gateway-outside-subnet   a module's gateway is not in its own subnet (STATIC_IP mode)
//   firmware-differs         a module runs another firmware version than most of the fleet
//   unreadable               a module answered but could not be read: it was not audited
#include "fleet_plan.h"

#include <functional>
#include <string>
#include <vector>

namespace kx7l {

struct tAuditFinding
{
    std::string sKind;
    std::string sMac; // empty when not known
    std::string sAddress;
    std::string sText;
};

// Whether the module at `address` serves web pages (a connection to its web port is taken).
using tWebPageProbe = std::function<bool(const std::string& address)>;

// The findings for `found`, in the order of the modules, then the addresses of `unreadable`.
// `webPages` is asked only about modules on the factory credentials; without it that finding is
// not looked for.
std::vector<tAuditFinding> AuditFleet(const std::vector<tFoundModule>& found,
                                      const std::vector<std::string>& unreadable, const tWebPageProbe& webPages = {});

} // namespace kx7l
