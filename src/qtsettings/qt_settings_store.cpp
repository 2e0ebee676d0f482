#include "qt_settings_store.h"

namespace kx7l {

tQtSettingsStore::tQtSettingsStore()
{
    const QByteArray file = qgetenv("KX7L_SETTINGS_FILE");
    if (!file.isEmpty())
        m_settings = std::make_unique<QSettings>(QString::fromLocal8Bit(file), QSettings::IniFormat);
    else
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kSettingsOrganisation,
                                                 kSettingsApplication);
}

tQtSettingsStore::tQtSettingsStore(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

std::optional<std::string> tQtSettingsStore::Read(const std::string& key) const
{
    const QString k = QString::fromStdString(key);
    if (!m_settings->contains(k))
        return std::nullopt;
    return m_settings->value(k).toString().toStdString();
}

void tQtSettingsStore::Write(const std::string& key, const std::string& value)
{
    m_settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
    m_settings->sync();
}

} // namespace kx7l
