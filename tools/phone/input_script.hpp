#pragma once

#include "halvorine/core/input/remote_input.hpp"

#include <istream>
#include <string>
#include <vector>

namespace halvorine::phone {

// A recorded stretch of the controlling phone's input: one RemoteInput
// record per line, as JSON ({"action":"move","x":12,"y":-3,"value":"",
// "modifiers":[]}), blank lines skipped. Every line is checked before the
// session starts, so a script never stops halfway: a line that does not
// read, or that the host would drop as invalid, is a FileError naming the
// file and the line.
std::vector<RemoteInput> readInputScript(std::istream& in, const std::string& name);
std::vector<RemoteInput> readInputScript(const std::string& path);

} // namespace halvorine::phone
