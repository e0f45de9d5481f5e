#pragma once

#include <stdexcept>

namespace halvorine::phone {

// What the command tells its caller; scripts and tests tell the failures
// apart by these.
enum class Exit : int {
    ok = 0,
    failed = 1,  // the host could not be reached, or ended the session or pairing early
    usage = 2,   // the command line does not read
    file = 3,    // a file to read or write (state, input, audio, picture) failed
    refused = 4, // the host turned the phone away, or the invitation is no longer good
};

// A file the command needs that cannot be read or written, in one line
// naming the file. Never carries file contents: the state file holds a
// secret.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace halvorine::phone
