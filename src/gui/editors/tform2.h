#pragma once
// The parameter editor dialog. It shows one parameter record in its controls, and every control
// writes its value into the shared working record (g_sEditParameters) the moment it changes;
// the 200 ms step then balances the record's check byte, enables "修  改" and points the main
// window's record views at the changed field. Created hidden at start, shown without being modal.
#include "editors/list_rules.h"
#include "model/app_state.h"
#include "model/record_fields.h"
#include "tcp/write_verify.h"

#include <QDialog>
#include <QTimer>

#include <array>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TForm1;
class TForm3;
class tRecordView;

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    // A dialog with a state of its own (for tools that show the form alone).
    explicit TForm2(QWidget* parent = nullptr);
    // The tool's editor: it edits the main window's records and drives its record views.
    explicit TForm2(TForm1& main);
    ~TForm2() override;

    kx7l::tAppState& State() { return *m_state; }

    // What the main window's selections switch: "自动加1" (counting the static IP up from module to
    // module, for a write to several) and "修  改".
    void SetAutoIncrementEnabled(bool enabled);
    void SetWriteEnabled(bool enabled);
    // "写入后校验" follows the page the editor serves (g_ucAccessMode): a UDP write reads nothing
    // back, so there the box is disabled and its tool tip says why.
    void FollowAccessMode();

    // Line (from 0) of the annotated listing that shows the field changed last.
    int g_iChangedLine = 0;
    // That line for `field`: the listing counts its lines from 1, the caret from 0.
    static int ListingCaretLine(const kx7l::tRecordField& field) { return field.iListingLine - 1; }

    // Fills every control but CheckBox5 from `record`. Text boxes and check boxes run their rules
    // as if the user had typed, so the working record takes the shown values back; list boxes
    // are only set. Callers pass g_sEditParameters after copying into it what is to be shown.
    void LoadParametersToEditor(const kx7l::tParameterBuffer& record);

    // The main window's "修改参数" buttons: loads g_sSelectedParameters, shows the dialog and
    // waits while it is the active window.
    void OpenFromMainWindow();
    // "双击修改参数" on a row of the list of `accessMode` (1 UDP, 2 TCP): the same without
    // retitling or the CheckBox5 state.
    void OpenByDoubleClick(std::uint8_t accessMode);

    // Whether "修  改" is writing now (its waits let the window run meanwhile).
    bool IsWriting() const { return m_bWriting; }

    // The heartbeat editor the two "自定义心跳包" buttons open (the tool's TForm3).
    void SetHeartbeatEditor(TForm3* editor) { m_heartbeatEditor = editor; }

public slots:
    void Timer1Timer();
    void RadioButton1Click();
    void Button1Click();
    void Button3Click();
    void Button6Click();
    // "修  改": writes the working record to the selected modules of the current page.
    void Button2Click();
    // "自定义心跳包" of port 1 and port 2: the heartbeat editor on that port's custom packet.
    void Button7Click();
    void Button8Click();
    // "保存文件" and "读取文件": the working record to and from a parameter file (Param.dat).
    void Button4Click();
    void Button5Click();

    // Rules with behaviour of their own; the address, 16-bit and plain list boxes share the
    // table-driven rules below.
    void ComboBox2Change();
    void ComboBox9Change();
    void CheckBox2Click();
    void CheckBox5Click();
    void CheckBox7Click();
    void Edit16Change();
    void Edit34Change();
    void UpdateCredentialField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The controls that write one record field each, by the field table's row.
    struct tOctetBox
    {
        QLineEdit* box;
        const kx7l::tRecordField* field; // an address
        int iOctet;                      // 1 (first dotted number) to 4
    };
    struct tField16Box
    {
        QLineEdit* box;
        const kx7l::tRecordField* field; // a 16-bit number
    };
    struct tListBox
    {
        QComboBox* box;
        const kx7l::tRecordField* field; // a list field
        bool bReplaced;                  // entries put in anew by every load
    };

    TForm2(QWidget* parent, TForm1* main);
    void SetUpControls();
    void BuildControlTables();
    void ConnectHandlers();

    kx7l::tConfigParameters& Edit() { return m_state->g_sEditParameters.sRecord; }
    // Whether typed, pasted or dropped `text` may enter a number or credential box; a credential
    // box says why not.
    bool AdmitsText(QLineEdit* box, const QString& text);
    void MarkChanged(const kx7l::tRecordField& field);

    // The shared rules (tform2_rules.cpp).
    void OctetRule(const tOctetBox& box);
    void Field16Rule(const tField16Box& box);
    void ListRule(const tListBox& box);
    void BaudRateRule(const tListBox& box);
    void DnsCheckRule(QCheckBox* check, int port);
    const tListBox& ListBoxOf(const QComboBox* combo) const;

    // Loading (tform2_load.cpp).
    void ShowListEntry(const tListBox& box, const kx7l::tConfigParameters& record);
    void ShowCredentials(const kx7l::tConfigParameters& record);

    // Opening (tform2_open.cpp).
    void ShowOpened();
    void SetUdpDisabledBox(bool disabled);
    void WaitWhileActive();
    void AfterEditorWait(std::uint8_t accessMode);
    void ReloadFrom(const kx7l::tParameterBuffer& source);

    // Parameter files (tform2_param_file.cpp): `record` goes into the working record and the
    // controls as if the user had typed it.
    void LoadRecordAsTyped(const kx7l::tConfigParameters& record);

    // "写入后校验" (tform2_verify.cpp): its remembered state, and the read-back of the modules a
    // TCP write reached, each result logged in Memo25 and each module's row showing what it holds.
    struct tWrittenRow
    {
        std::size_t uiRow = 0;
        std::array<std::uint8_t, 6> mac{};
    };
    void SetUpVerifyBox();
    std::vector<kx7l::tVerifyResult> VerifyWrittenModules(const std::vector<kx7l::tWrittenModule>& written,
                                                          const std::vector<tWrittenRow>& rows, int scope,
                                                          const std::string& userName, const std::string& password);

    // Writing (tform2_write.cpp): after a write the selected record is the one built last, unless
    // the selection moved while the write waited.
    void KeepLastBuiltRecord(const kx7l::tParameterBuffer& selectedAtClick, const kx7l::tConfigParameters& built);

    std::unique_ptr<Ui::TForm2> m_ui;            // the controls: this window's own code is the only one to reach them
    std::unique_ptr<kx7l::tAppState> m_ownState; // only without a main window
    kx7l::tAppState* m_state = nullptr;
    TForm1* m_main = nullptr;
    TForm3* m_heartbeatEditor = nullptr;
    // A TCP write keeps events running while it waits for each module, so "修  改" can be clicked
    // again before it ends; a write started from inside the first would write every module twice.
    bool m_bWriting = false;
    QTimer m_timer1;

    std::vector<tOctetBox> m_octetBoxes;
    std::vector<tField16Box> m_field16Boxes;
    std::vector<tListBox> m_listBoxes;
    std::vector<QLineEdit*> m_digitBoxes; // every box with the digit key filter
};
