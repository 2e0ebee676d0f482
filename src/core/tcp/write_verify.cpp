/*
 * Reads each written module back with CMD_READ_PARAMETERS, one at a time in list order. For each
 * one it compares only the fields the write's scope hands over, through FieldsWrittenByScope and
 * SameField. The per-module results are then turned into English or log text. They are also
 * counted for the final result box, which takes modules that differ or were not read back out of
 * the success count.
 */
#include "write_verify.h"

#include "common/stop_request.h"
#include "model/record_fields.h"
#include "tcp_channel.h"

#include <algorithm>

namespace kx7l {

std::vector<std::string> FieldsNotTaken(const tConfigParameters& sent, const tConfigParameters& readBack, int scope)
{
    std::vector<std::string> names;
    // Fields the scope leaves to the module are never compared, so they can never appear in
    // differs.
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
    // The request holds only the command and the credentials, so it is built once and reused for
    // every module.
    const tTcpCommand request = MakePlainCommand(CMD_READ_PARAMETERS, userName, password);
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        tVerifyResult result;
        tTcpReply reply{};
        // readFailure is kept even on success; when the read fails, differs and sReadBack keep
        // their defaults.
        result.readFailure = TcpTransact(page, "", written[i].sAddress, request, &reply);
        result.bRead = result.readFailure.Ok();
        if (result.bRead)
        {
            result.differs = FieldsNotTaken(written[i].sSent, reply.sParameters, scope);
            result.sReadBack = reply.sParameters;
        }
        results.push_back(result);
        if (onResult)
            onResult(i, result);
        // The stop is checked only after the result is stored and reported, so the module just
        // read is always recorded; after a stop the results can be shorter than written.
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

std::string VerifyResultLogText(const tVerifyResult& result)
{
    if (!result.bRead)
        return "回读失败！";
    if (result.differs.empty())
        return "一致";
    std::string text = "不一致：";
    for (std::size_t i = 0; i < result.differs.size(); ++i)
        text += (i == 0 ? "" : " ") + FieldNameWithCaption(result.differs[i]);
    return text;
}

tVerifyCounts CountVerifyResults(const std::vector<tVerifyResult>& results)
{
    tVerifyCounts counts;
    for (const tVerifyResult& result : results)
    {
        // A module that was not read back counts only as unread, never also as differing.
        if (!result.bRead)
            ++counts.uiUnread;
        else if (!result.differs.empty())
            ++counts.uiDiffer;
    }
    return counts;
}

std::string VerifiedWriteDoneMessage(const tTcpWriteCounts& counts, const tVerifyCounts& verify)
{
    // The min keeps the unsigned subtraction from wrapping: with 2 successes, 1 differing and 1
    // unread, the box says "已修改 0个模块".
    const unsigned notVerified = std::min(counts.uiSuccesses, verify.uiDiffer + verify.uiUnread);
    std::string text = "已修改 " + std::to_string(counts.uiSuccesses - notVerified) + "个模块";
    if (counts.uiFailures > 0)
        text += ", 失败" + std::to_string(counts.uiFailures) + "个";
    if (verify.uiDiffer > 0)
        text += ", 校验不一致" + std::to_string(verify.uiDiffer) + "个";
    if (verify.uiUnread > 0)
        text += ", 无法回读校验" + std::to_string(verify.uiUnread) + "个";
    // The pointer to the journal is added whenever any module differs or could not be read back.
    if (!verify.AllVerified())
        text += "（详见操作记录）";
    return text;
}

} // namespace kx7l
