#include "halvorine/engine/capture/capture_controller.hpp"

#include "capture/capture_pictures.hpp"
#include "halvorine/core/audio/pcm_codec.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/video/video_frame_cadence.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "halvorine/core/video/video_rate_controller.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

constexpr const char* encodingErrorText = "Video encoding error: %ld";
constexpr const char* sharingStoppedText = "Screen sharing stopped. Reconnect and try again.";

double seconds(Executor::Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// A completion that acts on its first call only, whichever copy makes it: a
// receiver that calls twice must not hand back a credit it does not hold.
CaptureController::Completion once(std::function<void()> body) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, body = std::move(body)] {
        if (!called->exchange(true)) {
            body();
        }
    };
}

} // namespace

// The owner's callbacks as the last start took them, behind a gate that the
// controller's destruction closes: from then on none starts, and the
// destructor waits for those under way on other threads. One running on the
// destructor's own thread (the owner let go inside it) is its caller's to
// finish.
class CaptureController::Outlet {
  public:
    struct Callbacks {
        OnFrame onFrame;
        OnAudio onAudio;
        std::function<void(SystemAudioError)> onAudioError;
        std::function<void(const std::string&)> onError;
        std::function<void(DisplayCaptureEnd)> onCaptureEnd;
    };

    void set(Callbacks callbacks) {
        std::lock_guard lock(mutex_);
        callbacks_ = std::make_shared<const Callbacks>(std::move(callbacks));
    }

    bool wantsAudio() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(callbacks_->onAudio);
    }

    // Runs `use` with the callbacks unless the gate is closed; false then.
    template <class Use> bool use(Use&& use) {
        std::shared_ptr<const Callbacks> callbacks;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            callbacks = callbacks_;
            ++running_;
        }
        inside().push_back(this);
        try {
            use(*callbacks);
        } catch (...) {
            // An owner's callback must not throw; nothing may unwind into
            // an encoder's or a queue's thread.
        }
        inside().pop_back();
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
        return true;
    }

    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        const auto own = std::count(inside().begin(), inside().end(), this);
        idle_.wait(lock, [&] { return running_ == own; });
    }

  private:
    // The outlets whose callbacks run on this thread now, innermost last.
    static std::vector<const Outlet*>& inside() {
        thread_local std::vector<const Outlet*> outlets;
        return outlets;
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::shared_ptr<const Callbacks> callbacks_ = std::make_shared<const Callbacks>();
    bool closed_ = false;
    std::ptrdiff_t running_ = 0;
};

// Where the capture's thread leaves its frames: only the newest waits, with
// the damage of those it replaced, and the capture queue is told once until
// it has taken it. The capture's thread never waits for the queue.
struct CaptureController::Inbox {
    std::mutex mutex;
    std::optional<CapturedFrame> frame;
    bool told = false;

    // True when the queue must be told.
    bool put(CapturedFrame incoming) {
        std::lock_guard lock(mutex);
        if (frame) {
            std::vector<PixelRect> damage = std::move(frame->damage);
            addDamage(damage, incoming.damage, incoming.pixels.width(), incoming.pixels.height(),
                      CapturePictures::damageLimit);
            incoming.damage = std::move(damage);
        }
        frame = std::move(incoming);
        return !std::exchange(told, true);
    }

    std::optional<CapturedFrame> take() {
        std::lock_guard lock(mutex);
        told = false;
        return std::exchange(frame, std::nullopt);
    }

    void clear() {
        std::lock_guard lock(mutex);
        frame.reset();
    }
};

// The system audio of one run: converted on the source's thread, handed to
// the owner on the audio queue. The source's thread never runs the owner's
// code, so whatever the owner does there cannot end the source from inside
// its own callback.
struct CaptureController::AudioPath : std::enable_shared_from_this<AudioPath> {
    AudioPath(std::shared_ptr<Outlet> outlet, std::shared_ptr<Executor> queue)
        : outlet(std::move(outlet)), queue(std::move(queue)) {}

    std::shared_ptr<Outlet> outlet;
    std::shared_ptr<Executor> queue;
    // The source's thread only.
    std::uint64_t sequence = 0;
    std::atomic<bool> failed{false};
    // Frames handed on whose completion has not come back.
    std::mutex mutex;
    std::size_t pending = 0;

