#pragma once
// "网卡：" on the UDP page: which network adapter the broadcast search and the editor's broadcast
// writes go out of. "全部网卡" keeps the tool's own destination (255.255.255.255 from a socket on
// any address); an adapter sends to that adapter's broadcast address (127.255.255.255 for
// loopback, shown as "本机回环（虚拟模块）") from a socket bound to its address. The choice is
// remembered in the settings store and applied by binding the UDP socket anew, never while a
// search collects replies (the box is disabled with "搜  索").
#include "settings/settings_store.h"

#include <QObject>
#include <QString>

#include <string>

class QComboBox;
class QLabel;
class TForm1;

inline constexpr const char kUdpAdapterKey[] = "UdpPage/NetworkAdapter";
inline constexpr const char kAllAdaptersText[] = "全部网卡";
inline constexpr const char kLoopbackAdapterText[] = "本机回环（虚拟模块）";

class tUdpAdapterChoice final : public QObject
{
public:
    // Fills the box, selects the remembered adapter (when it is still up) and applies it.
    tUdpAdapterChoice(TForm1& form, kx7l::tSettingsStore& settings);

    QComboBox* Box() const { return m_box; }
    // The adapter chosen by name; empty for "全部网卡".
    std::string ChosenAdapter() const;
    // Puts the box before the radio buttons, on the row of "搜  索"; the page's layout calls it.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    // Binds the UDP socket as the box says; a failure is shown in the page's note.
    void Apply();
    void Chosen(int index);

    TForm1& m_form;
    kx7l::tSettingsStore& m_settings;
    QLabel* m_label = nullptr;
    QComboBox* m_box = nullptr;
};
