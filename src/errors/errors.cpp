#include "errors/errors.h"

namespace quill {

void raiseError(int number) { throw RunTimeError{number}; }

}  // namespace quill
