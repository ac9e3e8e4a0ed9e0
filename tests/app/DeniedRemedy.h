#pragma once
// What the advice after a refused device must point to on this system: the udev rule on Linux;
// on Windows, the other program that holds the tablet.

#if defined(_WIN32)
inline constexpr const char* kDeniedRemedyMention = "Another program holds the tablet";
#else
inline constexpr const char* kDeniedRemedyMention = "70-mendrix.rules";
#endif
