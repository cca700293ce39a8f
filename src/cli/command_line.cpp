#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/one_file.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/work_buffers.h"
#include "filter/engine.h"

namespace quill {
namespace {

// An input this small (a regular file) takes so little time that finished results wait for it.
constexpr uint64_t quickInputUpTo = uint64_t{1} << 20;
constexpr std::size_t mostWaitingResults = 128;
constexpr auto longestWaitBeforeWritingOut = std::chrono::milliseconds(20);

bool isQuick(const FileJob& job) {
  return !job.failure.empty() ||
         (!job.fromStandardInput && job.input.kind == HostFileKind::regular &&
          job.input.size <= quickInputUpTo);
}

// Whether the results that wait are written out and renamed as soon as this one joins them:
// waiting for more gains nothing when it is the last, when its own worker wrote it out already,
// or when the next input takes long.
bool commitsAtOnce(const Run& run, std::size_t slot) {
  return slot + 1 == run.jobs.size() || run.outcomes[slot].writtenOut ||
         !isQuick(run.jobs[slot + 1]);
}

// Finished files in input order: written out, renamed onto their names, and their lines written,
// a few at a time so that small files share one request to write out their file system.
class Committer {
 public:
  // Each result that waits holds its new file open: at most a quarter of what the process may
  // hold open waits, beside the workers' own files.
  Committer(Run& run, ErrorStream& errors, std::size_t openFileLimit)
      : run_(run),
        errors_(errors),
        mostWaiting_(std::clamp<std::size_t>(openFileLimit / 4, 1, mostWaitingResults)) {}

  void add(std::size_t slot) {
    waiting_.push_back(slot);
    if (waiting_.size() >= mostWaiting_) commit();
  }
  bool waiting() const { return !waiting_.empty(); }

  void commit() {
    writeOutTogether();
    std::string lines;
    for (std::size_t slot : waiting_) {
      Outcome& outcome = run_.outcomes[slot];
      const FileJob& job = run_.jobs[slot];
      if (!outcome.failed && outcome.temporary >= 0) rename(job, outcome, slot);
      if (outcome.failed) {
        failed_ = true;
      } else {
        removed_ += outcome.bytesRead - outcome.bytesWritten;
        read_ += outcome.bytesRead;
        if (run_.options.verbose)
          outcome.lines = resultLine(job.inputName, outcome.bytesRead,
                                     outcome.bytesRead - outcome.bytesWritten);
      }
      lines += outcome.lines;
      outcome.lines.clear();
      run_.counters.filesDone.fetch_add(1, std::memory_order_relaxed);
    }
    committed_ += waiting_.size();
    waiting_.clear();
    errors_.write(lines);
  }

  bool anyFailed() const { return failed_; }
  // How many files are done with, and how many more may hold a new file open meanwhile.
  std::size_t committed() const { return committed_; }
  std::size_t mostWaiting() const { return mostWaiting_; }
  uint64_t bytesRead() const { return read_; }
  uint64_t bytesRemoved() const { return removed_; }

 private:
  // One request a file system for several new files; a single one is written out alone.
  void writeOutTogether() {
    std::vector<std::size_t> notYet;
    for (std::size_t slot : waiting_) {
      const Outcome& outcome = run_.outcomes[slot];
      if (!outcome.failed && outcome.temporary >= 0 && !outcome.writtenOut) notYet.push_back(slot);
    }
    if (notYet.empty()) return;
    std::vector<std::pair<uint64_t, int>> done;  // device, error
    for (std::size_t slot : notYet) {
      Outcome& outcome = run_.outcomes[slot];
      auto same = std::find_if(done.begin(), done.end(),
                               [&](const auto& entry) { return entry.first == outcome.device; });
      int error = 0;
      if (same != done.end()) {
        error = same->second;
      } else {
        error = notYet.size() == 1 ? run_.host.syncFile(outcome.temporary)
                                   : run_.host.syncFileSystem(outcome.temporary);
        done.emplace_back(outcome.device, error);
      }
      if (error != 0) {
        fail(outcome, run_.jobs[slot].outputName, run_.host.reason(error));
        dropTemporary(run_, outcome, slot);
      } else {
        outcome.writtenOut = true;
      }
    }
  }

  void rename(const FileJob& job, Outcome& outcome, std::size_t slot) {
    CommandLineHost& host = run_.host;
    int error = host.close(outcome.temporary);
    outcome.temporary = -1;
    if (error == 0) error = host.renameReplacing(outcome.temporaryPath, job.outputName);
    if (error != 0) {
      fail(outcome, job.outputName, host.reason(error));
      dropTemporary(run_, outcome, slot);
      return;
    }
    host.forgetTemporary(slot);
  }

  Run& run_;
  ErrorStream& errors_;
  std::size_t mostWaiting_;
  std::size_t committed_ = 0;
  std::vector<std::size_t> waiting_;
  bool failed_ = false;
  uint64_t read_ = 0;
  uint64_t removed_ = 0;
};

void runInOrder(Run& run, Committer& committer) {
  WorkBuffers buffers;
  for (std::size_t slot = 0; slot < run.jobs.size(); ++slot) {
    filterFile(run, slot, buffers);
    committer.add(slot);
    if (commitsAtOnce(run, slot)) committer.commit();
  }
}

// What the workers share: the next file to take, the files finished, and how far ahead of
// the files done with they may start.
struct WorkShare {
  WorkShare(Run& run, Committer& committer)
      : run(run), committer(committer), finished(run.jobs.size(), 0) {}

  void allowMore() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      startBefore = committer.committed() + committer.mostWaiting();
    }
    mayStart.notify_all();
  }

