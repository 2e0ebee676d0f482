#pragma once
// "网卡：" on the UDP page: which network adapter the broadcast search and the editor's broadcast
// writes go out of. "全部网卡" keeps the tool's own destination (255.255.255.255 from a socket on
// any address); an adapter sends to that adapter's broadcast address (127.255.255.255 for
// loopback, shown as "本机回环（虚拟模块）") from a socket bound to its address. The choice is
// remembered in the settings store and applied by binding the UDP socket anew, never while a
// search collects replies (the box is disabled with "搜  索").
#include "settings/settings_store.h"
#include "udp/network_interfaces.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class TForm1;

inline constexpr const char kUdpAdapterKey[] = "UdpPage/NetworkAdapter";
inline constexpr const char kAllAdaptersText[] = "全部网卡";
inline constexpr const char kLoopbackAdapterText[] = "本机回环（虚拟模块）";

inline constexpr const char kAdapterGoneTail[] = "（已不可用）";

using tNetworkInterfaceSource = std::function<std::vector<kx7l::tNetworkInterface>()>;

class tUdpAdapterChoice final : public QObject
{
public:
    // Fills the box, selects the remembered adapter (when it is still up) and applies it.
    tUdpAdapterChoice(TForm1& form, kx7l::tSettingsStore& settings);

    QComboBox* Box() const { return m_box; }
    // The adapter chosen by name; empty for "全部网卡".
    std::string ChosenAdapter() const;
    // Where the adapters come from (the system's list); tests hand in their own. The box is
    // filled anew each time it opens, so adapters that came or went since the start show.
    void SetInterfaceSource(tNetworkInterfaceSource source);
    void Refill();
    // Before a search or a broadcast write: true when the chosen adapter is still there (the
    // socket is bound to its address as it is now). Otherwise the page's note and a box say so in
    // one line, and nothing should be sent.
    bool ChosenAdapterUsable();
    // Puts the box before the radio buttons, on the row of "搜  索"; the page's layout calls it.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    // Binds the UDP socket as the box says; a failure is shown in the page's note.
    void Apply();
    void Chosen(int index);
    std::optional<kx7l::tNetworkInterface> FindAdapter(const std::string& name) const;
    std::string GoneText(const std::string& name) const;

    tNetworkInterfaceSource m_source = kx7l::ListNetworkInterfaces;

    TForm1& m_form;
    kx7l::tSettingsStore& m_settings;
    QLabel* m_label = nullptr;
    QComboBox* m_box = nullptr;
};
