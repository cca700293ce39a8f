#include "cli/one_file.h"

#include <cstring>

#include "cli/report.h"
#include "filter/engine.h"

namespace quill {

std::string shownOutput(const FileJob& job) {
  return job.outputName.empty() ? "standard output" : job.outputName;
}

void fail(Outcome& outcome, std::string_view name, std::string_view reason) {
  outcome.failed = true;
  outcome.lines = failureLine(name, reason);
}

void dropTemporary(Run& run, Outcome& outcome, std::size_t slot) {
  if (outcome.temporary >= 0) run.host.close(outcome.temporary);
  outcome.temporary = -1;
  if (!outcome.temporaryPath.empty()) run.host.removeFile(outcome.temporaryPath);
  run.host.forgetTemporary(slot);
}

namespace {

// A result gathered in a worker's output buffer and written to its output a piece at a time.
struct GatheredResult {
  Run& run;
  const FileJob& job;
  int output;
  char* const out;
  Outcome& outcome;
  std::size_t held = 0;

  // Writes the first `count` bytes held and moves the rest up. False when the write failed.
  bool writeOut(std::size_t count) {
    if (int error = run.host.writeAll(output, out, count); error != 0) {
      fail(outcome, shownOutput(job), run.host.reason(error));
      return false;
    }
    outcome.bytesWritten += count;
    held -= count;
    if (held > 0) std::memmove(out, out + count, held);
    return true;
  }
  // Writes the whole 256 KiB pieces held, once at least gatherSize is.
  bool writeWholeUnits() {
    if (held < gatherSize) return true;
    const uint64_t at = outcome.bytesWritten;
    const std::size_t count = held / writeUnit * writeUnit;
    if (!writeOut(count)) return false;
    // A large new file's bytes start on their way to the disk as they are written, so that the
    // write-out before its rename has little left to wait for.
    if (outcome.temporary >= 0) run.host.startWritingOut(output, at, count);
    return true;
  }
};

// Moves the bytes of one input through the engine to `output`. False when a read or write
// failed; the outcome then says which.
bool filterBytes(Run& run, const FileJob& job, int input, int output, bool gather,
                 WorkBuffers& buffers, Outcome& outcome) {
  FilterEngine engine =
      makeFilterEngine(run.options.safe ? FilterRules::safe : FilterRules::compact, run.kernel,
                       /*ctrlZEndsData=*/false);
  // A regular file of length 0 that delivers bytes is one whose length the host does not tell
  // (the files of /proc): it is read until the host says it has ended.
  const bool knownSize =
      !job.fromStandardInput && job.input.kind == HostFileKind::regular && job.input.size > 0;
  char* const in = buffers.input.bytes;
  GatheredResult result{run, job, output, buffers.output.bytes, outcome};
  for (;;) {
    const HostRead read = run.host.read(input, in, readSize);
    if (read.error != 0) {
      fail(outcome, job.inputName, run.host.reason(read.error));
      return false;
    }
    if (read.count == 0) break;
    outcome.bytesRead += read.count;
    // A regular file that delivered less than asked, and all it held when the run was planned,
    // is at its end: one request fewer a file.
    const bool atEnd = knownSize && read.count < readSize && outcome.bytesRead >= job.input.size;
    run.counters.bytesDone.fetch_add(read.count, std::memory_order_relaxed);
    for (std::size_t at = 0; at < read.count;) {
      std::size_t taken = 0;
      result.held += filterSpan(engine, std::string_view(in + at, read.count - at),
                                result.out + result.held, taken);
      at += taken;
    }
    if (!gather) {
      if (result.held > 0 && !result.writeOut(result.held)) return false;
    } else if (!atEnd && !result.writeWholeUnits()) {
      return false;
    }
    if (atEnd) break;
  }
  result.held += finishFilter(engine, result.out + result.held);
  return result.held == 0 || result.writeOut(result.held);
}

void closeJobInput(CommandLineHost& host, const FileJob& job, int input) {
  if (!job.fromStandardInput) host.close(input);
}

// Makes the new file's folders where the job asks and this worker has not made them yet.
int makeJobFolders(CommandLineHost& host, const FileJob& job, WorkBuffers& buffers) {
  if (!job.makeFolders || job.outputFolder == buffers.madeFolder) return 0;
  const int error = makeFolders(host, job.outputFolder);
  if (error == 0) buffers.madeFolder = job.outputFolder;
  return error;
}

// The new file as a temporary beside where it goes, its device known and the permissions of
// the file it replaces given. False when that fails: the outcome says why, the input is closed
// and nothing of the new file is left.
bool openNewFile(Run& run, std::size_t slot, int input, WorkBuffers& buffers) {
  const FileJob& job = run.jobs[slot];
  Outcome& outcome = run.outcomes[slot];
  CommandLineHost& host = run.host;
  int error = makeJobFolders(host, job, buffers);
  if (error != 0) {
    closeJobInput(host, job, input);
    fail(outcome, job.outputFolder, host.reason(error));
    return false;
  }
  const HostOpened created = host.createTemporary(job.outputFolder, slot, outcome.temporaryPath);
  if (created.error != 0) {
    closeJobInput(host, job, input);
    outcome.temporaryPath.clear();
    host.forgetTemporary(slot);
    fail(outcome, job.outputName, host.reason(created.error));
    return false;
  }
  outcome.temporary = created.handle;
  // The file system the new file is on, asked once for each folder a worker writes into.
  if (buffers.folderAsked != job.outputFolder) {
    buffers.folderDevice =
        host.pathStatus(job.outputFolder.empty() ? "." : job.outputFolder).identity.device;
    buffers.folderAsked = job.outputFolder;
  }
  outcome.device = buffers.folderDevice;
  // A file replaced keeps its permissions; under -i its owner too, where this process may.
  if (job.existingOutput.error == 0 && job.existingOutput.kind == HostFileKind::regular)
    error = host.copyModeAndOwner(created.handle, job.existingOutput, job.replacesInput);
  if (error != 0) {
    closeJobInput(host, job, input);
    dropTemporary(run, outcome, slot);
    fail(outcome, job.outputName, host.reason(error));
    return false;
  }
  return true;
}

}  // namespace

void filterFile(Run& run, std::size_t slot, WorkBuffers& buffers) {
  const FileJob& job = run.jobs[slot];
  Outcome& outcome = run.outcomes[slot];
  CommandLineHost& host = run.host;
  if (!job.failure.empty()) {
    fail(outcome, job.failureName.empty() ? job.inputName : job.failureName, job.failure);
    return;
  }
  int input = standardInput;
  if (!job.fromStandardInput) {
    const HostOpened opened = host.openInput(job.inputName);
    if (opened.error != 0) {
      fail(outcome, job.inputName, host.reason(opened.error));
      return;
    }
    input = opened.handle;
  }
  int output = standardOutput;
  bool gather = job.existingOutput.kind == HostFileKind::regular;
  if (!job.outputName.empty()) {
    if (!openNewFile(run, slot, input, buffers)) return;
    gather = true;
    output = outcome.temporary;
  }
  const bool moved = filterBytes(run, job, input, output, gather, buffers, outcome);
  closeJobInput(host, job, input);
  if (moved && outcome.temporary >= 0 && outcome.bytesWritten >= ownSyncFrom) {
    if (int error = host.syncFile(outcome.temporary); error != 0) {
      fail(outcome, job.outputName, host.reason(error));
    } else {
      outcome.writtenOut = true;
    }
  }
  if (outcome.failed) dropTemporary(run, outcome, slot);
}

}  // namespace quill
