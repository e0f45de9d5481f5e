#include "driver_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <type_traits>

namespace halvorine::driver {
namespace {

class Properties : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        initialize();
    }

    void setAcquired(bool acquired) {
        ASSERT_EQ(set(boxObject, address("bxon"), std::uint32_t{acquired}), noError);
        queue.runAll();
        host.clearNotifications();
    }
};

TEST_F(Properties, DispatchRefusesBeforeReachingAnObject) {
    int foreign = 0;
    auto other = reinterpret_cast<AudioServerPlugInDriverRef>(&foreign);
    AudioObjectPropertyAddress where = address("clas");
    AudioObjectPropertyAddress unknown = address("zzzz");
    struct Case {
        const char* what;
        AudioServerPlugInDriverRef driver;
        AudioObjectID object;
        const AudioObjectPropertyAddress* address;
        bool outPointers;
        HvStatus status;
    };
    const Case cases[] = {
        {"foreign driver", other, deviceObject, &where, true, badObject},
        {"no address", driver, deviceObject, nullptr, true, illegalOperation},
        {"no out pointer", driver, deviceObject, &where, false, illegalOperation},
        {"object 0", driver, 0, &where, true, badObject},
        {"object 13", driver, 13, &where, true, badObject},
        {"unknown selector", driver, deviceObject, &unknown, true, unknownProperty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HvBoolean settable = 7;
        std::uint32_t size = 0xFFFFFFFF;
        std::uint32_t data = 0;
        // HasProperty has no out pointer to miss.
        EXPECT_EQ(api().HasProperty(c.driver, c.object, 0, c.address), c.outPointers ? 0 : 1);
        EXPECT_EQ(
            api().IsPropertySettable(c.driver, c.object, 0, c.address, c.outPointers ? &settable : nullptr),
            c.status);
        EXPECT_EQ(api().GetPropertyDataSize(c.driver, c.object, 0, c.address, 0, nullptr,
                                            c.outPointers ? &size : nullptr),
                  c.status);
        EXPECT_EQ(api().GetPropertyData(c.driver, c.object, 0, c.address, 0, nullptr, 4,
                                        c.outPointers ? &size : nullptr, &data),
                  c.status);
        EXPECT_EQ(settable, 7);
        EXPECT_EQ(size, 0xFFFFFFFF);
        EXPECT_EQ(data, 0u);
    }
    std::uint32_t size = 0xFFFFFFFF;
    EXPECT_EQ(api().GetPropertyData(driver, deviceObject, 0, &where, 0, nullptr, 4, &size, nullptr),
              illegalOperation);
    std::uint32_t value = 1;
    EXPECT_EQ(api().SetPropertyData(other, boxObject, 0, &where, 0, nullptr, 4, &value), badObject);
    EXPECT_EQ(api().SetPropertyData(driver, 13, 0, &where, 0, nullptr, 4, &value), badObject);
    EXPECT_EQ(api().SetPropertyData(driver, boxObject, 0, nullptr, 0, nullptr, 4, &value), illegalOperation);
}

TEST_F(Properties, ListsReturnTheWholeItemsThatFitAndFixedValuesNeedTheirSize) {
    struct Case {
        const char* what;
        AudioObjectID object;
        AudioObjectPropertyAddress where;
        std::uint32_t capacity;
        HvStatus status;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"plug-in owned, acquired", plugInObject, address("ownd"), 8, noError, {2, 3}},
        {"plug-in owned, first item only", plugInObject, address("ownd"), 7, noError, {2}},
        {"box list", plugInObject, address("box#"), 4, noError, {2}},
        {"box list without room", plugInObject, address("box#"), 3, noError, {}},
        {"device list", plugInObject, address("dev#"), 4, noError, {3}},
        {"device list without room", plugInObject, address("dev#"), 0, noError, {}},
        {"box's device list without room", boxObject, address("bdv#"), 3, badPropertySize, {}},
        {"box's device list", boxObject, address("bdv#"), 4, noError, {3}},
        {"box owns nothing", boxObject, address("ownd"), 16, noError, {}},
        {"device owned, global", deviceObject, address("ownd"), 64, noError, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"device owned, first eight", deviceObject, address("ownd"), 32, noError, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"device owned, input", deviceObject, address("ownd", inputScope), 64, noError, {4, 5, 6, 7}},
        {"device owned, output", deviceObject, address("ownd", outputScope), 64, noError, {8, 9, 10, 11}},
        {"device owned, play-through", deviceObject, address("ownd", playThroughScope), 64, noError, {}},
        {"streams, global", deviceObject, address("stm#"), 64, noError, {4, 8}},
        {"streams, input", deviceObject, address("stm#", inputScope), 64, noError, {4}},
        {"streams, output", deviceObject, address("stm#", outputScope), 64, noError, {8}},
        {"controls", deviceObject, address("ctrl"), 28, noError, {5, 6, 7, 9, 10, 11, 12}},
        {"related devices without room", deviceObject, address("akin"), 3, noError, {}},
        {"related devices", deviceObject, address("akin"), 4, noError, {3}},
        {"class below its size", deviceObject, address("clas"), 3, badPropertySize, {}},
        {"class", deviceObject, address("clas"), 4, noError, {fourCC("adev")}},
        {"resource path below its size", plugInObject, address("rsrc"), 4, badPropertySize, {}},
        {"custom list is one fixed entry", plugInObject, address("cust"), 11, badPropertySize, {}},
        {"custom list",
         plugInObject,
         address("cust"),
         12,
         noError,
         {fourCC("PCst"), fourCC("cfst"), fourCC("plst")}},
        {"latency, input", deviceObject, address("ltnc", inputScope), 4, noError, {2048}},
        {"latency, global", deviceObject, address("ltnc"), 4, noError, {0}},
        {"default device, input", deviceObject, address("dflt", inputScope), 4, noError, {1}},
        {"default device, output", deviceObject, address("dflt", outputScope), 4, noError, {0}},
        {"stereo pair", deviceObject, address("dch2", outputScope), 8, noError, {1, 2}},
        {"zero-time-stamp period", deviceObject, address("ring"), 4, noError, {16384}},
        {"transport", boxObject, address("tran"), 4, noError, {fourCC("virt")}},
        {"box has audio", boxObject, address("bhau"), 4, noError, {1}},
        {"box owner", boxObject, address("stdv"), 4, noError, {1}},
        {"plug-in class", plugInObject, address("clas"), 4, noError, {fourCC("aplg")}},
        {"not running", deviceObject, address("goin"), 4, noError, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read(c.object, c.where, c.capacity);
        EXPECT_EQ(r.status, c.status);
        if (c.status == noError) {
            EXPECT_EQ(r.size, c.words.size() * 4);
            EXPECT_EQ(r.words(), c.words);
        } else {
            EXPECT_EQ(r.size, 0xFFFFFFFFu) << "a failed read leaves the size alone";
        }
    }
}

TEST_F(Properties, SizesDependOnAcquisitionAndScope) {
    struct Case {
        const char* what;
        bool acquired;
        AudioObjectID object;
        AudioObjectPropertyAddress where;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"plug-in owned", true, plugInObject, address("ownd"), 8},
        {"plug-in owned, released box", false, plugInObject, address("ownd"), 4},
        {"device list", true, plugInObject, address("dev#"), 4},
        {"device list, released box", false, plugInObject, address("dev#"), 0},
        {"box's device list, released box", false, boxObject, address("bdv#"), 0},
        {"device owned, global", true, deviceObject, address("ownd"), 36},
        {"device owned, input", true, deviceObject, address("ownd", inputScope), 16},
        {"device owned, play-through", true, deviceObject, address("ownd", playThroughScope), 0},
        {"streams, global", true, deviceObject, address("stm#"), 8},
        {"streams, play-through", true, deviceObject, address("stm#", playThroughScope), 0},
        {"rates", true, deviceObject, address("nsr#"), 32},
        {"channel layout", true, deviceObject, address("srnd", inputScope), 52},
        {"box unique identifier", true, boxObject, address("buid"), 8},
        {"custom list", true, plugInObject, address("cust"), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setAcquired(c.acquired);
        std::uint32_t size = 0;
        ASSERT_EQ(sizeOf(c.object, c.where, size), noError);
        EXPECT_EQ(size, c.size);
    }
    setAcquired(false);
    Read owned = read(plugInObject, address("ownd"), 8);
    EXPECT_EQ(owned.words(), std::vector<std::uint32_t>{2});
    Read boxDevices = read(boxObject, address("bdv#"), 0);
    EXPECT_EQ(boxDevices.status, noError);
    EXPECT_EQ(boxDevices.size, 0u);
}

TEST_F(Properties, RateListHoldsWholeRangesOnly) {
    for (std::uint32_t capacity : {8u, 16u, 31u, 32u, 64u}) {
        Read r = read(deviceObject, address("nsr#"), capacity);
        ASSERT_EQ(r.status, noError);
        EXPECT_EQ(r.size, std::min(capacity / 16, 2u) * 16);
        for (std::uint32_t i = 0; i < r.size / 8; ++i) {
            EXPECT_EQ(r.as<double>(i), 48000.0);
        }
    }
}

TEST_F(Properties, TextsAreTheSystemsOwn) {
    struct Case {
        AudioObjectID object;
        AudioObjectPropertyAddress where;
        const char* text;
    };
    const Case cases[] = {
        {plugInObject, address("lmak"), "Apple Inc."},
        {plugInObject, address("rsrc"), ""},
        {boxObject, address("lnam"), "Halvorine Microphone"},
        {boxObject, address("lmod"), "Null Model"},
        {boxObject, address("snum"), "00000001"},
        {boxObject, address("fwvn"), "1.0"},
        {boxObject, address("buid"), "app.halvorine.microphone.box"},
        {deviceObject, address("lnam"), "Halvorine Microphone"},
        {deviceObject, address("lmak"), "Halvorine"},
        {deviceObject, address("uid "), "app.halvorine.microphone.device"},
        {deviceObject, address("muid"), "app.halvorine.microphone.model"},
        {deviceObject, address("lchn", globalScope, 0), "MasterElementName"},
        {deviceObject, address("lchn", globalScope, 1), "LeftElementName"},
        {deviceObject, address("lchn", globalScope, 2), "RightElementName"},
        {deviceObject, address("lchn", globalScope, 3), "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readText(c.object, c.where), c.text);
    }
}

TEST_F(Properties, UniqueIdentifiersTranslateWithAStringQualifier) {
    ValueRef deviceUID = makeString("app.halvorine.microphone.device");
    ValueRef boxUID = makeString("app.halvorine.microphone.box");
    ValueRef number = makeInteger(3);
    HvValueRef none = nullptr;
    struct Case {
        const char* what;
        AudioObjectPropertyAddress where;
        HvValueRef qualifier;
        std::uint32_t capacity;
        std::uint32_t qualifierSize;
        HvStatus status;
        std::uint32_t object;
    };
    const Case cases[] = {
        {"device", address("uidd"), deviceUID.get(), 4, 8, noError, 3},
        {"box", address("uidb"), boxUID.get(), 4, 8, noError, 2},
        {"box identifier asked as device", address("uidd"), boxUID.get(), 4, 8, noError, 0},
        {"a number is no match", address("uidd"), number.get(), 4, 8, noError, 0},
        {"a null string is no match", address("uidb"), none, 4, 8, noError, 0},
        {"short qualifier", address("uidd"), deviceUID.get(), 4, 4, badPropertySize, 0},
        {"short capacity", address("uidd"), deviceUID.get(), 3, 8, badPropertySize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read(plugInObject, c.where, c.capacity, &c.qualifier, c.qualifierSize);
        EXPECT_EQ(r.status, c.status);
        if (c.status == noError) {
            EXPECT_EQ(r.words(), std::vector<std::uint32_t>{c.object});
        }
    }
    EXPECT_EQ(read(plugInObject, address("uidd"), 4, nullptr, 8).status, illegalOperation);

    setAcquired(false);
    HvValueRef qualifier = deviceUID.get();
    EXPECT_EQ(read(plugInObject, address("uidd"), 4, &qualifier, 8).words(), std::vector<std::uint32_t>{3});
}

TEST_F(Properties, PresenceDependsOnScopeAndElementOnlyWhereTheTableSaysSo) {
    struct Case {
        AudioObjectID object;
        AudioObjectPropertyAddress where;
        bool present;
    };
    const Case cases[] = {
        {deviceObject, address("ltnc"), false},
        {deviceObject, address("ltnc", inputScope), true},
        {deviceObject, address("ltnc", outputScope), true},
        {deviceObject, address("srnd", playThroughScope), false},
        {deviceObject, address("dflt", inputScope), true},
        {deviceObject, address("lchn", globalScope, 2), true},
        {deviceObject, address("lchn", globalScope, 3), false},
        {deviceObject, address("nsrt", playThroughScope, 9), true},
        {boxObject, address("bdv#"), true},
        {boxObject, address("nsrt"), false},
        {plugInObject, address("PCst"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has(c.object, c.where), c.present) << c.where.mSelector << " scope " << c.where.mScope;
    }
    // Absent as it is, the latency still reads in the global scope.
    EXPECT_EQ(read(deviceObject, address("ltnc"), 4).status, noError);
}

TEST_F(Properties, OnlyTheMarkedPropertiesAreSettable) {
    struct Case {
        AudioObjectID object;
        std::uint32_t selector;
        HvBoolean settable;
    };
    const Case cases[] = {
        {plugInObject, fourCC("PCst"), 1}, {plugInObject, fourCC("ownd"), 0}, {boxObject, fourCC("lnam"), 1},
        {boxObject, fourCC("iden"), 1},    {boxObject, fourCC("bxon"), 1},    {boxObject, fourCC("bxof"), 0},
        {deviceObject, fourCC("nsrt"), 1}, {deviceObject, fourCC("lnam"), 0},
    };
    for (const Case& c : cases) {
        HvBoolean settable = 9;
        AudioObjectPropertyAddress where{c.selector, outputScope, 7};
        EXPECT_EQ(api().IsPropertySettable(driver, c.object, 0, &where, &settable), noError);
        EXPECT_EQ(settable, c.settable) << c.selector;
    }
    ValueRef name = makeString("x");
    HvValueRef reference = name.get();
    EXPECT_EQ(set(deviceObject, address("lnam"), reference), unknownProperty);
    EXPECT_EQ(set(plugInObject, address("ownd"), std::uint32_t{2}), unknownProperty);
}

TEST_F(Properties, BoxNameSetsAreCheckedRetainedAndAlwaysNotified) {
    ValueRef number = makeInteger(1);
    HvValueRef none = nullptr;
    struct Case {
        const char* what;
        HvValueRef value;
        std::uint32_t size;
        HvStatus status;
    };
    for (const Case& c :
         {Case{"short", number.get(), 4, badPropertySize}, Case{"null", none, 8, illegalOperation},
          Case{"not a string", number.get(), 8, illegalOperation}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set(boxObject, address("lnam"), c.value, c.size), c.status);
    }
    std::uint32_t size = 8;
    auto where = address("lnam");
    EXPECT_EQ(api().SetPropertyData(driver, boxObject, 0, &where, 0, nullptr, size, nullptr),
              illegalOperation);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(readText(boxObject, address("lnam")), "Halvorine Microphone");

    {
        ValueRef renamed = makeString("Desk Mic");
        ASSERT_EQ(set(boxObject, address("lnam"), renamed.get()), noError);
    } // the caller's reference is gone; the box keeps its own
    EXPECT_EQ(readText(boxObject, address("lnam")), "Desk Mic");
    ValueRef same = makeString("Desk Mic");
    ASSERT_EQ(set(boxObject, address("lnam"), same.get()), noError);
    auto notes = host.notifications();
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& n : notes) {
        EXPECT_EQ(n.object, boxObject);
        EXPECT_EQ(n.selectors(), std::vector<std::uint32_t>{fourCC("lnam")});
        EXPECT_EQ(n.addresses[0].mScope, globalScope);
        EXPECT_EQ(n.addresses[0].mElement, mainElement);
    }

    // Every start shows the default name again.
    initialize();
    EXPECT_EQ(readText(boxObject, address("lnam")), "Halvorine Microphone");
}

TEST_F(Properties, ReleasingTheBoxUpdatesListsStorageAndNotifiesBothObjects) {
    EXPECT_EQ(set(boxObject, address("bxon"), std::uint32_t{1}), noError);
    EXPECT_EQ(host.storageWrites(), 0);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_TRUE(queue.tasks.empty());

    EXPECT_EQ(set(boxObject, address("bxon"), std::uint16_t{0}), badPropertySize);
    ASSERT_EQ(set(boxObject, address("bxon"), std::uint32_t{0}), noError);
    EXPECT_EQ(host.storageWrites(), 1);
    HvValueRef stored = host.stored("box acquired");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->type, static_cast<std::uint32_t>(kHvValueBoolean));
    EXPECT_EQ(stored->integer, 0);
    auto notes = host.notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].object, boxObject);
    EXPECT_EQ(notes[0].selectors(), (std::vector<std::uint32_t>{fourCC("bxon"), fourCC("bdv#")}));
    ASSERT_EQ(queue.tasks.size(), 1u);
    queue.runAll();
    notes = host.notifications();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].object, plugInObject);
    EXPECT_EQ(notes[1].selectors(), std::vector<std::uint32_t>{fourCC("dev#")});

    EXPECT_EQ(read(plugInObject, address("dev#")).size, 0u);
    EXPECT_EQ(read(boxObject, address("bxon")).as<std::uint32_t>(), 0u);

    // The stored state is what the next start begins with.
    resetToLoadState();
    initialize();
    EXPECT_EQ(read(boxObject, address("bxon")).as<std::uint32_t>(), 0u);
}

