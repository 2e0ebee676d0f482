#pragma once
// How tests reach a control of a window: by its designer name, as any code outside the window
// would. A name that is missing, names another kind of control or is given twice fails loudly.
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace kx7l::test {

template <typename tControl>
tControl* FindControl(const QObject& window, const char* name)
{
    const QString objectName = QString::fromLatin1(name);
    const QList<QObject*> named = window.findChildren<QObject*>(objectName);
    tControl* const control = window.findChild<tControl*>(objectName);
    if (!control || named.size() != 1)
        throw std::logic_error(std::string("no single control named ") + name + " of the expected kind in " +
                               window.objectName().toStdString());
    return control;
}

} // namespace kx7l::test
