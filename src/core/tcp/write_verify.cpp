#include "write_verify.h"

#include "common/stop_request.h"
#include "model/record_fields.h"
#include "tcp_channel.h"

namespace kx7l {

std::vector<std::string> FieldsNotTaken(const tConfigParameters& sent, const tConfigParameters& readBack, int scope)
{
    std::vector<std::string> names;
    for (const tRecordField* field : FieldsWrittenByScope(scope))
        if (!SameField(sent, readBack, *field))
            names.push_back(field->sName);
    return names;
}

std::vector<tVerifyResult> VerifyWrittenModules(tTcpChannelPage& page, const std::vector<tWrittenModule>& written,
                                                int scope, const std::string& userName, const std::string& password,
                                                const std::function<void(std::size_t, const tVerifyResult&)>& onResult)
{
    std::vector<tVerifyResult> results;
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, userName, password);
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        tVerifyResult result;
        tTcpReply reply{};
        result.readFailure = TcpTransact(page, "", written[i].sAddress, request, &reply);
        result.bRead = result.readFailure.Ok();
        if (result.bRead)
            result.differs = FieldsNotTaken(written[i].sSent, reply.sParameters, scope);
        results.push_back(result);
        if (onResult)
            onResult(i, result);
        if (StopRequested())
            break;
    }
    return results;
}

std::string VerifyResultText(const tVerifyResult& result)
{
    if (!result.bRead)
        return "not read back";
    if (result.differs.empty())
        return "verified";
    std::string text = "differs:";
    for (const std::string& name : result.differs)
        text += " " + name;
    return text;
}

} // namespace kx7l
