#include "qt_settings_store.h"

#include "common/regular_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace kx7l {

QString SettingsFilePath()
{
    const QByteArray file = qgetenv("KX7L_SETTINGS_FILE");
    if (!file.isEmpty())
        return QString::fromLocal8Bit(file);
    // Where QSettings keeps a user's native settings on this platform; it is worked out here
    // because making a QSettings on it already reads it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QDir::separator() +
           QString::fromUtf8(kSettingsOrganisation) + QDir::separator() + QString::fromUtf8(kSettingsApplication) +
           QStringLiteral(".conf");
}

std::optional<std::string> SettingsFileProblem(const QString& path)
{
    struct stat st
    {
    };
    const QByteArray local = QFile::encodeName(path);
    if (::stat(local.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    return "设置文件" + FileKindText(FileKindOf(st.st_mode)) + "，设置不会被读取或保存：" + path.toStdString();
}

tQtSettingsStore::tQtSettingsStore()
{
    if (qEnvironmentVariableIsEmpty("KX7L_SETTINGS_FILE"))
        Open(SettingsFilePath(), QSettings::NativeFormat);
    else
        Open(SettingsFilePath(), QSettings::IniFormat);
}

tQtSettingsStore::tQtSettingsStore(const QString& iniFile) { Open(iniFile, QSettings::IniFormat); }

void tQtSettingsStore::Open(const QString& file, QSettings::Format format)
{
    m_problem = SettingsFileProblem(file);
    if (m_problem)
        return;
    if (format == QSettings::NativeFormat)
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kSettingsOrganisation,
                                                 kSettingsApplication);
    else
        m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

std::optional<std::string> tQtSettingsStore::Read(const std::string& key) const
{
    if (!m_settings)
        return m_memory.Read(key);
    const QString k = QString::fromStdString(key);
    if (!m_settings->contains(k))
        return std::nullopt;
    const QVariant value = m_settings->value(k);
    // An INI value typed by hand with a comma in it ("Password=ab,cd") comes back as a list;
    // joined again it is the text as written, where the string form would be empty.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

void tQtSettingsStore::Write(const std::string& key, const std::string& value)
{
    if (!m_settings)
    {
        m_memory.Write(key, value);
        return;
    }
    m_settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
    m_settings->sync();
}

} // namespace kx7l
