#include "link/CommandEngine.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "link/CSerialLink.h"

namespace nm::link {
namespace {

constexpr std::string_view kThirtyRequests = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";

bool Holds(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

std::string_view UpToFirstCr(std::string_view text)
{
    const auto cr = text.find('\r');
    return cr == std::string_view::npos ? std::string_view{} : text.substr(0, cr);
}

// Text after the last LF is a line still arriving: "OK" there may yet
// become "OKAY|...".
bool HasLine(std::string_view text, std::string_view line)
{
    for (auto lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        std::string_view current = text.substr(0, lf);
        if (!current.empty() && current.back() == '\r')
            current.remove_suffix(1);
        if (current == line)
            return true;
        text.remove_prefix(lf + 1);
    }
    return false;
}

}  // namespace

ReplyVerdict ClassifyReply(std::string_view reply, ReplyKind kind)
{
    if (kind == ReplyKind::FullReply) {
        if (HasLine(reply, "OK"))
            return ReplyVerdict::Ok;
        return HasLine(reply, "ERROR") ? ReplyVerdict::Error : ReplyVerdict::None;
    }
    if (Holds(reply, "OK"))
        return ReplyVerdict::Ok;
    if (Holds(reply, "ERROR"))
        return ReplyVerdict::Error;
    if (kind != ReplyKind::Query)
        return ReplyVerdict::None;
    if (Holds(reply, "ENTER"))
        return ReplyVerdict::Enter;
    if (Holds(reply, ".ebl") || Holds(reply, "Start") || Holds(reply, kThirtyRequests))
        return ReplyVerdict::Start;
    return ReplyVerdict::None;
}

std::string ValueLine(std::string_view reply)
{
    // No reply begins with a bare LF: one there is the echo of the line end
    // of the command before, which a module echoes after its answer and may
    // reach the ring only once this exchange has begun.
    while (!reply.empty() && reply.front() == '\n')
        reply.remove_prefix(1);
    const std::string_view a = reply.substr(0, reply.find("OK"));
    const auto lf = a.find('\n');
    const std::string_view b = lf == std::string_view::npos ? a : a.substr(lf + 1);
    if (!b.empty() && Holds(b, "\n"))
        return std::string(UpToFirstCr(b));
    return std::string(UpToFirstCr(a));
}

std::string RemoteFrame(const std::string& address, const std::string& command)
{
    return "AT+RC=" + address + "," + command;
}

namespace {

using Clock = CReceiveRing::Clock;

// A decided answer is usually still on its way: "OK" or "ERROR" stands
// before its CR LF. The rest of the line is taken too, or it would arrive
// in the next exchange as the start of that reply and spoil its value line.
// A module that leaves the line end out costs this much more at most.
constexpr auto kLineEndGrace = std::chrono::milliseconds(20);

void TakeRestOfLine(const CommandChannel& channel, Clock::time_point deadline)
{
    CSerialLink& serial = channel.serial;
    const uint32_t baud = serial.Settings().baudRate;
    const auto fourCharacters = std::chrono::microseconds(baud > 0 ? 40'000'000LL / baud : 0);
    const auto until = std::min(deadline, Clock::now() + kLineEndGrace + fourCharacters);
    for (;;) {
        {
            std::lock_guard guard(serial.m_lock);
            channel.reply += serial.m_rxRing.TakeAll();
            if (!channel.reply.empty() && channel.reply.back() == '\n')
                return;
        }
        if (Clock::now() >= until)
            return;
        serial.m_rxRing.WaitForBytes(until);
    }
}

}  // namespace

ReplyVerdict Exchange(const CommandChannel& channel, const std::string& line, int timeoutSeconds, ReplyKind kind)
{
    CSerialLink& serial = channel.serial;
    {
        std::lock_guard guard(serial.m_lock);
        channel.reply.clear();
        serial.m_rxRing.Clear();
    }
    serial.Write(line.data(), static_cast<int>(line.size()));
    if (timeoutSeconds <= 0)
        return ReplyVerdict::None;
    // The reply is judged whenever bytes arrive, and once more at the
    // deadline, so that an answer is taken the moment it is complete.
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        ReplyVerdict verdict = ReplyVerdict::None;
        {
            std::lock_guard guard(serial.m_lock);
            channel.reply += serial.m_rxRing.TakeAll();
            verdict = ClassifyReply(channel.reply, kind);
        }
        if (verdict == ReplyVerdict::Ok || verdict == ReplyVerdict::Error)
            TakeRestOfLine(channel, deadline);
        if (verdict != ReplyVerdict::None)
            return verdict;
        if (Clock::now() >= deadline)
            return ReplyVerdict::None;
        serial.m_rxRing.WaitForBytes(deadline);
    }
}

namespace {

std::string QueryResult(const CommandChannel& channel, ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::Ok: {
        std::lock_guard guard(channel.serial.m_lock);
        return ValueLine(channel.reply);
    }
    case ReplyVerdict::Enter: return "ENTER";
    case ReplyVerdict::Start: return "START";
    case ReplyVerdict::Error:
    case ReplyVerdict::None: break;
    }
    return "ERROR";
}

}  // namespace

std::string QueryCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds)
{
    if (channel.portOpen.load() != 1)
        return {};
    return QueryResult(channel, Exchange(channel, command, timeoutSeconds, ReplyKind::Query));
}

std::string QueryRemoteCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds,
                               std::string address)
{
    if (channel.portOpen.load() != 1)
        return {};
    return QueryResult(channel,
                       Exchange(channel, RemoteFrame(address, command), timeoutSeconds, ReplyKind::RemoteQuery));
}

std::string QueryFullReply(const CommandChannel& channel, const std::string& command, int timeoutSeconds)
{
    if (channel.portOpen.load() != 1)
        return "ERROR";
    if (Exchange(channel, command, timeoutSeconds, ReplyKind::FullReply) != ReplyVerdict::Ok)
        return "ERROR";
    std::lock_guard guard(channel.serial.m_lock);
    return channel.reply;
}

namespace {

SendVerdict Send(const CommandChannel& channel, const std::string& line, int timeoutSeconds)
{
    if (channel.portOpen.load() != 1)
        return SendVerdict::PortNotOpen;
    return Exchange(channel, line, timeoutSeconds, ReplyKind::Send) == ReplyVerdict::Ok ? SendVerdict::Ok
                                                                                        : SendVerdict::Failed;
}

}  // namespace

SendVerdict SendCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds)
{
    return Send(channel, command, timeoutSeconds);
}

SendVerdict SendRemoteCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds,
                              std::string address)
{
    return Send(channel, RemoteFrame(address, command), timeoutSeconds);
}

}  // namespace nm::link
