// A stand-in module for trying the manager by hand: prints the port to open
// and answers until interrupted.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ModuleSimulator.h"
#include "SimOptions.h"

using nm::modulesim::ParseResult;

int main(int argc, char** argv)
{
    nm::modulesim::SimOptions options;
    switch (nm::modulesim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options)) {
    case ParseResult::Help:
        std::fputs(nm::modulesim::SimUsage(), stdout);
        return 0;
    case ParseResult::Invalid:
        std::fputs(nm::modulesim::SimUsage(), stderr);
        return 2;
    case ParseResult::Run:
        break;
    }

    // Block the stop signals before the simulator's thread starts, so that
    // only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        nm::sim::ModuleSimulator sim;
        nm::modulesim::ConfigureSimulator(options, sim);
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
