// A stand-in module for trying the manager by hand: prints the port to open
// and answers until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ConstructFileModule.h"
#include "ModuleSimulator.h"

using nm::sim::ModuleSimulator;

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: module-sim [--bootloader] [--baud N] [--bootloader-baud N] [--sleepy] [--echo-off]\n"
                 "                  [--construct FILE] [--scan error|silent]\n"
                 "                  [--remote | --end-device | --sleepy-end-device ADDRESS[:PRODUCT[:VERSION]]\n"
                 "                   [--remote-construct FILE] [--remote-answer error|silent]\n"
                 "                   [--remote-start error|silent] [--clone-end error|never]]...\n"
                 "                  [--clone-ms N]\n"
                 "  --construct FILE         the settings the module holds (default: the sample construct file)\n"
                 "  --scan error|silent      how the network scan fails\n"
                 "  --remote ADDRESS[:PRODUCT[:VERSION]]\n"
                 "                           a remote router (default product QM41, version 1.2.3); with any\n"
                 "                           remote option given, only those remotes are there, else two\n"
                 "  --end-device, --sleepy-end-device\n"
                 "                           a remote end device, or a sleepy one, in the same form\n"
                 "  The options below apply to the remote named last:\n"
                 "  --remote-construct FILE  its settings (default: those of --construct)\n"
                 "  --remote-answer error|silent   it does not answer commands, nor update requests\n"
                 "  --remote-start error|silent    it does not start an update or a clone\n"
                 "  --clone-end error|never  how a clone to it ends\n"
                 "  --clone-ms N             how long a clone takes (default 3000)\n");
}

bool ParseRate(const char* text, uint32_t& rate)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (!text[0] || *end || value == 0 || value > 4'000'000)
        return false;
    rate = static_cast<uint32_t>(value);
    return true;
}

struct RemoteOption {
    ModuleSimulator::RemoteModule module;
    std::string constructFile;  // empty: the local module's
    std::optional<ModuleSimulator::RemoteAnswer> answer;
    std::optional<ModuleSimulator::RemoteStart> start;
    std::optional<ModuleSimulator::CloneEnd> cloneEnd;
};

// ADDRESS[:PRODUCT[:VERSION]]
bool ParseRemote(const std::string& text, ModuleSimulator::NodeKind kind, int number, RemoteOption& remote)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        parts.push_back(text.substr(from, colon - from));
    parts.push_back(text.substr(from));
    if (parts.size() > 3 || parts[0].empty())
        return false;
    remote.module.address = parts[0];
    if (parts.size() > 1 && !parts[1].empty())
        remote.module.product = parts[1];
    if (parts.size() > 2 && !parts[2].empty())
        remote.module.version = parts[2];
    remote.module.nodeName = "SIM-REMOTE-" + std::to_string(number);
    remote.module.kind = kind;
    return true;
}

