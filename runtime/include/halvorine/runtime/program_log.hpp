#pragma once

#include <string_view>

namespace halvorine {

// Where the programs' running reports go: lines a person reads only when
// something is wrong (each phone's video report, every two seconds or so),
// too many for a terminal. They go to the systemd journal, tagged with the
// program's name (`journalctl -t halvorine-host`), and, when `toStandardError`,
// to standard error as well, as "<topic>: <text>". Without a journal they
// are dropped unless written to standard error. Any thread.
void programLog(std::string_view topic, std::string_view text, bool toStandardError);

} // namespace halvorine
