#pragma once

// Reply lines of a file written on Linux, as DOS reads them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace indenter::platform::host {

// A Linux reply file ends its lines with LF: a bare LF (not after a CR) becomes CR LF. Its last
// line may lack its LF, and is a reply all the same.
class LineEndTranslator {
 public:
  void translate(const uint8_t* bytes, std::size_t count, std::vector<uint8_t>& out);
  // At the end of the input: the CR of a last line cut off without a line end. Only an end
  // right after a line end is the end of the replies.
  void finish(std::vector<uint8_t>& out);

 private:
  bool afterCr_ = false;
  // Bytes came after the last line end.
  bool lineOpen_ = false;
};

}  // namespace indenter::platform::host
