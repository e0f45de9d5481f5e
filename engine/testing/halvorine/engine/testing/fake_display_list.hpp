#pragma once

#include "halvorine/engine/ports/display_list.hpp"

#include <utility>

namespace halvorine::testing {

class FakeDisplayList : public DisplayList {
  public:
    std::optional<std::vector<DisplayInfo>> displays() override {
        ++reads;
        if (onRead) {
            onRead();
        }
        return list;
    }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    // Replaces the displays and reports the change, as the system would.
    void change(std::optional<std::vector<DisplayInfo>> next) {
        list = std::move(next);
        if (onChange_) {
            onChange_();
        }
    }
    bool observed() const { return static_cast<bool>(onChange_); }

    // None: the screen cannot be read.
    std::optional<std::vector<DisplayInfo>> list = std::vector<DisplayInfo>{
        {.id = 1, .name = "Built-in", .bounds = {0, 0, 1920, 1080}, .primary = true}};
    int reads = 0;
    // Runs inside every read, before the list is handed out: where a test
    // notes when reads happen, or changes the screen while it is read.
    std::function<void()> onRead;

  private:
    std::function<void()> onChange_;
};

} // namespace halvorine::testing
