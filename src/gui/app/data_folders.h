#pragma once
// Where the tool finds the files it ships with (the wiring picture). The working directory comes
// first, as it always has; an installed tool then finds them in its data folder, <prefix>/share/
// kx7l-tools beside <prefix>/bin, and a tool run from a build tree next to its own executable.
#include <QString>
#include <QStringList>

inline constexpr const char kDataFolderName[] = "kx7l-tools";

// The folders searched after the working directory, for a program in `programFolder`: the
// installed data folder, then the program's own folder.
QStringList ToolDataFolders(const QString& programFolder);

// The path of `name` in the first of `folders` that holds a file of that name; "" when none does.
QString FindDataFile(const QString& name, const QStringList& folders);
