#include "pulse_publisher.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorine::driver {
namespace {

// A server that is not there is asked again after a second, then after
// twice as long each time it is still away, up to a minute: a session
// without sound costs a wake-up a minute, and a log line only when that
// begins.
constexpr pa_usec_t firstRetry = PA_USEC_PER_SEC;
constexpr pa_usec_t longestRetry = 64 * PA_USEC_PER_SEC;
// A server unloads a module a moment after it says so, and only then frees
// its device's name: until the list shows it gone, ours would get another.
constexpr pa_usec_t unloadDelay = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t stopWait = 2 * PA_USEC_PER_SEC;
// A server that has just started has its session manager still taking up
// the devices: what is published then is set up by both at once, which
// wedged PipeWire's session manager. The device waits until the server
// names a default sink (that manager's work done), but no longer than
// this: a session without any sound device gets the microphone all the
// same.
constexpr pa_usec_t longestSettle = 5 * PA_USEC_PER_SEC;

// Whether a server names a default sink: PipeWire's Pulse server names a
// placeholder until its session manager has picked one.
bool namesDefaultSink(const pa_server_info* info) {
    return info && info->default_sink_name && *info->default_sink_name && *info->default_sink_name != '@';
}

// Whether a module's argument text names `key` = `value` as one whole word.
bool names(const char* argument, std::string_view key, std::string_view value) {
    if (!argument) {
        return false;
    }
    const std::string word = std::string(key) + "=" + std::string(value);
    const std::string_view text(argument);
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || text[at - 1] == ' ';
        const std::size_t after = at + word.size();
        if (starts && (after == text.size() || text[after] == ' ')) {
            return true;
        }
    }
    return false;
}

// Whether a module is one of ours: by what it makes, under which name. The
// pipe modules are what earlier versions published the device with.
bool ours(const pa_module_info& info) {
    if (!info.name) {
        return false;
    }
    const std::string_view module(info.name);
    if (module == "module-null-sink" || module == "module-pipe-sink") {
        return names(info.argument, "sink_name", PulsePublisher::sinkName) ||
               names(info.argument, "sink_name", PulsePublisher::loopbackName);
    }
    if (module == "module-remap-source" || module == "module-pipe-source") {
        return names(info.argument, "source_name", PulsePublisher::sourceName);
    }
    return false;
}

std::string properties(const char* key, const char* description, const char* icon) {
    return std::string(key) + "=\"device.description='" + description + "' device.icon_name=" + icon + "\"";
}

constexpr const char* format = " format=float32le rate=48000 channels=2 ";

// The three modules in the order they are loaded: the way through is
// complete before the device's sink, the one the application looks for,
// appears.
enum class Part { loopback, source, sink };
constexpr Part parts[] = {Part::loopback, Part::source, Part::sink};

std::pair<const char*, std::string> moduleOf(Part part) {
    switch (part) {
    case Part::loopback:
        return {"module-null-sink",
                std::string("sink_name=") + PulsePublisher::loopbackName + format +
                    properties("sink_properties", "Halvorine Microphone loop-back", "audio-card")};
    case Part::source:
        return {"module-remap-source",
                std::string("source_name=") + PulsePublisher::sourceName +
                    " master=" + PulsePublisher::loopbackName + ".monitor" + format +
                    properties("source_properties", PulsePublisher::description, "audio-input-microphone")};
    case Part::sink:
        break;
    }
    return {"module-null-sink", std::string("sink_name=") + PulsePublisher::sinkName + format +
                                    properties("sink_properties", "Halvorine phone voice", "phone")};
}

// The loop's thread runs the device's IO: real-time priority where the
// user may have it (an audio group's limits, or root), as sound servers ask
// for theirs, so that a busy machine does not run it late. Never required:
// without it, the queue at the server rides out what it can. Not inherited
// by anything the thread starts.
void askRealTime(pa_mainloop_api*, void*) {
    constexpr int priority = 5;
    sched_param parameters{};
    parameters.sched_priority = priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0) {
        std::fprintf(stderr, "halvorine-microphone-host: running at real-time priority\n");
    }
}

} // namespace

