#include "halvorine/engine/testing/fake_service_advertiser.hpp"

namespace halvorine::testing {
namespace {

class FakeAdvertisement : public ServiceAdvertiser::Advertisement {
  public:
    FakeAdvertisement(std::shared_ptr<std::vector<FakeServiceAdvertiser::Entry>> entries, std::size_t index)
        : entries_(std::move(entries)), index_(index) {}
    ~FakeAdvertisement() override { (*entries_)[index_].live = false; }

  private:
    std::shared_ptr<std::vector<FakeServiceAdvertiser::Entry>> entries_;
    std::size_t index_;
};

} // namespace

std::unique_ptr<ServiceAdvertiser::Advertisement>
FakeServiceAdvertiser::advertise(const ServiceRecord& record) {
    entries->push_back({record, true});
    return std::make_unique<FakeAdvertisement>(entries, entries->size() - 1);
}

std::vector<ServiceRecord> FakeServiceAdvertiser::live() const {
    std::vector<ServiceRecord> records;
    for (const Entry& entry : *entries) {
        if (entry.live) {
            records.push_back(entry.record);
        }
    }
    return records;
}

} // namespace halvorine::testing