    void piece(std::span<const float> samples, std::size_t frames) {
        if (frames == 0 || samples.empty() || failed) {
            return;
        }
        ++sequence;
        AudioBufferView view;
        view.sampleRate = SystemAudioSource::sampleRate;
        view.channelCount = static_cast<int>(SystemAudioSource::channels);
        view.sampleKind = AudioBufferView::SampleKind::floatingPoint;
        view.bitsPerSample = 32;
        view.interleaved = true;
        view.frameCount = frames;
        view.buffers = {
            ByteView(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes())};
        AudioFrame frame;
        try {
            frame = PCMCodec::capture(view, sequence);
        } catch (...) {
            fail(SystemAudioError::streamFailed);
            return;
        }
        const std::size_t count = frame.frameCount();
        {
            std::lock_guard lock(mutex);
            // The sequence number stays used: the phones see the gap.
            if (pending + count > audioBacklogFrames) {
                return;
            }
            pending += count;
        }
        queue->post([weak = weak_from_this(), frame = std::move(frame), count]() mutable {
            if (auto self = weak.lock()) {
                self->deliver(std::move(frame), count);
            }
        });
    }

    void deliver(AudioFrame frame, std::size_t count) {
        const Completion done = once([weak = weak_from_this(), count] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex);
                self->pending -= std::min(count, self->pending);
            }
        });
        bool handed = false;
        outlet->use([&](const Outlet::Callbacks& callbacks) {
            if (callbacks.onAudio) {
                handed = true;
                callbacks.onAudio(std::move(frame), done);
            }
        });
        if (!handed) {
            done();
        }
    }

    // Once a run, whether the conversion or the source failed. Our own
    // microphone as the default output is said and the sound goes on: the
    // source records the output the user picks next.
    void fail(SystemAudioError error) {
        if (endsTheStream(error) ? failed.exchange(true) : failed.load()) {
            return;
        }
        queue->post([weak = weak_from_this(), error] {
            if (auto self = weak.lock()) {
                self->outlet->use([error](const Outlet::Callbacks& callbacks) {
                    if (callbacks.onAudioError) {
                        callbacks.onAudioError(error);
                    }
                });
            }
        });
    }
};

// One quality's encoder and scaler with its pacing, back-pressure and rate
// control. The encoder and the scaler are open only while some phone watches
// the quality (and for a linger after the last one left); the rest stays for
// the whole run, so a quality that comes back resumes where it stopped: its
// rate, its cadence and the credits still out. Capture queue only, except
// the encoder's own callbacks.
struct CaptureController::Profile {
    // The size and profile; the rate is the base one.
    VideoEncoderSettings settings;
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<VideoPixelScaler> scaler;
    // Closes the encoder of a quality nobody watches any longer.
    std::unique_ptr<ScheduledTask> closing;
    // Submitted and not yet handed back; never below 0.
    int pendingFrames = 0;
    bool needsKeyframe = true;
    // The controller's revision at the last submission.
    std::optional<std::uint64_t> revision;
    VideoFrameCadence cadence{framesPerSecond};
    VideoRateController rate;
    int baseBitrate = 0;
};

// Everything of the controller but its callbacks' gate. Its tasks hold it
// weakly; the threads that can hold it last are the owner's, the capture
// queue's and an encoder's, never the capture's or the audio source's, which
// it has to wait for when it ends.
struct CaptureController::State : std::enable_shared_from_this<State> {
    State(CaptureServices services, CaptureQueues queues, std::shared_ptr<Outlet> outlet)
        : services(std::move(services)), queues(std::move(queues)), outlet(std::move(outlet)) {}

    ~State() {
        // Nothing of a run outlives the controller. Timers are left to find
        // the state gone: they may be cancelled only on the capture queue.
        if (capture) {
            capture->stop();
        }
        if (audioSource) {
            audioSource->stop();
        }
        profiles.clear();
        // The capture's buffers go back before the capture does.
        inbox.reset();
        pictures.end();
        capture.reset();
        audioSource.reset();
    }

    CaptureServices services;
    CaptureQueues queues;
    std::shared_ptr<Outlet> outlet;

    // The capture queue only, from here on.
    bool running = false;
    // Counts starts: a report of an earlier run's capture is known by it.
    std::uint64_t run = 0;
    DisplayInfo display;
    std::shared_ptr<Inbox> inbox;
    std::unique_ptr<DisplayCapture> capture;
    std::shared_ptr<AudioPath> audio;
    std::unique_ptr<SystemAudioSource> audioSource;
    // Whether the sound is recorded while the capture runs.
    bool audioWanted = true;
    std::map<VideoQuality, std::shared_ptr<Profile>> profiles;
    std::set<VideoQuality> active;
    // Counts changes of what is to be shown: a frame, the pointer, its scale.
    std::uint64_t revision = 0;
    CapturePictures pictures;
    double pointerScale = 1.0;
    std::optional<CaptureCursor> cursor;
    std::unique_ptr<ScheduledTask> retry;
    std::unique_ptr<ScheduledTask> poll;
    Executor::Clock::time_point nextPoll{};

