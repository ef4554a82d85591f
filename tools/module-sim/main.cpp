// A stand-in module for trying the manager by hand: prints the port to open
// and answers until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ConstructFileModule.h"
#include "ModuleSimulator.h"

using nm::sim::ModuleSimulator;

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: module-sim [--bootloader] [--baud N] [--bootloader-baud N] [--sleepy] [--echo-off]\n"
                 "                  [--construct FILE]\n"
                 "  --construct FILE  the settings the module holds (default: the sample construct file)\n");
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

void AddRemote(ModuleSimulator& sim, const std::string& address, const char* product, const char* name)
{
    sim.AddRemote(address);
    sim.SetRemoteRegister(address, "PRODUCTNAME", product);
    sim.SetRemoteRegister(address, "LONGADDR", address);
    sim.SetRemoteRegister(address, "NODENAME", name);
    sim.SetRemoteRegister(address, "VERSION", "1.2.3");
    sim.SetRemoteRegister(address, "NODETYPE", "2");
}

}  // namespace

int main(int argc, char** argv)
{
    bool bootloader = false, sleepy = false, echoOff = false;
    uint32_t baud = 0, bootloaderBaud = 0;
    std::string constructFile = NM_SAMPLE_CONSTRUCT_FILE;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bootloader") {
            bootloader = true;
        } else if (arg == "--sleepy") {
            sleepy = true;
        } else if (arg == "--echo-off") {
            echoOff = true;
        } else if (arg == "--construct" && i + 1 < argc) {
            constructFile = argv[++i];
        } else if ((arg == "--baud" || arg == "--bootloader-baud") && i + 1 < argc) {
            if (!ParseRate(argv[++i], arg == "--baud" ? baud : bootloaderBaud)) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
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
        AddRemote(sim, "000D6F0000ABCD01", "QM41", "SIM-REMOTE-1");
        AddRemote(sim, "000D6F0000ABCD02", "QR62", "SIM-REMOTE-2");
        const nm::sim::ConstructFileModule settings(constructFile);
        settings.DefineOn(sim);
        settings.DefineOnRemote(sim, "000D6F0000ABCD01");
        settings.DefineOnRemote(sim, "000D6F0000ABCD02");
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
