#include "gui_udp_page.h"

#include "editors/tform2.h"
#include "tform1.h"
#include "ui_tform1.h"

#include <QEvent>
#include <QLabel>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

using kx7l::tUdpControl;

namespace {

// Calls `place` whenever a watched control moves or changes size: the window's layout moves the
// buttons and the radio buttons with every resize, and the note sits between them.
class tFollower final : public QObject
{
public:
    explicit tFollower(std::function<void()> place) : m_place(std::move(place)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            m_place();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_place;
};

} // namespace

tGuiUdpPage::tGuiUdpPage(TForm1& form) : m_form(form)
{
    Ui::TForm1& ui = *form.ui();
    m_note = new QLabel(ui.Panel3);
    m_note->setObjectName(QStringLiteral("UdpNote"));
    m_note->setStyleSheet(QStringLiteral("color: #C00000;"));
    m_note->hide();
    m_follower = std::make_unique<tFollower>([this] { PlaceNote(); });
    ui.Button8->installEventFilter(m_follower.get());
    ui.RadioButton4->installEventFilter(m_follower.get());
    PlaceNote();
}

tGuiUdpPage::~tGuiUdpPage() = default;

void tGuiUdpPage::PlaceNote()
{
    const Ui::TForm1& ui = *m_form.ui();
    const int left = ui.Button8->geometry().right() + 12;
    // What does not fit before the adapter choice and the radio buttons is cut; the tool tip carries
    // the whole text.
    int right = ui.RadioButton4->x();
    if (const auto* adapter = ui.Panel3->findChild<const QLabel*>(QStringLiteral("UdpAdapterLabel")))
        right = std::min(right, adapter->x());
    const int width = std::max(0, right - 8 - left);
    m_note->setGeometry(left, ui.Button8->y(), width, ui.Button8->height());
}

void tGuiUdpPage::SetNote(const std::string& text)
{
    const QString note = QString::fromStdString(text);
    m_note->setText(note);
    m_note->setToolTip(note);
    m_note->setVisible(!note.isEmpty());
    m_form.ui()->Button7->setToolTip(note);
    PlaceNote();
}

QString tGuiUdpPage::Note() const { return m_note->text(); }

void tGuiUdpPage::SetEnabled(tUdpControl control, bool enabled)
{
    Ui::TForm1& ui = *m_form.ui();
    switch (control)
    {
    case tUdpControl::ListView1:
        ui.ListView1->setEnabled(enabled);
        return;
    case tUdpControl::Button7:
        ui.Button7->setEnabled(enabled);
        return;
    case tUdpControl::Button8:
        ui.Button8->setEnabled(enabled);
        return;
    case tUdpControl::CheckBox3:
        // The editor's "自动加1"; a main window tested alone has no editor.
        if (m_form.m_editor)
            m_form.m_editor->SetAutoIncrementEnabled(enabled);
        return;
    }
}

void tGuiUdpPage::ClearSelection() { m_form.ui()->ListView1->clearSelection(); }

void tGuiUdpPage::UncheckSelectAll() { m_form.ui()->CheckBox1->setChecked(false); }

void tGuiUdpPage::ClearRows() { m_form.ui()->ListView1->clear(); }

void tGuiUdpPage::AddModuleRow(std::size_t index, const kx7l::tModuleInfo& module)
{
    TForm1::AddModuleRow(m_form.ui()->ListView1, module, index);
}

void tGuiUdpPage::RefreshSelectionStatus() { m_form.RefreshUdpSelectionStatus(); }
