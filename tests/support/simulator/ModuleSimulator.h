#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AtModule.h"
#include "LinePacer.h"
#include "Reply.h"
#include "XmodemReceiver.h"

namespace nm::sim {

struct ReceivedByte {
    std::chrono::steady_clock::time_point when;
    unsigned char byte;
};

// A network module on the master side of a pseudo-terminal: the program
// under test opens SlavePath() as its serial port. One thread reads the
// program's bytes as they arrive, answers them and writes every reply; all
// public methods may be called from any thread meanwhile.
//
// Application mode: command lines end at CR or LF (an LF right after a CR
// belongs to it; empty lines are ignored; other control bytes are echoed
// but left out of the line), "+++" counts as soon as its third
// byte arrives. Answered in this order: scripts of the exact line, ATE0/ATE1
// (echo), AT+BOOTLOAD (ENTER, then bootloader mode), AT+BOOTLOAD=1/2,<addr>
// (remote update and clone), AT+RC=<addr>,<command> (the remote module
// answers), AT+DS (the network scan), then ATZ/ATR1/+++ (OK), AT&F
// (settings back to their defaults), AT+NAME / AT+NAME=value (registers and
// settings, names in any letter case) and finally the unknown answer.
//
// Bootloader mode: 0x03 or LF shows the menu (holding "BL"), "1" starts an
// XMODEM-CRC receive, "2" runs the application (see RunAnswer); other bytes
// are ignored. The receive asks with "C" at once and every second until the
// first block; 0x03 before then returns to the menu. After an upload comes
// "\r\nSerial upload complete\r\n" and the menu; after an abort (CAN CAN
// either way) the receiver ignores everything until the line has been quiet
// for 2 s, and a receive that hears nothing for 10 s is given up.
class ModuleSimulator {
public:
    using Clock = std::chrono::steady_clock;
    using SettingRule = nm::sim::SettingRule;
    using XmodemFault = nm::sim::XmodemFault;
    using UnknownAnswer = nm::sim::UnknownAnswer;
    enum class Mode { Application, Bootloader };
    enum class RunAnswer { Ok, Menu, Nothing, MenuUntilUploaded };

    // Opens the pseudo-terminal with raw settings (set once, before anyone
    // else can open the slave), keeps a slave descriptor of its own so the
    // program's close never hangs up the line, and starts the thread.
    // Throws std::runtime_error when the pseudo-terminal cannot be had.
    ModuleSimulator();
    ~ModuleSimulator();
    ModuleSimulator(const ModuleSimulator&) = delete;
    ModuleSimulator& operator=(const ModuleSimulator&) = delete;

    std::string SlavePath() const;
    int MasterFd() const;  // -1 after Vanish

    // Application (AT) mode.
    void SetRegister(const std::string& name, const std::string& value);
    std::string Register(const std::string& name) const;  // empty when unknown
    void SetEcho(bool on);  // default on: every received byte goes straight back
    bool Echo() const;
    // The exact command line without its line end, e.g. "ATR1", "+++".
    // Scripts of one line are used in the order given; one with times -1
    // never runs out, so later ones for that line never apply.
    void Script(const std::string& commandLine, Reply reply);
    void ClearScripts();  // of the local module and of every remote one
    void SetUnknownAnswer(UnknownAnswer answer);  // default Error
    // A setting: query answers its value; a write within the rule is stored
    // and answered OK, any other write ERROR; AT&F restores the default.
    void DefineSetting(const std::string& name, const std::string& defaultValue, SettingRule rule);

    // Remote modules reached through "AT+RC=<address>,<command>" (address in
    // any letter case); an unknown address answers ERROR. Adding a module
    // again keeps what it has.
    void AddRemote(const std::string& address);
    // Kinds of node, as "AT+NODETYPE" answers them (2, 3, 4) and the scan
    // lists them ("RTR", "ED", "SED"; "COO" for 1).
    enum class NodeKind { Router, EndDevice, SleepyEndDevice };
    struct RemoteModule {
        std::string address;  // spelled as the scan lists it
        std::string product = "QM41";
        std::string version = "1.2.3";
        std::string nodeName = "REMOTE";
        NodeKind kind = NodeKind::Router;
    };
    // Adds the module with its identity registers PRODUCTNAME, LONGADDR,
    // VERSION, NODENAME and NODETYPE.
    void AddRemote(const RemoteModule& module);
    // How the local module answers frames for a remote: as the module
    // answers (Normal), "ERROR" (unreachable) or not at all (Silent). Error
    // and Silent also answer its update and clone requests so.
    enum class RemoteAnswer { Normal, Error, Silent };
    void SetRemoteAnswer(const std::string& address, RemoteAnswer answer);
    int RemoteReboots(const std::string& address) const;  // "ATZ" frames answered OK
    void SetRemoteRegister(const std::string& address, const std::string& name, const std::string& value);
    void DefineRemoteSetting(const std::string& address, const std::string& name, const std::string& defaultValue,
                             SettingRule rule);
    void ScriptRemote(const std::string& address, const std::string& commandLine, Reply reply);
    std::string RemoteRegister(const std::string& address, const std::string& name) const;

