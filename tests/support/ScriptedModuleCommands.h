#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/IModuleCommands.h"

namespace nm::test {

// Stands in for the module behind IModuleCommands: records every call in
// order and answers through the test's functions. Unset, a query answers
// "ERROR" and a send is refused. Thread-safe; the answer functions run
// outside its lock.
class ScriptedModuleCommands final : public nm::link::IModuleCommands {
public:
    enum class Kind { Query, QueryRemote, Send, SendRemote, FullReply, WakeUp };
    struct Call {
        Kind kind;
        std::string command;
        int timeoutSeconds = 0;
        std::string address;
        bool operator==(const Call&) const = default;
    };

    // The answer of a query (local, remote or full reply) to a command.
    std::function<std::string(const std::string& command)> answer;
    // Whether the module takes a sent command.
    std::function<bool(const std::string& command)> take;

    std::string QueryCommand(const std::string& command, int timeoutSeconds) override
    {
        Record({Kind::Query, command, timeoutSeconds, {}});
        return answer ? answer(command) : "ERROR";
    }
    std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                   const std::string& address) override
    {
        Record({Kind::QueryRemote, command, timeoutSeconds, address});
        return answer ? answer(command) : "ERROR";
    }
    bool SendCommand(const std::string& command, int timeoutSeconds) override
    {
        Record({Kind::Send, command, timeoutSeconds, {}});
        return take && take(command);
    }
    bool SendRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address) override
    {
        Record({Kind::SendRemote, command, timeoutSeconds, address});
        return take && take(command);
    }
    std::string QueryFullReply(const std::string& command, int timeoutSeconds) override
    {
        Record({Kind::FullReply, command, timeoutSeconds, {}});
        return answer ? answer(command) : "ERROR";
    }
    void WakeUpSleepyDevice() override { Record({Kind::WakeUp, {}, 0, {}}); }

    std::vector<Call> Calls() const
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

private:
    void Record(Call call)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

}  // namespace nm::test
