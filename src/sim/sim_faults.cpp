#include "sim_faults.h"

#include <algorithm>
#include <vector>

namespace kx7l::sim {
namespace {

std::optional<unsigned> Number(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

std::vector<std::string> SplitColons(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

} // namespace

const tFaultSpec* FaultSpec(tTcpFaultKind kind)
{
    for (const tFaultSpec& spec : kFaultTable)
        if (spec.eKind == kind)
            return &spec;
    return nullptr;
}

std::optional<tTcpFault> ParseFault(const std::string& text)
{
    const std::vector<std::string> parts = SplitColons(text);
    for (const tFaultSpec& spec : kFaultTable)
    {
        if (parts[0] != spec.pszName)
            continue;
        const std::size_t count = parts.size() - 1;
        if (count < spec.uiMinArgs || count > spec.uiMaxArgs)
            return std::nullopt;
        tTcpFault fault{spec.eKind, 0, spec.uiSecondDefault};
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto value = Number(parts[i + 1]);
            if (!value)
                return std::nullopt;
            (i == 0 ? fault.uiValue : fault.uiSecond) = *value;
        }
        if (count > 0 && (fault.uiValue < spec.uiFirstMin || fault.uiValue > spec.uiFirstMax))
            return std::nullopt;
        return fault;
    }
    return std::nullopt;
}

std::string FaultText(const tTcpFault& fault)
{
    const tFaultSpec* spec = FaultSpec(fault.eKind);
    if (!spec)
        return "none";
    std::string text = spec->pszName;
    if (spec->uiMaxArgs >= 1 && (spec->uiMinArgs >= 1 || fault.uiValue != 0))
        text += ":" + std::to_string(fault.uiValue);
    if (spec->uiMaxArgs >= 2)
        text += ":" + std::to_string(fault.uiSecond);
    return text;
}

std::string FaultHelp()
{
    std::size_t width = 0;
    for (const tFaultSpec& spec : kFaultTable)
        width = std::max(width, std::string(spec.pszName).size() + std::string(spec.pszArgs).size());
    std::string help = "ADDR=KIND, one per module:";
    for (const tFaultSpec& spec : kFaultTable)
    {
        std::string kind = std::string(spec.pszName) + spec.pszArgs;
        kind.resize(width, ' ');
        help += "\n  " + kind + "  " + spec.pszHelp;
    }
    return help;
}

bool FaultActsAt(const tTcpFault& fault, tFaultStage stage)
{
    const tFaultSpec* spec = FaultSpec(fault.eKind);
    return spec && spec->eStage == stage;
}

} // namespace kx7l::sim