    // The network scan "AT+DS" (any letter case) answers, one line after
    // another: a blank line, the local module's line (its type marked "*"),
    // a line per remote module in the order added, the summary lines
    // "CHD|<routers>|" and "CLD|<end devices>|", then a blank line and OK.
    // A line is type|address|short address|version|product|node name, from
    // the module's registers (LONGADDR, or the address as added).
    enum class ScanAnswer { Table, Error, Silent };
    void SetScanAnswer(ScanAnswer answer);  // default Table; Error answers "\r\nERROR\r\n"
    // A reply sent in place of the generated one, byte for byte; nullopt
    // goes back to the generated one.
    void SetScanReply(std::optional<std::string> reply);
    std::string ScanTable() const;  // what a scan answers now with ScanAnswer::Table

    // Bootloader.
    void SetMode(Mode mode);
    Mode GetMode() const;
    // 0 (default): answers at any rate. Otherwise bytes received in that mode
    // while the port is set to another rate are ignored as line noise.
    void SetApplicationBaud(uint32_t baud);
    void SetBootloaderBaud(uint32_t baud);
    // What "2" does in the bootloader: Ok sends "\r\nOK\r\n" and runs the
    // application; Menu shows the menu again and stays; Nothing stays silent;
    // MenuUntilUploaded, a damaged application, is Menu until an upload to
    // the bootloader completes and Ok from then on.
    void SetRunAnswer(RunAnswer answer);
    void AddXmodemFault(XmodemFault fault);
    void SetXmodemStartRequests(bool on);  // default on; off: never sends "C"
    std::string ReceivedImage() const;     // the last completed upload, fill bytes included
    int UploadsCompleted() const;          // to the own bootloader

    // Updates of remote modules through this one, in application mode:
    // "AT+BOOTLOAD=1,<address>" answers "\r\nStart upload\r\n" and receives
    // an XMODEM-CRC upload for that module as the bootloader does (same
    // faults, "C" requests and end text, no menu), then returns to commands.
    // "AT+BOOTLOAD=2,<address>" (clone) answers "\r\nStart clone\r\n",
    // reports "\r\nClone 10%\r\n" to 90% in tenths of the clone time and
    // ends with "\r\nClone complete\r\n" (the remote then has the local
    // VERSION); answers to other commands wait until the clone has ended.
    // An unknown address answers ERROR; scripts of these lines take
    // precedence as usual.
    std::string RemoteReceivedImage(const std::string& address) const;
    void SetCloneDurationMs(int ms);  // default 3000
    // What an update or clone request for the module gets: "Start ..."
    // (default), "ERROR", or nothing.
    enum class RemoteStart { Start, Error, Silent };
    void SetRemoteStart(const std::string& address, RemoteStart start);
    // Faults of relayed uploads to this module only; AddXmodemFault's apply
    // to every upload.
    void AddRemoteXmodemFault(const std::string& address, XmodemFault fault);
    // How a clone to the module ends: Complete; Error ("\r\nClone failed
    // \r\nERROR\r\n" at half the clone time, after 10% to 40%); Never
    // (10% to 90%, then nothing, and other answers do not wait for it).
    enum class CloneEnd { Complete, Error, Never };
    void SetCloneEnd(const std::string& address, CloneEnd end);
    int ClonesCompleted(const std::string& address) const;

