#pragma once

#include "child_process.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine::testing {

using namespace std::chrono_literals;

struct Output {
    int status = -1;
    std::string text;
};

inline Output shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.text.append(buffer.data(), n);
    }
    out.status = ::pclose(pipe);
    return out;
}

// halvorine-host started with its standard output and error on one pipe,
// read line by line. Its standard input is /dev/null, or a pipe for
// commands; with a terminal it runs in a session of its own whose
// controlling terminal is a pseudo-terminal this test reads, as a person
// would see it, apart from the pipe.
struct HostProcessOptions {
    // Standard input is a pipe for command() instead of /dev/null.
    bool commands = false;
    // A pseudo-terminal is the controlling terminal.
    bool terminal = false;
    // ... and standard input as well: type() writes on it as a person types.
    bool typed = false;
    // The program to start; empty for halvorine-host.
    std::string program = {};
};

class HostProcess : public ChildProcess {
  public:
    explicit HostProcess(std::vector<std::string> arguments, HostProcessOptions options = {})
        : ChildProcess(withProgram(std::move(arguments), options.program),
                       {.input = options.typed      ? ChildOptions::Input::terminal
                                 : options.commands ? ChildOptions::Input::pipe
                                                    : ChildOptions::Input::none,
                        .errors = ChildOptions::Errors::withOutput,
                        .terminal = options.terminal}) {}

    // The first line of its output that starts with `prefix`, within
    // `limit`.
    std::optional<std::string> lineStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds limit = 20s) {
        return ChildProcess::lineStartingWith(prefix, limit);
    }
    // The same on its terminal.
    std::optional<std::string> terminalLineStartingWith(const std::string& prefix,
                                                        std::chrono::milliseconds limit = 20s) {
        return terminal().lineStartingWith(prefix, limit);
    }

    // One line on its standard input.
    void command(std::string_view line) { write(std::string(line) + "\n"); }

    // What it wrote to its output so far; once it has exited, call drain()
    // first to have all of it.
    std::string seen() const { return output().text(); }
    void drain() { output().ended(10s); }

  private:
    static std::vector<std::string> withProgram(std::vector<std::string> arguments,
                                                const std::string& program) {
        arguments.insert(arguments.begin(), program.empty() ? std::string(HALVORINE_HOST) : program);
        return arguments;
    }
};

} // namespace halvorine::testing