    void report(Outcome done, std::exception_ptr error) {
        queues.owner->post([done = std::move(done), error] {
            if (done) {
                done(error);
            }
        });
    }

    void fail(const std::string& text) {
        outlet->use([&](const Outlet::Callbacks& callbacks) {
            if (callbacks.onError) {
                callbacks.onError(text);
            }
        });
    }

    // Hands a credit back from any thread; the queue decides whether it still
    // counts.
    static void returnCredit(const std::weak_ptr<State>& weakState, const std::weak_ptr<Profile>& weakProfile,
                             VideoQuality quality, bool dropped) {
        if (auto state = weakState.lock()) {
            state->queues.capture->post([weakState, weakProfile, quality, dropped] {
                auto state = weakState.lock();
                auto profile = weakProfile.lock();
                if (state && profile) {
                    state->release(quality, profile, dropped);
                }
            });
        }
    }

    VideoEncoderCallbacks callbacksFor(VideoQuality quality, const std::shared_ptr<Profile>& profile) {
        const std::weak_ptr<State> weakState = weak_from_this();
        const std::weak_ptr<Profile> weakProfile = profile;
        VideoEncoderCallbacks callbacks;
        callbacks.onFrame = [weakState, weakProfile, quality, outlet = outlet](VideoFrame frame) {
            if (weakState.expired() || weakProfile.expired()) {
                return;
            }
            const Completion done = once(
                [weakState, weakProfile, quality] { returnCredit(weakState, weakProfile, quality, false); });
            bool handed = false;
            outlet->use([&](const Outlet::Callbacks& callbacks) {
                if (callbacks.onFrame) {
                    handed = true;
                    callbacks.onFrame(quality, std::move(frame), done);
                }
            });
            if (!handed) {
                done();
            }
        };
        // A full encoder queue is back-pressure, not a failure: the credit
        // comes back and the hole in the stream is mended with a keyframe.
        // Reporting it as an error would end every session over one frame.
        callbacks.onDrop = [weakState, weakProfile, quality] {
            returnCredit(weakState, weakProfile, quality, true);
        };
        callbacks.onError = [weakState, weakProfile, quality, outlet = outlet](const CodecError& error) {
            returnCredit(weakState, weakProfile, quality, false);
            outlet->use([&](const Outlet::Callbacks& callbacks) {
                if (callbacks.onError) {
                    callbacks.onError(L(encodingErrorText, error.status()));
                }
            });
        };
        return callbacks;
    }

    void begin(DisplayInfo shown, std::set<VideoQuality> qualities, double scale, Outcome done) {
        if (running) {
            report(std::move(done),
                   std::make_exception_ptr(std::logic_error("The capture is already running.")));
            return;
        }
        ++run;
        display = std::move(shown);
        pointerScale = scale;
        // The sound first: its server may take a while to send the first
        // piece, and the encoders take tens of milliseconds to open.
        if (audioWanted) {
            startAudio();
        }
        // The capture delivers the display's own pixels; sharp is at most
        // that, and balanced is made from sharp's size.
        const VideoDimensions stream =
            dimensions(VideoQuality::sharp, display.bounds.width, display.bounds.height);
        std::map<VideoQuality, std::shared_ptr<Profile>> opened;
        try {
            for (const VideoQuality quality : allVideoQualities) {
                const VideoDimensions size = dimensions(quality, stream.width, stream.height);
                auto profile = std::make_shared<Profile>();
                profile->baseBitrate = bitrate(quality, size.width, size.height);
                profile->settings = {size.width, size.height, profile->baseBitrate,
                                     quality == VideoQuality::sharp};
                if (qualities.contains(quality)) {
                    open(quality, profile);
                }
                opened.emplace(quality, std::move(profile));
            }
            inbox = std::make_shared<Inbox>();
            auto started = services.displayCaptures->create();
            started->start(
                display, pointerScale == 1.0,
                [inbox = inbox, queue = queues.capture, weak = weak_from_this(),
                 run = run](CapturedFrame frame) {
                    if (inbox->put(std::move(frame))) {
                        queue->post([weak, run] {
                            if (auto state = weak.lock()) {
                                state->takeFrame(run);
                            }
                        });
                    }
                },
                [queue = queues.capture, weak = weak_from_this(), run = run](DisplayCaptureEnd why,
                                                                             const std::string& error) {
                    queue->post([weak, run, why, error] {
                        if (auto state = weak.lock(); state && state->running && state->run == run) {
                            state->outlet->use([why](const Outlet::Callbacks& callbacks) {
                                if (callbacks.onCaptureEnd) {
                                    callbacks.onCaptureEnd(why);
                                }
                            });
                            state->fail(error);
                        }
                    });
                });
            capture = std::move(started);
        } catch (...) {
            // Whatever opened closes here, on the capture queue.
            opened.clear();
            inbox.reset();
            stopAudio();
            report(std::move(done), std::current_exception());
            return;
        }
        profiles = std::move(opened);
        active = std::move(qualities);
        pictures.begin(stream.width, stream.height);
        running = true;
        restartPoll();
        report(std::move(done), nullptr);
    }

