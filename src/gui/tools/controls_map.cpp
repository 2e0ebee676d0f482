// Writes docs/controls.md: every control of the windows' forms that shows a caption or has a
// handler, with its caption, the page it sits on, its handlers and the source files that use it.
// The code keeps the windows' original control names (Button40, Edit60) so each handler can be
// traced; this map puts the caption a user sees next to the name a newcomer greps for.
//
// kx7l-controls-map <source root> <output file>
// The build writes the map into the build folder and a test compares it with the committed copy.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct tControl
{
    QString sName;
    QString sClass;
    QString sCaption;
    QString sPage;
};

struct tOpenWidget
{
    QString sName;
    QString sClass;
    QString sTitle; // a tab page's title
    bool bTabWidget = false;
};

// The text of the <string> element the reader stands in front of.
QString ReadString(QXmlStreamReader& xml)
{
    while (xml.readNextStartElement())
    {
        if (xml.name() == u"string")
            return xml.readElementText();
        xml.skipCurrentElement();
    }
    return {};
}

// One form's controls in document order. A control's page is the title of the innermost tab page
// around it.
std::vector<tControl> ReadForm(const QString& path)
{
    QFile file(path);
    std::vector<tControl> controls;
    if (!file.open(QIODevice::ReadOnly))
        return controls;
    QXmlStreamReader xml(&file);
    std::vector<tOpenWidget> open;
    std::vector<std::size_t> openIndex; // the control of each open widget, in `controls`
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"widget")
        {
            open.push_back({xml.attributes().value("name").toString(),
                            xml.attributes().value("class").toString(),
                            {},
                            xml.attributes().value("class") == u"QTabWidget"});
            QString page;
            for (const tOpenWidget& w : open)
                if (!w.sTitle.isEmpty())
                    page = w.sTitle;
            controls.push_back({open.back().sName, open.back().sClass, {}, page});
            openIndex.push_back(controls.size() - 1);
        }
        else if (xml.isEndElement() && xml.name() == u"widget")
        {
            open.pop_back();
            openIndex.pop_back();
        }
        else if (xml.isStartElement() && !open.empty() && (xml.name() == u"property" || xml.name() == u"attribute"))
        {
            const QString name = xml.attributes().value("name").toString();
            const bool caption = name == u"text" || name == u"title" || name == u"windowTitle";
            if (!caption)
                continue;
            // Exactly as shown (a caption's spaces are part of it); line breaks written as \n.
            const QString text = ReadString(xml).replace(u'\n', QStringLiteral("\\n"));
            tControl& control = controls[openIndex.back()];
            if (xml.name() == u"attribute" || name == u"title")
            {
                // A tab page's title names the page of everything on it.
                const bool onTabs = open.size() >= 2 && open[open.size() - 2].bTabWidget;
                if (onTabs)
                {
                    open.back().sTitle = text;
                    control.sPage = text;
                }
            }
            if (control.sCaption.isEmpty())
                control.sCaption = text;
        }
    }
    return controls;
}

struct tSource
{
    QString sPath; // relative to the source root
    QString sText;
};

std::vector<tSource> ReadSources(const QDir& root)
{
    std::vector<tSource> sources;
    QDirIterator it(root.filePath("src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        if (path.endsWith("controls_map.cpp"))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sources.push_back({root.relativeFilePath(path), QString::fromUtf8(file.readAll())});
    }
    std::sort(sources.begin(), sources.end(), [](const tSource& a, const tSource& b) { return a.sPath < b.sPath; });
    return sources;
}

QString Cell(QString text)
{
    text.replace('|', "\\|");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: kx7l-controls-map <source root> <output file>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const std::vector<tSource> sources = ReadSources(root);

    QStringList forms;
    QDirIterator it(root.filePath("src/gui"), {"*.ui"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        forms << root.relativeFilePath(it.next());
    forms.sort();

    QString out;
    QTextStream md(&out);
    md << "# Controls of the windows\n\n"
       << "Generated by `kx7l-controls-map` (src/gui/tools/controls_map.cpp) from the forms and the sources; "
       << "a test fails when this copy is not what the build generates. To refresh it: "
       << "`build/bin/kx7l-controls-map . docs/controls.md`.\n\n"
       << "Every control that shows a caption or has a handler of its own. *Handlers* are the functions "
       << "named after the control (`Button40Click`); controls wired through a table (the parameter "
       << "editor's boxes) have none and show their files instead.\n";

    for (const QString& form : forms)
    {
        md << "\n## " << QFileInfo(form).completeBaseName() << " (" << form << ")\n\n"
           << "| Control | Class | Caption | Page | Handlers | Files |\n"
           << "|---|---|---|---|---|---|\n";
        for (const tControl& c : ReadForm(root.filePath(form)))
        {
            const QRegularExpression handler("\\b(" + QRegularExpression::escape(c.sName) +
                                             "(?:Click|DblClick|Change|Exit|Enter|KeyPress|KeyDown|Select|Timer))\\b");
            const QRegularExpression use("\\b" + QRegularExpression::escape(c.sName) + "\\b");
            QStringList handlers;
            QStringList files;
            for (const tSource& s : sources)
            {
                auto found = handler.globalMatch(s.sText);
                while (found.hasNext())
                {
                    const QString h = found.next().captured(1);
                    if (!handlers.contains(h))
                        handlers << h;
                }
                if (use.match(s.sText).hasMatch())
                    files << s.sPath;
            }
            handlers.sort();
            if (c.sCaption.isEmpty() && handlers.isEmpty())
                continue;
            md << "| " << c.sName << " | " << c.sClass << " | " << Cell(c.sCaption) << " | " << Cell(c.sPage) << " | "
               << handlers.join(", ") << " | " << files.join(", ") << " |\n";
        }
    }
    md.flush();

    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out.toUtf8()) != out.toUtf8().size())
    {
        std::fprintf(stderr, "kx7l-controls-map: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
