/*
 * Implements the dialog seam with Qt's modal message boxes and file pickers, each parented on
 * QApplication::activeWindow(). Text going in is converted from UTF-8. An empty path from a
 * picker, as when the user cancels, becomes std::nullopt. QtFileFilter turns the seam's
 * "Description|patterns" pairs into Qt's ";;"-separated filter string.
 */
#include "qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace kx7l {
namespace {

QString FromUtf8(const std::string& text)
{
    // The explicit length converts the whole string rather than stopping at the first NUL byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon BoxIcon(tMessageIcon icon)
{
    switch (icon)
    {
    case tMessageIcon::Information:
        return QMessageBox::Information;
    case tMessageIcon::Warning:
        return QMessageBox::Warning;
    case tMessageIcon::Error:
        return QMessageBox::Critical;
    case tMessageIcon::Question:
        return QMessageBox::Question;
    // tMessageIcon::None, and any value outside the enum, give NoIcon.
    case tMessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString QtFileFilter(const std::string& filter)
{
    // The parts are read in pairs of description and patterns, and the loop condition drops a
    // trailing description that has no patterns after it.
    const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        QString description = parts[i].trimmed();
        // Semicolon-separated patterns are joined with spaces and empty pieces are dropped:
        // "*.A;;*.B" becomes "*.A *.B".
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
        if (patterns.isEmpty())
            continue;
        // Qt reads the patterns from the last "(...)" of an entry.
        if (description.endsWith(QLatin1Char(')')))
        {
            // "CSV files (*.csv)" loses its own group here and becomes "CSV files"; the applied
            // patterns are then appended in its place.
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        // An empty description becomes just "(*.csv)". kExportFilter as a whole turns into "CSV
        // files (*.csv);;JSON files (*.json)".
        entries << (description.isEmpty() ? QStringLiteral("(%1)").arg(patterns)
                                          : QStringLiteral("%1 (%2)").arg(description, patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

void tQtDialogs::ShowMessage(const std::string& caption, const std::string& text, tMessageIcon icon)
{
    QMessageBox box(BoxIcon(icon), FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool tQtDialogs::AskYesNo(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, FromUtf8(caption), FromUtf8(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Anything other than Yes, including closing the box, counts as false.
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> tQtDialogs::PickOpenFile(const std::string& caption, const std::string& filter,
                                                    const std::string& startDir)
{
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), FromUtf8(caption),
                                                      FromUtf8(startDir), QtFileFilter(filter));
    if (path.isEmpty())
        return std::nullopt;
    // toStdString gives the picked path as UTF-8.
    return path.toStdString();
}

std::optional<std::string> tQtDialogs::PickFolder(const std::string& caption, const std::string& startDir)
{
    const QString path =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), FromUtf8(caption), FromUtf8(startDir));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> tQtDialogs::PickSaveFile(const std::string& caption, const std::string& filter,
                                                    const std::string& startPath)
{
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), FromUtf8(caption),
                                                      FromUtf8(startPath), QtFileFilter(filter));
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

bool tQtDialogs::OpenUrl(const std::string& url)
{
    // fromUserInput takes a bare local path or host name as well as a full URL. The result says
    // whether the desktop opened it.
    return QDesktopServices::openUrl(QUrl::fromUserInput(FromUtf8(url)));
}

} // namespace kx7l
