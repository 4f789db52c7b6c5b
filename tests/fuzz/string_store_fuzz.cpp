// The string store under any sequence of requests, against a shadow that holds every value
// as a plain string: each value keeps its bytes, the free bytes add up, each request fails
// exactly when the shadow says it must, and a request that raises 5, 14 or 16 changes nothing.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fuzz_check.h"
#include "values/string_operations.h"

namespace indenter::fuzz {
namespace {

using values::StringValue;
namespace error = base::error;

// Caps the variables that request 11 may add. The constructor makes three, so an index taken
// modulo the current count never divides by zero.
constexpr std::size_t maxVariables = 8;

// Hands out the fuzz bytes front to back. Past the end byte() gives 0, so a request cut short
// still runs, with zeros for its missing operands.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The texts are static, so the pointers put into literal values stay valid for the whole run. The
// last text, 32767 bytes, is larger than the biggest store the target makes (16576 bytes), so a
// copy of it cannot fit there.
const std::string& literalText(int which) {
  static const std::string texts[] = {"a", "hello, world", std::string(300, 'x'), std::string(16384, 'y'),
                                      std::string(32767, 'z')};
  return texts[which % 5];
}

struct Temporary {
  StringValue value;
  std::string bytes;
  // The nesting level the value was made at, not the current one; request 9 decides by it which
  // temporaries go.
  int level;
};

// An operand as a request sees it: a value and, for a temporary, its place in the shadow.
struct Operand {
  StringValue value;
  std::string bytes;
  std::optional<std::size_t> temporary;
};

// Runs each request on the real store and on plain strings side by side. step() predicts the
// error, makes the request, and changes the shadow only if it succeeded; verify() then compares
// the two.
class Shadowed {
 public:
  explicit Shadowed(uint32_t capacity) : store_(capacity) {
    for (int i = 0; i < 3; ++i) addVariable();
  }

  void run(Input& in) {
    while (!in.empty()) {
      step(in);
      verify();
    }
    store_.releaseAllTemporaries();
    temporaries_.clear();
    verify();
  }

 private:
  void addVariable() {
    variables_.push_back(store_.newVariable());
    variableBytes_.emplace_back();
  }

  // One byte gives both kind and index: the remainder by 4 is the kind, the quotient the index.
  // Byte 9 is kind 1 with index 2, the third variable. The bytes are copied, so they outlive a
  // later change to the shadow.
  Operand operand(Input& in) {
    uint8_t choice = in.byte();
    switch (choice % 4) {
      case 0: {
        const std::string& text = literalText(choice / 4);
        return {StringValue::literal(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())),
                text, std::nullopt};
      }
      case 1: {
        std::size_t v = (choice / 4) % variables_.size();
        return {store_.variable(variables_[v]), variableBytes_[v], std::nullopt};
      }
      case 2:
        if (!temporaries_.empty()) {
          std::size_t t = (choice / 4) % temporaries_.size();
          return {temporaries_[t].value, temporaries_[t].bytes, t};
        }
        break;
    }
    // Kind 3, and kind 2 while no temporary is live, give a default value, which the shadow holds
    // to be the empty string.
    return {};
  }

  // What a request for a new temporary of n bytes must raise, or 0.
  base::RuntimeError allocationError(std::size_t n) const {
    // The order counts: with no slot and no space left, the slot error is the one predicted, and
    // attempt() accepts no other. The free bytes come from the store itself, whose figure verify()
    // holds to the shadow after each step.
    if (temporaries_.size() == values::temporarySlotCount) return error::stringFormulaTooComplex;
    if (store_.freeBytes() < values::detail::blockBytes(static_cast<uint16_t>(n))) return error::outOfStringSpace;
    return 0;
  }

  // Runs a request; on an error checks that it is the predicted one and leaves the shadow
  // alone, so that verify() shows whether the store changed.
  template <typename Request>
  bool attempt(base::RuntimeError predicted, Request&& request) {
    try {
      request();
    } catch (const base::ErrorSignal& signal) {
      check(signal.code == predicted, "a request raised another error than the shadow predicts");
      return false;
    }
    check(predicted == 0, "a request that must fail succeeded");
    return true;
  }