TEST_F(Properties, IdentifyLogsFirstAndNotifiesTwoSecondsLater) {
    EXPECT_EQ(set(boxObject, address("iden"), std::uint64_t{1}), badPropertySize);
    ASSERT_EQ(log.notices.size(), 1u);
    EXPECT_EQ(log.notices[0],
              "The identify property has been set on the Box implemented by the HalvorineMicrophone driver.");
    EXPECT_TRUE(queue.tasks.empty());

    ASSERT_EQ(set(boxObject, address("iden"), std::uint32_t{5}), noError);
    EXPECT_EQ(log.notices.size(), 2u);
    EXPECT_TRUE(host.notifications().empty());
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].delay, std::chrono::seconds(2));
    queue.runAll();
    ASSERT_EQ(host.notifications().size(), 1u);
    EXPECT_EQ(host.notifications()[0].object, boxObject);
    EXPECT_EQ(host.notifications()[0].selectors(), std::vector<std::uint32_t>{fourCC("iden")});
    EXPECT_EQ(read(boxObject, address("iden")).as<std::uint32_t>(), 0u);
}

TEST_F(Properties, CustomPropertyNeedsAStringQualifierEverywhere) {
    ValueRef qualifier = makeString("question");
    HvValueRef q = qualifier.get();
    auto where = address("PCst");
    std::uint32_t size = 0;
    EXPECT_EQ(sizeOf(plugInObject, where, size, &q, 4), badPropertySize);
    EXPECT_EQ(sizeOf(plugInObject, where, size, nullptr, 8), illegalOperation);
    ASSERT_EQ(sizeOf(plugInObject, where, size, &q, 8), noError);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(read(plugInObject, where, 8, &q, 0).status, badPropertySize);
    EXPECT_EQ(read(plugInObject, where, 7, &q, 8).status, badPropertySize);
    Read r = read(plugInObject, where, 8, &q, 8);
    ASSERT_EQ(r.status, noError);
    ValueRef value = ValueRef::adopt(r.as<HvValueRef>());
    EXPECT_EQ(stringOf(value.get()), "HalvorineMicrophone PlugIn Custom Property");

    ValueRef data = makeString("answer");
    HvValueRef d = data.get();
    EXPECT_EQ(api().SetPropertyData(driver, plugInObject, 0, &where, 4, &q, 8, &d), badPropertySize);
    EXPECT_EQ(api().SetPropertyData(driver, plugInObject, 0, &where, 8, &q, 4, &d), badPropertySize);
    EXPECT_EQ(api().SetPropertyData(driver, plugInObject, 0, &where, 8, nullptr, 8, &d), illegalOperation);
    EXPECT_EQ(api().SetPropertyData(driver, plugInObject, 0, &where, 8, &q, 8, &d), noError);
    ASSERT_FALSE(log.debugLines.empty());
    EXPECT_NE(log.debugLines.back().find("answer"), std::string::npos);
    EXPECT_TRUE(host.notifications().empty());
}

