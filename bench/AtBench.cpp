// The round trip of one AT command through the real link to the module
// simulator: write the line, wait for the answer, judge it. Measured with
// the command engine, and beside it with a loop that looks at the ring
// every 10 ms, as a reference for what waking on arrival saves.
//
// Two lines: an instantly answering module (no line time at all), and a
// module behind a 115200-baud line in both directions, where the command
// and its answer take their line time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ModuleSimulator.h"
#include "link/CSerialLink.h"
#include "link/CommandEngine.h"

using namespace std::chrono;
using nm::sim::ModuleSimulator;

namespace {

const std::string kCommand = "AT+VERSION\r\n";
const std::string kAnswer = nm::sim::ValueReply("1.2.3");

struct Figures {
    double median = 0;
    double p90 = 0;
    double p99 = 0;
};

Figures Summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms[ms.size() * 99 / 100]};
}

// The exchange as the engine did it before it woke on arrival: a 10 ms
// sleep, then a look at everything received so far.
std::string PolledQuery(CSerialLink& serial, std::string& reply, const std::string& command)
{
    {
        std::lock_guard guard(serial.m_lock);
        reply.clear();
        serial.m_rxRing.Clear();
    }
    serial.Write(command.data(), static_cast<int>(command.size()));
    for (int poll = 0; poll < 100; ++poll) {
        std::this_thread::sleep_for(milliseconds(10));
        std::lock_guard guard(serial.m_lock);
        reply += serial.m_rxRing.TakeAll();
        if (nm::link::ClassifyReply(reply, nm::link::ReplyKind::Query) == nm::link::ReplyVerdict::Ok)
            return nm::link::ValueLine(reply);
    }
    return "ERROR";
}

template <typename Query>
bool Measure(const char* name, int rounds, double lineMs, Query query)
{
    std::vector<double> times;
    for (int i = 0; i < rounds + 5; ++i) {
        const auto start = steady_clock::now();
        const std::string value = query();
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        if (value != "1.2.3") {
            std::printf("%-34s FAILED: answer \"%s\"\n", name, value.c_str());
            return false;
        }
        if (i >= 5)  // the first rounds warm up caches and threads
            times.push_back(ms);
    }
    const Figures f = Summarise(times);
    std::printf("%-34s median %7.3f ms  p90 %7.3f ms  p99 %7.3f ms   above the line time: %6.3f ms\n", name, f.median,
                f.p90, f.p99, f.median - lineMs);
    return true;
}

bool RunLine(uint32_t pacing, int rounds)
{
    ModuleSimulator sim;
    sim.SetEcho(false);
    sim.SetRegister("VERSION", "1.2.3");
    sim.SetPacing(pacing);
    CSerialLink serial;
    if (!serial.Open(sim.SlavePath(), pacing ? pacing : 115200, 0, 8, 0, FLOW_NONE)) {
        std::printf("cannot open %s\n", sim.SlavePath().c_str());
        return false;
    }
    std::string reply;
    std::atomic<int> portOpen{1};
    const nm::link::CommandChannel channel{serial, reply, portOpen};
    const double lineMs = pacing ? (kCommand.size() + kAnswer.size()) * 10.0 * 1000.0 / pacing : 0.0;
    const std::string line = pacing ? std::to_string(pacing) + " baud" : "instant";

    std::printf("%s line: \"AT+VERSION\" and its %zu-byte answer, line time %.3f ms\n", line.c_str(), kAnswer.size(),
                lineMs);
    bool ok = Measure("  on arrival (the command engine)", rounds, lineMs,
                      [&] { return nm::link::QueryCommand(channel, kCommand, 1); });
    ok = Measure("  10 ms polls (the former wait)", rounds / 5, lineMs,
                 [&] { return PolledQuery(serial, reply, kCommand); }) && ok;
    serial.Close();
    return ok;
}

}  // namespace

int main()
{
    std::printf("at-bench: AT round trips through the link to the module simulator\n");
    bool ok = RunLine(0, 500);
    ok = RunLine(115200, 250) && ok;
    return ok ? 0 : 1;
}
