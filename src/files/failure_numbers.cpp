#include "files/failure_numbers.h"

#include <array>
#include <cstddef>

namespace quill {

namespace {

constexpr std::size_t causeCount = static_cast<std::size_t>(HostCause::other) + 1;
constexpr std::size_t requestCount = static_cast<std::size_t>(ChannelRequest::position) + 1;

// One row a request, one column a cause in the order HostCause lists them: none, fileMissing,
// directoryMissing, accessRefused, sharingViolation, noFreeHandle, directoryFull,
// differentDrives, partialWrite, notReady, writeProtected, noSuchUnit, ioError, writeFault,
// outOfPaper, unknownMedium, other. The numbers are those errors/errors.h names. The device-level
// causes (notReady to unknownMedium) are failures of the drive or device, and raise its numbers
// whatever the request; only a character device or stream that is not ready times out (24) where a
// disk is not ready (71).
// clang-format off
constexpr std::array<std::array<int16_t, causeCount>, requestCount> numbers = {{
    // non fil dir acc shr hnd ful drv prt rdy wrp unt  io flt pap med oth
    {{  0, 53, 76, 75, 70, 53, 53, 53, 53, 71, 70, 68, 57, 25, 27, 72, 53}},  // openInput
    {{  0, 67, 76, 75, 70, 67, 67, 67, 67, 71, 70, 68, 57, 25, 27, 72, 67}},  // openOutput
    {{  0, 53, 76, 75, 70, 67, 67, 67, 67, 71, 70, 68, 57, 25, 27, 72, 67}},  // createOutput
    {{  0, 75, 76, 75, 70, 75, 75, 75, 75, 71, 70, 68, 57, 25, 27, 72, 75}},  // releaseCreated
    {{  0, 75, 75, 75, 70, 75, 75, 75, 75, 71, 70, 68, 57, 25, 27, 72, 75}},  // diskTransfer
    {{  0, 57, 57, 57, 70, 57, 57, 57, 57, 24, 70, 68, 57, 25, 27, 72, 57}},  // deviceTransfer
    {{  0,  0,  0,  0, 70,  0,  0,  0,  0, 71, 70, 68, 57, 25, 27, 72,  0}},  // lock
    {{  0, 76, 76, 75, 75, 76, 76, 76, 76, 71, 70, 68, 57, 25, 27, 72, 76}},  // directoryName
    {{  0, 53, 76, 58,  5,  5,  5, 74,  5, 71, 70, 68, 57, 25, 27, 72,  5}},  // rename
    {{  0, 63, 63, 63, 63, 63, 63, 63, 63, 71, 70, 68, 57, 25, 27, 72, 63}},  // position
}};
// clang-format on

}  // namespace

int failureNumber(ChannelRequest request, HostCause cause) {
  return numbers[static_cast<std::size_t>(request)][static_cast<std::size_t>(cause)];
}

}  // namespace quill