TEST_F(Properties, IconIsTheBundleResourceOrWhat) {
    EXPECT_EQ(read(deviceObject, address("icon"), 8).status, unspecified);
    std::uint32_t size = 0;
    ASSERT_EQ(sizeOf(deviceObject, address("icon"), size), noError);
    EXPECT_EQ(size, 8u);
    resources.urls["app.halvorine.microphone/DeviceIcon.icns"] = "file:///opt/DeviceIcon.icns";
    Read r = read(deviceObject, address("icon"), 8);
    ASSERT_EQ(r.status, noError);
    ValueRef url = ValueRef::adopt(r.as<HvValueRef>());
    ASSERT_TRUE(url);
    EXPECT_EQ(url.get()->type, static_cast<std::uint32_t>(kHvValueURL));
    EXPECT_STREQ(url.get()->text, "file:///opt/DeviceIcon.icns");
}

// True when the state lock is free, which on this single-threaded path means
// the driver that called us does not hold it. A plain mutex cannot tell its
// owner, and taking it here would deadlock.
bool stateLockFree() {
    if (!gPlugIn_StateMutex.try_lock()) {
        return false;
    }
    gPlugIn_StateMutex.unlock();
    return true;
}

// A name made by the host: its release is host code, which may call back
// into the driver.
struct HostName {
    static void retain(HvValueRef value) { ++of(value).references; }
    static void release(HvValueRef value) {
        HostName& name = of(value);
        --name.references;
        name.onRelease(name.context);
    }
    static HostName& of(HvValueRef value) {
        return *reinterpret_cast<HostName*>(const_cast<HvValue*>(value));
    }
    static constexpr HvValueFunctions functions{&retain, &release};

