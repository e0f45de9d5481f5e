#include "pulse_publisher.hpp"

#include <cstdio>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace halvorine::driver {
namespace {

constexpr pa_usec_t retryDelay = PA_USEC_PER_SEC;
// A server unloads a module a moment after it says so, and only then frees
// its sink's name: until the list shows it gone, ours would get another.
constexpr pa_usec_t unloadDelay = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t stopWait = 2 * PA_USEC_PER_SEC;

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

std::string streamArguments(const char* nameKey, const char* name, const char* propertiesKey,
                            const std::string& pipe) {
    return std::string("file='") + pipe + "' " + nameKey + "=" + name +
           " format=float32le rate=48000 channels=2 " + propertiesKey + "=\"device.description='" +
           PulsePublisher::description + "' device.icon_name=audio-input-microphone\"";
}

} // namespace

// Everything but the constructor, start and stop runs on the loop's thread
// with its lock held.
struct PulsePublisher::Loop {
    Options options;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    std::uint32_t sinkModule = PA_INVALID_INDEX;
    std::uint32_t sourceModule = PA_INVALID_INDEX;
    bool stopping = false;
    int unloading = 0;
    // The pipes of the publication under way.
    std::string sinkPipe;
    std::string sourcePipe;
    unsigned publications = 0;
    bool staleFound = false;
    bool confirmed = false;

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    void connect() {
        context = pa_context_new(api(), "Halvorine Microphone");
        if (!context) {
            retryLater();
            return;
        }
        pa_context_set_state_callback(context, &Loop::contextState, this);
        if (pa_context_connect(context, options.server.empty() ? nullptr : options.server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            retryLater();
        }
    }

    void dropContext() {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        sinkModule = sourceModule = PA_INVALID_INDEX;
    }

    // A second from now, unless said otherwise: connect again, or publish
    // again on a live connection.
    void retryLater(pa_usec_t delay = retryDelay) {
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
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) {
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
            std::fprintf(stderr, "halvorine-microphone-host: connected to the sound server\n");
            l->publish();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The server is gone and took the modules with it: connect again
            // once it is back.
            if (!l->stopping) {
                std::fprintf(stderr, "halvorine-microphone-host: lost the sound server; trying again\n");
                l->sinkModule = l->sourceModule = PA_INVALID_INDEX;
                l->retryLater();
            }
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(l->loop, 0);
    }

    // Removes what a run killed before it could withdraw left behind (and
    // waits until it is really gone), then loads the source and, once it is
    // there, the sink: the device appears to the application only when the
    // way through is complete.
    void publish() {
        staleFound = false;
        pa_operation* operation = pa_context_get_module_info_list(
            context,
            [](pa_context* c, const pa_module_info* info, int last, void* self) {
                auto* l = static_cast<Loop*>(self);
                if (info && info->name &&
                    ((std::strcmp(info->name, "module-pipe-sink") == 0 &&
                      names(info->argument, "sink_name", sinkName)) ||
                     (std::strcmp(info->name, "module-pipe-source") == 0 &&
                      names(info->argument, "source_name", sourceName)))) {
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
                    l->loadSource();
                }
            },
            this);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            retryLater();
        }
    }

    // The server makes the pipes itself: it refuses to load over a file it
    // finds in a pipe's place, and removes it on the way out.
    void loadSource() {
        const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++publications) + ".pipe";
        sinkPipe = options.pipeFolder + "/sink-" + name;
        sourcePipe = options.pipeFolder + "/source-" + name;
        std::remove(sinkPipe.c_str());
        std::remove(sourcePipe.c_str());
        load("module-pipe-source",
             streamArguments("source_name", sourceName, "source_properties", sourcePipe),
             &Loop::sourceLoaded);
    }

    void load(const char* module, const std::string& arguments, pa_context_index_cb_t loaded) {
        pa_operation* operation = pa_context_load_module(context, module, arguments.c_str(), loaded, this);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            retryLater();
        }
    }

    bool loadedWell(pa_context* c, std::uint32_t index, const char* what) {
        if (stopping) {
            if (index != PA_INVALID_INDEX) {
                if (pa_operation* unload = pa_context_unload_module(c, index, nullptr, nullptr)) {
                    pa_operation_unref(unload);
                }
            }
            return false;
        }
        if (index == PA_INVALID_INDEX) {
            std::fprintf(stderr, "halvorine-microphone-host: the sound server refused the %s: %s\n", what,
                         pa_strerror(pa_context_errno(c)));
            retryLater();
            return false;
        }
        return true;
    }

    static void sourceLoaded(pa_context* c, std::uint32_t index, void* self) {
        auto* l = static_cast<Loop*>(self);
        if (l->loadedWell(c, index, "source")) {
            l->sourceModule = index;
            l->load("module-pipe-sink",
                    streamArguments("sink_name", sinkName, "sink_properties", l->sinkPipe),
                    &Loop::sinkLoaded);
        }
    }

    static void sinkLoaded(pa_context* c, std::uint32_t index, void* self) {
        auto* l = static_cast<Loop*>(self);
        if (l->loadedWell(c, index, "sink")) {
            l->sinkModule = index;
            l->confirm();
        }
    }

    // Whether the sink the application looks for by name is ours: a server
    // gives a module whose name is taken another one.
    void confirm() {
        pa_operation* operation = pa_context_get_sink_info_by_name(
            context, sinkName,
            [](pa_context*, const pa_sink_info* info, int last, void* self) {
                auto* l = static_cast<Loop*>(self);
                if (info) {
                    l->confirmed = info->owner_module == l->sinkModule;
                }
                if (last == 0 || l->stopping) {
                    return;
                }
                if (std::exchange(l->confirmed, false)) {
                    std::fprintf(stderr, "halvorine-microphone-host: published %s\n", description);
                    if (l->options.onPublished) {
                        l->options.onPublished(l->sinkPipe, l->sourcePipe);
                    }
                } else {
                    std::fprintf(stderr,
                                 "halvorine-microphone-host: another sink is called %s; trying again\n",
                                 sinkName);
                    l->withdraw();
                    l->retryLater();
                }
            },
            this);
        if (operation) {
            pa_operation_unref(operation);
        } else {
            retryLater();
        }
    }

    // The sink first: the application sees the device go before its way
    // through is cut.
    void withdraw() {
        for (std::uint32_t* module : {&sinkModule, &sourceModule}) {
            if (*module == PA_INVALID_INDEX) {
                continue;
            }
            pa_operation* operation = pa_context_unload_module(
                context, std::exchange(*module, PA_INVALID_INDEX),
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
