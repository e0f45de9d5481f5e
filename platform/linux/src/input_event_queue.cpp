#include "input_event_queue.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace halvorine {
namespace {

std::int32_t saturatingSum(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

InputEventQueue::InputEventQueue(std::size_t bound, std::size_t limit)
    : bound_(bound), limit_(std::max(limit, bound)) {}

bool InputEventQueue::push(InputEvent event) {
    if (merge(event)) {
        return true;
    }
    if (waiting_ >= limit_) {
        return false;
    }
    const bool move = std::holds_alternative<PointerMoveEvent>(event);
    const bool atPointer =
        std::holds_alternative<MouseButtonEvent>(event) || std::holds_alternative<ScrollEvent>(event);
    add(std::move(event));
    if (move) {
        if (lastMove_ && !pointerUsed_) {
            superseded_.push_back(*lastMove_);
        }
        lastMove_ = slots_.size() - 1;
        pointerUsed_ = false;
    } else if (atPointer) {
        pointerUsed_ = true;
    }
    shed();
    return true;
}

void InputEventQueue::pushReleaseAll() {
    // Letting go twice in a row is letting go once.
    if (!slots_.empty() && std::holds_alternative<ReleaseAll>(slots_.back().item)) {
        return;
    }
    add(ReleaseAll{});
    pointerUsed_ = true;
}

bool InputEventQueue::hasRoom() const {
    return waiting_ + releaseReserve < limit_;
}

std::vector<InputEventQueue::Item> InputEventQueue::take() {
    std::vector<Item> items;
    items.reserve(waiting_);
    for (Slot& slot : slots_) {
        if (!slot.dropped) {
            items.push_back(std::move(slot.item));
        }
    }
    slots_.clear();
    superseded_.clear();
    lastMove_.reset();
    pointerUsed_ = false;
    waiting_ = 0;
    return items;
}

// Only the last waiting event takes another in: merging across anything
// else would change the order things happen in.
bool InputEventQueue::merge(const InputEvent& event) {
    if (slots_.empty()) {
        return false;
    }
    auto* last = std::get_if<InputEvent>(&slots_.back().item);
    if (!last) {
        return false;
    }
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        auto* waiting = std::get_if<PointerMoveEvent>(last);
        if (!waiting || waiting->dragging != move->dragging || waiting->flags != move->flags) {
            return false;
        }
        waiting->to = move->to;
        waiting->delta = {waiting->delta.x + move->delta.x, waiting->delta.y + move->delta.y};
        return true;
    }
    if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
        auto* waiting = std::get_if<ScrollEvent>(last);
        if (!waiting || waiting->flags != scroll->flags) {
            return false;
        }
        waiting->vertical = saturatingSum(waiting->vertical, scroll->vertical);
        waiting->horizontal = saturatingSum(waiting->horizontal, scroll->horizontal);
        return true;
    }
    return false;
}

void InputEventQueue::add(Item item) {
    slots_.push_back(Slot{.item = std::move(item), .dropped = false});
    ++waiting_;
}

void InputEventQueue::shed() {
    while (waiting_ > bound_ && !superseded_.empty()) {
        slots_[superseded_.front()].dropped = true;
        superseded_.pop_front();
        --waiting_;
        ++dropped_;
    }
}

} // namespace halvorine
