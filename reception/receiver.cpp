#include "reception/receiver.h"

#include <chrono>
#include <thread>

#include "reception/msg_manager.h"
#include "utility/string_util.h"

namespace {

// The receive thread's pause when the endpoint has nothing to wait on, and its longest wait
// for a datagram: a stop request is seen within this time.
constexpr int kPollMs = 10;

}  // namespace

CReceiver::CReceiver() = default;

CReceiver::~CReceiver() { Stop(); }

bool CReceiver::Start(CMsgManager& manager, std::string bind_ip, int port, Notify on_stopped) {
    if (HasThread()) return false;
    return StartThread(std::move(on_stopped), [this, &manager, ip = std::move(bind_ip), port] {
        ReceiveLoop(manager, ip, port);
    });
}

void CReceiver::Stop() { StopThread(); }

void CReceiver::ReceiveLoop(CMsgManager& manager, const std::string& bind_ip, int port) {
    // The status is not looked at: without an endpoint the thread still loops and answers
    // stop requests, it only never receives anything.
    m_endpoint.SetAddress(bind_ip, port);
    m_endpoint.Open();
    m_counter.store(0, std::memory_order_relaxed);
    CRecvBatch batch(kBatchSlots, RECV_CAPACITY);
    CRouteBatch routed;

    while (GetRun() != 0) {
        const int command = CheckCommand();
        if (command == kWork) {
            Drain(manager, batch, routed);
            // Wait for the next datagram instead of sleeping, so that it is routed at once.
            m_endpoint.WaitReadable(kPollMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }
    m_endpoint.Close();
}

void CReceiver::Drain(CMsgManager& manager, CRecvBatch& batch, CRouteBatch& routed) {
    std::string converted;
    uint32_t counter = m_counter.load(std::memory_order_relaxed);
    // Take datagrams until the socket has none left; a stop request waits for that.
    for (;;) {
        const size_t got = batch.Receive(m_endpoint);
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            std::string_view bytes = batch.GetData(i);
            // An empty datagram gives no line and is not counted.
            if (bytes.empty()) continue;
            ++counter;
            // Only the text up to the first NUL counts.
            const size_t nul = bytes.find('\0');
            if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
            if (bytes.size() >= 2 && bytes[0] == '$' && bytes[1] == '$') {
                m_endpoint.SendTo(bytes.data(), bytes.size(), batch.GetSender(i));
                continue;
            }
            std::string_view text = bytes;
            if (!UtilsLib::CStringUtil::IsValidUtf8(bytes)) {
                converted = UtilsLib::CStringUtil::ToValidUtf8(bytes);
                text = converted;
            }
            manager.RouteToBatch(text, counter, routed);
        }
        // One lock per channel buffer for the whole batch.
        manager.CommitBatch(routed);
        m_counter.store(counter, std::memory_order_relaxed);
    }
}
