// The hosts a fault sweep runs on, in one table: the in-memory model, and the POSIX host with a
// scratch folder as working directory. Each is wrapped in a FaultInjectingFileSystem, so the same
// failures go to both; what the run left is looked at around the wrapper.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/posix_file_system.h"
#include "support/fake_file_system.h"
#include "support/fault_injecting_file_system.h"
#include "support/run_process.h"

namespace quill::testing {

// The host a run goes to, wrapped so that its calls are logged and failed on demand, and a look at
// its files that goes around the wrapper. The working directory is `folder()`.
class SweepHost {
 public:
  virtual ~SweepHost() = default;
  FaultInjectingFileSystem& faulty() { return *faulty_; }
  virtual std::string folder() const = 0;
  virtual void addFile(const std::string& path, const std::string& bytes) = 0;
  virtual std::optional<std::string> contents(const std::string& path) const = 0;
  virtual bool exists(const std::string& path) const = 0;
  virtual std::size_t openHandles() const = 0;

 protected:
  void wrap(FileSystem& target) { faulty_ = std::make_unique<FaultInjectingFileSystem>(target); }

 private:
  std::unique_ptr<FaultInjectingFileSystem> faulty_;
};

class ModelHost : public SweepHost {
 public:
  ModelHost() { wrap(model_); }
  std::string folder() const override { return *model_.currentDirectory; }
  void addFile(const std::string& path, const std::string& bytes) override {
    model_.addFile(path, bytes);
  }
  std::optional<std::string> contents(const std::string& path) const override {
    return model_.contents(path);
  }
  bool exists(const std::string& path) const override { return model_.exists(path); }
  std::size_t openHandles() const override { return model_.openHandles(); }

 private:
  FileSystemModel model_;
};

// The POSIX host with a scratch folder as working directory (each test runs in a process of its
// own); handles are counted as the process's open descriptors beyond those open at the start.
class PosixHost : public SweepHost {
 public:
  PosixHost() {
    std::filesystem::current_path(scratch_.path());
    folder_ = std::filesystem::current_path().string();
    descriptorsAtStart_ = openDescriptors();
    wrap(posix_);
  }
  ~PosixHost() override { std::filesystem::current_path(previous_); }
  std::string folder() const override { return folder_; }
  void addFile(const std::string& path, const std::string& bytes) override {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::optional<std::string> contents(const std::string& path) const override {
    if (!exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& path) const override { return std::filesystem::exists(path); }
  std::size_t openHandles() const override {
    std::size_t now = openDescriptors();
    return now > descriptorsAtStart_ ? now - descriptorsAtStart_ : 0;
  }

 private:
  static std::size_t openDescriptors() {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
  }

  std::filesystem::path previous_ = std::filesystem::current_path();
  TempDirectory scratch_;
  std::string folder_;
  std::size_t descriptorsAtStart_ = 0;
  PosixFileSystem posix_;
};

// The hosts the sweep runs on, each with the same scenarios and faults.
struct HostKind {
  const char* name;
  std::unique_ptr<SweepHost> (*make)();
};
// Failure messages name the host, not the bytes of its entry.
void PrintTo(const HostKind& kind, std::ostream* out) { *out << kind.name; }
const HostKind sweepHosts[] = {
    {"model", [] { return std::unique_ptr<SweepHost>(std::make_unique<ModelHost>()); }},
    {"posix", [] { return std::unique_ptr<SweepHost>(std::make_unique<PosixHost>()); }},
};

}  // namespace quill::testing