    void end(Completion done) {
        if (retry) {
            retry->cancel();
            retry.reset();
        }
        if (poll) {
            poll->cancel();
            poll.reset();
        }
        if (capture) {
            capture->stop();
        }
        stopAudio();
        // Their pending frames reach the owner now; the credits they carry
        // find no profile when they come back.
        for (auto& [quality, profile] : profiles) {
            close(*profile);
        }
        profiles.clear();
        active.clear();
        // The capture's buffers go back before the capture does.
        inbox.reset();
        pictures.end();
        capture.reset();
        cursor.reset();
        running = false;
        // Sound still waiting on the audio queue finds its run gone; one
        // being handed to the owner right now is through before this
        // completion comes.
        queues.audio->post([owner = queues.owner, done = std::move(done)] {
            owner->post([done] {
                if (done) {
                    done();
                }
            });
        });
    }

    // No one to hear it: the sound is not even recorded. Each start has a
    // path of its own, so one that failed does not silence the next.
    void startAudio() {
        if (audioSource || !services.systemAudio || !outlet->wantsAudio()) {
            return;
        }
        audio = std::make_shared<AudioPath>(outlet, queues.audio);
        audioSource = services.systemAudio->create();
        audioSource->start([audio = audio](std::span<const float> samples,
                                           std::size_t frames) { audio->piece(samples, frames); },
                           [audio = audio](SystemAudioError error) { audio->fail(error); });
    }

    void stopAudio() {
        if (audioSource) {
            audioSource->stop();
        }
        audioSource.reset();
        audio.reset();
    }

    // Sound nobody hears any longer is held, not ended: a phone that asks
    // again hears it at once. A path that failed is over; asking again
    // starts a new one.
    void changeAudio(bool wanted) {
        audioWanted = wanted;
        if (!running) {
            return;
        }
        if (audioSource && !audio->failed) {
            audioSource->hold(!wanted);
        } else if (wanted) {
            stopAudio();
            startAudio();
        }
    }

    void takeFrame(std::uint64_t ofRun) {
        if (!running || ofRun != run) {
            return;
        }
        auto frame = inbox->take();
        if (!frame) {
            return;
        }
        pictures.add(std::move(*frame));
        ++revision;
        schedule();
    }

    void release(VideoQuality quality, const std::shared_ptr<Profile>& profile, bool dropped) {
        const auto found = profiles.find(quality);
        if (found == profiles.end() || found->second != profile) {
            return;
        }
        profile->pendingFrames = std::max(profile->pendingFrames - 1, 0);
        if (dropped) {
            profile->needsKeyframe = true;
        }
        schedule();
    }

