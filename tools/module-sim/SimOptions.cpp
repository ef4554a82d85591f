/*
 * Turns the module-sim command line into SimOptions and then into the state of a ModuleSimulator.
 * ParseSimOptions reads the arguments once, left to right, setting flags and rates and building a
 * list of remotes. The per-remote options always change the remote named last, so their order on
 * the command line matters. ConfigureSimulator then sets the local module's fixed registers and
 * settings, adds each remote (or the two defaults) with the settings chosen for it, and applies
 * failure modes, clone time, echo, baud rates and start mode.
 */
#include "SimOptions.h"

#include <cstdlib>
#include <filesystem>

#include "ConstructFileModule.h"

namespace nm::modulesim {

namespace {

using Sim = nm::sim::ModuleSimulator;

// The sample construct files: the local module's, and one for each product
// and version a remote may be given, named as the manager looks for them.
const std::filesystem::path kSampleFolder = NM_SAMPLE_CONSTRUCT_FOLDER;
// The local module's sample is named PRODUCT_VERSION.dvcon, matching the PRODUCTNAME and VERSION
// registers that ConfigureSimulator sets, the same form that the remote lookup below builds.
constexpr const char* kSampleConstructFile = "QM41_1.2.3.dvcon";
// Used only when no remote option is given. Both go through ParseRemote as routers, so any part
// they leave out keeps the RemoteModule's own default.
constexpr const char* kDefaultRemotes[] = {"000D6F0000ABCD01:QM41", "000D6F0000ABCD02:QR62"};

// Accepts only a whole decimal number from 1 to 4,000,000, and leaves rate unchanged on failure.
// For example, "9600" gives 9600. "96x" fails because end stops at 'x', "0" fails on the zero
// check, and "-1" fails because strtoul wraps it to a huge value.
bool ParseRate(const std::string& text, uint32_t& rate)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || value == 0 || value > 4'000'000)
        return false;
    rate = static_cast<uint32_t>(value);
    return true;
}

// ADDRESS[:PRODUCT[:VERSION]]
bool ParseRemote(const std::string& text, Sim::NodeKind kind, int number, RemoteOption& remote)
{
    // Splits at every colon and keeps empty fields, so "A::2.0" gives {"A", "", "2.0"}: the
    // product keeps its default while the version is set. "A:B:C:D" gives four parts and is
    // rejected, as is an empty address.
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
    // number is the remote's 1-based place in the list, so the remotes are named SIM-REMOTE-1,
    // SIM-REMOTE-2, and so on, in the order they were given.
    remote.module.nodeName = "SIM-REMOTE-" + std::to_string(number);
    remote.module.kind = kind;
    return true;
}

// Maps exactly one of two words to its value. Any other text fails and leaves out untouched. A
// repeated option simply overwrites the earlier value.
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

const char* SimUsage()
{
    return "usage: module-sim [--bootloader | --damaged] [--baud N] [--bootloader-baud N] [--sleepy] [--echo-off]\n"
           "                  [--construct FILE] [--scan error|silent] [--clone-ms N]\n"
           "                  [--remote | --end-device | --sleepy-end-device ADDRESS[:PRODUCT[:VERSION]]\n"
           "                   [--remote-construct FILE] [--remote-answer error|silent]\n"
           "                   [--remote-start error|silent] [--clone-end error|never]]...\n"
           "  --help                   this text\n"
           "  --bootloader             the module is in its bootloader and runs its application when told to\n"
           "  --damaged                its application is damaged: it answers only in its bootloader until\n"
           "                           an image has been uploaded to it, and runs normally afterwards\n"
           "  --baud N                 its application answers only on a line set to N baud (default: any)\n"
           "  --bootloader-baud N      its bootloader answers only on a line set to N baud (default: any)\n"
           "  --sleepy                 it is a sleepy end device\n"
           "  --echo-off               its echo is off\n"
           "  --construct FILE         the settings it holds (default: the sample construct file)\n"
           "  --scan error|silent      how the network scan fails\n"
           "  --clone-ms N             how long a clone takes (default 3000)\n"
           "  --remote ADDRESS[:PRODUCT[:VERSION]]\n"
           "                           a remote router (default product QM41, version 1.2.3); with any\n"
           "                           remote option given, only those remotes are there, else two:\n"
           "                           a QM41 and a QR62\n"
           "  --end-device, --sleepy-end-device\n"
           "                           a remote end device, or a sleepy one, in the same form\n"
           "  The options below apply to the remote named last:\n"
           "  --remote-construct FILE  its settings (default: the sample construct file of its product\n"
           "                           and version when there is one, else those of --construct)\n"
           "  --remote-answer error|silent   it does not answer commands, nor update requests\n"
           "  --remote-start error|silent    it does not start an update or a clone\n"
           "  --clone-end error|never  how a clone to it ends\n";
}