    HvValueRef ref() const { return &value; }

    HvValue value{&functions, kHvValueString, 0, "Host Mic", 8, 0, 0.0};
    int references = 1;
    void (*onRelease)(void*);
    void* context;
};
static_assert(std::is_standard_layout_v<HostName>);

// Host and port code that the driver calls out to: the file system behind
// the icon, the standard error stream, the host's own release of a name.
class CallOuts : public Properties {
  protected:
    class ProbedLog final : public DriverLog {
      public:
        explicit ProbedLog(CallOuts& test) : test_(test) {}
        void notice(std::string_view) override { test_.calledOut("notice"); }
        void debug(std::string_view) override { test_.calledOut("debug output"); }

      private:
        CallOuts& test_;
    };
    class ProbedResources final : public ResourceLocator {
      public:
        explicit ProbedResources(CallOuts& test) : test_(test) {}
        std::optional<std::string> resourceURL(std::string_view, std::string_view) override {
            test_.calledOut("icon lookup");
            return "file:///opt/DeviceIcon.icns";
        }

      private:
        CallOuts& test_;
    };

    void SetUp() override {
        Properties::SetUp();
        setPorts({&clock, &queue, &probedLog, &probedResources});
    }

  public:
    // Records the call and, where the lock is free, calls back into the
    // driver as host code may; under the lock that would deadlock.
    void calledOut(const std::string& what) {
        ++calls;
        if (!stateLockFree()) {
            underLock.push_back(what);
            return;
        }
        EXPECT_EQ(read(boxObject, address("bxon")).status, noError) << what;
    }