    // Observation.
    std::string Received() const;  // every byte from the program, ignored ones included
    std::vector<ReceivedByte> ReceivedLog() const;
    void ClearReceived();  // empties Received, ReceivedLog and Commands
    bool WaitForReceived(const std::string& needle, int timeoutMs) const;
    // Command lines received in application mode, without line ends, in order.
    std::vector<std::string> Commands() const;
    void Send(const std::string& bytes);  // unsolicited bytes to the program
    // 0: off. Otherwise both directions behave as a line at baud, 10 bits a
    // byte: replies trickle out and received bytes are taken in no faster.
    void SetPacing(uint32_t baud);
    // Closes the master and the own slave descriptor: the device disappears
    // as on a USB unplug. The simulator answers nothing afterwards.
    void Vanish();

    // Menu text of the bootloader.
    static const char* const kMenu;

private:
    // An XMODEM receive under way: for the own bootloader, or relayed by the
    // application to a remote module. Quiet drops everything after an abort.
    enum class Transfer { None, Receiving, Quiet };
    struct Output {
        Clock::time_point due;
        std::string bytes;
    };

    void Run();
    void StopThread();
    void Wake();
    // The rest run on the simulator thread with m_mutex held.
    void ProcessByte(unsigned char byte, uint32_t lineRate, bool rateKnown, Clock::time_point now);
    void ApplicationByte(unsigned char byte, Clock::time_point now);
    void BootloaderByte(unsigned char byte, Clock::time_point now);
    void TransferByte(unsigned char byte, Clock::time_point now);
    void StartTransfer(const std::string& target, Clock::time_point now);
    bool HandleRemoteBootload(const std::string& line, Clock::time_point now);
    void StartClone(const std::string& key, Clock::time_point now);
    void TickClones(Clock::time_point now);
    void HandleScan(Clock::time_point now);
    std::string GeneratedScanTable() const;
    void HandleLine(const std::string& line, Clock::time_point now);
    void HandleRemote(const std::string& frame, Clock::time_point now);
    void Queue(std::string bytes, Clock::time_point due);
    void Emit(const std::string& text, Clock::time_point now);
    void ScheduleReply(const Reply& reply, Clock::time_point now);
    void Tick(Clock::time_point now);
    bool Flush(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline(Clock::time_point now, bool outputBlocked, bool inputHeld) const;

    std::atomic<int> m_master{-1};
    int m_slave = -1;
    int m_wake = -1;
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedCv;
    struct Remote {
        AtModule module;
        std::string address;  // as first added
        RemoteAnswer answer = RemoteAnswer::Normal;
        RemoteStart start = RemoteStart::Start;
        CloneEnd cloneEnd = CloneEnd::Complete;
        std::vector<XmodemFault> faults;
        std::string image;
        int reboots = 0;
        int clones = 0;
    };
    // A clone under way: step counts the tenths of the clone time reported.
    struct Clone {
        std::string key;
        Clock::time_point start;
        CloneEnd end;
        int step = 0;
    };
    Remote& RemoteAt(const std::string& address);  // added when new
    const Remote* FindRemote(const std::string& address) const;

    AtModule m_local;
    std::map<std::string, Remote> m_remotes;  // keyed by upper-case address
    std::vector<std::string> m_remoteOrder;   // keys in the order added
    ScanAnswer m_scanAnswer = ScanAnswer::Table;
    std::optional<std::string> m_scanReply;
    std::vector<Clone> m_clones;
    bool m_echo = true;
    UnknownAnswer m_unknown = UnknownAnswer::Error;
    std::string m_line;
    bool m_lastWasCr = false;

    Mode m_mode = Mode::Application;
    uint32_t m_applicationBaud = 0;
    uint32_t m_bootloaderBaud = 0;
    RunAnswer m_runAnswer = RunAnswer::Ok;
    Transfer m_transfer = Transfer::None;
    std::string m_transferTarget;  // upper-case remote address; empty for the own bootloader
    XmodemReceiver m_xmodem;
    std::string m_localImage;
    int m_cloneMs = 3000;
    bool m_startRequests = true;
    Clock::time_point m_nextStartRequest{};
    Clock::time_point m_lastInput{};
    int m_uploads = 0;

    std::string m_received;
    std::vector<ReceivedByte> m_log;
    std::vector<std::string> m_commands;

    std::deque<Output> m_output;  // ordered by due time
    Clock::time_point m_replyChainEnd{};
    LinePacer m_outPacer;
    LinePacer m_inPacer;
};

}  // namespace nm::sim
