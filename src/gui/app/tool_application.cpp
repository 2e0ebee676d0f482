/*
 * Sets up the Qt process around the windows. Every event goes through notify and
 * DeliverShowingExceptions, so an exception thrown by a handler is shown and the event loop
 * continues. The start-up step fixes the font substitutes, the dialog seam and the WaitMs pump.
 */
#include "tool_application.h"

#include "common/dialog_seam.h"
#include "common/wait_ms.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>

#include <exception>

tToolApplication::tToolApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool tToolApplication::notify(QObject* receiver, QEvent* event)
{
    // A handler that throws makes notify return false instead of ending the process.
    return DeliverShowingExceptions([&] { return QApplication::notify(receiver, event); });
}

bool DeliverShowingExceptions(const std::function<bool()>& deliver)
{
    try
    {
        return deliver();
    }
    catch (const std::exception& e)
    {
        kx7l::ShowSystemError(e.what());
    }
    catch (...)
    {
        kx7l::ShowSystemError("未知异常");
    }
    return false;
}

void PrepareToolApplication(kx7l::tDialogSeam& dialogs)
{
    // The windows are designed in Tahoma 8 pt; where it is missing, a close sans face stands in
    // and the Chinese captions come from a CJK face.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    kx7l::InstallDialogs(&dialogs);
    // From here on, every wait in WaitMs runs the event loop, so clicks can arrive while an
    // operation waits.
    kx7l::SetWaitPump([] { QCoreApplication::processEvents(); });
}

std::unique_ptr<QTranslator> InstallQtChineseTranslation()
{
    auto translator = std::make_unique<QTranslator>();
    // If Qt's Chinese catalogue is not found, the translator is destroyed without being installed.
    // When it loads, the caller must keep the returned object alive for as long as the translation
    // should stay in effect.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}