    // Submits the newest frame to every active quality that may take it
    // now, and sets one retry for those only the cadence held back.
    void schedule() {
        if (!pictures.hasLatest()) {
            return;
        }
        const auto at = queues.capture->now();
        const double now = seconds(at);
        std::optional<double> wait;
        CapturePictures::Pass pass(pictures, cursor, Rect{0, 0, display.bounds.width, display.bounds.height},
                                   pointerScale);
        for (const VideoQuality quality : active) {
            const auto found = profiles.find(quality);
            if (found == profiles.end() || !found->second->encoder) {
                continue;
            }
            Profile& profile = *found->second;
            if (profile.pendingFrames >= framesInFlight) {
                continue;
            }
            if (!profile.needsKeyframe && profile.revision == revision) {
                continue;
            }
            if (const double delay = profile.cadence.delay(now); delay > 0) {
                wait = std::min(wait.value_or(delay), delay);
                continue;
            }
            PixelBuffer picture;
            try {
                picture = pass.pictureFor(*profile.scaler);
            } catch (const CodecError&) {
                fail(L(sharingStoppedText));
                continue;
            }
            const bool keyframe = std::exchange(profile.needsKeyframe, false);
            profile.revision = revision;
            ++profile.pendingFrames;
            profile.cadence.submitted(now);
            profile.encoder->encode(
                picture, std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()),
                keyframe);
        }
        if (wait && !retry) {
            // Rounded up, so the retry never finds a sliver of the interval
            // still to go.
            const auto delay =
                std::chrono::ceil<std::chrono::microseconds>(std::chrono::duration<double>(*wait));
            retry = queues.capture->postAfter(delay, [weak = weak_from_this()] {
                if (auto state = weak.lock()) {
                    state->retry.reset();
                    state->schedule();
                }
            });
        }
    }

    void keyframes() {
        for (auto& [quality, profile] : profiles) {
            profile->needsKeyframe = true;
        }
        schedule();
    }

    // Opens the quality's encoder and scaler, at the rate its feedback has
    // come to. Throws the CodecError of either; nothing is left open then.
    void open(VideoQuality quality, const std::shared_ptr<Profile>& profile) {
        if (profile->encoder) {
            return;
        }
        VideoEncoderSettings settings = profile->settings;
        settings.bitrate = adaptedBitrate(profile->baseBitrate, profile->rate.factor());
        auto encoder = services.encoders->create(settings, callbacksFor(quality, profile));
        profile->scaler = std::make_unique<VideoPixelScaler>(settings.width, settings.height);
        profile->encoder = std::move(encoder);
        // A new encoder's first picture is a keyframe whatever it is asked.
        profile->needsKeyframe = true;
    }

    // Its pictures still being encoded reach the owner before this returns;
    // their credits count for the profile as they come back.
    static void close(Profile& profile) {
        if (profile.closing) {
            profile.closing->cancel();
            profile.closing.reset();
        }
        if (profile.encoder) {
            profile.encoder->stop();
        }
        profile.encoder.reset();
        profile.scaler.reset();
    }

    // A quality that comes back starts with a keyframe; one nobody watches
    // any longer keeps its encoder for a linger, so a phone that switches
    // back and forth (or a flood of quality changes) opens it once.
    void changeQualities(std::set<VideoQuality> qualities) {
        for (const auto& [quality, profile] : profiles) {
            if (!qualities.contains(quality)) {
                if (profile->encoder && !profile->closing) {
                    profile->closing = queues.capture->postAfter(
                        idleEncoderLinger, [weak = weak_from_this(), quality = quality] {
                            if (auto state = weak.lock()) {
                                state->closeUnwatched(quality);
                            }
                        });
                }
                continue;
            }
            if (profile->closing) {
                profile->closing->cancel();
                profile->closing.reset();
            }
            if (!active.contains(quality)) {
                profile->needsKeyframe = true;
            }
            try {
                open(quality, profile);
            } catch (const CodecError& error) {
                fail(L(encodingErrorText, error.status()));
            }
        }
        active = std::move(qualities);
        schedule();
    }

    void closeUnwatched(VideoQuality quality) {
        const auto found = profiles.find(quality);
        if (found == profiles.end()) {
            return;
        }
        found->second->closing.reset();
        if (active.contains(quality)) {
            return;
        }
        close(*found->second);
        // What the encoder held (x264's pictures, the scaler's pool) would
        // otherwise stay with the process while the other quality streams
        // on: the heap gives back only when asked.
        MallocPolicy::giveBack();
    }

    // A quality nobody watches adapts too; its encoder opens at that rate.
    void feedback(const VideoFeedback& report, double offeredFPS) {
        const auto found = profiles.find(report.quality);
        if (found == profiles.end()) {
            return;
        }
        Profile& profile = *found->second;
        if (const auto factor = profile.rate.observe(offeredFPS, report); factor && profile.encoder) {
            profile.encoder->setBitrate(adaptedBitrate(profile.baseBitrate, *factor));
        }
    }

    void changePointerScale(double scale, Outcome done) {
        if (!running) {
            report(std::move(done), nullptr);
            return;
        }
        // Only crossing 1 changes who draws the pointer.
        const bool handsOver = (pointerScale == 1.0) != (scale == 1.0);
        if (handsOver) {
            try {
                capture->setShowsPointer(scale == 1.0);
            } catch (...) {
                pictures.dropLatest();
                keyframes();
                report(std::move(done), std::current_exception());
                return;
            }
            // A frame from before the change would show the pointer twice or
            // not at all: the first one encoded is one the capture delivers
            // with the new setting.
            inbox->clear();
            pictures.dropLatest();
        }
        pointerScale = scale;
        cursor.reset();
        ++revision;
        pictures.damageAll();
        restartPoll();
        keyframes();
        report(std::move(done), nullptr);
    }

    // The pointer poll. The Linux mapping of a poll on the main queue: there
    // is no main queue here, so its timers run on the capture queue, which
    // owns the snapshot anyway. The first snapshot is taken at once, so the
    // keyframe that follows a scale change already carries the pointer.
    void restartPoll() {
        if (poll) {
            poll->cancel();
            poll.reset();
        }
        if (!(pointerScale > 1.0) || !services.cursor) {
            return;
        }
        pollPointer();
        armPoll(queues.capture->now() + pointerPollInterval);
    }

    void armPoll(Executor::Clock::time_point at) {
        nextPoll = at;
        poll = queues.capture->postAt(at, [weak = weak_from_this()] {
            if (auto state = weak.lock()) {
                state->pollTick();
            }
        });
    }

    void pollTick() {
        poll.reset();
        if (pollPointer()) {
            schedule();
        }
        // Evenly spaced; a queue that fell behind skips ticks rather than
        // catching up on them.
        const auto now = queues.capture->now();
        auto next = nextPoll + pointerPollInterval;
        if (next <= now) {
            next = now + pointerPollInterval;
        }
        armPoll(next);
    }

    // True when the pointer looks different from the last snapshot.
    bool pollPointer() {
        CaptureCursor snapshot = CaptureCursor::current(*services.cursor, display.bounds);
        if (snapshot.matches(cursor)) {
            return false;
        }
        cursor = std::move(snapshot);
        ++revision;
        return true;
    }
};

