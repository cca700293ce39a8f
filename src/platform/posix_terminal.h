// The Terminal of a POSIX process. Standard output, when it is a terminal, is the screen; with
// standard output redirected and standard input a terminal, the screen is the controlling
// terminal (/dev/tty); with both redirected nothing is drawn and no terminal is touched.
// Keys come from standard input: decoded key sequences when it is a terminal (raw mode: no echo,
// no line editing, no signals from keys, no flow control), its bytes one by one otherwise.
#pragma once

#include "host/terminal.h"

namespace quill {

// Takes over the process's terminal once (saving its settings, raw mode, the crash restore)
// and returns it; later calls return the same terminal. The settings come back at handBack,
// at a suspend (SIGTSTP, taken again with a full repaint on SIGCONT) and at a crash.
Terminal& openPosixTerminal();

}  // namespace quill
