// The chip's code-option words: the crystal check before anything is erased, the three ways a
// code option is brought up to date (Set Code Option commands, rewriting the option page,
// writing the 32-byte option block) and the code-security word of the 32-bit parts.
//
// Byte 6 of a chip's code option carries the crystal bits and the security bits. A set
// security bit (a bit of the mask that reads 0) means the code option may not be changed; that
// is no failure, the run still succeeds when the data verify does.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/sequence_context.h"

namespace praxor {

// Which of the two command sets a step speaks: 0x01..0x09, or 0x20..0x2A (group 6).
enum class CommandSet { kFirst, kSecond };

inline constexpr std::string_view kCrystalQuestion =
    "X'tal setting in code option does not match!! Do you want to continue?";
inline constexpr std::string_view kCrystalQuestionCaption = "Error";

// The image's 8 code-option bytes, at byte offset 2 x the variant's code-option word.
std::span<const uint8_t, 8> ImageCodeOption(const SequenceContext& ctx);

// The crystal bits of chip and image agree under the mask (a mask of 0 always agrees).
bool CrystalMatches(uint8_t chipByte6, uint8_t imageByte6, uint16_t crystalMask);
// Compares byte 6 of the chip's code option with the image's; when they disagree, asks the user
// whether to go on. False ends the run before the erase.
bool CheckCrystal(SequenceContext& ctx, std::span<const uint8_t, 8> chipOption);

// True when the code option may be written: every bit of the mask reads 1 in byte 6.
bool SecurityAllowsUpdate(uint8_t chipByte6, uint16_t securityMask);

// The command method: read, test the security bits, write the image's 8 bytes, read back and
// compare. A read-back mismatch is only traced; false only when a command failed.
bool UpdateOptionByCommand(SequenceContext& ctx, CommandSet set = CommandSet::kFirst);

// The page method of groups 8 and 15 (after the data verify matched) and of group 12; it ends
// the sequence, so its result is the sequence's result.
bool UpdateOptionPage(SequenceContext& ctx);

// The 16-byte option block O written at the end of the option page of groups 8 and 15 from the
// chip's 16 code-option bytes and the image's last 16 page bytes (0x1FF0..0x1FFF): the chip's
// bytes where the chip's settings must survive, the image's elsewhere, and two merged bytes.
std::array<uint8_t, 16> BuildOptionBlock(int group, std::span<const uint8_t, 16> chipOption,
                                         std::span<const uint8_t, 16> imageBlock);

// Group 12: merges the chip's code option into the image's last 16 option-page bytes
// (0x7FF0..0x7FFF) in place; the image stays changed after the run, so a second run writes the
// merged bytes and merges again.
void MergeOptionIntoImage12(std::span<const uint8_t, 16> chipOption,
                            std::span<uint8_t, 16> imageBlock);

// The block method of group 16: true when the chip holds the image's 32 option bytes afterwards.
bool UpdateOptionBlock(SequenceContext& ctx);

// The code-security word of the 32-bit groups for the run's code-security level.
uint16_t CodeSecurityWord(int group, int32_t level);
// Sends the 64-byte Set Encryption Algorithm carrying the code-security word after the first
// two bytes of the version answer's second group (ctx.versionSecond).
bool SendCodeSecurity(SequenceContext& ctx);

}  // namespace praxor
