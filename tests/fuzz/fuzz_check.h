#pragma once

// What the fuzz targets share: a check that stops the run where a model and the code
// disagree, so that libFuzzer keeps the input and a corpus replay fails on it.

#include <cstdio>
#include <cstdlib>

namespace indenter::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace indenter::fuzz