  void consume(Operand& a, Operand* b = nullptr) {
    std::vector<std::size_t> gone;
    if (a.temporary) gone.push_back(*a.temporary);
    if (b != nullptr && b->temporary) gone.push_back(*b->temporary);
    // Highest index first, since erasing shifts what follows: with 1 and 4, erasing 1 first would
    // move 4 to 3. The callers see to it that a and b are not the same temporary.
    std::sort(gone.rbegin(), gone.rend());
    for (std::size_t t : gone) {
      stale_.push_back(temporaries_[t].value);
      temporaries_.erase(temporaries_.begin() + static_cast<std::ptrdiff_t>(t));
    }
  }

  void addTemporary(const StringValue& value, std::string bytes, int level) {
    if (value.owner() == StringValue::Owner::empty) {
      check(bytes.empty(), "a non-empty result is the empty value");
      return;
    }
    check(value.isTemporary(), "a result is not a temporary");
    temporaries_.push_back({value, std::move(bytes), level});
  }

  void step(Input& in) {
    uint8_t op = in.byte();
    switch (op % 13) {
      case 0: {  // a temporary copied from outside the store
        std::size_t n = in.word() % 4096;
        std::string bytes(n, static_cast<char>('A' + op / 12));
        StringValue made;
        if (attempt(n == 0 ? 0 : allocationError(n), [&] {
              made = store_.temporaryFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
            }))
          addTemporary(made, bytes, level_);
        break;
      }
      case 1: {
        auto n = static_cast<int16_t>(in.word());
        // Read as signed, so a word from 0x8000 up is a negative count and must be refused; a
        // count of 0 needs no block and must succeed even with the store full.
        base::RuntimeError predicted = n < 0 ? error::illegalFunctionCall : n == 0 ? 0 : allocationError(n);
        StringValue made;
        if (attempt(predicted, [&] { made = values::spaces(store_, n); }))
          addTemporary(made, std::string(n > 0 ? n : 0, ' '), level_);
        break;
      }
      case 2: {
        Operand a = operand(in);
        Operand b = operand(in);
        if (a.temporary && a.temporary == b.temporary) break;  // a value is consumed once
        std::size_t total = a.bytes.size() + b.bytes.size();
        base::RuntimeError predicted = 0;
        // The result may be an operand itself: one joined to nothing.
        std::optional<std::size_t> reused;
        // Length is judged before space. Joining a temporary to nothing hands back that temporary
        // and needs no new slot or block, while a variable or literal joined to nothing still
        // needs a copy.
        if (total > values::maxStringLength)
          predicted = error::illegalFunctionCall;
        else if (total == 0)
          predicted = 0;
        else if (b.bytes.empty() && a.temporary)
          reused = a.temporary;
        else if (a.bytes.empty() && b.temporary)
          reused = b.temporary;
        else
          predicted = allocationError(total);
        StringValue made;
        if (!attempt(predicted, [&] { made = values::concat(store_, a.value, b.value); })) break;
        // Read before consume() erases the entry: a reused temporary keeps the level it was first
        // made at.
        int level = reused ? temporaries_[*reused].level : level_;
        consume(a, &b);
        if (reused) stale_.pop_back();  // that one lives on as the result
        addTemporary(made, a.bytes + b.bytes, level);
        break;
      }
      case 3: {
        Operand source = operand(in);
        std::size_t v = in.byte() % variables_.size();
        // A temporary needs no new block here, but any other text does, and a free slot too. The
        // variable's old value still counts as used at that moment, so replacing 300 bytes by 300
        // can fail when little is free.
        base::RuntimeError predicted =
            source.temporary || source.bytes.empty() ? 0 : allocationError(source.bytes.size());
        if (!attempt(predicted, [&] { values::assignString(store_, source.value, variables_[v]); })) break;
        consume(source);
        variableBytes_[v] = source.bytes;
        break;
      }
      case 4:
        if (!temporaries_.empty()) {
          Operand t = operand(in);
          if (!t.temporary) break;
          store_.release(t.value);
          consume(t);
        }
        break;
      case 5: {
        Operand a = operand(in);
        Operand b = operand(in);
        if (a.temporary && a.temporary == b.temporary) break;
        int order = values::compareStrings(store_, a.value, b.value);
        int expected = a.bytes < b.bytes ? -1 : a.bytes > b.bytes ? 1 : 0;
        check(order == expected, "compareStrings orders two values wrongly");
        consume(a, &b);
        break;
      }
      case 6:
        store_.releaseAllTemporaries();
        for (const Temporary& t : temporaries_) stale_.push_back(t.value);
        temporaries_.clear();
        break;
      case 7:
        store_.enterLevel();
        ++level_;
        break;
      case 8:
        store_.leaveLevel();
        if (level_ > 0) --level_;
        break;
      case 9:
        store_.releaseTemporariesOfCurrentLevel();
        for (auto it = temporaries_.begin(); it != temporaries_.end();) {
          // Deeper levels go too: a temporary made at level 2 is dropped when the current level is
          // 1, and one from level 0 stays.
          if (it->level >= level_) {
            stale_.push_back(it->value);
            it = temporaries_.erase(it);
          } else {
            ++it;
          }
        }
        break;
      case 10:
        // A consumed temporary released again, or a stale copy of one: nothing happens.
        if (!stale_.empty()) store_.release(stale_[in.byte() % stale_.size()]);
        break;
      case 11:
        if (variables_.size() < maxVariables) addVariable();
        break;
      case 12: {  // a variable given bytes from outside the store, as a line read is
        std::size_t n = in.word() % 4096;
        std::size_t v = in.byte() % variables_.size();
        std::string bytes(n, static_cast<char>('a' + op / 13));
        if (!attempt(n == 0 ? 0 : allocationError(n), [&] {
              store_.assignBytes(variables_[v], {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
            }))
          break;
        variableBytes_[v] = bytes;
        break;
      }
    }
    // Keeps the newest values: 65 shrink to 33.
    if (stale_.size() > 64) stale_.erase(stale_.begin(), stale_.begin() + 32);
  }

  void verify() const {
    uint32_t used = 0;
    for (std::size_t v = 0; v < variables_.size(); ++v) {
      auto bytes = store_.bytes(store_.variable(variables_[v]));
      check(std::string(bytes.begin(), bytes.end()) == variableBytes_[v], "a variable lost its value");
      // An empty variable owns no block, so it adds nothing to the used bytes.
      if (!variableBytes_[v].empty())
        used += values::detail::blockBytes(static_cast<uint16_t>(variableBytes_[v].size()));
    }
    for (const Temporary& t : temporaries_) {
      auto bytes = store_.bytes(t.value);
      check(std::string(bytes.begin(), bytes.end()) == t.bytes, "a temporary lost its value");
      used += values::detail::blockBytes(static_cast<uint16_t>(t.bytes.size()));
    }
    check(store_.liveTemporaries() == static_cast<int>(temporaries_.size()), "the count of live temporaries is off");
    check(store_.freeBytes() == store_.capacity() - used, "the free bytes do not add up");
  }

  values::StringStore store_;
  std::vector<values::VariableId> variables_;
  std::vector<std::string> variableBytes_;
  std::vector<Temporary> temporaries_;
  // Values whose temporaries are gone. Request 10 releases them again, perhaps after newer
  // temporaries have come, and verify() shows whether a live one was hit.
  std::vector<StringValue> stale_;
  int level_ = 0;
};

}  // namespace
}  // namespace indenter::fuzz

// The first byte chooses the store's capacity (256 bytes to about 16 KiB); the rest are the
// requests and their operands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  indenter::fuzz::Input in(data + 1, size - 1);
  // Byte 0 gives 256 bytes and byte 255 gives 16576, small enough for requests of up to 4095 bytes
  // to run out of space.
  indenter::fuzz::Shadowed shadowed(256 + uint32_t{data[0]} * 64);
  shadowed.run(in);
  return 0;
}
