#pragma once
// Marks the classes and functions that applications link against, so that the library can be
// built with hidden default visibility without losing its interface.
#if defined(__GNUC__) || defined(__clang__)
#define TVNSVII_API __attribute__((visibility("default")))
#else
#define TVNSVII_API
#endif