CaptureController::CaptureController(CaptureServices services, CaptureQueues queues)
    : outlet_(std::make_shared<Outlet>()),
      state_(std::make_shared<State>(std::move(services), std::move(queues), outlet_)) {}

CaptureController::~CaptureController() {
    outlet_->close();
    state_.reset();
}

namespace {

template <class Work>
void onQueue(const std::shared_ptr<Executor>& queue, std::weak_ptr<Work> weak, auto work) {
    queue->post([weak = std::move(weak), work = std::move(work)]() mutable {
        if (auto state = weak.lock()) {
            work(*state);
        }
    });
}

} // namespace

void CaptureController::start(DisplayInfo display, std::set<VideoQuality> qualities, double pointerScale,
                              Outcome done) {
    outlet_->set({onFrame, onAudio, onAudioError, onError, onCaptureEnd});
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [display = std::move(display), qualities = std::move(qualities), pointerScale,
             done = std::move(done)](State& state) mutable {
                state.begin(std::move(display), std::move(qualities), pointerScale, std::move(done));
            });
}

void CaptureController::stop(Completion done) {
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [done = std::move(done)](State& state) mutable { state.end(std::move(done)); });
}

void CaptureController::setPointerScale(double scale, Outcome done) {
    if (!PointerAppearance::valid(scale)) {
        state_->report(std::move(done), nullptr);
        return;
    }
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [scale, done = std::move(done)](State& state) mutable {
                state.changePointerScale(scale, std::move(done));
            });
}

void CaptureController::setVideoQualities(std::set<VideoQuality> qualities) {
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [qualities = std::move(qualities)](State& state) mutable {
                state.changeQualities(std::move(qualities));
            });
}

void CaptureController::setSystemAudio(bool wanted) {
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [wanted](State& state) { state.changeAudio(wanted); });
}

void CaptureController::receiverFeedback(const VideoFeedback& feedback, double offeredFPS) {
    onQueue(state_->queues.capture, std::weak_ptr(state_),
            [feedback, offeredFPS](State& state) { state.feedback(feedback, offeredFPS); });
}

void CaptureController::requestKeyframe() {
    onQueue(state_->queues.capture, std::weak_ptr(state_), [](State& state) { state.keyframes(); });
}

int CaptureController::adaptedBitrate(int baseBitrate, double factor) {
    const double product = std::floor(static_cast<double>(baseBitrate) * factor);
    if (!(product > bitrateFloor)) {
        return bitrateFloor;
    }
    return product >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(product);
}

} // namespace halvorine
