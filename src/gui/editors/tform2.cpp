// TForm2: construction, the control tables, the key filters, the 200 ms step and the reload
// buttons.
#include "tform2.h"

#include "app/record_view.h"
#include "app/tform1.h"
#include "common/dialog_seam.h"
#include "editors/key_filters.h"
#include "text_gate.h"
#include "ui_tform2.h"

#include <QKeyEvent>

#include <string>

namespace {

const kx7l::tRecordField& Field(std::string_view name) { return kx7l::RecordField(name); }

} // namespace

TForm2::TForm2(QWidget* parent) : TForm2(parent, nullptr) {}

TForm2::TForm2(TForm1& main) : TForm2(nullptr, &main) {}

TForm2::TForm2(QWidget* parent, TForm1* main) : QDialog(parent), m_ui(std::make_unique<Ui::TForm2>()), m_main(main)
{
    if (m_main)
        m_state = &m_main->State();
    else
    {
        m_ownState = std::make_unique<kx7l::tAppState>();
        m_state = m_ownState.get();
    }
    m_ui->setupUi(this);
    SetUpControls();
    BuildControlTables();
    ConnectHandlers();
    m_timer1.setInterval(200);
    m_timer1.start();
}

TForm2::~TForm2() = default;

void TForm2::SetUpControls()
{
    // A dialog's push buttons would take Enter typed in any box as a click; here Enter in a box
    // must never write to modules or open another dialog.
    for (QPushButton* button : findChildren<QPushButton*>())
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The list boxes take typed text as it is: no completion, and Enter adds no entry.
    for (QComboBox* combo : findChildren<QComboBox*>())
        combo->setCompleter(nullptr);
    setFixedSize(size());
}

void TForm2::BuildControlTables()
{
    Ui::TForm2& ui = *m_ui;
    // Each control names the record field it writes; the field table says where its bytes lie and
    // which listing line shows it.
    const auto octets = [](std::initializer_list<QLineEdit*> boxes, const char* field) {
        std::vector<tOctetBox> out;
        int octet = 1;
        for (QLineEdit* box : boxes)
            out.push_back({box, &Field(field), octet++});
        return out;
    };
    for (auto&& group : {octets({ui.Edit17, ui.Edit18, ui.Edit19, ui.Edit20}, "ulStaticIP"),
                         octets({ui.Edit21, ui.Edit22, ui.Edit23, ui.Edit24}, "ulSubnetMask"),
                         octets({ui.Edit25, ui.Edit26, ui.Edit27, ui.Edit28}, "ulGatewayIP"),
                         octets({ui.Edit6, ui.Edit7, ui.Edit8, ui.Edit9}, "sPort[0].ulRemoteIPAddr"),
                         octets({ui.Edit3, ui.Edit29, ui.Edit30, ui.Edit31}, "sPort[1].ulRemoteIPAddr"),
                         octets({ui.Edit12, ui.Edit13, ui.Edit14, ui.Edit15}, "sPort[0].ulDNS_Server")})
        m_octetBoxes.insert(m_octetBoxes.end(), group.begin(), group.end());
    m_field16Boxes = {
        {ui.Edit10, &Field("sPort[0].usTelnetTimeout")},  {ui.Edit11, &Field("sPort[0].usHeartbeatPeriod")},
        {ui.Edit4, &Field("sPort[0].usTelnetLocalPort")}, {ui.Edit5, &Field("sPort[0].usTelnetRemotePort")},
        {ui.Edit32, &Field("sPort[1].usTelnetTimeout")},  {ui.Edit33, &Field("sPort[1].usHeartbeatPeriod")},
        {ui.Edit1, &Field("sPort[1].usTelnetLocalPort")}, {ui.Edit2, &Field("sPort[1].usTelnetRemotePort")},
    };
    m_listBoxes = {
        {ui.ComboBox1, &Field("ucFlags"), true},
        {ui.ComboBox2, &Field("sPort[0].ulBaudRate"), false},
        {ui.ComboBox3, &Field("sPort[0].ucDataSize"), false},
        {ui.ComboBox4, &Field("sPort[0].ucParity"), false},
        {ui.ComboBox5, &Field("sPort[0].ucStopBits"), false},
        {ui.ComboBox6, &Field("sPort[0].ucFlowControl"), false},
        {ui.ComboBox7, &Field("sPort[0].ucFlags"), true},
        {ui.ComboBox9, &Field("sPort[1].ulBaudRate"), false},
        {ui.ComboBox10, &Field("sPort[1].ucDataSize"), false},
        {ui.ComboBox11, &Field("sPort[1].ucParity"), false},
        {ui.ComboBox12, &Field("sPort[1].ucStopBits"), false},
        {ui.ComboBox13, &Field("sPort[1].ucFlowControl"), false},
        {ui.ComboBox14, &Field("sPort[1].ucFlags"), true},
    };
    for (const tOctetBox& b : m_octetBoxes)
        m_digitBoxes.push_back(b.box);
    for (const tField16Box& b : m_field16Boxes)
        m_digitBoxes.push_back(b.box);
    // Port 2's DNS server boxes only show; their keys are filtered like port 1's.
    for (QLineEdit* box : {ui.Edit37, ui.Edit38, ui.Edit39, ui.Edit40})
        m_digitBoxes.push_back(box);
}

