// The number an operation raised, for tests of the operations that raise run-time errors.
#pragma once

#include <functional>

#include "errors/errors.h"

namespace quill::testing {

// The number a call raised, 0 when it returned.
inline int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace quill::testing
