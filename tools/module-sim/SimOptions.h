#pragma once
// The module-sim command line: what it asks for, and the module it makes of
// it. Kept apart from main() so that tests build the very module a user gets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModuleSimulator.h"

namespace nm::modulesim {

struct RemoteOption {
    nm::sim::ModuleSimulator::RemoteModule module;
    std::string constructFile;  // empty: see ConfigureSimulator
    std::optional<nm::sim::ModuleSimulator::RemoteAnswer> answer;
    std::optional<nm::sim::ModuleSimulator::RemoteStart> start;
    std::optional<nm::sim::ModuleSimulator::CloneEnd> cloneEnd;
};

struct SimOptions {
    bool bootloader = false;
    bool damaged = false;
    bool sleepy = false;
    bool echoOff = false;
    uint32_t baud = 0;  // 0: any rate
    uint32_t bootloaderBaud = 0;
    uint32_t cloneMs = 0;  // 0: the simulator's default
    std::string constructFile;  // empty: the sample construct file
    std::optional<nm::sim::ModuleSimulator::ScanAnswer> scan;
    std::vector<RemoteOption> remotes;  // empty: the two default remotes
};

enum class ParseResult { Run, Help, Invalid };

// args without the program name.
ParseResult ParseSimOptions(const std::vector<std::string>& args, SimOptions& options);

// The text --help prints: every option with what it does.
const char* SimUsage();

// Gives sim the local module, its settings and the remote modules the
// options describe. A remote without a construct file of its own gets the
// sample construct file of its product and version when there is one, else
// the local module's settings. Throws std::runtime_error when a construct
// file cannot be read.
void ConfigureSimulator(const SimOptions& options, nm::sim::ModuleSimulator& sim);

}  // namespace nm::modulesim
