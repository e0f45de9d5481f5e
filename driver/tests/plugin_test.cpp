#include "driver_fixture.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace halvorine::driver {
namespace {

const HvUUIDBytes baseInterface = uuid("00000000-0000-0000-C000-000000000046");
const HvUUIDBytes driverInterface = uuid("EEA5773D-CC43-49F1-8E00-8F96E7D23B17");

using PlugIn = DriverTest;

TEST_F(PlugIn, FactoryAnswersOnlyForThePlugInType) {
    HvUUIDBytes other = plugInType;
    other.bytes[15] ^= 1;
    EXPECT_EQ(HalvorineMicrophone_Create(nullptr, other), nullptr);
    EXPECT_EQ(HalvorineMicrophone_Create(nullptr, driverInterface), nullptr);
    EXPECT_EQ(HalvorineMicrophone_Create(nullptr, plugInType), driver);
    // The factory hands out the reference without counting it.
    EXPECT_EQ(api().AddRef(driver), 1u);
}

TEST_F(PlugIn, QueryInterfaceCountsOnlyTheTwoOfferedInterfaces) {
    struct Case {
        HvUUIDBytes id;
        HvResult result;
        std::uint32_t countAfter;
    };
    HvUUIDBytes other = driverInterface;
    other.bytes[0] = 0;
    for (const Case& c :
         {Case{baseInterface, 0, 1}, Case{driverInterface, 0, 2}, Case{other, HV_RESULT_NO_INTERFACE, 2}}) {
        void* out = &other;
        EXPECT_EQ(api().QueryInterface(driver, c.id, &out), c.result);
        EXPECT_EQ(out, c.result == 0 ? static_cast<void*>(driver) : static_cast<void*>(&other));
        EXPECT_EQ(gPlugIn_RefCount, c.countAfter);
    }
    EXPECT_EQ(api().QueryInterface(driver, baseInterface, nullptr), illegalOperation);
    void* out = nullptr;
    int foreign = 0;
    EXPECT_EQ(api().QueryInterface(&foreign, baseInterface, &out), badObject);
    EXPECT_EQ(gPlugIn_RefCount, 2u);
}

TEST_F(PlugIn, ReferenceCountSaturatesAtBothEnds) {
    EXPECT_EQ(api().Release(driver), 0u);
    EXPECT_EQ(api().AddRef(driver), 1u);
    EXPECT_EQ(api().AddRef(driver), 2u);
    EXPECT_EQ(api().Release(driver), 1u);
    gPlugIn_RefCount = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(api().AddRef(driver), std::numeric_limits<std::uint32_t>::max());
    int foreign = 0;
    EXPECT_EQ(api().AddRef(&foreign), 0u);
    EXPECT_EQ(api().Release(&foreign), 0u);
    EXPECT_EQ(gPlugIn_RefCount, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(PlugIn, InitializeRestoresTheAcquiredStateFromStorage) {
    struct Case {
        const char* what;
        std::function<ValueRef()> stored;
        HvStatus copyStatus;
        std::uint32_t acquired;
    };
    const Case cases[] = {
        {"nothing stored", [] { return ValueRef(); }, noError, 1},
        {"false", [] { return makeBoolean(false); }, noError, 0},
        {"true", [] { return makeBoolean(true); }, noError, 1},
        {"number 0", [] { return makeInteger(0); }, noError, 0},
        {"number 7", [] { return makeInteger(7); }, noError, 1},
        {"number 2^32 saturates, not wraps to 0", [] { return makeInteger(std::int64_t{1} << 32); }, noError,
         1},
        {"real 0.5 truncates to 0", [] { return makeReal(0.5); }, noError, 0},
        {"another type", [] { return makeString("0"); }, noError, 1},
        {"a failed copy that still hands out false", [] { return makeBoolean(false); }, illegalOperation, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetToLoadState();
        RecordingHost storage;
        if (ValueRef value = c.stored()) {
            storage.store("box acquired", std::move(value));
        }
        storage.failCopiesWith(c.copyStatus);
        ASSERT_EQ(api().Initialize(driver, storage.ref()), noError);
        EXPECT_EQ(read(boxObject, address("bxon")).as<std::uint32_t>(), c.acquired);
    }
}

TEST_F(PlugIn, InitializeWithoutHostIsRefusedAndChangesNothing) {
    host.store("box acquired", makeBoolean(false));
    EXPECT_EQ(api().Initialize(driver, nullptr), illegalOperation);
    EXPECT_EQ(gPlugIn_Host.load(), nullptr);
    EXPECT_EQ(gDevice_HostTicksPerFrame.load(), 0.0);
    int foreign = 0;
    EXPECT_EQ(api().Initialize(reinterpret_cast<AudioServerPlugInDriverRef>(&foreign), host.ref()),
              badObject);
    EXPECT_EQ(gPlugIn_Host.load(), nullptr);

    // Without a host, sets still work and simply tell nobody.
    EXPECT_EQ(set(boxObject, address("bxon"), std::uint32_t{0}), noError);
    queue.runAll();
    EXPECT_EQ(read(boxObject, address("bxon")).as<std::uint32_t>(), 0u);
    EXPECT_TRUE(host.notifications().empty());
}

TEST_F(PlugIn, HostTicksPerFrameFollowTheTimebaseAndTheRate) {
    initialize();
    EXPECT_DOUBLE_EQ(gDevice_HostTicksPerFrame.load(), 1e9 / 48000.0);
    ASSERT_EQ(api().PerformDeviceConfigurationChange(driver, deviceObject, 44100, nullptr), noError);
    EXPECT_DOUBLE_EQ(gDevice_HostTicksPerFrame.load(), 1e9 / 44100.0);

    resetToLoadState();
    clock.base = {125, 3};
    initialize();
    EXPECT_EQ(gDevice_HostTicksPerFrame.load(), 500.0);
}

TEST_F(PlugIn, ConfigurationChangeAcceptsOnlyTheTwoRatesOnTheDevice) {
    initialize();
    struct Case {
        AudioObjectID device;
        std::uint64_t action;
        HvStatus status;
        double rateAfter;
    };
    for (const Case& c :
         {Case{deviceObject, 96000, badObject, 48000}, Case{boxObject, 44100, badObject, 48000},
          Case{deviceObject, 44100, noError, 44100}, Case{deviceObject, 48000, noError, 48000}}) {
        EXPECT_EQ(api().PerformDeviceConfigurationChange(driver, c.device, c.action, nullptr), c.status);
        EXPECT_EQ(read(deviceObject, address("nsrt")).as<double>(), c.rateAfter);
    }
    EXPECT_EQ(api().AbortDeviceConfigurationChange(driver, deviceObject, 44100, nullptr), noError);
    EXPECT_EQ(api().AbortDeviceConfigurationChange(driver, inputStreamObject, 44100, nullptr), badObject);
    EXPECT_EQ(read(deviceObject, address("nsrt")).as<double>(), 48000.0);
}

TEST_F(PlugIn, DeviceSetIsFixedAndClientsAreAcceptedOnlyOnTheDevice) {
    int foreign = 0;
    auto other = reinterpret_cast<AudioServerPlugInDriverRef>(&foreign);
    AudioObjectID created = 99;
    EXPECT_EQ(api().CreateDevice(driver, nullptr, nullptr, &created), unsupportedOperation);
    EXPECT_EQ(api().CreateDevice(other, nullptr, nullptr, &created), badObject);
    EXPECT_EQ(created, 99u);
    EXPECT_EQ(api().DestroyDevice(driver, deviceObject), unsupportedOperation);
    EXPECT_EQ(api().DestroyDevice(other, deviceObject), badObject);
    EXPECT_EQ(api().AddDeviceClient(driver, deviceObject, nullptr), noError);
    EXPECT_EQ(api().AddDeviceClient(driver, inputStreamObject, nullptr), badObject);
    EXPECT_EQ(api().RemoveDeviceClient(driver, deviceObject, nullptr), noError);
    EXPECT_EQ(api().RemoveDeviceClient(other, deviceObject, nullptr), badObject);
}

TEST_F(PlugIn, RateSetIsRequestedFromTheQueueAndAppliedOnlyWhenPerformed) {
    initialize();
    EXPECT_EQ(set(deviceObject, address("nsrt"), 96000.0), illegalOperation);
    EXPECT_EQ(set(deviceObject, address("nsrt"), 48000.0), noError);
    EXPECT_TRUE(queue.tasks.empty());
    EXPECT_TRUE(host.notifications().empty());

    EXPECT_EQ(set(deviceObject, address("nsrt"), 44100.0), noError);
    ASSERT_EQ(host.notifications().size(), 1u);
    EXPECT_EQ(host.notifications()[0].object, deviceObject);
    EXPECT_EQ(host.notifications()[0].selectors(), std::vector<std::uint32_t>{fourCC("nsrt")});
    // Nothing reaches the host on the caller's thread.
    EXPECT_TRUE(host.configurationRequests().empty());
    queue.runAll();
    EXPECT_EQ(host.configurationRequests(), std::vector<std::uint64_t>{44100});
    EXPECT_EQ(read(deviceObject, address("nsrt")).as<double>(), 48000.0);

    ASSERT_EQ(api().PerformDeviceConfigurationChange(driver, deviceObject, 44100, nullptr), noError);
    EXPECT_EQ(read(deviceObject, address("nsrt")).as<double>(), 44100.0);
}

TEST_F(PlugIn, ResetDropsDeferredWork) {
    initialize();
    ASSERT_EQ(set(deviceObject, address("nsrt"), 44100.0), noError);
    resetToLoadState();
    queue.runAll();
    EXPECT_TRUE(host.configurationRequests().empty());
}

} // namespace
} // namespace halvorine::driver
