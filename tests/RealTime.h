// Whether the tests' build keeps real time. The sanitizer build runs several
// times slower and cannot keep up on a loaded machine: a test judges real
// time (sound gaps, pitch, pacing, how soon a window follows) strictly where
// this holds, and checks only what needs no keeping up where it does not.
#pragma once

namespace realtime {

#ifdef KORVALDEN_ASAN
inline constexpr bool kKept = false;
#else
inline constexpr bool kKept = true;
#endif

} // namespace realtime
