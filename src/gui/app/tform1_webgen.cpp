// TForm1: the page "Web文件生成器". The settings rules and the generation itself live in the
// core (webimage/); these handlers move text between the boxes and it.
#include "tform1.h"

#include "common/dialog_seam.h"
#include "common/run_while_waiting.h"
#include "qt_settings_store.h"
#include "ui_tform1.h"
#include "webimage/browse_for_folder.h"
#include "webimage/web_generation.h"

#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSignalBlocker>

#include <functional>

namespace {

// Runs a handler on every key release in a box (the boxes store their value key by key).
class tKeyUpFilter final : public QObject
{
public:
    // The box becomes the filter's parent, so each filter created with a bare new in
    // SetUpWebGeneratorPage is deleted together with its box.
    tKeyUpFilter(QObject* box, std::function<void()> handler) : QObject(box), m_handler(std::move(handler))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Holding a key down sends repeated auto-repeat releases; only the real release runs the
        // handler, once the box already holds the new text.
        if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            m_handler();
        // The base filter returns false, so the box still receives the key event and behaves as
        // usual.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

// Paths go to the file system in its own encoding.
std::string PathBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }
// The reverse of PathBytes: a stored path of file-system bytes goes back into a box unchanged.
QString PathText(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// The folder browser's title, shared by SpeedButton1Click and by Button3Click when the source box
// is empty.
constexpr const char kBrowseTitle[] = "请选择一个文件夹";

} // namespace

void TForm1::SetUpWebGeneratorPage()
{
    Ui::TForm1& ui = *m_ui;
    // The validator matches the whole text, and the star allows an empty box, so the user can
    // clear a number before typing a new one.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* box : {ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit6})
        box->setValidator(new QRegularExpressionValidator(digits, box));
    // Edit7 takes either a hex value with a 0x or 0X prefix, such as "0x1F", or a plain decimal
    // one, such as "31"; "1F" without the prefix is refused.
    ui.Edit7->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("0[xX][0-9A-Fa-f]*|[0-9]*")), ui.Edit7));

    // The generator is built on the settings store and started before anything reads its folder,
    // output path or boxes.
    m_generator = std::make_unique<kx7l::tGeneratorState>(*m_settings);
    m_generator->StartUp();
    {
        // While the stored paths are put into the path boxes, no textChanged handler runs, so the
        // loaded paths are not written back as if they were edits.
        const QSignalBlocker block1(ui.Edit1);
        const QSignalBlocker block2(ui.Edit2);
        ui.Edit1->setText(PathText(m_generator->SourceFolder()));
        ui.Edit2->setText(PathText(m_generator->OutputPath()));
    }
    ShowGeneratorSettings();

    new tKeyUpFilter(ui.Edit3, [this] { Edit3KeyUp(); });
    new tKeyUpFilter(ui.Edit4, [this] { Edit4KeyUp(); });
    new tKeyUpFilter(ui.Edit5, [this] { Edit5KeyUp(); });
    new tKeyUpFilter(ui.Edit6, [this] { Edit6KeyUp(); });
    new tKeyUpFilter(ui.Edit7, [this] { Edit7KeyUp(); });
    // When the choice moves, toggled fires for the button that loses its check as well as for the
    // one that gains it; the wrapper runs the handler only for the one that gains it, so each
    // change of preset runs exactly one handler.
    const auto onChecked = [this](void (TForm1::*handler)()) {
        return [this, handler](bool checked) {
            if (checked)
                (this->*handler)();
        };
    };
    connect(ui.RadioButton1, &QRadioButton::toggled, this, onChecked(&TForm1::RadioButton1Click));
    connect(ui.RadioButton2, &QRadioButton::toggled, this, onChecked(&TForm1::RadioButton2Click));
    connect(ui.RadioButton3, &QRadioButton::toggled, this, onChecked(&TForm1::RadioButton3Click));
    connect(ui.Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(ui.Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(ui.Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
    // Enter in either path box starts a generation; Edit2's text is already stored key by key
    // through Edit2Change.
    connect(ui.Edit1, &QLineEdit::returnPressed, this, &TForm1::Edit1KeyPress);
    connect(ui.Edit2, &QLineEdit::returnPressed, this, &TForm1::Edit1KeyPress);
    connect(ui.SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(ui.Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui.Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
}

// The current record in the five boxes, the locks of a page preset, and the checked preset.
void TForm1::ShowGeneratorSettings()
{
    using kx7l::tSettingsBox;
    Ui::TForm1& ui = *m_ui;
    const std::pair<QLineEdit*, tSettingsBox> boxes[] = {{ui.Edit3, tSettingsBox::Edit3},
                                                         {ui.Edit4, tSettingsBox::Edit4},
                                                         {ui.Edit5, tSettingsBox::Edit5},
                                                         {ui.Edit6, tSettingsBox::Edit6},
                                                         {ui.Edit7, tSettingsBox::Edit7}};
    for (const auto& [edit, box] : boxes)
        edit->setText(QString::fromStdString(m_generator->BoxText(box)));

    const bool locked = m_generator->BoxesLocked();
    // Under a locking preset every setting stays fixed except Edit6, which remains editable
    // whatever the preset.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit7, ui.Button11})
        w->setEnabled(!locked);
    ui.Edit6->setEnabled(true);

    QRadioButton* const radios[] = {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3};
    // The preset numbers 1 to 3 map to RadioButton1 to RadioButton3; any other value leaves all
    // three unchecked.
    const int checked = m_generator->CheckedPreset();
    for (int i = 0; i < 3; ++i)
    {
        // Without the blocker, setChecked would fire toggled, call RadioButtonNClick and
        // ChoosePreset, and redraw the page from inside this redraw.
        const QSignalBlocker block(radios[i]);
        radios[i]->setChecked(checked == i + 1);
    }
}

void TForm1::GeneratorBoxKeyUp(kx7l::tSettingsBox box, QLineEdit* edit)
{
    // The core decides whether the typed text stands: when it returns a text, the box is rewritten
    // with it; otherwise the box keeps what was typed.
    if (const auto shown = m_generator->BoxInput(box, edit->text().toStdString()))
        edit->setText(QString::fromStdString(*shown));
}

void TForm1::Edit3KeyUp() { GeneratorBoxKeyUp(kx7l::tSettingsBox::Edit3, m_ui->Edit3); }
void TForm1::Edit4KeyUp() { GeneratorBoxKeyUp(kx7l::tSettingsBox::Edit4, m_ui->Edit4); }
void TForm1::Edit5KeyUp() { GeneratorBoxKeyUp(kx7l::tSettingsBox::Edit5, m_ui->Edit5); }
void TForm1::Edit6KeyUp() { GeneratorBoxKeyUp(kx7l::tSettingsBox::Edit6, m_ui->Edit6); }
void TForm1::Edit7KeyUp() { GeneratorBoxKeyUp(kx7l::tSettingsBox::Edit7, m_ui->Edit7); }

void TForm1::RadioButton1Click()
{
    // Choosing a preset can change both the values and the locks, so the whole page is redrawn
    // from the generator.
    m_generator->ChoosePreset(kx7l::kModleUser);
    ShowGeneratorSettings();
}

void TForm1::RadioButton2Click()
{
    m_generator->ChoosePreset(kx7l::kModleModulePages);
    ShowGeneratorSettings();
}

void TForm1::RadioButton3Click()
{
    m_generator->ChoosePreset(kx7l::kModleSiblingPages);
    ShowGeneratorSettings();
}

void TForm1::Button11Click()
{
    m_generator->RestoreDefaults();
    ShowGeneratorSettings();
}

// Called on every change of the text, so the generator always holds the box's current path.
void TForm1::Edit1Change() { m_generator->SetSourceFolder(PathBytes(m_ui->Edit1->text())); }

void TForm1::Edit2Change() { m_generator->SetOutputPath(PathBytes(m_ui->Edit2->text())); }

void TForm1::Edit1KeyPress()
{
    // The current source text is stored before Button3Click reads the paths for the run.
    Edit1Change();
    Button3Click();
}

void TForm1::SpeedButton1Click()
{
    // Only a chosen folder changes the box; a cancelled or failed browse leaves it as it was.
    const kx7l::tBrowseResult browsed = kx7l::BrowseForFolder(kBrowseTitle);
    if (browsed.eOutcome == kx7l::tBrowseOutcome::Chosen)
        m_ui->Edit1->setText(PathText(browsed.sFolder)); // stored by Edit1Change
}

void TForm1::Button3Click()
{
    // Button3 is disabled during a run, but Enter in a path box reaches this method directly while
    // RunWhileWaiting lets events through; the flag keeps a second run from starting inside the
    // first.
    if (m_bWebGenerating)
        return;
    Ui::TForm1& ui = *m_ui;
    if (ui.Edit1->text().isEmpty())
    {
        const kx7l::tBrowseResult browsed = kx7l::BrowseForFolder(kBrowseTitle);
        if (browsed.eOutcome == kx7l::tBrowseOutcome::Chosen)
            ui.Edit1->setText(PathText(browsed.sFolder));
        else if (browsed.eOutcome == kx7l::tBrowseOutcome::Failed)
            kx7l::ShowSystemError("打开文件夹失败");
    }

    m_bWebGenerating = true;
    ui.Button3->setEnabled(false);
    // The guard re-enables the button and clears the flag on every way out, an exception from the
    // run included.
    const auto done = qScopeGuard([this] {
        m_ui->Button3->setEnabled(true);
        m_bWebGenerating = false;
    });
    ui.Memo1->clear();

    kx7l::tWebGenerationHooks hooks;
    // With no output path given, the name is built from the source folder; for example "C:/site"
    // becomes "C:/site Web.Bin", and setText also stores it through Edit2Change.
    hooks.OutputPath = [&ui] {
        if (ui.Edit2->text().isEmpty())
            ui.Edit2->setText(ui.Edit1->text() + QStringLiteral(" Web.Bin")); // stored by Edit2Change
        return PathBytes(ui.Edit2->text());
    };
    // Each call replaces the whole memo with one decoded name per line.
    hooks.ShowFileList = [&ui](const std::vector<std::string>& names) {
        QString text;
        for (const std::string& name : names)
            text += PathText(name) + QLatin1Char('\n');
        ui.Memo1->setPlainText(text);
    };
    // The scan, the measuring and the writing run off the UI thread; the window keeps answering
    // (Button3 stays disabled, and the run has its own copies of the paths and the limits).
    hooks.RunStep = [](const std::function<void()>& step) { kx7l::RunWhileWaiting(step); };
    // The limits come from the current record, together with whether the module-pages preset is
    // the checked one.
    const auto limits = kx7l::tWebImageLimits::From(m_generator->Current(), ui.RadioButton2->isChecked());
    kx7l::RunWebGeneration(PathBytes(ui.Edit1->text()), limits, hooks);
}

// Only the file list memo is cleared; the settings and paths stay.
void TForm1::Button10Click() { m_ui->Memo1->clear(); }
