#pragma once

// Run-time errors. A raised error never returns: it travels as an ErrorSignal to the
// one handler that wants it (the prompted-input service around one item's conversion)
// or to the program's top, which writes the report and runs the end sequence.

#include <cstdint>
#include <string>

namespace indenter::base {

// An error number from 1 to 255, or a whole message id of class 0x90, 0x94 or 0x98.
using RuntimeError = uint16_t;

namespace error {
inline constexpr RuntimeError illegalFunctionCall = 5;
inline constexpr RuntimeError overflow = 6;
inline constexpr RuntimeError outOfMemory = 7;
inline constexpr RuntimeError divisionByZero = 11;
inline constexpr RuntimeError typeMismatch = 13;
inline constexpr RuntimeError outOfStringSpace = 14;
inline constexpr RuntimeError stringFormulaTooComplex = 16;
inline constexpr RuntimeError deviceTimeout = 24;
inline constexpr RuntimeError deviceFault = 25;
inline constexpr RuntimeError outOfPaper = 27;
inline constexpr RuntimeError badFileNameOrNumber = 52;
inline constexpr RuntimeError fileNotFound = 53;
inline constexpr RuntimeError badFileMode = 54;
inline constexpr RuntimeError fileAlreadyOpen = 55;
inline constexpr RuntimeError deviceIoError = 57;
inline constexpr RuntimeError diskFull = 61;
inline constexpr RuntimeError inputPastEndOfFile = 62;
inline constexpr RuntimeError badRecordNumber = 63;
inline constexpr RuntimeError badFileName = 64;
inline constexpr RuntimeError tooManyFiles = 67;
inline constexpr RuntimeError deviceUnavailable = 68;
inline constexpr RuntimeError communicationBufferOverflow = 69;
inline constexpr RuntimeError permissionDenied = 70;
inline constexpr RuntimeError diskNotReady = 71;
inline constexpr RuntimeError diskMediaError = 72;
inline constexpr RuntimeError advancedFeatureUnavailable = 73;
inline constexpr RuntimeError pathFileAccessError = 75;
inline constexpr RuntimeError pathNotFound = 76;
inline constexpr RuntimeError stringSpaceCorrupt = 0x9000;
inline constexpr RuntimeError outOfStackSpace = 0x9007;
inline constexpr RuntimeError noLineNumber = 0x9400;
inline constexpr RuntimeError requiresDos210 = 0x9800;
inline constexpr RuntimeError runtimeInitialization = 0x9801;
inline constexpr RuntimeError startUpOutOfMemory = 0x9802;
}  // namespace error

// Deliberately not a std::exception, so that no general handler swallows it.
struct ErrorSignal {
  RuntimeError code;
  // The file whose opening, reading, writing, closing or deletion failed, by the name the
  // program gave it; for the end of redirected input met by a question asked again, the
  // refusal it was asked again after ("OUT = IN", "Redo from start"); else empty.
  std::string file{};
};

[[noreturn]] void raiseError(RuntimeError code);

// The two other ends of the program travel the same road as an error.
// terminated: SIGTERM or SIGHUP; the channels are closed and the status is 128 + signal.
enum class EndKind : uint8_t { normal, breakKey, terminated };
struct EndSignal {
  EndKind kind;
  int signal = 0;
};

}  // namespace indenter::base
