#pragma once

// Reply lines of a file written on Linux, as DOS reads them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace indenter::platform::host {

// A Linux reply file ends its lines with LF: a bare LF (not after a CR) becomes CR LF.
class LineEndTranslator {
 public:
  void translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out);

 private:
  bool afterCr_ = false;
};

}  // namespace indenter::platform::host
