/*
 * Runs one generation: scan, check, show the file list, then write. Each long step goes through
 * hooks.RunStep, and messages are shown on the calling thread between steps. The run returns an
 * empty result at a refused folder, an empty scan, a failed check or a failed write. Only a
 * completed write yields bWritten and the image length.
 */
#include "web_generation.h"

#include "common/dialog_seam.h"
#include "folder_scan.h"
#include "validate_file_list.h"
#include "web_image_bin.h"
#include "write_web_image.h"

namespace kx7l {

std::string WebImageSuccessText(std::uint64_t imageLength)
{
    return "文件生成成功, 编译后占用FLASH空间长度: " + std::to_string(imageLength) + " Bytes";
}

tWebGenerationResult RunWebGeneration(const std::string& sourceFolder, const tWebImageLimits& limits,
                                      const tWebGenerationHooks& hooks)
{
    const auto runStep = [&hooks](const std::function<void()>& step) {
        if (hooks.RunStep)
            hooks.RunStep(step);
        else
            step();
    };

    tWebFileList list;
    tFolderScanReport scan;
    // The scan may list more than uiMaxFiles. The excess is warned about below, and
    // ValidateFileList cuts it.
    runStep([&] { scan = ScanFolder(sourceFolder, limits.uiMaxFiles, list); });
    if (scan.refusedFolder)
    {
        ShowSystemError(FolderTooDeepText(*scan.refusedFolder));
        return {};
    }
    if (!scan.skipped.empty())
        Dialogs().ShowMessage(kSystemCaption, FolderScanSkippedText(scan.skipped), tMessageIcon::Warning);
    if (list.empty())
    {
        ShowSystemError("未找到文件");
        return {};
    }
    // The output path is asked for only after files were found, so a run that finds none leaves
    // Edit2 alone.
    const std::string outputPath = hooks.OutputPath ? hooks.OutputPath() : std::string();
    if (list.size() > limits.uiMaxFiles)
        Dialogs().ShowMessage(kSystemCaption,
                              "文件数量超出" + std::to_string(limits.uiMaxFiles) + "个限制，超出文件将不作处理",
                              tMessageIcon::Warning);

    std::uint64_t payloadTotal = 0;
    tWebMessages messages;
    bool valid = false;
    runStep([&] { valid = ValidateFileList(list, limits, payloadTotal, messages); });
    // Messages gathered inside the step are shown here, after it, on the caller's thread.
    ShowWebMessages(messages);
    // The list is shown even when the check failed, in the order the check left it.
    if (hooks.ShowFileList)
    {
        std::vector<std::string> names;
        names.reserve(list.size());
        for (const auto& e : list)
            names.push_back(e.sListName);
        hooks.ShowFileList(names);
    }
    if (!valid)
    {
        ShowSystemError("文件未生成！");
        return {};
    }

    bool written = false;
    runStep([&] { written = WriteWebImage(list, limits, outputPath, messages); });
    ShowWebMessages(messages);
    if (!written)
        return {};
    // The reported length is computed from the list, not read from the written file.
    const std::uint64_t length = WebImageLength(list, limits.bModuleHeader);
    ShowSystemInfo(WebImageSuccessText(length));
    return {true, length};
}

} // namespace kx7l
