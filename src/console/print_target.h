#pragma once

// Where print statements go while a channel is chosen for the one statement.

#include <cstdint>
#include <span>

namespace indenter::console {

class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  // Prints one item with the channel's own fit test.
  virtual void printItem(std::span<const uint8_t> bytes) = 0;
  virtual void printLineEnd() = 0;
  // The print statement is over: the console is the target again.
  virtual void endStatement() = 0;
  // The statement's last item and its line end, after which the statement is over: as
  // printItem, printLineEnd and endStatement in turn.
  virtual void printLine(std::span<const uint8_t> bytes) = 0;
};

}  // namespace indenter::console