void TForm2::ConnectHandlers()
{
    Ui::TForm2& ui = *m_ui;
    for (const tOctetBox& b : m_octetBoxes)
        connect(b.box, &QLineEdit::textChanged, this, [this, &b] { OctetRule(b); });
    // Port 2's DNS server boxes share the handlers of port 1's, which act on port 1's boxes and
    // field only: showing port 2's values rewrites port 1's server from its own boxes.
    QLineEdit* const port2Dns[] = {ui.Edit37, ui.Edit38, ui.Edit39, ui.Edit40};
    for (int i = 0; i < 4; ++i)
    {
        const tOctetBox& port1 = m_octetBoxes[m_octetBoxes.size() - 4 + static_cast<std::size_t>(i)];
        connect(port2Dns[i], &QLineEdit::textChanged, this, [this, &port1] { OctetRule(port1); });
    }
    for (const tField16Box& b : m_field16Boxes)
        connect(b.box, &QLineEdit::textChanged, this, [this, &b] { Field16Rule(b); });
    for (const tListBox& b : m_listBoxes)
    {
        if (b.field->eList == kx7l::tEditorList::BaudRate)
            continue;
        connect(b.box, &QComboBox::editTextChanged, this, [this, &b] { ListRule(b); });
    }
    connect(ui.ComboBox2, &QComboBox::editTextChanged, this, &TForm2::ComboBox2Change);
    connect(ui.ComboBox9, &QComboBox::editTextChanged, this, &TForm2::ComboBox9Change);

    connect(ui.CheckBox2, &QCheckBox::toggled, this, &TForm2::CheckBox2Click);
    connect(ui.CheckBox5, &QCheckBox::toggled, this, &TForm2::CheckBox5Click);
    connect(ui.CheckBox7, &QCheckBox::toggled, this, &TForm2::CheckBox7Click);
    connect(ui.Edit16, &QLineEdit::textChanged, this, &TForm2::Edit16Change);
    connect(ui.Edit34, &QLineEdit::textChanged, this, &TForm2::Edit34Change);
    connect(ui.Edit35, &QLineEdit::textChanged, this, &TForm2::UpdateCredentialField);
    connect(ui.Edit36, &QLineEdit::textChanged, this, &TForm2::UpdateCredentialField);

    for (QRadioButton* radio : {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3})
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                RadioButton1Click();
        });
    connect(ui.Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(ui.Button6, &QPushButton::clicked, this, &TForm2::Button6Click);
    connect(ui.Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(ui.Button7, &QPushButton::clicked, this, &TForm2::Button7Click);
    connect(ui.Button8, &QPushButton::clicked, this, &TForm2::Button8Click);
    connect(ui.Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(ui.Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    SetUpVerifyBox();
    connect(&m_timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);

    // Typed, pasted and dropped text meets the key filters; editing keys are never held back.
    auto* gate = new tTextGate([this](QLineEdit* box, const QString& text) { return AdmitsText(box, text); }, this);
    for (QLineEdit* box : m_digitBoxes)
        gate->Guard(box);
    gate->Guard(ui.Edit35);
    gate->Guard(ui.Edit36);
    ui.GroupBox1->installEventFilter(this);
}

bool TForm2::AdmitsText(QLineEdit* box, const QString& text)
{
    const bool credential = box == m_ui->Edit35 || box == m_ui->Edit36;
    const std::u32string characters = text.toStdU32String();
    const kx7l::tKeyVerdict verdict =
        kx7l::IncomingTextVerdict(credential ? kx7l::tFilteredBox::Credential : kx7l::tFilteredBox::Number, characters);
    if (verdict == kx7l::tKeyVerdict::DropWithMessage)
        kx7l::ShowSystemError(box == m_ui->Edit35 ? kx7l::kUserNameKeyMessage : kx7l::kPasswordKeyMessage);
    return verdict == kx7l::tKeyVerdict::Pass;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == m_ui->GroupBox1)
        RadioButton1Click();
    return QDialog::eventFilter(watched, event);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Escape would close a dialog; this one is closed only by "关  闭" or its close box.
    if (event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::MarkChanged(const kx7l::tRecordField& field)
{
    g_iChangedLine = ListingCaretLine(field);
    m_state->g_bParametersChanged = true;
}

void TForm2::Timer1Timer()
{
    if (!m_state->g_bParametersChanged || !isActiveWindow())
        return;
    m_ui->Button2->setEnabled(true);
    m_state->g_bParametersChanged = false;
    kx7l::BalanceRecordCrc(Edit());
    if (!m_main)
        return;
    // Moving the listing caret lets the main window's own step highlight the line's value;
    // the hex view is redrawn here with the field's bytes.
    m_main->RecordView().MoveListingCaretToLine(g_iChangedLine);
    m_main->RecordView().ShowRecordView(m_state->g_sEditParameters);
}

void TForm2::ReloadFrom(const kx7l::tParameterBuffer& source)
{
    m_state->g_sEditParameters = source;
    LoadParametersToEditor(m_state->g_sEditParameters);
    if (m_main)
        m_main->RecordView().ShowRecordView(m_state->g_sEditParameters);
}

void TForm2::Button1Click() { ReloadFrom(m_state->g_sSoftwareFactory); }

void TForm2::Button3Click() { ReloadFrom(m_state->g_sSelectedParameters); }

void TForm2::Button6Click()
{
    hide();
    m_state->g_sEditParameters = m_state->g_sSelectedParameters;
    if (m_main)
        m_main->RecordView().ShowRecordView(m_state->g_sSelectedParameters);
}
