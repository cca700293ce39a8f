/*
 * Matches a file name against a fixed table of four-letter device names and opens the device found
 * on a channel number. The lookup gives a table row or null, and the opening takes that row.
 * Keyboard, screen and console need only their run hook, while the other devices are opened
 * through the host file system. The channel is attached last, so a check that raises leaves
 * nothing attached.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "files/channel_parts.h"
#include "files/channels.h"
#include "host/run_hooks.h"
#include "values/text.h"

namespace quill {

struct ReservedDevice {
  std::string_view name;
  bool acceptsInput;
  bool acceptsOutput;
  ChannelDevice device;  // host: the file system names its path, if it has the device
};

// Names must be four upper-case letters or digits: the lookup expects the colon at index 4 and
// raises only the caller's letters to upper case. PIPE takes neither direction, so no mode opens
// it.
constexpr ReservedDevice reservedDevices[] = {
    {"KYBD", true, false, ChannelDevice::keyboard}, {"SCRN", false, true, ChannelDevice::screen},
    {"CONS", false, true, ChannelDevice::console},  {"COM1", true, true, ChannelDevice::host},
    {"COM2", true, true, ChannelDevice::host},      {"LPT1", false, true, ChannelDevice::host},
    {"LPT2", false, true, ChannelDevice::host},     {"LPT3", false, true, ChannelDevice::host},
    {"PIPE", false, false, ChannelDevice::host},
};

const ReservedDevice* reservedDeviceOf(std::string_view name) {
  // The length test comes first, as it guards name[4] and the four bytes compared below. Text
  // after the colon is ignored: "com1:9600" finds COM1, while "COM1" alone finds nothing.
  if (name.size() < 5 || name[4] != ':') return nullptr;
  for (const ReservedDevice& device : reservedDevices) {
    bool same = std::equal(device.name.begin(), device.name.end(), name.begin(),
                           [](char a, char b) { return a == upperAscii(b); });
    if (same) return &device;
  }
  return nullptr;
}

void openReservedDevice(const ReservedDevice& device, int16_t number, ChannelMode mode) {
  std::optional<std::string> hostPath;
  // Looked up before the mode test, so an absent LPT1 opened for input raises deviceUnavailable,
  // and a present one badFileMode.
  if (device.device == ChannelDevice::host) {
    hostPath = hostFiles().devicePath(device.name);
    if (!hostPath) raiseError(deviceUnavailable);
  }
  // Every mode other than Input counts as output here.
  if (!(mode == ChannelMode::Input ? device.acceptsInput : device.acceptsOutput))
    raiseError(badFileMode);
  HostHandle handle = noHandle;
  switch (device.device) {
    case ChannelDevice::keyboard:
      if (!runHooks().readKeyboardByte) raiseError(deviceUnavailable);
      break;
    case ChannelDevice::screen:
      if (!runHooks().writeScreenBytes) raiseError(deviceUnavailable);
      break;
    case ChannelDevice::console:
      if (!runHooks().writeConsoleBytes) raiseError(deviceUnavailable);
      break;
    case ChannelDevice::host: {
      FileSystem& fs = hostFiles();
      OpenResult opened = fs.openExisting(
          *hostPath, mode == ChannelMode::Input ? OpenAccess::readOnly : OpenAccess::writeOnly);
      if (opened.cause != HostCause::none) raiseError(deviceUnavailable);
      if (fs.setRawTransfer(opened.handle) != HostCause::none) {
        // No channel owns the handle yet, so it must be closed before the error is raised.
        fs.close(opened.handle);
        raiseError(deviceIoError);
      }
      handle = opened.handle;
      break;
    }
  }
  attachDevice(number, mode, device.device, handle);
}

}  // namespace quill
