/*
 * Turns a constant table of numbered messages into one byte block and finds texts in it by id. The
 * block is built from the table on the first request and kept for the rest of the run. A lookup
 * walks the block itself, not the table, so the writer and the walker must agree on signature, id
 * byte order, terminators and end mark.
 */
#include "base/messages.h"

#include <string>

namespace indenter::base {

namespace {

// A text may not hold a zero byte, which ends it in the block, and no id may be 0xFFFF, which is
// the end mark.
struct Record {
  MessageId id;
  std::string_view text;
};

// Ascending ids, as they are stored.
constexpr Record records[] = {
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1027, "CASE ELSE expected"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Advanced feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8001, "Bytes free\r"},
    {0x8006, "Random-number seed (-32768 to 32767)"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x8009, " of "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9005, "Error in EXE file"},
    {0x9006, "STOP"},
    {0x9007, "Out of stack space"},
    {0x9400, "No line number in "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9801, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {0x9A00, "R6000\r\n- stack overflow\r\n"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    {0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    {0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    {0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    {0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    {0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    {0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    {0x9AFF, "\r\nrun-time error "},
};
static_assert(std::size(records) == 74);

std::string buildCatalogue() {
  std::string block = "<<FMSG>>";
  for (const Record& r : records) {
    // Low byte first: 0x1034 is stored as 34 10, whatever the machine's own byte order.
    block += static_cast<char>(r.id & 0xFF);
    block += static_cast<char>(r.id >> 8);
    block += r.text;
    block += '\0';
  }
  block += "\xFF\xFF";
  return block;
}

}  // namespace

std::string_view messageCatalogue() {
  // Never changed after it is built, so the views handed out here and by lookupMessage stay valid.
  static const std::string block = buildCatalogue();
  return block;
}

std::optional<std::string_view> lookupMessage(MessageId id) {
  std::string_view block = messageCatalogue();
  // Skips the eight signature bytes. The first record, 0x1002, has its id at 8 and its
  // twelve-letter text at 10, its zero at 22, and the next record starts at 23.
  std::size_t at = 8;
  while (at + 2 <= block.size()) {
    // Without the unsigned casts, a signed char would extend the low byte of 0x10FF to 0xFFFF, and
    // the walk would end there.
    auto recordId =
        static_cast<MessageId>(static_cast<unsigned char>(block[at]) | static_cast<unsigned char>(block[at + 1]) << 8);
    if (recordId == 0xFFFF) break;
    std::size_t textStart = at + 2;
    // The search starts behind the id, whose own bytes may be zero, as the low one of 0x8000 is.
    std::size_t textEnd = block.find('\0', textStart);
    if (recordId == id) return block.substr(textStart, textEnd - textStart);
    at = textEnd + 1;
  }
  // An unknown id gives no value, as does 0xFFFF itself, since the end mark is tested before the
  // match.
  return std::nullopt;
}

}  // namespace indenter::base
