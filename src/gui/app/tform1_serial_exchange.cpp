// The serial command pages: their controls at start, the page changes and the port selector, the
// checks of the number boxes and the domain, and the one exchange every command button runs.
#include "tform1_serial.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "app/credential_validator.h"
#include "common/dialog_seam.h"
#include "serial/command_pages.h"

#include <QRegularExpressionValidator>

namespace {

// The command's view of the page: Memo2, the page's two displays and the buttons it locks.
class tGuiExchangeView final : public kx7l::tSerialExchangeView
{
public:
    // The view keeps plain pointers to the page's widgets and its own copy of the lock list;
    // RunCommand builds one on its stack for each exchange, so it never outlives the call.
    tGuiExchangeView(QPlainTextEdit* log, QPlainTextEdit* send, QPlainTextEdit* receive,
                     std::vector<QPushButton*> locks, std::function<void(bool)> busy)
        : m_log(log), m_send(send), m_receive(receive), m_locks(std::move(locks)), m_busy(std::move(busy))
    {
    }

    // Memo2 keeps growing across commands, while the send and receive displays are replaced whole,
    // so each shows only the last exchange of its page.
    void AppendLog(const std::string& line) override { m_log->appendPlainText(QString::fromStdString(line)); }
    void ShowSent(const std::string& text) override { m_send->setPlainText(QString::fromStdString(text)); }
    void ShowReceived(const std::string& text) override { m_receive->setPlainText(QString::fromStdString(text)); }
    // Every locked button is disabled while `locked` is true and enabled again when it is false;
    // m_busy then copies the state into m_bCommandRunning, which is what RunCommand and
    // Button2Click check before touching the line.
    void LockButtons(bool locked) override
    {
        for (QPushButton* b : m_locks)
            b->setEnabled(!locked);
        m_busy(locked);
    }

private:
    QPlainTextEdit* m_log;
    QPlainTextEdit* m_send;
    QPlainTextEdit* m_receive;
    std::vector<QPushButton*> m_locks;
    std::function<void(bool)> m_busy;
};

// The box is the connection's context, so the connection goes away with the box. When
// ClampedNumberText returns a replacement, the box is rewritten with it; an empty optional leaves
// the text as typed.
void ClampOnChange(QLineEdit* box, unsigned limit)
{
    QObject::connect(box, &QLineEdit::textChanged, box, [box, limit](const QString& text) {
        if (const auto clamped = kx7l::ClampedNumberText(text.toStdString(), limit))
            box->setText(QString::fromStdString(*clamped));
    });
}

} // namespace

void tSerialPage::SetUpCommandPages()
{
    // The combo boxes show only their items; a decoded value without one shows "参数错误" instead.
    for (QComboBox* box : {m_ui.ComboBox7, m_ui.ComboBox3, m_ui.ComboBox4, m_ui.ComboBox5, m_ui.ComboBox6,
                           m_ui.ComboBox8, m_ui.ComboBox15})
    {
        // lineEdit() exists only for an editable combo box, so these boxes are editable in the
        // form; read-only stops typing while SelectItem can still write its message with
        // setEditText.
        box->lineEdit()->setReadOnly(true);
        // Each box starts at index -1, with nothing picked; the write buttons refuse to send while
        // any of their boxes is still at -1.
        box->setCurrentIndex(-1);
    }
    // The patterns only allow digits and limit their count, five for ports and three for address
    // parts; the value limit is left to ClampOnChange, so "99999" passes the validator and is then
    // handed to ClampedNumberText with kPortNumberLimit.
    const QRegularExpression fiveDigits(QStringLiteral("[0-9]{0,5}"));
    const QRegularExpression threeDigits(QStringLiteral("[0-9]{0,3}"));
    for (QLineEdit* box : {m_ui.Edit9, m_ui.Edit10, m_ui.Edit17, m_ui.Edit18})
    {
        // The validator is parented to the box, which deletes it.
        box->setValidator(new QRegularExpressionValidator(fiveDigits, box));
        ClampOnChange(box, kx7l::kPortNumberLimit);
    }
    // These are the four-box addresses: the remote IP, the DNS server, and the address, mask and
    // gateway of the network page.
    for (QLineEdit* box : {m_ui.Edit13, m_ui.Edit14, m_ui.Edit15, m_ui.Edit16, m_ui.Edit20, m_ui.Edit21, m_ui.Edit22,
                           m_ui.Edit23, m_ui.Edit27, m_ui.Edit28, m_ui.Edit29, m_ui.Edit30, m_ui.Edit31, m_ui.Edit32,
                           m_ui.Edit33, m_ui.Edit34, m_ui.Edit35, m_ui.Edit36, m_ui.Edit37, m_ui.Edit38})
    {
        box->setValidator(new QRegularExpressionValidator(threeDigits, box));
        ClampOnChange(box, kx7l::kAddressNumberLimit);
    }
    // The new user name and password: what the module can store, as on the TCP page.
    for (QLineEdit* box : {m_ui.Edit24, m_ui.Edit25})
        box->setValidator(new kx7l::tCredentialValidator(box));
}

