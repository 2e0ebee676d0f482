// TForm2: opening the editor from the main window, and waiting while it is in use.
#include "tform2.h"

#include "app/tform1.h"
#include "app/vertical_caption.h"
#include "common/wait_ms.h"
#include "editors/tform3.h"
#include "ui_tform2.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

constexpr unsigned kWaitStepMs = 50;
// Showing a window and its activation by the window system are two steps; the editor gives the
// activation this long before it stops waiting for it.
constexpr int kActivationGraceMs = 1000;

const QColor kWarningRed(255, 0, 0);

} // namespace

void TForm2::ShowOpened()
{
    Ui::TForm2& ui = *m_ui;
    if (!isVisible() && m_main)
        move(m_main->frameGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();

    // Port 2's DNS settings and flow control are not supported yet.
    for (QWidget* w :
         {static_cast<QWidget*>(ui.CheckBox7), static_cast<QWidget*>(ui.Label36), static_cast<QWidget*>(ui.Label37),
          static_cast<QWidget*>(ui.Label26), static_cast<QWidget*>(ui.Edit37), static_cast<QWidget*>(ui.Edit38),
          static_cast<QWidget*>(ui.Edit39), static_cast<QWidget*>(ui.Edit40), static_cast<QWidget*>(ui.Edit41)})
        w->setEnabled(false);
    // A transparent picture: only the caption shows on the group's face.
    DrawVerticalCaption(ui.Image1, QColor(Qt::transparent), QStringLiteral("端口2，串口2，暂不支持"), QPoint(20, 20));
}

// Red box and label when the module refuses UDP configuration. Checking the box runs its rule,
// which warns what that means for the UDP search.
void TForm2::SetUdpDisabledBox(bool disabled)
{
    Ui::TForm2& ui = *m_ui;
    QPalette labelPalette = ui.Label11->palette();
    labelPalette.setColor(QPalette::WindowText, disabled ? kWarningRed : palette().color(QPalette::WindowText));
    ui.Label11->setPalette(labelPalette);
    ui.CheckBox5->setAutoFillBackground(disabled);
    QPalette boxPalette = ui.CheckBox5->palette();
    boxPalette.setColor(QPalette::Window, disabled ? kWarningRed : palette().color(QPalette::Window));
    ui.CheckBox5->setPalette(boxPalette);
    ui.CheckBox5->setChecked(disabled);
}

void TForm2::WaitWhileActive()
{
    QElapsedTimer activation;
    activation.start();
    while (isVisible() && !isActiveWindow() && activation.elapsed() < kActivationGraceMs)
        kx7l::WaitMs(kWaitStepMs);
    while (isVisible() && isActiveWindow())
        kx7l::WaitMs(kWaitStepMs);
}

void TForm2::AfterEditorWait(std::uint8_t accessMode)
{
    m_state->g_bParametersChanged = false;
    // The selection is read when the wait ends: the user may have changed it meanwhile.
    if (m_main && m_main->Selection(accessMode).SelectedCount() == 1)
        m_ui->Button2->setEnabled(false);
}

void TForm2::SetAutoIncrementEnabled(bool enabled) { m_ui->CheckBox3->setEnabled(enabled); }

void TForm2::SetWriteEnabled(bool enabled) { m_ui->Button2->setEnabled(enabled); }

void TForm2::OpenFromMainWindow()
{
    // 1
    m_state->g_sEditParameters = m_state->g_sSelectedParameters;
    LoadParametersToEditor(m_state->g_sEditParameters);
    // 2: a new module's record starts without the insertions set up for the last one.
    m_state->g_sHeartbeatInsert[0] = {};
    m_state->g_sHeartbeatInsert[1] = {};
    // 3 to 5
    ShowOpened();
    FollowAccessMode();
    if (m_state->g_ucAccessMode == 1)
        setWindowTitle(QStringLiteral("修改参数 - UDP方式"));
    else if (m_state->g_ucAccessMode == 2)
        setWindowTitle(QStringLiteral("修改参数 - TCP方式"));
    // 6
    if (auto* heartbeat = qobject_cast<TForm3*>(QApplication::activeWindow()))
        heartbeat->close();
    // 7
    SetUdpDisabledBox(kx7l::UdpSettingDisabled(m_state->g_sEditParameters.sRecord));
    // 8, 9
    WaitWhileActive();
    AfterEditorWait(m_state->g_ucAccessMode);
}

void TForm2::OpenByDoubleClick(std::uint8_t accessMode)
{
    m_state->g_sEditParameters = m_state->g_sSelectedParameters;
    LoadParametersToEditor(m_state->g_sEditParameters);
    ShowOpened();
    FollowAccessMode();
    WaitWhileActive();
    AfterEditorWait(accessMode);
}