// Everything but the constructor, start and stop runs on the loop's thread
// with its lock held.
struct PulsePublisher::Loop {
    Options options;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_context* recording = nullptr;
    // A connection broke since the last connect, and it was seen to: the
    // other one failing too is the same break.
    bool broken = false;
    pa_time_event* retry = nullptr;
    pa_usec_t retryDelay = firstRetry;
    // The modules loaded so far, in the order of `parts`.
    std::vector<std::uint32_t> modules;
    bool stopping = false;
    // Connected, and waiting for the server to name a default sink.
    bool settling = false;
    bool published = false;
    bool reported = false;
    int unloading = 0;
    bool staleFound = false;
    // Confirming: the answers still to come, whether all so far were ours,
    // and the modules they must name.
    int confirmations = 0;
    bool confirmed = false;
    std::uint32_t sinkModule = PA_INVALID_INDEX;
    std::uint32_t sourceModule = PA_INVALID_INDEX;

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    void connect() {
        settling = false;
        broken = false;
        context = pa_context_new(api(), description);
        recording = pa_context_new(api(), description);
        if (!context || !recording) {
            dropContext();
            retryLater();
            return;
        }
        const char* server = options.server.empty() ? nullptr : options.server.c_str();
        for (pa_context* c : {context, recording}) {
            pa_context_set_state_callback(c, &Loop::contextState, this);
            if (pa_context_connect(c, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                broke();
                return;
            }
        }
    }

    bool ready() const {
        return context && recording && pa_context_get_state(context) == PA_CONTEXT_READY &&
               pa_context_get_state(recording) == PA_CONTEXT_READY;
    }

    void dropContext() {
        withdrawn();
        for (pa_context** c : {&context, &recording}) {
            if (*c) {
                pa_context_set_state_callback(*c, nullptr, nullptr);
                pa_context_disconnect(*c);
                pa_context_unref(*c);
                *c = nullptr;
            }
        }
        modules.clear();
    }

    // The server is gone and took the modules with it, or one connection
    // failed: connect both again once it is back.
    void broke() {
        if (stopping || std::exchange(broken, true)) {
            return;
        }
        withdrawn();
        modules.clear();
        unreachable();
    }

    // Tells the device's streams, once, that what they were made on goes.
    void withdrawn() {
        if (std::exchange(published, false) && options.onWithdrawn) {
            options.onWithdrawn();
        }
    }

    // No server answered: said once, then asked again later and later.
    void unreachable() {
        if (!std::exchange(reported, true)) {
            std::fprintf(stderr, "halvorine-microphone-host: no sound server answers; trying again\n");
        }
        retryLater(retryDelay);
        retryDelay = std::min(retryDelay * 2, longestRetry);
    }

    // Connect again, or publish again on a live connection.
    void retryLater(pa_usec_t delay = firstRetry) {
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), delay);
        if (retry) {
            api()->time_restart(retry, &when);
        } else {
            retry = api()->time_new(
                api(), &when,
                [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                    static_cast<Loop*>(self)->retried();
                },
                this);
        }
    }

    void retried() {
        if (stopping) {
            return;
        }
        if (ready()) {
            publish();
            return;
        }
        dropContext();
        connect();
    }

    static void contextState(pa_context* c, void* self) {
        auto* l = static_cast<Loop*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Once both are.
            if (l->ready()) {
                std::fprintf(stderr, "halvorine-microphone-host: connected to the sound server\n");
                l->reported = false;
                l->retryDelay = firstRetry;
                l->settle();
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            l->broke();
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(l->loop, 0);
    }

    // Publishes once the server names a default sink, or once it took too
    // long to: the retry publishes on a live connection.
    void settle() {
        settling = true;
        retryLater(longestSettle);
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
                static_cast<Loop*>(self)->askDefaultSink();
            },
            this);
        if (pa_operation* operation = pa_context_subscribe(
                context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
                nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
        askDefaultSink();
    }

    void askDefaultSink() {
        pa_operation* operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* self) {
                auto* l = static_cast<Loop*>(self);
                if (l->settling && !l->stopping && namesDefaultSink(info)) {
                    // The retry waiting to publish is not needed now.
                    if (l->retry) {
                        l->api()->time_free(l->retry);
                        l->retry = nullptr;
                    }
                    l->publish();
                }
            },
            this);
        if (operation) {
            pa_operation_unref(operation);
        }
    }

    // Removes what a run killed before it could withdraw left behind (and
    // waits until it is really gone), then loads the three parts in turn.
    void publish() {
        if (std::exchange(settling, false)) {
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            if (pa_operation* operation =
                    pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
        }
        staleFound = false;
        pa_operation* operation = pa_context_get_module_info_list(
            context,
            [](pa_context* c, const pa_module_info* info, int last, void* self) {
                auto* l = static_cast<Loop*>(self);
                if (info && ours(*info)) {
                    if (pa_operation* unload = pa_context_unload_module(c, info->index, nullptr, nullptr)) {
                        pa_operation_unref(unload);
                    }
                    l->staleFound = true;
                }
                if (last == 0 || l->stopping) {
                    return;
                }
                if (l->staleFound) {
                    l->retryLater(unloadDelay);
                } else {
                    l->modules.clear();
                    l->loadNext();
                }
            },
            this);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            retryLater();
        }
    }

    void loadNext() {
        if (modules.size() == std::size(parts)) {
            confirm();
            return;
        }
        const auto [module, arguments] = moduleOf(parts[modules.size()]);
        pa_operation* operation =
            pa_context_load_module(context, module, arguments.c_str(), &Loop::loaded, this);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            retryLater();
        }
    }

    static void loaded(pa_context* c, std::uint32_t index, void* self) {
        auto* l = static_cast<Loop*>(self);
        if (l->stopping) {
            if (index != PA_INVALID_INDEX) {
                if (pa_operation* unload = pa_context_unload_module(c, index, nullptr, nullptr)) {
                    pa_operation_unref(unload);
                }
            }
            return;
        }
        if (index == PA_INVALID_INDEX) {
            std::fprintf(stderr, "halvorine-microphone-host: the sound server refused %s: %s\n",
                         moduleOf(parts[l->modules.size()]).first, pa_strerror(pa_context_errno(c)));
            l->withdraw();
            l->retryLater();
            return;
        }
        l->modules.push_back(index);
        l->loadNext();
    }

    // Whether the sink and the source the programs look for by name are
    // ours: a server gives a module whose name is taken another one.
    void confirm() {
        sinkModule = modules[static_cast<std::size_t>(Part::sink)];
        sourceModule = modules[static_cast<std::size_t>(Part::source)];
        confirmations = 2;
        confirmed = true;
        pa_operation* sink = pa_context_get_sink_info_by_name(
            context, sinkName,
            [](pa_context*, const pa_sink_info* info, int last, void* self) {
                auto* l = static_cast<Loop*>(self);
                l->confirmedPart(info ? std::optional(info->owner_module) : std::nullopt, last,
                                 l->sinkModule);
            },
            this);
        pa_operation* source = pa_context_get_source_info_by_name(
            context, sourceName,
            [](pa_context*, const pa_source_info* info, int last, void* self) {
                auto* l = static_cast<Loop*>(self);
                l->confirmedPart(info ? std::optional(info->owner_module) : std::nullopt, last,
                                 l->sourceModule);
            },
            this);
        for (pa_operation* operation : {sink, source}) {
            if (operation) {
                pa_operation_unref(operation);
            } else {
                --confirmations;
                confirmed = false;
            }
        }
        if (confirmations == 0) {
            withdraw();
            retryLater();
        }
    }

    void confirmedPart(std::optional<std::uint32_t> owner, int last, std::uint32_t module) {
        if (owner && *owner != module) {
            confirmed = false;
        }
        if (last == 0) {
            return;
        }
        if (last < 0) {
            confirmed = false;
        }
        if (--confirmations > 0 || stopping) {
            return;
        }
        if (std::exchange(confirmed, false)) {
            std::fprintf(stderr, "halvorine-microphone-host: published %s\n", description);
            published = true;
            if (options.onPublished) {
                options.onPublished(api(), context, recording);
            }
        } else {
            std::fprintf(stderr, "halvorine-microphone-host: another device is called %s; trying again\n",
                         sinkName);
            withdraw();
            retryLater();
        }
    }

    // The sink first: the application sees the device go before its way
    // through is cut.
    void withdraw() {
        withdrawn();
        for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
            pa_operation* operation = pa_context_unload_module(
                context, *module,
                [](pa_context*, int, void* self) {
                    auto* l = static_cast<Loop*>(self);
                    --l->unloading;
                    pa_threaded_mainloop_signal(l->loop, 0);
                },
                this);
            if (operation) {
                ++unloading;
                pa_operation_unref(operation);
            }
        }
        modules.clear();
    }
};

