#pragma once
// The parameter editor on a real main window offscreen: the editor edits the window's records and
// drives its record views, as in the tool.
#include "common/wait_ms.h"
#include "editors/tform2.h"
#include "tform1_fixture.h"
#include "tform2_controls.h"

#include <QTest>

#include <cstring>
#include <memory>

namespace kx7l::test {

class tForm2Test : public tForm1Test
{
protected:
    void SetUp() override
    {
        tForm1Test::SetUp();
        ProvideWiringPicture(); // so the main window starts without a message of its own
        // The openers wait with WaitMs while the editor is active; as in the tool, the wait
        // keeps events (the test's own timers among them) running.
        SetWaitPump([] { QCoreApplication::processEvents(); });
    }

    void TearDown() override
    {
        m_editorControls.reset();
        m_editor.reset(); // it holds on to the main window
        SetWaitPump({});
        tForm1Test::TearDown();
    }

    TForm2& Editor()
    {
        if (!m_editor)
            m_editor = std::make_unique<TForm2>(Form());
        return *m_editor;
    }
    const tForm2Controls& EditorUi()
    {
        if (!m_editorControls)
            m_editorControls = std::make_unique<tForm2Controls>(Editor());
        return *m_editorControls;
    }
    tAppState& State() { return Form().State(); }
    tConfigParameters& Working() { return State().g_sEditParameters.sRecord; }

    // Shows the editor without the opener's wait and makes it the active window.
    TForm2& ActiveEditor()
    {
        TForm2& editor = Editor();
        editor.show();
        editor.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
        return editor;
    }

    // What the openers do first: a record selected, copied to the working record, shown.
    void Load(const tConfigParameters& record)
    {
        State().g_sSelectedParameters = MakeParameterBuffer(record);
        State().g_sEditParameters = State().g_sSelectedParameters;
        Editor().LoadParametersToEditor(State().g_sEditParameters);
    }

    static bool SameRecord(const tConfigParameters& a, const tConfigParameters& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    // The same but for the check byte, which the editor's step balances while the editor is active.
    static bool SameFields(tConfigParameters a, tConfigParameters b)
    {
        a.ucCRC = b.ucCRC = 0;
        return SameRecord(a, b);
    }

private:
    std::unique_ptr<TForm2> m_editor;
    std::unique_ptr<tForm2Controls> m_editorControls;
};

} // namespace kx7l::test