void tSerialPage::ConnectCommandHandlers()
{
    connect(m_ui.PageControl2, &QTabWidget::currentChanged, this, [this](int index) {
        const QWidget* page = m_ui.PageControl2->widget(index);
        // Several tab pages share one handler: the first two groups show GroupBox8 with only
        // RadioButton10 enabled, the third hides it. A page in none of the lists leaves GroupBox8
        // as it is.
        if (page == m_ui.TabSheet5 || page == m_ui.TabSheet12 || page == m_ui.TabSheet14)
            TabSheet5Show();
        else if (page == m_ui.TabSheet8 || page == m_ui.TabSheet18 || page == m_ui.TabSheet13)
            TabSheet8Show();
        else if (page == m_ui.TabSheet10 || page == m_ui.TabSheet16 || page == m_ui.TabSheet17 ||
                 page == m_ui.TabSheet9)
            TabSheet10Show();
    });
    // The first page is on show from the start.
    TabSheet5Show();
    connect(m_ui.RadioButton10, &QRadioButton::clicked, this, &tSerialPage::RadioButton10Click);
    connect(m_ui.ComboBox15, &QComboBox::currentIndexChanged, this, &tSerialPage::ComboBox15Change);
    connect(m_ui.Edit19, &QLineEdit::textChanged, this, &tSerialPage::Edit19Change);

    // Each button is paired with its handler so that one loop makes all 21 connections.
    const std::pair<QPushButton*, void (tSerialPage::*)()> buttons[] = {
        {m_ui.Button17, &tSerialPage::Button17Click}, {m_ui.Button16, &tSerialPage::Button16Click},
        {m_ui.Button18, &tSerialPage::Button18Click}, {m_ui.Button19, &tSerialPage::Button19Click},
        {m_ui.Button35, &tSerialPage::Button35Click}, {m_ui.Button36, &tSerialPage::Button36Click},
        {m_ui.Button37, &tSerialPage::Button37Click}, {m_ui.Button34, &tSerialPage::Button34Click},
        {m_ui.Button20, &tSerialPage::Button20Click}, {m_ui.Button24, &tSerialPage::Button24Click},
        {m_ui.Button21, &tSerialPage::Button21Click}, {m_ui.Button23, &tSerialPage::Button23Click},
        {m_ui.Button22, &tSerialPage::Button22Click}, {m_ui.Button26, &tSerialPage::Button26Click},
        {m_ui.Button29, &tSerialPage::Button29Click}, {m_ui.Button30, &tSerialPage::Button30Click},
        {m_ui.Button27, &tSerialPage::Button27Click}, {m_ui.Button28, &tSerialPage::Button28Click},
        {m_ui.Button31, &tSerialPage::Button31Click}, {m_ui.Button32, &tSerialPage::Button32Click},
        {m_ui.Button33, &tSerialPage::Button33Click},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);
}

void tSerialPage::TabSheet5Show()
{
    m_ui.GroupBox8->show();
    m_ui.RadioButton10->setEnabled(true);
    // On these pages only port 1 can be chosen.
    m_ui.RadioButton11->setEnabled(false);
}

void tSerialPage::TabSheet8Show() { TabSheet5Show(); }

// Hiding the group leaves g_ucSerialPort as it was.
void tSerialPage::TabSheet10Show() { m_ui.GroupBox8->hide(); }

void tSerialPage::RadioButton10Click()
{
    // The number goes into the shared state, where Button18Click, Button34Click, Button35Click and
    // the heartbeat buttons read it; with none of the four buttons checked, it is left unchanged.
    std::uint8_t& port = m_form.State().g_ucSerialPort;
    if (m_ui.RadioButton10->isChecked())
        port = 1;
    else if (m_ui.RadioButton11->isChecked())
        port = 2;
    else if (m_ui.RadioButton12->isChecked())
        port = 3;
    else if (m_ui.RadioButton13->isChecked())
        port = 4;
}

void tSerialPage::ComboBox15Change()
{
    // Index 0 is taken as the static mode, and only then can the address, mask and gateway boxes
    // be edited; index -1, with no item chosen, disables them too.
    const bool staticAddress = m_ui.ComboBox15->currentIndex() == 0;
    for (QLineEdit* box : {m_ui.Edit27, m_ui.Edit28, m_ui.Edit29, m_ui.Edit30, m_ui.Edit31, m_ui.Edit32, m_ui.Edit33,
                           m_ui.Edit34, m_ui.Edit35, m_ui.Edit36, m_ui.Edit37, m_ui.Edit38})
        box->setEnabled(staticAddress);
}

void tSerialPage::Edit19Change()
{
    // This runs on every change of the text, including the setText of Button20Click, so a read
    // domain starting with http also raises the warning. The text stays, and Button24Click does
    // not check it again.
    if (kx7l::DomainStartsWithHttp(m_ui.Edit19->text().toStdString()))
        kx7l::ShowSystemError(kx7l::kDomainHttpText);
}

void tSerialPage::RefuseInput() { kx7l::ShowSystemError(kx7l::kBadInputText); }

int tSerialPage::RunCommand(QPushButton* starter, QPlainTextEdit* sendDisplay, QPlainTextEdit* receiveDisplay,
                            std::initializer_list<QPushButton*> locks, std::span<const std::uint8_t> payload,
                            std::pair<std::size_t, std::size_t> masked)
{
    // Returns -1 at once, with nothing sent and nothing shown.
    if (m_bCommandRunning || !m_bPortOpen)
        return -1;
    // The port's close button waits with the command's own buttons: the line is in use.
    std::vector<QPushButton*> locked(locks);
    locked.push_back(m_ui.Button2);
    // LockButtons reaches m_bCommandRunning through this callback, so the flag is set exactly
    // while the buttons are locked.
    tGuiExchangeView view(m_ui.Memo2, sendDisplay, receiveDisplay, locked,
                          [this](bool busy) { m_bCommandRunning = busy; });
    // A null starter gives an empty caption.
    const std::string caption = starter ? starter->text().toStdString() : std::string();
    // The reply lands in m_reply, which the read handlers decode after a positive return; `masked`
    // goes to MakeSerialRequest unchanged, and Button26Click uses it for the password's byte
    // range.
    return kx7l::SerialCommandExchange(view, caption, m_iPortHandle, kx7l::MakeSerialRequest(payload, masked), m_reply);
}
