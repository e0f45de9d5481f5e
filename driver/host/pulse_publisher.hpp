#pragma once

#include <functional>
#include <memory>
#include <string>

namespace halvorine::driver {

// Publishes the device on the sound server (PulseAudio, or PipeWire's Pulse
// server): a sink under the device's unique identifier that plays into one
// pipe, and a source described as "Halvorine Microphone" that records from
// another. The IO pump sits between the two pipes, so the device's clock,
// not the server's, paces both.
//
// It keeps at it on a main loop of its own: a server that goes away is
// connected to again once it is back, and the two are published anew. What
// an earlier run left loaded, killed before it could withdraw it, is removed
// first.
class PulsePublisher {
  public:
    static constexpr const char* sinkName = "app.halvorine.microphone.device";
    static constexpr const char* sourceName = "app.halvorine.microphone.source";
    static constexpr const char* description = "Halvorine Microphone";

    struct Options {
        // A server address as libpulse takes it; empty for the user's own.
        std::string server;
        // Where the server makes the two pipes, a folder that should be the
        // user's alone. Each publication names them afresh: a server unloads
        // a module some time after it says so, and the old module then
        // removes its pipe, which must not be the new one's.
        std::string pipeFolder;
        // On the loop's thread, each time both are published: the pipes the
        // sink writes into and the source reads from, to be opened.
        std::function<void(const std::string& sinkPipe, const std::string& sourcePipe)> onPublished;
    };

    explicit PulsePublisher(Options options);
    // Withdraws what is published.
    ~PulsePublisher();
    PulsePublisher(const PulsePublisher&) = delete;
    PulsePublisher& operator=(const PulsePublisher&) = delete;

    // Starts connecting; false when there is no main loop to do it on.
    bool start();
    // Unloads the sink, then the source, waiting a little for the server to
    // confirm, and disconnects for good.
    void stop();

    struct Loop;

  private:
    std::unique_ptr<Loop> loop_;
};

} // namespace halvorine::driver
