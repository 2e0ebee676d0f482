#pragma once
// A serial stream without a device, for the ISP library's tests: what the library writes goes to a
// responder, and what the responder queues comes back one byte per read, so every reply is taken
// apart as finely as a slow line could. A module in ISP mode is a responder over whole frames.
#include "serial/isp_frame.h"
#include "serial/serial_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace kx7l::test {

// What the far end holds: the bytes on their way to the library and everything it was sent.
struct tFakeLine
{
    std::deque<std::uint8_t> toLibrary;
    std::vector<std::uint8_t> written;
    unsigned uiReads = 0;
    unsigned uiOutputDiscards = 0; // the line holds nothing back, so this only counts them
    bool bGone = false;            // the device went away: reads and writes fail
    // Called with each run of bytes the library writes; may queue answers in toLibrary.
    std::function<void(std::span<const std::uint8_t>)> onWrite;
};

class tFakeStream final : public tSerialStream
{
public:
    explicit tFakeStream(std::shared_ptr<tFakeLine> line) : m_line(std::move(line)) {}

    long Write(std::span<const std::uint8_t> bytes) override
    {
        if (m_line->bGone)
            return -1;
        m_line->written.insert(m_line->written.end(), bytes.begin(), bytes.end());
        if (m_line->onWrite)
            m_line->onWrite(bytes);
        return static_cast<long>(bytes.size());
    }
    long Read(std::span<std::uint8_t> into) override
    {
        ++m_line->uiReads;
        if (m_line->bGone)
            return -1;
        if (m_line->toLibrary.empty() || into.empty())
            return 0;
        into[0] = m_line->toLibrary.front();
        m_line->toLibrary.pop_front();
        return 1;
    }
    // Nothing to wait on here: a short real nap keeps a waiting call from spinning.
    void Await(bool, unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 1u))); }
    void DiscardInput() override { m_line->toLibrary.clear(); }
    void DiscardOutput() override { ++m_line->uiOutputDiscards; }

private:
    std::shared_ptr<tFakeLine> m_line;
};

// A module in ISP mode behind a fake line: every whole frame it receives goes to `answer`, whose
// reply frames (if any) are queued for the library; the frames are kept for the test to look at.
struct tFakeIspModule
{
    std::shared_ptr<tFakeLine> line = std::make_shared<tFakeLine>();
    std::vector<tIspFrame> received;
    std::function<std::vector<tIspFrame>(const tIspFrame&)> answer;

    tFakeIspModule()
    {
        line->onWrite = [this](std::span<const std::uint8_t> bytes) {
            m_reader.Feed(bytes);
            while (auto frame = m_reader.Next())
            {
                received.push_back(*frame);
                if (!answer)
                    continue;
                for (const tIspFrame& reply : answer(*frame))
                    Queue(BuildIspFrame(reply.ucCommand, reply.payload));
            }
        };
    }
    tFakeIspModule(const tFakeIspModule&) = delete;
    tFakeIspModule& operator=(const tFakeIspModule&) = delete;

    void Queue(const std::vector<std::uint8_t>& bytes)
    {
        line->toLibrary.insert(line->toLibrary.end(), bytes.begin(), bytes.end());
    }
    std::unique_ptr<tSerialStream> Stream() { return std::make_unique<tFakeStream>(line); }

    std::vector<tIspFrame> Received(std::uint8_t command) const
    {
        std::vector<tIspFrame> out;
        for (const tIspFrame& f : received)
            if (f.ucCommand == command)
                out.push_back(f);
        return out;
    }

private:
    tIspFrameReader m_reader;
};

// A reply frame: the command's answer with `payload`.
inline tIspFrame Reply(std::uint8_t command, std::vector<std::uint8_t> payload)
{
    return tIspFrame{static_cast<std::uint8_t>(command | kIspReplyBit), std::move(payload)};
}

} // namespace kx7l::test
