#pragma once
// The TCP page as the bulk operations see it: StatusBar3's counter panels, the five operation
// buttons, GroupBox19, the two path boxes and their file dialogs' filters, the parameter editor,
// and the progress bar beside "操作记录：" that shows a running operation.
#include "tcp/bulk_page.h"

#include <QString>

#include <map>
#include <optional>

class QProgressBar;
class TForm1;

class tGuiBulkPage final : public kx7l::tBulkOperationPage
{
public:
    explicit tGuiBulkPage(TForm1& form) : m_form(form) {}

    kx7l::tTcpChannelPage& Channel() override;
    void SetCounterPanel(int panel, const std::string& text) override;
    void SetOperationButtonsEnabled(bool enabled) override;
    void SetOperationGroupEnabled(bool enabled) override;
    void SetUploadPath(kx7l::tUploadKind kind, const std::string& path) override;
    std::string UploadDialogFilter(kx7l::tUploadKind kind) override { return m_filters[kind]; }
    void ReloadEditorFromWorkingRecord() override;
    void ClearParametersChanged() override;
    void ReportProgress(const kx7l::tBulkEvent& event) override;

    // The filter a speed button gave its dialog; the dialogs keep it for the uploads' own picks.
    void SetUploadDialogFilter(kx7l::tUploadKind kind, const std::string& filter) { m_filters[kind] = filter; }

    // Makes the progress bar (hidden) on the TCP page, beside "操作记录：".
    void CreateProgressBar();
    QProgressBar* ProgressBar() const { return m_progress; }
    void HideProgress();

    // The upload under way (from its start to its end, also inside the one-key batch), if any.
    std::optional<kx7l::tBulkOperation> Uploading() const { return m_uploading; }
    // Where the operation is, as the progress bar says it ("更新固件  模块 1/3  数据块 5/42").
    QString ProgressText() const;

private:
    TForm1& m_form;
    std::map<kx7l::tUploadKind, std::string> m_filters; // OpenDialog4, OpenDialog5: no filter at first
    QProgressBar* m_progress = nullptr;
    std::optional<kx7l::tBulkOperation> m_uploading;
};
