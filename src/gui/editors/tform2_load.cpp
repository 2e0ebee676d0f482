// TForm2: showing a record in the controls.
#include "tform2.h"

#include "editors/number_rules.h"
#include "editors/text_rules.h"
#include "model/module_credentials.h"
#include "ui_tform2.h"

#include <QSignalBlocker>

#include <algorithm>

namespace {

QString Number(unsigned value) { return QString::number(value); }

void ShowAddress(const kx7l::tLe32& field, std::initializer_list<QLineEdit*> boxes)
{
    int octet = 1;
    for (QLineEdit* box : boxes)
        box->setText(Number(kx7l::AddressOctet(field, octet++)));
}

} // namespace

// A list box is set without running its rule: a value no entry stands for stays in the record
// and shows as "参数错误" until the user picks an entry.
void TForm2::ShowListEntry(const tListBox& b, const kx7l::tConfigParameters& record)
{
    const QSignalBlocker blocker(b.box);
    if (b.bReplaced)
    {
        b.box->clear();
        for (const std::string& text : kx7l::ListTexts(b.field->eList))
            b.box->addItem(QString::fromStdString(text));
    }
    const int entry = kx7l::ListEntryOf(record, b.field->eList, b.field->iPort);
    if (entry >= 0)
        b.box->setCurrentIndex(entry);
    else
    {
        b.box->setCurrentIndex(-1);
        b.box->setEditText(QString::fromUtf8(kx7l::kBadValueText));
    }
}

// Both boxes are filled before the credential rule runs once: run box by box it would, for a
// moment, store the new user name with the password still in the other box.
void TForm2::ShowCredentials(const kx7l::tConfigParameters& record)
{
    Ui::TForm2& ui = *m_ui;
    const kx7l::tCredentialTexts texts = kx7l::DecodeCredentialField(record);
    const QString user = QString::fromStdString(texts.sUserName);
    const QString password = QString::fromStdString(texts.sPassword);
    bool changed = false;
    for (auto [box, text] : {std::pair{ui.Edit35, user}, std::pair{ui.Edit36, password}})
    {
        // A module may hold a longer credential than the boxes take when typed; it is shown
        // whole so that loading never shortens it.
        box->setMaxLength(std::max<int>(kx7l::kMaxCredentialChars, static_cast<int>(text.size())));
        if (box->text() == text)
            continue;
        const QSignalBlocker blocker(box);
        box->setText(text);
        changed = true;
    }
    if (changed)
        UpdateCredentialField();
}

void TForm2::LoadParametersToEditor(const kx7l::tParameterBuffer& buffer)
{
    Ui::TForm2& ui = *m_ui;
    // The boxes' rules write into the working record while it is being shown, so read from a copy.
    const kx7l::tConfigParameters record = buffer.sRecord;
    const auto list = [this](const QComboBox* box) -> const tListBox& { return ListBoxOf(box); };

    // 1, 2
    ShowListEntry(list(ui.ComboBox1), record);
    ShowAddress(record.ulStaticIP, {ui.Edit17, ui.Edit18, ui.Edit19, ui.Edit20});
    ShowAddress(record.ulSubnetMask, {ui.Edit21, ui.Edit22, ui.Edit23, ui.Edit24});
    ShowAddress(record.ulGatewayIP, {ui.Edit25, ui.Edit26, ui.Edit27, ui.Edit28});

    // 3 to 5: port 1
    for (QComboBox* box : {ui.ComboBox2, ui.ComboBox3, ui.ComboBox4, ui.ComboBox5, ui.ComboBox6, ui.ComboBox7})
        ShowListEntry(list(box), record);
    const kx7l::tPortParameters& p1 = record.sPort[0];
    ui.Edit4->setText(Number(p1.usTelnetLocalPort.Get()));
    ui.Edit5->setText(Number(p1.usTelnetRemotePort.Get()));
    ShowAddress(p1.ulRemoteIPAddr, {ui.Edit6, ui.Edit7, ui.Edit8, ui.Edit9});
    ui.Edit10->setText(Number(p1.usTelnetTimeout.Get()));
    ui.Edit11->setText(Number(p1.usHeartbeatPeriod.Get()));

    // 6: port 2
    for (QComboBox* box : {ui.ComboBox9, ui.ComboBox10, ui.ComboBox11, ui.ComboBox12, ui.ComboBox13, ui.ComboBox14})
        ShowListEntry(list(box), record);
    const kx7l::tPortParameters& p2 = record.sPort[1];
    ui.Edit1->setText(Number(p2.usTelnetLocalPort.Get()));
    ui.Edit2->setText(Number(p2.usTelnetRemotePort.Get()));
    ShowAddress(p2.ulRemoteIPAddr, {ui.Edit3, ui.Edit29, ui.Edit30, ui.Edit31});
    ui.Edit32->setText(Number(p2.usTelnetTimeout.Get()));
    ui.Edit33->setText(Number(p2.usHeartbeatPeriod.Get()));

    // 7, 8
    ui.Edit34->setText(QString::fromStdString(kx7l::ModuleNameText(record)));
    ShowCredentials(record);

    // 9, 10: the DNS settings of both ports
    ui.CheckBox2->setChecked(p1.ucDNS_Flag != 0);
    ShowAddress(p1.ulDNS_Server, {ui.Edit12, ui.Edit13, ui.Edit14, ui.Edit15});
    ui.Edit16->setText(QString::fromStdString(kx7l::DnsDomainText(record, 0)));
    ui.CheckBox7->setChecked(p2.ucDNS_Flag != 0);
    ShowAddress(p2.ulDNS_Server, {ui.Edit37, ui.Edit38, ui.Edit39, ui.Edit40});
    ui.Edit41->setText(QString::fromStdString(kx7l::DnsDomainText(record, 1)));
}
