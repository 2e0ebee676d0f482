// TForm1: construction and the start-up sequence.
#include "tform1.h"

#include "about_page.h"
#include "app/credential_validator.h"
#include "app/data_folders.h"
#include "app/record_view.h"
#include "app/vertical_caption.h"
#include "common/dialog_seam.h"
#include "common/hex_dump.h"
#include "common/stop_request.h"
#include "model/factory_parameters.h"
#include "model/layout_text.h"
#include "model/module_credentials.h"
#include "model/module_info.h"
#include "module_list_export.h"
#include "qt_settings_store.h"
#include "settings/search_start.h"
#include "tcp/bulk_counters.h"
#include "tform1_serial.h"
#include "udp/udp_listener.h"
#include "udp_adapter_choice.h"
#include "ui_tform1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

constexpr const char kWiringPictureFile[] = "KX7L-520.bmp";

// The multi-line texts of the tool use CR LF as in the module's own documents; the text panes
// want one '\n' per line.
QString PaneText(const std::string& crlfText)
{
    QString text = QString::fromStdString(crlfText);
    text.remove(QLatin1Char('\r'));
    return text;
}

// Both lists take their columns from the one table the CLI prints from too.
void SetUpModuleList(QTreeWidget* list)
{
    QStringList captions;
    for (const kx7l::tModuleListColumn& column : kx7l::kModuleListColumns)
        captions << QString::fromUtf8(column.pCaption);
    list->setHeaderLabels(captions);
    for (std::size_t column = 0; column < kx7l::kModuleListColumns.size(); ++column)
        list->setColumnWidth(static_cast<int>(column), kx7l::kModuleListColumns[column].iWidth);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm1(DefaultUdpOptions(), parent) {}

TForm1::TForm1(const tUdpOptions& udp, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>()), m_udpOptions(udp)
{
    m_ui->setupUi(this);
    SetUpControls();
    m_udpPage = std::make_unique<tGuiUdpPage>(*this);
    m_recordView = std::make_unique<tRecordView>(m_ui->RichEdit3, m_ui->RichEdit4, m_ui->StatusBar2);
    ConnectHandlers();
    m_serialPage = new tSerialPage(*this, *m_ui);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    // The per-user store follows KX7L_SETTINGS_FILE when it is set, so trials and tests never
    // touch the user's own settings.
    m_settings = std::make_unique<kx7l::tQtSettingsStore>();
    // A settings path that is a FIFO or a folder is not read (that would hang or fail): the tool
    // starts with its defaults, keeps changes for this run only and says so.
    if (const auto& problem = m_settings->Problem())
        kx7l::ShowSystemError(*problem);
    const std::vector<std::string> credentialProblems = LoadCredentials();
    SetUpWebGeneratorPage();

    FormCreate();
    for (const std::string& problem : credentialProblems)
        AddTcpLog(problem);
    ApplySearchStart();
    SetUpFastSearch();
    // The listener is active from the window's creation, so replies are kept from the first search on.
    StartUdpListener();
    m_udpAdapter = new tUdpAdapterChoice(*this, *m_settings);
    m_timer1.start();
}

TForm1::~TForm1()
{
    // The thread is joined before anything it hands over to could go; a hand-over still queued
    // is dropped with the window.
    if (m_udpListener)
        m_udpListener->Stop();
    // The serial page reaches the controls through m_ui: it goes (with its event filter and its
    // connections) while they are all still there, before the window's teardown sends its events.
    delete m_serialPage;
    m_serialPage = nullptr;
    // The adapter choice filters the UDP page's buttons' events and reaches them through m_ui.
    delete m_udpAdapter;
    m_udpAdapter = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // An operation running now is further down this very stack, inside one of its waits; the
    // request makes it return at once, and the loop ends when control gets back to it. An
    // upgrade cut off leaves the module with part of an image, so that is asked first.
    const QString upgrade = RunningUpgrade();
    if (!upgrade.isEmpty())
    {
        if (!kx7l::Dialogs().AskYesNo(kx7l::kSystemCaption, "正在升级，确定要中止吗？"))
        {
            event->ignore();
            return;
        }
        m_sCutOffNote = QStringLiteral("%1被中止：主窗口在%1进行中关闭（%2），模块上的映像不完整，需重新升级")
                            .arg(upgrade, UpgradeProgress());
    }
    kx7l::RequestStop();
    event->accept();
    if (m_sCutOffNote.isEmpty())
    {
        QCoreApplication::quit();
        return;
    }
    if (m_serialPage->Downloading())
        m_ui->Memo2->appendPlainText(m_sCutOffNote);
    else
        AddTcpLog(m_sCutOffNote.toStdString());
    QCoreApplication::exit(kCutOffExitStatus);
}

QString TForm1::RunningUpgrade() const
{
    if (m_serialPage && m_serialPage->Downloading())
        return QStringLiteral("串口下载");
    if (const auto upload = m_bulkPage.Uploading())
        return *upload == kx7l::tBulkOperation::Firmware ? QStringLiteral("固件升级") : QStringLiteral("WEB文件更新");
    return {};
}

QString TForm1::UpgradeProgress() const
{
    if (m_serialPage && m_serialPage->Downloading())
        return QStringLiteral("第 %1/%2 块").arg(m_ui->Gauge1->value()).arg(m_ui->Gauge1->maximum());
    return m_bulkPage.ProgressText();
}

tUdpOptions& TForm1::DefaultUdpOptions()
{
    static tUdpOptions options;
    return options;
}

void TForm1::SetUpControls()
{
    SetUpModuleList(m_ui->ListView1);
    SetUpModuleList(m_ui->ListView2);

    // The record views line bytes and fields up in columns, so they need a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(9);
    m_ui->RichEdit3->setFont(fixed);
    m_ui->RichEdit4->setFont(fixed);

    // Boxes that take a number of at most three digits: addresses, timeouts and attempts.
    const QRegularExpression threeDigits(QStringLiteral("[0-9]{0,3}"));
    for (QLineEdit* box : {m_ui->Edit52, m_ui->Edit53, m_ui->Edit54, m_ui->Edit55, m_ui->Edit56, m_ui->Edit57,
                           m_ui->Edit58, m_ui->Edit59, m_ui->Edit60, m_ui->Edit61})
        box->setValidator(new QRegularExpressionValidator(threeDigits, box));
    for (QLineEdit* box : {m_ui->Edit48, m_ui->Edit49})
        box->setValidator(new kx7l::tCredentialValidator(box));

    // The upper halves keep their height when the window grows; the lower halves take the rest.
    m_ui->Splitter1->setStretchFactor(0, 0);
    m_ui->Splitter1->setStretchFactor(1, 1);
    m_ui->Splitter1->setSizes({m_ui->Panel3->height(), m_ui->Panel4->height()});
    m_ui->Splitter2->setStretchFactor(0, 0);
    m_ui->Splitter2->setStretchFactor(1, 1);
    m_ui->Splitter2->setSizes({m_ui->Panel1->height(), m_ui->Panel2->height()});

    m_commandPanes = {
        {m_ui->Memo3, m_ui->Memo4, m_ui->ReceiveLabel4},    {m_ui->Memo5, m_ui->Memo6, m_ui->ReceiveLabel6},
        {m_ui->Memo7, m_ui->Memo8, m_ui->ReceiveLabel8},    {m_ui->Memo9, m_ui->Memo10, m_ui->ReceiveLabel10},
        {m_ui->Memo11, m_ui->Memo12, m_ui->ReceiveLabel12}, {m_ui->Memo13, m_ui->Memo14, m_ui->ReceiveLabel14},
        {m_ui->Memo15, m_ui->Memo16, m_ui->ReceiveLabel16}, {m_ui->Memo17, m_ui->Memo18, m_ui->ReceiveLabel18},
        {m_ui->Memo19, m_ui->Memo20, m_ui->ReceiveLabel20}, {m_ui->Memo21, m_ui->Memo22, m_ui->ReceiveLabel22},
        {m_ui->Memo23, m_ui->Memo24, m_ui->ReceiveLabel24},
    };

    m_timer1.setInterval(200);
    m_bulkPage.CreateProgressBar();
    FitSerialNumberRow();
    SetMinimumWindowSize();
}

void TForm1::ConnectHandlers()
{
    connect(m_ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(m_ui->Splitter1, &QSplitter::splitterMoved, this, &TForm1::FormResize);
    connect(m_ui->Splitter2, &QSplitter::splitterMoved, this, &TForm1::FormResize);
    connect(m_ui->RichEdit3, &QTextEdit::cursorPositionChanged, this, &TForm1::RichEdit3SelectionChange);
    connect(m_ui->RichEdit4, &QTextEdit::cursorPositionChanged, this, &TForm1::RichEdit4SelectionChange);
    connect(&m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    InstallModuleListExport(m_ui->ListView1);
    InstallModuleListExport(m_ui->ListView2);

    // The module lists. A check box's handler runs whenever its state changes, also when a
    // handler sets it (the page change unchecks "全选", "锁定" and "搜索指定网段" uncheck each
    // other), so the controls that follow a box never disagree with it.
    connect(m_ui->ListView1, &QTreeWidget::itemSelectionChanged, this, &TForm1::ListView1SelectItem);
    connect(m_ui->ListView2, &QTreeWidget::itemSelectionChanged, this, &TForm1::ListView2SelectItem);
    connect(m_ui->ListView1, &QTreeWidget::itemDoubleClicked, this, &TForm1::ListView1DblClick);
    connect(m_ui->ListView2, &QTreeWidget::itemDoubleClicked, this, &TForm1::ListView2DblClick);
    connect(m_ui->CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(m_ui->CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
    connect(m_ui->Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(m_ui->Button4, &QPushButton::clicked, this, &TForm1::Button8Click);

    // The UDP search.
    connect(m_ui->Button7, &QPushButton::clicked, this, &TForm1::Button7Click);

    // The TCP search.
    connect(m_ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(m_ui->CheckBox9, &QCheckBox::toggled, this, &TForm1::CheckBox9Click);
    connect(m_ui->CheckBox11, &QCheckBox::toggled, this, &TForm1::CheckBox11Click);

    // The operations group of the TCP page.
    ConnectBulkHandlers();

    // Links go through the dialog seam like every other thing that leaves the window.
    for (QLabel* link : {m_ui->LinkLabel1, m_ui->LinkLabel2, m_ui->LinkLabel3})
        connect(link, &QLabel::linkActivated, this,
                [](const QString& url) { kx7l::Dialogs().OpenUrl(url.toStdString()); });
}

std::vector<std::string> TForm1::LoadCredentials()
{
    const kx7l::tModuleCredentials credentials = kx7l::LoadModuleCredentials(*m_settings);
    // A stored value the module could not take whole never reaches a box (setText passes the
    // boxes' own check): it would go out cut short, or as an empty token. The log says which
    // setting it was; the box stays empty for the user to fill.
    const std::tuple<QLineEdit*, const char*, const std::string&> boxes[] = {
        {m_ui->Edit49, kx7l::kCredentialsUserKey, credentials.sUserName},
        {m_ui->Edit48, kx7l::kCredentialsPasswordKey, credentials.sPassword}};
    std::vector<std::string> problems;
    for (const auto& [box, key, value] : boxes)
    {
        const std::string problem =
            kx7l::StoredCredentialProblem(key, value, /*emptyAllowed=*/true, kx7l::tMessageLanguage::Chinese);
        box->setText(problem.empty() ? QString::fromStdString(value) : QString());
        if (!problem.empty())
            problems.push_back(problem);
    }
    return problems;
}

void TForm1::ApplySearchStart()
{
    const kx7l::tSearchStart start = kx7l::LoadSearchStart(*m_settings);
    for (const std::string& problem : start.problems)
        AddTcpLog(problem);
    if (start.sUdpRemoteIp)
        m_udpOptions.sServer.sRemoteIP = *start.sUdpRemoteIp;
    if (start.segment)
    {
        QLineEdit* const boxes[] = {m_ui->Edit52, m_ui->Edit53, m_ui->Edit54};
        for (std::size_t i = 0; i < std::size(boxes); ++i)
            boxes[i]->setText(QString::fromStdString((*start.segment)[i]));
    }
    // Ticked the way a click ticks it, so the page follows as it would (Edit55 "0" and disabled).
    if (start.bSearchSegment)
        m_ui->CheckBox11->setChecked(true);
}

void TForm1::FormCreate()
{
    Ui::TForm1& ui = *m_ui;

    // 1, 2
    ui.Button8->setEnabled(false);
    ui.RichEdit3->clear();
    ui.RichEdit4->clear();

    // 3: the product's UDP endpoints, as tUDP_Server defines them. A window made with other
    // options (a trial, a test) gets those when its listener starts.
    m_state.g_sUdpServer = kx7l::tUDP_Server{};

    // 4: the record buffers are 2224 bytes; what follows the record stays zero. The editor's
    // working copy holds the same record from the start: the listing redraws the dump from it
    // before any module was selected.
    m_state.g_sSoftwareFactory = kx7l::MakeParameterBuffer(kx7l::g_sParametersFactory);
    m_state.g_sSelectedParameters = m_state.g_sSoftwareFactory;
    m_state.g_sEditParameters = m_state.g_sSoftwareFactory;

    // 5
    ui.RichEdit3->setPlainText(PaneText(kx7l::HexDump(m_state.g_sSelectedParameters.Bytes(), 16)));

    // 6: nothing on the serial page works until a port is open.
    ui.ComboBox1->setEditText(QStringLiteral("请选择串口"));
    ui.ComboBox2->setEditText(QStringLiteral("115200"));
    ui.Button9->setEnabled(false);
    ui.Button12->setEnabled(false);
    ui.Button13->setEnabled(false);
    ui.PageControl2->setEnabled(false);

    // 7: the listing's caret line after the load is not a move of the user's; the hex view's caret
    // at its start shows in the panels.
    ui.RichEdit4->setPlainText(PaneText(kx7l::ParameterLayoutText()));
    m_recordView->ListingLoaded();
    ui.RichEdit3->moveCursor(QTextCursor::Start);
    m_recordView->HexCaretMoved();

    // 8
    const QColor groupColour = ui.GroupBox3->palette().color(QPalette::Window);
    DrawVerticalCaption(ui.Image1, groupColour, QStringLiteral("串口更新固件"), QPoint(16, 1));
    DrawVerticalCaption(ui.Image2, groupColour, QStringLiteral("串口参数设置"), QPoint(16, 1));
    ui.Image1->show();
    ui.Image2->hide();

    // 9
    ui.Memo2->setPlainText(QStringLiteral("通信记录\n\n"));
    for (const tCommandPanes& panes : m_commandPanes)
    {
        panes.send->clear();
        panes.receive->clear();
    }

    // 10
    ui.RichEdit5->clear();
    ui.RichEdit5->setPlainText(kx7l::about::NotesText());
    ui.RichEdit5->moveCursor(QTextCursor::Start);
    ui.RichEdit5->ensureCursorVisible();

    // 11, 12
    setWindowTitle(QStringLiteral("KX7L-520 Evaluation Tools V1.02"));
    ui.CheckBox3->setChecked(true);
    m_state.g_ucSerialPort = 1;

    // 13
    m_state.g_pHeartbeatTarget = m_state.g_sEditParameters.sRecord.sPort[0].ucUserHeartbeat;
    std::memcpy(m_state.g_sHeartbeatScratch.data(), m_state.g_pHeartbeatTarget, kx7l::kHeartbeatSize);

    // 14, 15
    LoadWiringPicture();
    FillAboutPage();

    // 16
    ui.Label88->hide();

    // 17: each note is added as a memo line of its own, so a note ending in CR LF leaves an
    // empty line after it.
    static const char* const kNotes[] = {
        "\r\n* 模块内建一个TCP Server，模块端口号为22225，源码可供用户参考",
        "* 该工具最多支持100个网卡（100个网段）的搜索，最多支持1000个模块。\r\n\r\n",
        "注意:\r\n",
        "1. TCP方式对模块的操作，需模块固件版本在14292以上方可支持，旧版模块固件升级可使用本工具的串口ISP功能； \r\n",
        "2. 2014年7月15日前出厂的模块，就算模块固件版本已升级14292以上，因引导区版本过旧，TCP方式更新固件功能依然不能真"
        "正完成更新，除此以处，其它功能可正常工作。\r\n",
        "3. 点击更新固件，下载完数据后，必须复位模块，模块重启时才会真正更新固件\r\n",
        "4. 点击恢复工厂设置，模块需重启后参数才会改变\r\n",
    };
    std::string notes;
    for (const char* note : kNotes)
        notes.append(note).append("\r\n");
    ui.Memo25->clear();
    ui.Memo25->setPlainText(PaneText(notes));

    // 18, 19, 20
    ui.StatusBar2->SetPanelText(7, QStringLiteral("参考文档: KX7L-520 UDP Setting Method.pdf"));
    ResetOperationCounters();
    ui.Button1->setText(QStringLiteral("搜  索"));
}

QStringList& TForm1::DataFolders()
{
    static QStringList folders;
    return folders;
}

void TForm1::LoadWiringPicture()
{
    const QString name = QString::fromLatin1(kWiringPictureFile);
    const QStringList folders = QStringList{QDir::currentPath()} + DataFolders();
    const QString path = FindDataFile(name, folders);
    QPixmap picture;
    if (!path.isEmpty() && picture.load(path))
    {
        m_ui->Image3->setPixmap(picture);
        return;
    }
    m_ui->Image3->clear();
    const std::string head = "无法读取模块接线图文件 \"" + std::string(kWiringPictureFile) +
                             "\"（文件不存在或已损坏），“模块接线图”页将为空。\n";
    if (!path.isEmpty())
    {
        kx7l::ShowSystemError(head + "位置：" + path.toStdString());
        return;
    }
    kx7l::ShowSystemError(head + "查找过的文件夹：\n" + folders.join(QLatin1Char('\n')).toStdString());
}

void TForm1::FillAboutPage()
{
    namespace about = kx7l::about;
    QLabel* const links[] = {m_ui->LinkLabel1, m_ui->LinkLabel2, m_ui->LinkLabel3};
    for (std::size_t i = 0; i < std::size(links); ++i)
        links[i]->setText(about::LinkLabelText(about::Links()[i]));
    m_ui->Label96->setText(about::ContactText());
    QLabel* const address[] = {m_ui->Label93, m_ui->Label94, m_ui->Label95};
    for (std::size_t i = 0; i < std::size(address); ++i)
        address[i]->setText(about::AddressLines()[i]);
}

void TForm1::ResetOperationCounters() { kx7l::ResetOperationCounters(m_bulkPage); }

void TForm1::Timer1Timer() { m_recordView->TimerTick(m_state.g_sEditParameters); }

void TForm1::RichEdit3SelectionChange() { m_recordView->HexCaretMoved(); }

void TForm1::RichEdit4SelectionChange() { m_recordView->ListingCaretMoved(); }
