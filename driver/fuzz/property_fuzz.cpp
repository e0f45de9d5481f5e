// Drives the property operations with arbitrary objects, selectors, scopes,
// elements, qualifiers, capacities and set data, interleaved with IO cycles
// at arbitrary sample times. Buffers are allocated at
// exactly the size the driver is told, so the sanitizers catch any byte
// written or read beyond it.

#include "codes.hpp"
#include "driver_state.hpp"
#include "ports.hpp"
#include "recording_host.hpp"
#include "value.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace halvorine::driver;

namespace {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return offset_ >= size_; }
    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w = w << 8 | byte();
        }
        return w;
    }
    // Up to `count` bytes, copied into an allocation of exactly that many.
    std::unique_ptr<std::uint8_t[]> bytes(std::size_t count) {
        auto out = std::make_unique<std::uint8_t[]>(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = byte();
        }
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

class NoClock final : public HostClock {
  public:
    std::uint64_t now() override { return 0; }
    Timebase timebase() override { return {125, 3}; }
};

class InlineQueue final : public DeferredQueue {
  public:
    void postAfter(std::chrono::nanoseconds, std::function<void()> task) override {
        tasks.push_back(std::move(task));
    }
    void cancelPending() override { tasks.clear(); }
    void runAll() {
        auto pending = std::move(tasks);
        tasks.clear();
        for (auto& task : pending) {
            task();
        }
    }
    std::vector<std::function<void()>> tasks;
};

class QuietLog final : public DriverLog {
  public:
    void notice(std::string_view) override {}
    void debug(std::string_view) override {}
};

class SomeResources final : public ResourceLocator {
  public:
    std::optional<std::string> resourceURL(std::string_view, std::string_view) override {
        return "file:///icon";
    }
};

constexpr const char* selectors[] = {
    "bcls", "clas", "stdv", "lmak", "ownd", "box#", "uidb", "dev#", "uidd", "rsrc", "cust", "PCst", "lnam",
    "lmod", "iden", "snum", "fwvn", "buid", "tran", "bhau", "bhvi", "bhmi", "bpro", "bxon", "bxof", "bdv#",
    "uid ", "muid", "akin", "clkd", "livn", "goin", "dflt", "sflt", "ltnc", "saft", "stm#", "ctrl", "nsrt",
    "nsr#", "icon", "hidn", "dch2", "srnd", "ring", "lchn", "sact", "sdir", "term", "schn", "sfmt", "pft ",
    "sfma", "pfta", "cscp", "celm", "lcsv", "lcdv", "lcdr", "lcsd", "lcds", "bcvl", "scai", "scci", "scin",
};
constexpr std::size_t selectorCount = sizeof(selectors) / sizeof(selectors[0]);

// Properties whose values are references the reader owns.
bool returnsReference(std::uint32_t selector) {
    for (const char* s : {"lmak", "rsrc", "PCst", "lnam", "lmod", "snum", "fwvn", "buid", "uid ", "muid",
                          "icon", "lchn", "scin"}) {
        if (selector == HV_FOUR_CC(s[0], s[1], s[2], s[3])) {
            return true;
        }
    }
    return false;
}

// Properties whose set data is a reference; raw bytes there would be an
// invalid pointer, which no host may pass.
bool takesReference(std::uint32_t selector) {
    return selector == fourCC("lnam") || selector == fourCC("PCst");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NoClock clock;
    static InlineQueue queue;
    static QuietLog log;
    static SomeResources resources;
    setPorts({&clock, &queue, &log, &resources});
    resetToLoadState();

    RecordingHost host;
    auto driver = static_cast<AudioServerPlugInDriverRef>(
        HalvorineMicrophone_Create(nullptr, HvUUIDBytes HV_PLUGIN_TYPE_UUID));
    const AudioServerPlugInDriverInterface& api = **driver;
    api.Initialize(driver, host.ref());
    api.StartIO(driver, deviceObject, 1);

    ValueRef text = makeString("app.halvorine.microphone.device");
    ValueRef other = makeString("anything");
    ValueRef number = makeInteger(2);

    Input in(data, size);
    while (!in.empty()) {
        const std::uint8_t op = in.byte() % 7;
        const AudioObjectID object = in.byte() % 14;
        const std::uint8_t pick = in.byte();
        const std::uint32_t selector =
            pick < selectorCount
                ? HV_FOUR_CC(selectors[pick][0], selectors[pick][1], selectors[pick][2], selectors[pick][3])
                : in.word();
        constexpr std::uint32_t scopes[] = {globalScope, inputScope, outputScope, playThroughScope};
        const std::uint8_t scopePick = in.byte() % 5;
        AudioObjectPropertyAddress address{selector, scopePick < 4 ? scopes[scopePick] : in.word(),
                                           in.byte() % 4u};

        // The qualifier: none, a reference of some kind, or raw bytes.
        HvValueRef reference = nullptr;
        std::unique_ptr<std::uint8_t[]> rawQualifier;
        const void* qualifier = nullptr;
        std::uint32_t qualifierSize = 0;
        switch (in.byte() % 6) {
        case 1:
            reference = text.get();
            break;
        case 2:
            reference = other.get();
            break;
        case 3:
            reference = number.get();
            break;
        case 4:
            break; // a null reference
        case 5:
            // Eight raw bytes would be a reference no host can pass: an
            // arbitrary pointer.
            qualifierSize = in.byte() % 12;
            if (qualifierSize == sizeof(HvValueRef)) {
                qualifierSize = 9;
            }
            rawQualifier = in.bytes(qualifierSize);
            qualifier = rawQualifier.get();
            break;
        default:
            qualifierSize = in.byte() % 12; // a size with no pointer
            break;
        }
        if (qualifier == nullptr && qualifierSize == 0 && reference != nullptr) {
            qualifier = &reference;
            qualifierSize = sizeof(reference);
        }

        switch (op) {
        case 0:
            api.HasProperty(driver, object, 0, &address);
            break;
        case 1: {
            HvBoolean settable = 0;
            api.IsPropertySettable(driver, object, 0, &address, &settable);
            break;
        }
        case 2: {
            std::uint32_t outSize = 0;
            api.GetPropertyDataSize(driver, object, 0, &address, qualifierSize, qualifier, &outSize);
            break;
        }
        case 3: {
            const std::uint32_t capacity = in.byte() % 130;
            auto buffer = in.bytes(capacity == 0 ? 1 : capacity);
            std::uint32_t outSize = 0;
            if (api.GetPropertyData(driver, object, 0, &address, qualifierSize, qualifier, capacity, &outSize,
                                    buffer.get()) == noError &&
                returnsReference(selector) && outSize == sizeof(HvValueRef)) {
                HvValueRef value = nullptr;
                std::memcpy(&value, buffer.get(), sizeof(value));
                HvRelease(value);
            }
            break;
        }
        case 4: {
            std::uint32_t dataSize = in.byte() % 64;
            if (takesReference(selector)) {
                HvValueRef value = (in.byte() & 1) ? other.get() : number.get();
                api.SetPropertyData(driver, object, 0, &address, qualifierSize, qualifier,
                                    dataSize == 8 ? 8 : dataSize % 8, &value);
            } else {
                auto buffer = in.bytes(dataSize == 0 ? 1 : dataSize);
                api.SetPropertyData(driver, object, 0, &address, qualifierSize, qualifier, dataSize,
                                    buffer.get());
            }
            break;
        }
        case 5: {
            // Any 64-bit pattern as the sample time: NaN, infinities, huge
            // and negative times included.
            double sampleTime = 0;
            const std::uint32_t bits[2] = {in.word(), in.word()};
            std::memcpy(&sampleTime, bits, sizeof(sampleTime));
            AudioServerPlugInIOCycleInfo info{};
            info.mInputTime.mSampleTime = sampleTime;
            info.mOutputTime.mSampleTime = sampleTime;
            const std::uint32_t frames = in.byte() * 16u;
            auto buffer = in.bytes(frames == 0 ? 1 : std::size_t{frames} * 8);
            constexpr std::uint32_t operations[] = {HV_FOUR_CC('r', 'e', 'a', 'd'),
                                                    HV_FOUR_CC('r', 'i', 't', 'e'),
                                                    HV_FOUR_CC('m', 'i', 'x', 'o')};
            api.DoIOOperation(driver, deviceObject, object, 1, operations[in.byte() % 3], frames, &info,
                              buffer.get(), nullptr);
            double zeroSample = 0;
            std::uint64_t hostTime = 0;
            std::uint64_t seed = 0;
            api.GetZeroTimeStamp(driver, deviceObject, 1, &zeroSample, &hostTime, &seed);
            break;
        }
        default:
            queue.runAll();
            api.PerformDeviceConfigurationChange(driver, deviceObject, (in.byte() & 1) ? 44100 : 48000,
                                                 nullptr);
            break;
        }
    }
    // The next input starts by resetting; the values it leaves behind are
    // reachable from the driver's state until then.
    queue.runAll();
    return 0;
}
