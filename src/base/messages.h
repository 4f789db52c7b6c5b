#pragma once

// The catalogue of numbered messages, kept in its stored form: "<<FMSG>>", then records
// of a little-endian id, the text and a NUL, closed by the id 0xFFFF.

#include <cstdint>
#include <optional>
#include <string_view>

namespace indenter::base {

using MessageId = uint16_t;

namespace message {
inline constexpr MessageId redoFromStart = 0x8000;
inline constexpr MessageId bytesFree = 0x8001;
inline constexpr MessageId hitAnyKey = 0x8007;
inline constexpr MessageId in = 0x8008;
inline constexpr MessageId of = 0x8009;
inline constexpr MessageId line = 0x800A;
inline constexpr MessageId module = 0x800B;
inline constexpr MessageId atAddress = 0x800C;
inline constexpr MessageId breakText = 0x800D;
inline constexpr MessageId noLineNumber = 0x9400;
inline constexpr MessageId lowLevelBase = 0x9A00;
inline constexpr MessageId lowLevelHeading = 0x9AFF;
inline constexpr MessageId unprintableError = 0x10FF;
}  // namespace message

// The whole stored block, from "<<FMSG>>" to the closing 0xFFFF.
std::string_view messageCatalogue();

// The text of the first record with that id, or none.
std::optional<std::string_view> lookupMessage(MessageId id);

// Ids below 256 name run-time error texts.
inline MessageId widenMessageId(MessageId id) { return id < 0x100 ? static_cast<MessageId>(0x1000 + id) : id; }

}  // namespace indenter::base
