#pragma once

// Memory bounds in tests. Under AddressSanitizer every allocation carries shadow memory and
// freed blocks wait in quarantine, so the same program needs several times the memory.

namespace quelvor::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr long MemoryFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr long MemoryFactor = 4;
#else
inline constexpr long MemoryFactor = 1;
#endif
#else
inline constexpr long MemoryFactor = 1;
#endif

} // namespace quelvor::test