  // One worker: takes the next file until none is left.
  void work(WorkBuffers& buffers) {
    for (;;) {
      const std::size_t slot = next.fetch_add(1);
      if (slot >= run.jobs.size()) return;
      {
        std::unique_lock<std::mutex> lock(mutex);
        mayStart.wait(lock, [&] { return slot < startBefore; });
      }
      filterFile(run, slot, buffers);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        finished[slot] = 1;
        awaited = slot == committerAwaits;
      }
      // Only the file the committer waits for wakes it: the others it finds finished.
      if (awaited) finishedOne.notify_one();
    }
  }

  // Hands each file to the committer in the order given, as its worker finishes it.
  void commitInOrder() {
    for (std::size_t slot = 0; slot < run.jobs.size(); ++slot) {
      std::unique_lock<std::mutex> lock(mutex);
      committerAwaits = slot;
      auto isFinished = [&] { return finished[slot] != 0; };
      // Results that wait are written out and renamed before a long wait for the next one.
      if (committer.waiting() &&
          !finishedOne.wait_for(lock, longestWaitBeforeWritingOut, isFinished)) {
        lock.unlock();
        committer.commit();
        allowMore();
        lock.lock();
      }
      finishedOne.wait(lock, isFinished);
      lock.unlock();
      committer.add(slot);
      if (commitsAtOnce(run, slot)) committer.commit();
      allowMore();
    }
  }

  Run& run;
  Committer& committer;
  std::mutex mutex;
  std::condition_variable finishedOne;
  std::condition_variable mayStart;
  std::vector<char> finished;
  std::size_t committerAwaits = 0;  // the file the committer waits for
  std::atomic<std::size_t> next{0};
  // The workers run no further ahead of the files done with than the results that may wait:
  // each finished result holds its new file open until it is renamed. None starts before every
  // worker is made: a new worker that ran at once on the processor of the thread making them
  // would keep that thread, and the workers it has yet to make, waiting.
  std::size_t startBefore = 0;
};

void runWorkers(Run& run, Committer& committer, unsigned workers) {
  WorkShare share(run, committer);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  // As many workers as the host gives threads for; with none, this thread does the work.
  for (unsigned i = 0; i < workers; ++i) {
    try {
      // A worker's buffers are made on this thread and freed by the worker as it ends: a thread
      // whose first request for memory is that large is given a heap of its own to hold them,
      // whose pages then stay until the process ends and make its end slower.
      threads.emplace_back([&share, buffers = std::make_unique<WorkBuffers>()]() mutable {
        share.work(*buffers);
        buffers.reset();
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) {
    runInOrder(run, committer);
    return;
  }
  share.allowMore();
  share.commitInOrder();
  for (std::thread& thread : threads) thread.join();
}

// On a terminal standard error only, and not where it would come between the keys typed as a
// terminal standard input or the bytes of a result on a terminal standard output.
bool showsProgress(const RunPlan& plan, CommandLineHost& host) {
  if (!host.isTerminal(standardError)) return false;
  for (const FileJob& job : plan.jobs) {
    if (job.fromStandardInput && host.isTerminal(standardInput)) return false;
    if (job.outputName.empty() && host.isTerminal(standardOutput)) return false;
  }
  return true;
}

}  // namespace

int runFiles(const CommandLineOptions& options, CommandLineHost& host, const FilterKernel& kernel) {
  RunPlan plan = planRun(options, host);
  if (!plan.usageError.empty()) {
    host.writeStandardError(usageErrorText(plan.usageError));
    return 2;
  }
  if (!plan.refusals.empty()) {
    host.writeStandardError(plan.refusals);
    return 1;
  }
  Run run{options, host, kernel, plan.jobs, {}, {}};
  run.outcomes.resize(plan.jobs.size());
  run.counters.files = plan.jobs.size();
  uint64_t totalBytes = 0;
  bool allKnown = true;
  for (const FileJob& job : plan.jobs) {
    if (!job.failure.empty()) continue;
    allKnown = allKnown && job.input.kind == HostFileKind::regular;
    totalBytes += job.input.size;
  }
  if (allKnown) run.counters.bytes = totalBytes;
  host.reserveTemporarySlots(plan.jobs.size());

  ErrorStream errors(host, run.counters, showsProgress(plan, host));
  // A worker holds two files open at a time: at most a quarter of what the process may hold
  // open goes to the workers.
  const std::size_t openFileLimit = plan.jobs.size() > 1 ? host.openFileLimit() : 4;
  Committer committer(run, errors, openFileLimit);
  unsigned workers = options.jobs;
  if (workers == 0) workers = plan.jobs.size() > 1 ? host.usableProcessors() : 1;
  workers = static_cast<unsigned>(std::min<std::size_t>(
      {workers, plan.jobs.size(), std::max<std::size_t>(1, openFileLimit / 8)}));
  if (workers <= 1) {
    runInOrder(run, committer);
  } else {
    runWorkers(run, committer, workers);
  }
  if (options.verbose && plan.jobs.size() > 1)
    errors.write(resultLine("total", committer.bytesRead(), committer.bytesRemoved()));
  errors.finish();
  return committer.anyFailed() ? 1 : 0;
}

int runCommandLine(const ReadArguments& arguments, CommandLineHost& host,
                   const FilterKernel& kernel) {
  if (arguments.meaning == ArgumentsMeaning::usageError) {
    host.writeStandardError(usageErrorText(arguments.usageError));
    return 2;
  }
  return runFiles(arguments.options, host, kernel);
}

}  // namespace quill
