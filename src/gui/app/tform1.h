#pragma once
// The main window: six pages in PageControl1, the shared state every page works on, and the
// window-level handlers (start-up, layout, page change, the record-view timer). Each page's own
// handlers live in their own source files of this class.
#include "model/app_state.h"
#include "webimage/generator_state.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class tRecordView;

namespace Ui {
class TForm1;
}

namespace kx7l {
class tQtSettingsStore;
}

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    kx7l::tAppState& State() { return m_state; }
    Ui::TForm1* ui() const { return m_ui.get(); }
    tRecordView& RecordView() { return *m_recordView; }
    kx7l::tGeneratorState& GeneratorState() { return *m_generator; }

    // Empties the counters of StatusBar3 and puts the two captions back.
    void ResetOperationCounters();

public slots:
    void FormCreate();
    void FormResize();
    void PageControl1Change(int index);
    void Timer1Timer();
    void RichEdit3SelectionChange();
    void RichEdit4SelectionChange();

    // The page "Web文件生成器" (tform1_webgen.cpp).
    void Edit3KeyUp();
    void Edit4KeyUp();
    void Edit5KeyUp();
    void Edit6KeyUp();
    void Edit7KeyUp();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void Button11Click();
    void Edit1Change();
    void Edit2Change();
    void Edit1KeyPress();
    void SpeedButton1Click();
    void Button3Click();
    void Button10Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One send/receive pair of a serial command page with the caption above the receive pane.
    struct tCommandPanes
    {
        QPlainTextEdit* send;
        QPlainTextEdit* receive;
        QLabel* receiveLabel;
    };

    void SetUpControls();
    void ConnectHandlers();
    void LoadCredentials();
    void LoadWiringPicture();
    void FillAboutPage();

    // The web generator page: its start-up and showing the current settings record.
    void SetUpWebGeneratorPage();
    void ShowGeneratorSettings();
    void GeneratorBoxKeyUp(kx7l::tSettingsBox box, QLineEdit* edit);

    // FormResize, page by page.
    void SyncPageGeometry();
    void LayOutUdpPage();
    void LayOutTcpPage();
    void LayOutSerialPage();
    void LayOutWebPage();
    void LayOutAboutPage();

    std::unique_ptr<Ui::TForm1> m_ui;
    kx7l::tAppState m_state;
    std::unique_ptr<kx7l::tQtSettingsStore> m_settings;
    std::unique_ptr<tRecordView> m_recordView;
    std::vector<tCommandPanes> m_commandPanes;
    QTimer m_timer1;
    std::unique_ptr<kx7l::tGeneratorState> m_generator;
    bool m_bWebGenerating = false; // a message box of the run must not let a second run start
};