  protected:
    ProbedLog probedLog{*this};
    ProbedResources probedResources{*this};
    int calls = 0;
    std::vector<std::string> underLock;
};

TEST_F(CallOuts, RunWithoutTheStateLockAndMayReenterTheDriver) {
    HostName name;
    name.context = this;
    name.onRelease = [](void* test) { static_cast<CallOuts*>(test)->calledOut("release of a host's name"); };
    ValueRef qualifier = makeString("question");
    HvValueRef q = qualifier.get();
    ValueRef other = makeString("Other Mic");
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"replacing the host's name",
         [&] {
             ASSERT_EQ(set(boxObject, address("lnam"), name.ref()), noError);
             ASSERT_EQ(set(boxObject, address("lnam"), other.get()), noError);
         }},
        {"a new start dropping the host's name",
         [&] {
             ASSERT_EQ(set(boxObject, address("lnam"), name.ref()), noError);
             initialize();
         }},
        {"reading the icon",
         [&] { EXPECT_EQ(readText(deviceObject, address("icon")), "file:///opt/DeviceIcon.icns"); }},
        {"reading the custom property",
         [&] {
             Read r = read(plugInObject, address("PCst"), 8, &q, 8);
             ASSERT_EQ(r.status, noError);
             HvRelease(r.as<HvValueRef>());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls = 0;
        underLock.clear();
        c.act();
        EXPECT_GT(calls, 0);
        EXPECT_EQ(underLock, std::vector<std::string>{});
    }
    EXPECT_EQ(name.references, 1) << "every retain of the host's name was released";
    EXPECT_EQ(readText(boxObject, address("lnam")), "Halvorine Microphone");
}

TEST_F(Properties, ChannelLayoutIsLeftThenRight) {
    Read r = read(deviceObject, address("srnd", outputScope), 52);
    ASSERT_EQ(r.status, noError);
    ASSERT_EQ(r.size, 52u);
    HvStereoChannelLayout layout = r.as<HvStereoChannelLayout>();
    EXPECT_EQ(layout.mChannelLayoutTag, 0u);
    EXPECT_EQ(layout.mChannelBitmap, 0u);
    EXPECT_EQ(layout.mNumberChannelDescriptions, 2u);
    EXPECT_EQ(layout.mChannelDescriptions[0].mChannelLabel, 1u);
    EXPECT_EQ(layout.mChannelDescriptions[1].mChannelLabel, 2u);
    for (const auto& d : layout.mChannelDescriptions) {
        EXPECT_EQ(d.mChannelFlags, 0u);
        EXPECT_EQ(d.mCoordinates[0], 0.0f);
        EXPECT_EQ(d.mCoordinates[2], 0.0f);
    }
    EXPECT_EQ(read(deviceObject, address("srnd", outputScope), 51).status, badPropertySize);
}

} // namespace
} // namespace halvorine::driver
