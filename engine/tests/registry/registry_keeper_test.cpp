// The registry keeper over an in-memory keyring: what a launch reads or
// makes, what each change stores and answers, and that the keyring is asked
// only on its own queue, one operation at a time.
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/memory_secret_store.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/engine/registry/registry_keeper.hpp"
#include "halvorine/engine/testing/held_queue.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using testing::credential;
using Failure = RegistryKeeper::Failure;
using Status = SecretStore::Status;

const Uuid hostID = testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C");

// Counts the writes the keyring carried out, and notes where it was asked.
class WatchedStore : public MemorySecretStore {
  public:
    explicit WatchedStore(ManualContext& context) : context_(context) {}
    ReadResult read(std::string_view service, std::string_view account) override {
        askedOn.push_back(context_.current());
        return MemorySecretStore::read(service, account);
    }
    Status replace(std::string_view service, std::string_view account, ByteView data) override {
        askedOn.push_back(context_.current());
        return counted(MemorySecretStore::replace(service, account, data));
    }
    Status create(std::string_view service, std::string_view account, ByteView data) override {
        askedOn.push_back(context_.current());
        return counted(MemorySecretStore::create(service, account, data));
    }
    int writes = 0;
    std::vector<const Executor*> askedOn;

  private:
    Status counted(Status status) {
        writes += status == Status::ok ? 1 : 0;
        return status;
    }
    ManualContext& context_;
};

struct Rig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<testing::HeldQueue> secretsQueue =
        std::make_shared<testing::HeldQueue>(context.makeExecutor());
    std::shared_ptr<WatchedStore> store = std::make_shared<WatchedStore>(context);
    std::shared_ptr<RegistryKeeper> keeper = RegistryKeeper::create(store, engine, secretsQueue);

    void pair(std::vector<DeviceCredential> devices) {
        VemoKeychain::save(*store, HostRegistration(hostID, std::move(devices)), VemoKeychain::hostAccount);
        store->writes = 0;
        store->askedOn.clear();
    }

    std::optional<HostRegistration> stored() {
        return VemoKeychain::load<HostRegistration>(*store, VemoKeychain::hostAccount);
    }

    void settle() { context.runPending(); }

    std::optional<RegistryKeeper::Answer> load() {
        std::optional<RegistryKeeper::Answer> answer;
        keeper->load([&answer](const RegistryKeeper::Answer& a) { answer = a; });
        settle();
        return answer;
    }
};

std::vector<std::string> names(const std::optional<HostRegistration>& registration) {
    std::vector<std::string> lines;
    for (const DeviceCredential& device :
         registration ? registration->devices() : std::vector<DeviceCredential>{}) {
        lines.push_back(device.name() + (registration->controllerID() == device.id() ? " (control)" : ""));
    }
    return lines;
}

TEST(RegistryKeeper, ALaunchReadsWhatIsStoredOrMakesOneOnlyWhenNothingIs) {
    struct Case {
        const char* name;
        std::optional<std::vector<DeviceCredential>> stored;
        std::optional<Status> failure;
        bool damaged = false;
        std::optional<Failure> expected;
        int writes;
    };
    const Case cases[] = {
        {.name = "nothing stored",
         .stored = std::nullopt,
         .failure = std::nullopt,
         .expected = std::nullopt,
         .writes = 1},
        {.name = "two phones",
         .stored = std::vector{credential(1), credential(2)},
         .failure = std::nullopt,
         .expected = std::nullopt,
         .writes = 0},
        {.name = "a locked keyring",
         .stored = std::vector{credential(1)},
         .failure = Status::locked,
         .expected = Failure::storage,
         .writes = 0},
        {.name = "a keyring that does not answer",
         .stored = std::nullopt,
         .failure = Status::notAnswering,
         .expected = Failure::storage,
         .writes = 0},
        {.name = "a damaged record",
         .stored = std::nullopt,
         .failure = std::nullopt,
         .damaged = true,
         .expected = Failure::invalidRecord,
         .writes = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.stored) {
            rig.pair(*c.stored);
        }
        if (c.damaged) {
            rig.store->items[{std::string(VemoKeychain::service), std::string(VemoKeychain::hostAccount)}] =
                Bytes{'{', '}'};
        }
        const auto before = rig.store->items;
        rig.store->failure = c.failure;
        const auto answer = rig.load();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->failure, c.expected);
        EXPECT_EQ(rig.store->writes, c.writes);
        if (c.failure) {
            EXPECT_EQ(answer->status, *c.failure);
        }
        if (c.expected) {
            EXPECT_FALSE(answer->registration);
            EXPECT_EQ(rig.store->items, before) << "never written over";
            // The keyring comes back: the next load asks it again.
            rig.store->failure = std::nullopt;
            if (!c.damaged) {
                const auto again = rig.load();
                EXPECT_FALSE(again->failure);
                EXPECT_EQ(again->registration, rig.stored());
            }
            continue;
        }
        ASSERT_TRUE(answer->registration);
        EXPECT_EQ(answer->registration, rig.stored());
        EXPECT_EQ(rig.keeper->registration(), answer->registration);
        // Once read, it is not asked again.
        const auto asked = rig.store->askedOn.size();
        EXPECT_EQ(rig.load()->registration, answer->registration);
        EXPECT_EQ(rig.store->askedOn.size(), asked);
    }
}

