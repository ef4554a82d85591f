#pragma once
#include <atomic>
#include <string>
#include <string_view>

class CSerialLink;

// The AT command exchange: write one command line, take what the receive
// ring gets as it arrives and judge the accumulated reply each time. These
// functions only talk and judge: they show nothing, so any thread may run
// them, and their callers show what a verdict calls for.
namespace nm::link {

// FullReply: a reply that runs over several lines (the network scan); it
// ends only on a line that is exactly "OK" or "ERROR".
enum class ReplyKind { Query, RemoteQuery, Send, FullReply };
enum class ReplyVerdict { None, Ok, Error, Enter, Start };

// The first decisive test on the whole accumulated reply, in this order:
// "OK", "ERROR", then for local queries only "ENTER", ".ebl", "Start" and
// thirty 'C's (the last three meaning "START"). A full reply is judged by
// complete lines instead, each ended by LF (a CR before it dropped): one
// that is exactly "OK", then one that is exactly "ERROR". A line still on its
// way counts for nothing, whatever it begins with.
ReplyVerdict ClassifyReply(std::string_view reply, ReplyKind kind);

// The value line of a reply holding "OK": the first line after the first
// line end, or the text before the first CR when the value stands on the
// first line. LF bytes at the very start, left over from the exchange
// before, are not counted.
std::string ValueLine(std::string_view reply);

// "AT+RC=" address "," command: a command for a remote module.
std::string RemoteFrame(const std::string& address, const std::string& command);

// What an exchange uses of its owner. The reply accumulator is guarded by
// the link's lock.
struct CommandChannel {
    CSerialLink& serial;
    std::string& reply;
    const std::atomic<int>& portOpen;
};

// Nothing is written while the port is not open; each function says so in
// its result.

// The value line, "ERROR" (reply or time-out), "ENTER" or "START"
// (bootloader texts), or "" when the port is not open.
std::string QueryCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds);
// The value line or "ERROR"; "" when the port is not open.
std::string QueryRemoteCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds,
                               std::string address);

// Ok on "OK"; Failed on "ERROR" or the time-out.
enum class SendVerdict { Ok, Failed, PortNotOpen };
SendVerdict SendCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds);
SendVerdict SendRemoteCommand(const CommandChannel& channel, const std::string& command, int timeoutSeconds,
                              std::string address);

// The whole reply once it is complete; "ERROR" on an error line, the
// time-out or a port that is not open.
std::string QueryFullReply(const CommandChannel& channel, const std::string& command, int timeoutSeconds);

// The exchange itself: empties the accumulator and the ring, writes line,
// judges the reply after every arrival until a verdict or timeoutSeconds
// have passed, and returns the verdict (None on time-out; at once, after the
// write, for a time-out of 0 or less). After "OK" or "ERROR" the rest of
// that line is taken as well, within the time-out. Not to be called with the link's
// lock held: the wait releases it.
ReplyVerdict Exchange(const CommandChannel& channel, const std::string& line, int timeoutSeconds, ReplyKind kind);

}  // namespace nm::link
