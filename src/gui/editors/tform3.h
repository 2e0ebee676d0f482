#pragma once
// The heartbeat packet editor: a fixed-size dialog, created hidden at start and shown without
// blocking the other windows. It edits a copy (g_sHeartbeatScratch) of one port's 60-byte
// heartbeat field as hexadecimal digits typed over the old ones, and keeps, per slot, where a
// module's MAC address and a serial number go into the packet when parameters are written.
// Nothing reaches the target field or the slot before "确  定".
#include "model/app_state.h"

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <memory>

class QKeyEvent;

namespace Ui {
class TForm3;
}

class TForm3 : public QDialog
{
    Q_OBJECT

public:
    // A dialog with a state of its own (for tools that show the form alone).
    explicit TForm3(QWidget* parent = nullptr);
    // The tool's heartbeat editor, on the shared state of the main window.
    explicit TForm3(kx7l::tAppState& state, QWidget* parent = nullptr);
    ~TForm3() override;

    kx7l::tAppState& State() { return *m_state; }

    // What every opener does: shows the dialog on `field` (a port's ucUserHeartbeat in
    // g_sEditParameters), makes it the target, copies it to the scratch, selects the insertion
    // slot, fills the declaration, the indicators and the slot's boxes, and sets the title. An
    // open dialog is reloaded; edits not confirmed are dropped.
    void OpenOnField(std::uint8_t* field, std::uint8_t slot, const QString& title);
    // How every page opens it: on port `port`'s (1 or 2) heartbeat field of the working record
    // g_sEditParameters, with insertion slot `slot`. Another port number opens nothing.
    void OpenOnPort(int port, std::uint8_t slot, const QString& title);

public slots:
    void RichEdit1SelectionChange();
    void RichEdit1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Edit1Change();
    void Edit5Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpControls();
    // Returns true when the key is used up here (typed over a digit or swallowed).
    bool RichEdit1KeyDown(const QKeyEvent* event);
    void LoadHexView();
    void ShowPacketKind();
    void FillInsertBoxes(const kx7l::tHeartbeatInsert& insert);
    void PlaceCaret(std::size_t index);

    std::unique_ptr<Ui::TForm3> m_ui;            // the controls: this window's own code is the only one to reach them
    std::unique_ptr<kx7l::tAppState> m_ownState; // only without a main window
    kx7l::tAppState* m_state = nullptr;
    bool m_placingCaret = false;
};