TEST(RegistryKeeper, EachChangeIsStoredFirstAndAPhoneNotPairedIsRefusedAlike) {
    using Change = std::function<void(RegistryKeeper&, RegistryKeeper::Done)>;
    struct Case {
        const char* name;
        Change change;
        std::optional<Status> failure;
        std::optional<Failure> expected;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {.name = "unpairing the control device",
         .change = [](RegistryKeeper& k, auto done) { k.revoke(testing::deviceID(1), done); },
         .failure = std::nullopt,
         .expected = std::nullopt,
         .listed = {"Phone 2 (control)"}},
        {.name = "renaming",
         .change = [](RegistryKeeper& k, auto done) { k.rename(testing::deviceID(2), " Desk ", done); },
         .failure = std::nullopt,
         .expected = std::nullopt,
         .listed = {"Phone 1 (control)", "Desk"}},
        {.name = "choosing the control device",
         .change = [](RegistryKeeper& k, auto done) { k.setController(testing::deviceID(2), done); },
         .failure = std::nullopt,
         .expected = std::nullopt,
         .listed = {"Phone 1", "Phone 2 (control)"}},
        {.name = "pairing a new phone",
         .change = [](RegistryKeeper& k, auto done) { k.registerDevice(credential(3), done); },
         .failure = std::nullopt,
         .expected = std::nullopt,
         .listed = {"Phone 1 (control)", "Phone 2", "Phone 3"}},
        {.name = "unpairing a phone that is not paired",
         .change = [](RegistryKeeper& k, auto done) { k.revoke(testing::deviceID(9), done); },
         .failure = std::nullopt,
         .expected = Failure::noSuchDevice,
         .listed = {"Phone 1 (control)", "Phone 2"}},
        {.name = "renaming a phone that is not paired",
         .change = [](RegistryKeeper& k, auto done) { k.rename(testing::deviceID(9), "Desk", done); },
         .failure = std::nullopt,
         .expected = Failure::noSuchDevice,
         .listed = {"Phone 1 (control)", "Phone 2"}},
        {.name = "choosing a phone that is not paired",
         .change = [](RegistryKeeper& k, auto done) { k.setController(testing::deviceID(9), done); },
         .failure = std::nullopt,
         .expected = Failure::noSuchDevice,
         .listed = {"Phone 1 (control)", "Phone 2"}},
        {.name = "a name the registry refuses",
         .change = [](RegistryKeeper& k, auto done) { k.rename(testing::deviceID(2), "Desk\nPhone", done); },
         .failure = std::nullopt,
         .expected = Failure::invalidRecord,
         .listed = {"Phone 1 (control)", "Phone 2"}},
        {.name = "a locked keyring",
         .change = [](RegistryKeeper& k, auto done) { k.revoke(testing::deviceID(2), done); },
         .failure = Status::locked,
         .expected = Failure::storage,
         .listed = {"Phone 1 (control)", "Phone 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.pair({credential(1), credential(2)});
        ASSERT_TRUE(rig.load()->registration);
        rig.store->askedOn.clear();
        rig.store->failure = c.failure;
        std::optional<RegistryKeeper::Answer> answer;
        c.change(*rig.keeper, [&answer](const RegistryKeeper::Answer& a) { answer = a; });
        EXPECT_FALSE(answer) << "never inside the call";
        rig.settle();
        rig.store->failure = std::nullopt;
        const auto asked = rig.store->askedOn;
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->failure, c.expected);
        EXPECT_EQ(names(answer->registration), c.listed) << "the registry as stored now";
        EXPECT_EQ(names(rig.stored()), c.listed);
        EXPECT_EQ(names(rig.keeper->registration()), c.listed);
        if (c.expected && c.expected != Failure::storage) {
            EXPECT_TRUE(asked.empty()) << "the keyring is not asked";
        }
        for (const Executor* on : asked) {
            EXPECT_EQ(on, rig.secretsQueue->runsOn()) << "asked off the secrets queue";
        }
    }
}

// A keyring that keeps its answer keeps only the changes after it waiting:
// each builds on what the one before stored, in the order they were asked.
TEST(RegistryKeeper, ChangesWaitForTheKeyringOneAtATimeInOrder) {
    Rig rig;
    rig.pair({credential(1), credential(2)});
    ASSERT_TRUE(rig.load()->registration);
    std::vector<std::string> answered;
    rig.keeper->rename(testing::deviceID(2), "Desk",
                       [&](const auto& a) { answered.push_back(names(a.registration).back()); });
    rig.keeper->setController(testing::deviceID(2),
                              [&](const auto& a) { answered.push_back(names(a.registration).back()); });
    rig.secretsQueue->hold();
    rig.context.runPending();
    EXPECT_EQ(rig.secretsQueue->waiting(), 1u) << "one write at a time";
    EXPECT_TRUE(answered.empty());
    EXPECT_EQ(names(rig.keeper->registration()), (std::vector<std::string>{"Phone 1 (control)", "Phone 2"}))
        << "nothing counts before the keyring took it";
    rig.secretsQueue->release();
    rig.settle();
    EXPECT_EQ(answered, (std::vector<std::string>{"Desk", "Desk (control)"}));
    EXPECT_EQ(names(rig.stored()), (std::vector<std::string>{"Phone 1", "Desk (control)"}));
}

} // namespace
} // namespace halvorine
