/*
 * Builds the folders to search after the working directory and finds a file in them, in order,
 * with the first match winning.
 */
#include "data_folders.h"

#include <QDir>
#include <QFileInfo>

QStringList ToolDataFolders(const QString& programFolder)
{
    const QDir program(programFolder);
    // For a program in /usr/bin this gives /usr/share/kx7l-tools; cleanPath drops the "..".
    const QString installed =
        QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../share/") + QLatin1String(kDataFolderName)));
    return {installed, QDir::cleanPath(program.absolutePath())};
}

QString FindDataFile(const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders)
    {
        const QFileInfo file(QDir(folder).absoluteFilePath(name));
        // isFile is false for a folder or a missing path, so those are passed over.
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}
