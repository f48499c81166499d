// The pieces the benchmarks measure with and without: the paint pacing ("paint-pacing") and the
// pictures decoded by libpng rather than Qt's image reader ("libpng"). Only a build with QUENBY_BENCH_SWITCHES (the
// "bench" preset, which bench/run builds for these figures) reads QUENBY_BENCH_WITHOUT, a list of those names with
// commas between; every other build has every piece, and reads nothing.
#pragma once

#ifdef QUENBY_BENCH_SWITCHES
bool BenchSwitchedOff(const char *piece);
#else
constexpr bool BenchSwitchedOff(const char *)
{
    return false;
}
#endif
