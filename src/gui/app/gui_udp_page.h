#pragma once
// The UDP page as the broadcast search sees it: ListView1, "全选", the two buttons and the editor's
// "自动加1", switched and filled at the moment the search asks. Also the page's note, a line beside
// the buttons that says why searching is unavailable when the listener could not be started.
#include "model/app_state.h"
#include "udp/udp_search.h"

#include <QString>

#include <memory>
#include <string>

class TForm1;
class QLabel;
class QObject;

// Where the tool's UDP socket listens and where its packets go. The defaults are the product's:
// listening on any address at 22222, sending to 255.255.255.255:22223, collecting for 3 seconds.
// A window made for a trial or a test may give others; they take effect before the socket binds.
struct tUdpOptions
{
    kx7l::tUDP_Server sServer;
    std::string sBindAddress = "0.0.0.0"; // any address, so replies to a broadcast reach the socket
    unsigned uiSearchWindowMs = kx7l::kUdpSearchWindowMs;
};

class tGuiUdpPage final : public kx7l::tUdpSearchPage
{
public:
    explicit tGuiUdpPage(TForm1& form);
    ~tGuiUdpPage() override;
    tGuiUdpPage(const tGuiUdpPage&) = delete;
    tGuiUdpPage& operator=(const tGuiUdpPage&) = delete;

    void SetEnabled(kx7l::tUdpControl control, bool enabled) override;
    void ClearSelection() override;
    void UncheckSelectAll() override;
    void ClearRows() override;
    void AddModuleRow(std::size_t index, const kx7l::tModuleInfo& module) override;
    void RefreshSelectionStatus() override;
    // The page has no log pane: the line goes into the note beside the buttons.
    void AddLog(const std::string& line) override { SetNote(line); }

    // The note beside the buttons (also Button7's tool tip); an empty text hides it.
    void SetNote(const std::string& text);
    QString Note() const;
    const QLabel* NoteLabel() const { return m_note; }

private:
    void PlaceNote();

    TForm1& m_form;
    QLabel* m_note = nullptr;            // a child of Panel3, which owns it
    std::unique_ptr<QObject> m_follower; // keeps the note beside Button8 as the page is laid out
};