template <typename Enum>
bool ParseFailure(const std::string& text, const char* first, Enum firstValue, const char* second, Enum secondValue,
                  std::optional<Enum>& out)
{
    if (text == first)
        out = firstValue;
    else if (text == second)
        out = secondValue;
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using Sim = ModuleSimulator;
    bool bootloader = false, sleepy = false, echoOff = false;
    uint32_t baud = 0, bootloaderBaud = 0, cloneMs = 0;
    std::string constructFile = NM_SAMPLE_CONSTRUCT_FILE;
    std::optional<Sim::ScanAnswer> scan;
    std::vector<RemoteOption> remotes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--bootloader") {
            bootloader = true;
        } else if (arg == "--sleepy") {
            sleepy = true;
        } else if (arg == "--echo-off") {
            echoOff = true;
        } else if (arg == "--construct" && hasValue) {
            constructFile = argv[++i];
        } else if ((arg == "--baud" || arg == "--bootloader-baud") && hasValue) {
            ok = ParseRate(argv[++i], arg == "--baud" ? baud : bootloaderBaud);
        } else if (arg == "--clone-ms" && hasValue) {
            ok = ParseRate(argv[++i], cloneMs);
        } else if (arg == "--scan" && hasValue) {
            ok = ParseFailure(argv[++i], "error", Sim::ScanAnswer::Error, "silent", Sim::ScanAnswer::Silent, scan);
        } else if ((arg == "--remote" || arg == "--end-device" || arg == "--sleepy-end-device") && hasValue) {
            const auto kind = arg == "--remote"       ? Sim::NodeKind::Router
                              : arg == "--end-device" ? Sim::NodeKind::EndDevice
                                                      : Sim::NodeKind::SleepyEndDevice;
            remotes.emplace_back();
            ok = ParseRemote(argv[++i], kind, static_cast<int>(remotes.size()), remotes.back());
        } else if (!remotes.empty() && arg == "--remote-construct" && hasValue) {
            remotes.back().constructFile = argv[++i];
        } else if (!remotes.empty() && arg == "--remote-answer" && hasValue) {
            ok = ParseFailure(argv[++i], "error", Sim::RemoteAnswer::Error, "silent", Sim::RemoteAnswer::Silent,
                              remotes.back().answer);
        } else if (!remotes.empty() && arg == "--remote-start" && hasValue) {
            ok = ParseFailure(argv[++i], "error", Sim::RemoteStart::Error, "silent", Sim::RemoteStart::Silent,
                              remotes.back().start);
        } else if (!remotes.empty() && arg == "--clone-end" && hasValue) {
            ok = ParseFailure(argv[++i], "error", Sim::CloneEnd::Error, "never", Sim::CloneEnd::Never,
                              remotes.back().cloneEnd);
        } else {
            ok = false;
        }
        if (!ok) {
            Usage();
            return 2;
        }
    }
    if (remotes.empty()) {
        for (const char* text : {"000D6F0000ABCD01:QM41", "000D6F0000ABCD02:QR62"}) {
            remotes.emplace_back();
            ParseRemote(text, Sim::NodeKind::Router, static_cast<int>(remotes.size()), remotes.back());
        }
    }

    // Block the stop signals before the simulator's thread starts, so that
    // only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        ModuleSimulator sim;
        sim.SetRegister("PRODUCTNAME", "QM41");
        sim.SetRegister("LONGADDR", "000D6F0000ABCDEF");
        sim.SetRegister("NODENAME", "SIM-NODE");
        sim.SetRegister("VERSION", "1.2.3");
        sim.SetRegister("NODETYPE", sleepy ? "4" : "2");
        sim.SetRegister("UF", "0");
        const nm::sim::ConstructFileModule settings(constructFile);
        settings.DefineOn(sim);
        for (const RemoteOption& remote : remotes) {
            const std::string& address = remote.module.address;
            sim.AddRemote(remote.module);
            if (remote.constructFile.empty())
                settings.DefineOnRemote(sim, address);
            else
                nm::sim::ConstructFileModule(remote.constructFile).DefineOnRemote(sim, address);
            if (remote.answer)
                sim.SetRemoteAnswer(address, *remote.answer);
            if (remote.start)
                sim.SetRemoteStart(address, *remote.start);
            if (remote.cloneEnd)
                sim.SetCloneEnd(address, *remote.cloneEnd);
        }
        if (scan)
            sim.SetScanAnswer(*scan);
        if (cloneMs != 0)
            sim.SetCloneDurationMs(static_cast<int>(cloneMs));
        sim.SetEcho(!echoOff);
        sim.SetApplicationBaud(baud);
        sim.SetBootloaderBaud(bootloaderBaud);
        if (bootloader)
            sim.SetMode(ModuleSimulator::Mode::Bootloader);

        std::printf("module-sim: connect the manager to %s\n", sim.SlavePath().c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::printf("module-sim: %d uploads received\n", sim.UploadsCompleted());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "module-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
