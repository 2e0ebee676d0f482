// TForm1: the UDP page's search and the listener behind it. The search itself lives in the core
// (kx7l::UdpSearchClick); here are the socket's start with the window, the hand-over of what the
// listener thread reports to the UI thread, and the button.
#include "tform1.h"

#include "common/dialog_seam.h"
#include "udp/udp_listener.h"
#include "udp/udp_reply_store.h"
#include "udp/udp_search.h"
#include "udp_adapter_choice.h"
#include "ui_tform1.h"

#include <QMetaObject>
#include <QPointer>

void TForm1::StartUdpListener()
{
    // Start-up has put the product's endpoints in place; the window's options (the same unless a
    // trial or a test, or the settings' search start, gives others) take over before the socket binds.
    m_state.g_sUdpServer = m_udpOptions.sServer;

    // The callbacks run on the listener thread and only queue a call to this window. The window
    // stops the thread before it goes, and a call still queued then is dropped with it; the guard
    // makes a late call harmless all the same.
    const QPointer<TForm1> guard(this);
    kx7l::tUdpListenerCallbacks callbacks{
        .onTableFull =
            [this, guard](unsigned maxModules) {
                QMetaObject::invokeMethod(
                    this,
                    [guard, maxModules] {
                        if (guard)
                            kx7l::ShowUdpTableFull(maxModules);
                    },
                    Qt::QueuedConnection);
            },
        .onError =
            [this, guard](const kx7l::tUdpListenerError& error) {
                QMetaObject::invokeMethod(
                    this,
                    [guard, error] {
                        if (guard)
                            guard->m_udpPage->SetNote(kx7l::UdpListenerErrorText(error));
                    },
                    Qt::QueuedConnection);
            },
    };
    m_udpListener = std::make_unique<kx7l::tUdpListener>(m_state, std::move(callbacks), m_udpOptions.sBindAddress);
    // Another program on the port must not keep the tool from starting: every other page works
    // without it, and the UDP page says why it cannot search.
    if (const auto error = m_udpListener->Start())
        m_udpPage->SetNote(kx7l::UdpListenerErrorText(*error));
}

void TForm1::Button7Click()
{
    // A running listener has nothing to say before the search; what the last one dropped goes.
    if (m_udpListener->IsActive())
        m_udpPage->SetNote({});
    if (m_bUdpSearchRunning)
        return;
    // An adapter that has gone would send nothing, and the search would end in the firewall hint.
    if (m_udpAdapter && !m_udpAdapter->ChosenAdapterUsable())
        return;
    m_bUdpSearchRunning = true;
    struct tEnd
    {
        bool& running;
        ~tEnd() { running = false; }
    } end{m_bUdpSearchRunning};
    const kx7l::tUdpSearchOutcome outcome =
        kx7l::UdpSearchClick(m_state, *m_udpListener, *m_udpPage, m_udpOptions.uiSearchWindowMs);
    if (outcome.eResult == kx7l::tUdpSearchResult::ListenerUnavailable)
    {
        // Nothing was sent. Rather than a search that silently finds nothing (and the firewall
        // hint, which would mislead), the click says what keeps it from working.
        const QString note = m_udpPage->Note();
        kx7l::ShowSystemError(note.isEmpty() ? std::string("UDP监听未启动，无法进行UDP广播搜索") : note.toStdString());
    }
}
