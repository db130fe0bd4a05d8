// Whether a text's characters, cut by the first-byte rule, are all of 1 to
// 4 bytes: a byte below 0x80, or a lead byte 0xC0-0xF7 followed by exactly
// the continuation bytes (0x80-0xBF) its length asks for. Only the shape
// is checked (overlong forms and surrogates pass): it is what makes the
// listed words' bytes give the characters' answer (byte_automaton.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// 32 bytes at a time with AVX2 where the processor has it (chosen once, at
// the first call, from cpuid; x86-64 Linux), 16 with SSE2 otherwise where
// the build has it (every x86-64 and the 32-bit x86 build, the Windows DLL
// included), a byte at a time elsewhere.
bool well_formed(const uint8_t* text, size_t length) noexcept;

// The 16-byte check (SSE2 builds), which tests compare with the others.
bool well_formed_sse2(const uint8_t* text, size_t length) noexcept;

// The byte-at-a-time check, which the vector one must agree with.
bool well_formed_bytewise(const uint8_t* text, size_t length) noexcept;

}  // namespace tarvo
