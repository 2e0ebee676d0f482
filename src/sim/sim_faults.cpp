/*
 * Turns --fault texts into tTcpFault values and back, and builds the --fault help, all by walking
 * kFaultTable, so each fault's name, argument count, first-number range and second-number default
 * are kept in its one row. ParseFault splits the text on ':' and matches the first part against
 * row names; FaultText rebuilds the same form from a parsed fault; FaultRow and FaultActsAt let
 * the module code find a fault's row and the stage it acts at.
 */
#include "sim_faults.h"

#include "model/record_fields.h"

#include <algorithm>
#include <vector>

namespace kx7l::sim {
namespace {

std::optional<unsigned> Number(const std::string& text)
{
    // Nine digits at most keep the value at or below 999999999 (kNoLimit), so it fits in unsigned
    // and stoul cannot throw; signs, spaces and empty parts are refused.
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
        // There is always at least one part, even for an empty text, so ParseFault reads parts[0]
        // without a check; "a::b" gives "a", "", "b", and the empty part later fails Number.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

} // namespace

const tFaultRow* FaultRow(tTcpFaultKind kind)
{
    for (const tFaultRow& row : kFaultTable)
        if (row.eKind == kind)
            return &row;
    return nullptr;
}

std::optional<tTcpFault> ParseFault(const std::string& text)
{
    const std::vector<std::string> parts = SplitColons(text);
    for (const tFaultRow& row : kFaultTable)
    {
        if (parts[0] != row.pszName)
            continue;
        const std::size_t count = parts.size() - 1;
        if (row.bFieldArgument)
        {
            if (count != 1 || !FindRecordField(parts[1]))
                return std::nullopt;
            tTcpFault fault{row.eKind, 0, row.uiSecondDefault, {}};
            fault.sField = parts[1];
            return fault;
        }
        if (count < row.uiMinArgs || count > row.uiMaxArgs)
            return std::nullopt;
        tTcpFault fault{row.eKind, 0, row.uiSecondDefault, {}};
        // Example: "pieces:7" sets uiValue 7 and keeps uiSecond at the row default 10;
        // "late-block:300:2" sets 300 and 2.
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto value = Number(parts[i + 1]);
            if (!value)
                return std::nullopt;
            (i == 0 ? fault.uiValue : fault.uiSecond) = *value;
        }
        // Only the first number has a range: "pieces:0" fails its minimum of 1, while a bare
        // "close" skips the check and keeps 0, which means every request.
        if (count > 0 && (fault.uiValue < row.uiFirstMin || fault.uiValue > row.uiFirstMax))
            return std::nullopt;
        return fault;
    }
    return std::nullopt;
}

std::string FaultText(const tTcpFault& fault)
{
    const tFaultRow* row = FaultRow(fault.eKind);
    if (!row)
        return "none";
    std::string text = row->pszName;
    if (row->bFieldArgument)
        return text + ":" + fault.sField;
    if (row->uiMaxArgs >= 1 && (row->uiMinArgs >= 1 || fault.uiValue != 0))
        text += ":" + std::to_string(fault.uiValue);
    if (row->uiMaxArgs >= 2)
        text += ":" + std::to_string(fault.uiSecond);
    return text;
}

std::string FaultHelp()
{
    std::size_t width = 0;
    for (const tFaultRow& row : kFaultTable)
        width = std::max(width, std::string(row.pszName).size() + std::string(row.pszArgs).size());
    std::string help = "ADDR=KIND, one per module:";
    for (const tFaultRow& row : kFaultTable)
    {
        std::string kind = std::string(row.pszName) + row.pszArgs;
        kind.resize(width, ' ');
        help += "\n  " + kind + "  " + row.pszHelp;
    }
    return help;
}

bool FaultActsAt(const tTcpFault& fault, tFaultStage stage)
{
    const tFaultRow* row = FaultRow(fault.eKind);
    return row && row->eStage == stage;
}

} // namespace kx7l::sim
