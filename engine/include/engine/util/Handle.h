#pragma once
// Typed handles with a generation. Each kind of deferred work (a timer, a tween, a frame
// action, an HTTP request, an alert) has its own id type, so one cannot be passed where another
// is meant, and every id carries the generation of the slot it was given from: once the work
// is over and its slot is reused, the old id matches nothing and cancels nothing.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

template <class Tag>
class Id {
 public:
  constexpr Id() = default;  // no work: cancelling it does nothing
  constexpr Id(std::uint32_t slot, std::uint32_t generation) : slot_(slot), gen_(generation) {}
  explicit operator bool() const { return gen_ != 0; }
  friend bool operator==(Id, Id) = default;
  std::uint32_t slot() const { return slot_; }
  std::uint32_t generation() const { return gen_; }

 private:
  std::uint32_t slot_ = 0;
  std::uint32_t gen_ = 0;  // 0: never given
};

// Values in reusable slots, reached by an Id whose generation must match the slot's.
template <class Tag, class T>
class SlotMap {
 public:
  using Key = Id<Tag>;

  Key insert(T value) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[slot];
    s.value.emplace(std::move(value));
    ++live_;
    return Key(slot, s.gen);
  }
  T* get(Key id) {
    if (!id || id.slot() >= slots_.size()) return nullptr;
    Slot& s = slots_[id.slot()];
    return s.gen == id.generation() && s.value ? &*s.value : nullptr;
  }
  const T* get(Key id) const { return const_cast<SlotMap*>(this)->get(id); }
  // Frees the slot; the id and every copy of it go stale. False when it was stale already.
  bool erase(Key id) {
    if (!get(id)) return false;
    Slot& s = slots_[id.slot()];
    s.value.reset();
    // A generation of 0 would read as "no id"; skip it when the counter wraps.
    if (++s.gen == 0) s.gen = 1;
    free_.push_back(id.slot());
    --live_;
    return true;
  }
  void clear() {
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) erase(Key(i, slots_[i].gen));
  }
  // The ids live now, so that a pass can call out while work is added or removed under it.
  void keys(std::vector<Key>& out) const {
    out.clear();
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) out.emplace_back(i, slots_[i].gen);
  }
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.value) f(*s.value);
  }
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

 private:
  struct Slot {
    std::uint32_t gen = 1;
    std::optional<T> value;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
};

using TimerId = Id<struct TimerTag>;
using TweenId = Id<struct TweenTag>;
using FrameActionId = Id<struct FrameActionTag>;
using HttpRequestId = Id<struct HttpRequestTag>;
using AlertId = Id<struct AlertTag>;

}  // namespace engine
