#include "input_script.hpp"

#include "halvorine/core/base/json.hpp"
#include "tool_error.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace halvorine::phone {

std::vector<RemoteInput> readInputScript(std::istream& in, const std::string& name) {
    std::vector<RemoteInput> script;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const std::string where = name + ":" + std::to_string(number) + ": ";
        RemoteInput input;
        try {
            input = json::as<RemoteInput>(json::parse(std::string_view(line)));
        } catch (const json::Error& error) {
            throw FileError(where + "not an input record: " + error.what());
        }
        if (!input.isValid()) {
            throw FileError(where + "an input the host would drop (amounts beyond 10000, a value over 4096 "
                                    "UTF-16 units or more than 4 modifiers)");
        }
        script.push_back(std::move(input));
    }
    if (in.bad()) {
        throw FileError(name + ": cannot read");
    }
    return script;
}

std::vector<RemoteInput> readInputScript(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    }
    return readInputScript(in, path);
}

} // namespace halvorine::phone
