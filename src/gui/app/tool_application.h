#pragma once
// The process around the windows: an application object that shows exceptions escaping a
// handler instead of ending the tool, the start-up preparations, and the three windows in the
// order they are created.
#include "app/tform1.h"
#include "app/tform1_serial.h"
#include "editors/tform2.h"
#include "editors/tform3.h"

#include <QApplication>

#include <QTranslator>

#include <functional>
#include <memory>

namespace kx7l {
class tDialogSeam;
}

class tToolApplication : public QApplication
{
public:
    tToolApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs one event delivery; an exception thrown inside it is shown through the dialog seam
// ("系统提示", error icon) and the delivery counts as not handled, so the event loop goes on.
bool DeliverShowingExceptions(const std::function<bool()>& deliver);

// Fonts for the captions, the dialog seam and the WaitMs pump: all set before the first window.
void PrepareToolApplication(kx7l::tDialogSeam& dialogs);

// Qt's own texts in Chinese, like the tool's: the buttons of message boxes ("是", "否", "取消"), the
// file dialogs ("查找范围", "文件名") and the context menus of text boxes. Installed on the
// application while the translator lives; nothing (Qt's English) when the translation is missing.
std::unique_ptr<QTranslator> InstallQtChineseTranslation();

// The main window, then the parameter editor and the heartbeat editor, both hidden.
struct tToolWindows
{
    tToolWindows()
    {
        form1.SetHeartbeatEditor(&form3);
        form2.SetHeartbeatEditor(&form3);
    }

    TForm1 form1;
    TForm2 form2{form1};         // edits form1's records and drives its record views
    TForm3 form3{form1.State()}; // edits heartbeat fields of the same records
};
