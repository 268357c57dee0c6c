#pragma once
// TAV_ADDRESS_SANITIZER is defined in a build with AddressSanitizer (gcc and clang tell it in
// their own ways).
#if defined(__SANITIZE_ADDRESS__)
#define TAV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_ADDRESS_SANITIZER 1
#endif
#endif