PulsePublisher::PulsePublisher(Options options) : loop_(std::make_unique<Loop>()) {
    loop_->options = std::move(options);
}

PulsePublisher::~PulsePublisher() {
    stop();
    if (loop_->loop) {
        pa_threaded_mainloop_free(loop_->loop);
    }
}

bool PulsePublisher::start() {
    if (loop_->loop) {
        return true;
    }
    loop_->loop = pa_threaded_mainloop_new();
    if (!loop_->loop) {
        return false;
    }
    pa_threaded_mainloop_set_name(loop_->loop, "halvorine-pulse");
    pa_threaded_mainloop_lock(loop_->loop);
    pa_mainloop_api_once(loop_->api(), &askRealTime, nullptr);
    loop_->connect();
    pa_threaded_mainloop_unlock(loop_->loop);
    return pa_threaded_mainloop_start(loop_->loop) >= 0;
}

void PulsePublisher::stop() {
    Loop& l = *loop_;
    if (!l.loop || l.stopping) {
        return;
    }
    pa_threaded_mainloop_lock(l.loop);
    l.stopping = true;
    if (l.retry) {
        l.api()->time_free(l.retry);
        l.retry = nullptr;
    }
    if (l.context && pa_context_get_state(l.context) == PA_CONTEXT_READY) {
        l.withdraw();
        struct Expiry {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } expiry{l.loop};
        pa_time_event* timer = pa_context_rttime_new(
            l.context, pa_rtclock_now() + stopWait,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* e = static_cast<Expiry*>(data);
                e->expired = true;
                pa_threaded_mainloop_signal(e->loop, 0);
            },
            &expiry);
        while (l.unloading > 0 && !expiry.expired && pa_context_get_state(l.context) == PA_CONTEXT_READY) {
            pa_threaded_mainloop_wait(l.loop);
        }
        if (timer) {
            l.api()->time_free(timer);
        }
    }
    l.dropContext();
    pa_threaded_mainloop_unlock(l.loop);
    pa_threaded_mainloop_stop(l.loop);
}

} // namespace halvorine::driver
