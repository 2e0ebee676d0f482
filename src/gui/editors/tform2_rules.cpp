// TForm2: the change rules. Each control writes its value into g_sEditParameters at once and
// notes which listing line shows the field; the record side of every rule is in the core.
#include "tform2.h"

#include "common/dialog_seam.h"
#include "editors/number_rules.h"
#include "editors/text_rules.h"
#include "ui_tform2.h"

#include <QSignalBlocker>

#include <algorithm>
#include <stdexcept>

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

} // namespace

void TForm2::OctetRule(const tOctetBox& b)
{
    const std::string text = Utf8(b.box->text());
    kx7l::tLe32 address = kx7l::Le32(kx7l::RecordFieldNumber(Edit(), *b.field));
    const kx7l::tNumberResult result = kx7l::SetAddressOctet(address, b.iOctet, text);
    kx7l::SetRecordFieldNumber(Edit(), *b.field, address.Get());
    switch (result.eOutcome)
    {
    case kx7l::tNumberOutcome::NotANumber:
        // Only a paste gets here; the octet stays 0 and the record is not marked.
        kx7l::ShowSystemError(kx7l::NotANumberMessage(text));
        return;
    case kx7l::tNumberOutcome::Clamped:
        // The box shows the limit; setting it runs this rule again with "255".
        b.box->setText(QString::fromStdString(kx7l::LimitText(kx7l::kOctetLimit)));
        break;
    case kx7l::tNumberOutcome::Stored:
    case kx7l::tNumberOutcome::Empty:
        break;
    }
    MarkChanged(*b.field);
}

void TForm2::Field16Rule(const tField16Box& b)
{
    const std::string text = Utf8(b.box->text());
    kx7l::tLe16 number = kx7l::Le16(static_cast<std::uint16_t>(kx7l::RecordFieldNumber(Edit(), *b.field)));
    const kx7l::tNumberResult result = kx7l::SetField16(number, text);
    kx7l::SetRecordFieldNumber(Edit(), *b.field, number.Get());
    switch (result.eOutcome)
    {
    case kx7l::tNumberOutcome::NotANumber:
        kx7l::ShowSystemError(kx7l::NotANumberMessage(text));
        return;
    case kx7l::tNumberOutcome::Clamped:
        b.box->setText(QString::fromStdString(kx7l::LimitText(kx7l::kField16Limit)));
        break;
    case kx7l::tNumberOutcome::Stored:
    case kx7l::tNumberOutcome::Empty:
        break;
    }
    MarkChanged(*b.field);
}

// The entry a list box stands on: the entry whose text is the box's text. Typed text that is no
// entry, and "参数错误" from a load, stand on none (-1) and store nothing.
static int EntryOfText(const QComboBox* box) { return box->findText(box->currentText(), Qt::MatchExactly); }

void TForm2::ListRule(const tListBox& b)
{
    kx7l::ApplyListEntry(Edit(), b.field->eList, b.field->iPort, EntryOfText(b.box));
    MarkChanged(*b.field);
}

void TForm2::BaudRateRule(const tListBox& b)
{
    const int entry = EntryOfText(b.box);
    kx7l::ApplyListEntry(Edit(), b.field->eList, b.field->iPort, entry);
    if (kx7l::BaudRateNeedsWarning(entry))
        kx7l::ShowSystemInfo(kx7l::kBaudRateWarning);
    MarkChanged(*b.field);
}

const TForm2::tListBox& TForm2::ListBoxOf(const QComboBox* combo) const
{
    const auto it =
        std::find_if(m_listBoxes.begin(), m_listBoxes.end(), [combo](const tListBox& b) { return b.box == combo; });
    if (it == m_listBoxes.end())
        throw std::logic_error("list box without a rule");
    return *it;
}

void TForm2::ComboBox2Change() { BaudRateRule(ListBoxOf(m_ui->ComboBox2)); }

void TForm2::ComboBox9Change() { BaudRateRule(ListBoxOf(m_ui->ComboBox9)); }

void TForm2::DnsCheckRule(QCheckBox* check, int port)
{
    Ui::TForm2& ui = *m_ui;
    const bool useDomain = check->isChecked();
    kx7l::SetDnsFlag(Edit(), port, useDomain);
    // With the domain resolved the remote address is not used, so its boxes rest.
    if (port == 0)
        for (QWidget* w :
             {static_cast<QWidget*>(ui.Label14), static_cast<QWidget*>(ui.Edit6), static_cast<QWidget*>(ui.Edit7),
              static_cast<QWidget*>(ui.Edit8), static_cast<QWidget*>(ui.Edit9)})
            w->setEnabled(!useDomain);
    else
        for (QWidget* w :
             {static_cast<QWidget*>(ui.Label31), static_cast<QWidget*>(ui.Edit3), static_cast<QWidget*>(ui.Edit29),
              static_cast<QWidget*>(ui.Edit30), static_cast<QWidget*>(ui.Edit31)})
            w->setEnabled(!useDomain);
    MarkChanged(kx7l::RecordField(port == 0 ? "sPort[0].ucDNS_Flag" : "sPort[1].ucDNS_Flag"));
}

void TForm2::CheckBox2Click() { DnsCheckRule(m_ui->CheckBox2, 0); }

void TForm2::CheckBox7Click() { DnsCheckRule(m_ui->CheckBox7, 1); }

void TForm2::CheckBox5Click()
{
    const bool disabled = m_ui->CheckBox5->isChecked();
    if (disabled)
        kx7l::Dialogs().ShowMessage(kx7l::kSystemCaption, kx7l::kUdpDisableWarning, kx7l::tMessageIcon::Warning);
    kx7l::SetUdpSettingDisabled(Edit(), disabled);
    MarkChanged(kx7l::RecordField("ucEnableFlag"));
}

void TForm2::Edit16Change()
{
    if (const auto rest = kx7l::StripHttpPrefix(Utf8(m_ui->Edit16->text())))
    {
        kx7l::ShowSystemInfo(kx7l::kHttpPrefixMessage);
        // Runs this rule again on the shortened text, which stores it.
        m_ui->Edit16->setText(QString::fromStdString(*rest));
    }
    kx7l::SetDnsDomain(Edit(), 0, Utf8(m_ui->Edit16->text()));
    MarkChanged(kx7l::RecordField("sPort[0].ucDNS_Domain"));
}

void TForm2::Edit34Change()
{
    kx7l::SetModuleName(Edit(), Utf8(m_ui->Edit34->text()));
    MarkChanged(kx7l::RecordField("ucModName"));
}

void TForm2::UpdateCredentialField()
{
    const kx7l::tCredentialOutcome outcome =
        kx7l::UpdateCredentialField(Edit(), Utf8(m_ui->Edit35->text()), Utf8(m_ui->Edit36->text()));
    if (outcome == kx7l::tCredentialOutcome::UserNameInvalid)
        kx7l::ShowSystemError(kx7l::kUserNameInvalidMessage);
    if (outcome != kx7l::tCredentialOutcome::Stored)
        return;
    MarkChanged(kx7l::RecordField("ucUserPassword"));
}