// Stops at the first bad argument, leaving options partly filled. --help wins only if it comes
// before any bad argument. An option that needs a value but is last falls through to the final
// else and fails, like an unknown option.
ParseResult ParseSimOptions(const std::vector<std::string>& args, SimOptions& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Checked before each args[++i], so reading a value never goes past the end.
        const bool hasValue = i + 1 < args.size();
        std::vector<RemoteOption>& remotes = options.remotes;
        bool ok = true;
        if (arg == "--help") {
            return ParseResult::Help;
        } else if (arg == "--bootloader") {
            options.bootloader = true;
        } else if (arg == "--damaged") {
            options.damaged = true;
        } else if (arg == "--sleepy") {
            options.sleepy = true;
        } else if (arg == "--echo-off") {
            options.echoOff = true;
        } else if (arg == "--construct" && hasValue) {
            options.constructFile = args[++i];
        } else if ((arg == "--baud" || arg == "--bootloader-baud") && hasValue) {
            // One parse serves both options; the condition picks which field receives the rate.
            ok = ParseRate(args[++i], arg == "--baud" ? options.baud : options.bootloaderBaud);
        } else if (arg == "--clone-ms" && hasValue) {
            ok = ParseRate(args[++i], options.cloneMs);
        } else if (arg == "--scan" && hasValue) {
            ok = ParseFailure(args[++i], "error", Sim::ScanAnswer::Error, "silent", Sim::ScanAnswer::Silent,
                              options.scan);
        } else if ((arg == "--remote" || arg == "--end-device" || arg == "--sleepy-end-device") && hasValue) {
            const auto kind = arg == "--remote"       ? Sim::NodeKind::Router
                              : arg == "--end-device" ? Sim::NodeKind::EndDevice
                                                      : Sim::NodeKind::SleepyEndDevice;
            // The entry is added before parsing, so the new list size is its 1-based number. A
            // parse failure leaves it in place, but parsing then returns Invalid.
            remotes.emplace_back();
            ok = ParseRemote(args[++i], kind, static_cast<int>(remotes.size()), remotes.back());
        } else if (!remotes.empty() && arg == "--remote-construct" && hasValue) {
            remotes.back().constructFile = args[++i];
        } else if (!remotes.empty() && arg == "--remote-answer" && hasValue) {
            ok = ParseFailure(args[++i], "error", Sim::RemoteAnswer::Error, "silent", Sim::RemoteAnswer::Silent,
                              remotes.back().answer);
        } else if (!remotes.empty() && arg == "--remote-start" && hasValue) {
            ok = ParseFailure(args[++i], "error", Sim::RemoteStart::Error, "silent", Sim::RemoteStart::Silent,
                              remotes.back().start);
        } else if (!remotes.empty() && arg == "--clone-end" && hasValue) {
            ok = ParseFailure(args[++i], "error", Sim::CloneEnd::Error, "never", Sim::CloneEnd::Never,
                              remotes.back().cloneEnd);
        } else {
            ok = false;
        }
        if (!ok)
            return ParseResult::Invalid;
    }
    return ParseResult::Run;
}

void ConfigureSimulator(const SimOptions& options, Sim& sim)
{
    // The local module's identity is fixed. Only NODETYPE varies: "4" with --sleepy, else "2".
    sim.SetRegister("PRODUCTNAME", "QM41");
    sim.SetRegister("LONGADDR", "000D6F0000ABCDEF");
    sim.SetRegister("NODENAME", "SIM-NODE");
    sim.SetRegister("VERSION", "1.2.3");
    sim.SetRegister("NODETYPE", options.sleepy ? "4" : "2");
    sim.SetRegister("UF", "0");
    const std::string constructFile =
        options.constructFile.empty() ? (kSampleFolder / kSampleConstructFile).string() : options.constructFile;
    // Kept for the whole function, because remotes with no settings of their own reuse it below.
    const nm::sim::ConstructFileModule settings(constructFile);
    settings.DefineOn(sim);

    // A copy, so filling in the defaults does not change the caller's options.
    std::vector<RemoteOption> remotes = options.remotes;
    if (remotes.empty()) {
        for (const char* text : kDefaultRemotes) {
            remotes.emplace_back();
            // The result is ignored; each default text has a non-empty address and at most two
            // colons.
            ParseRemote(text, Sim::NodeKind::Router, static_cast<int>(remotes.size()), remotes.back());
        }
    }
    for (const RemoteOption& remote : remotes) {
        const std::string& address = remote.module.address;
        // Added before anything else is set on it; every later call names the remote only by its
        // address.
        sim.AddRemote(remote.module);
        std::string remoteFile = remote.constructFile;
        if (remoteFile.empty()) {
            // For example, product QR62 with version 1.2.3 looks for QR62_1.2.3.dvcon in the
            // sample folder. If there is no such regular file, the remote gets the local settings.
            const auto sample = kSampleFolder / (remote.module.product + "_" + remote.module.version + ".dvcon");
            if (std::filesystem::is_regular_file(sample))
                remoteFile = sample.string();
        }
        if (remoteFile.empty())
            settings.DefineOnRemote(sim, address);
        else
            nm::sim::ConstructFileModule(remoteFile).DefineOnRemote(sim, address);
        // An option that was not given leaves the simulator's own behaviour for that remote.
        if (remote.answer)
            sim.SetRemoteAnswer(address, *remote.answer);
        if (remote.start)
            sim.SetRemoteStart(address, *remote.start);
        if (remote.cloneEnd)
            sim.SetCloneEnd(address, *remote.cloneEnd);
    }
    if (options.scan)
        sim.SetScanAnswer(*options.scan);
    // The parse caps cloneMs at 4,000,000, so the cast to int cannot overflow. A value of 0 keeps
    // the simulator's default.
    if (options.cloneMs != 0)
        sim.SetCloneDurationMs(static_cast<int>(options.cloneMs));
    sim.SetEcho(!options.echoOff);
    // A rate of 0 is passed through as is; per SimOptions, it means any rate.
    sim.SetApplicationBaud(options.baud);
    sim.SetBootloaderBaud(options.bootloaderBaud);
    // --damaged implies starting in the bootloader, and it adds the answer that stays there until
    // an image is uploaded.
    if (options.bootloader || options.damaged)
        sim.SetMode(Sim::Mode::Bootloader);
    if (options.damaged)
        sim.SetRunAnswer(Sim::RunAnswer::MenuUntilUploaded);
}

}  // namespace nm::modulesim
