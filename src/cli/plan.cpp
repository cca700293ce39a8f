/*
 * Works out, before any result is written, which files a run filters and where each result goes.
 * planRun first settles whether -o is a folder, then turns each INPUT into jobs, walking folders
 * under -r, and last compares all the jobs with each other. Trouble with one file is kept as that
 * job's failure and leaves the others to run, whereas a usage error or a refusal stops the whole
 * run. makeFolders is apart from this: the workers call it later, when a job asks for its output
 * folder to be made.
 */
#include "cli/plan.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "cli/report.h"

namespace quill {
namespace {

// Stops at one character, so that "/" stays the root and does not become an empty name.
std::string withoutTrailingSlashes(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

std::string lastName(const std::string& path) {
  const std::string name = withoutTrailingSlashes(path);
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An empty result stands for the current folder, and joined gives the bare name back for it:
// "x.html" has the folder "", "/x.html" has "/".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Sorting by name makes the order of the jobs, and so of the results, independent of the order in
// which the host lists a folder.
bool lessByBytes(const HostEntry& a, const HostEntry& b) { return a.name < b.name; }

// One spelling for the names of one path, by their letters alone: no empty or "." component,
// and a ".." takes away the name before it ("out//a/../x.html" is "out/x.html").
std::string lexicallyNormal(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      // A ".." with no name before it is kept in a relative path, as "../x" lies elsewhere than
      // "x", but dropped in an absolute one: "/../x" is "/x".
      parts.pop_back();
    } else if (!(part == ".." && path.starts_with('/'))) {
      parts.push_back(part);
    }
  }
  std::string normal = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) normal += '/';
    normal += parts[i];
  }
  return normal;
}

// Holds the plan while it grows. decideOutput must run before addInput, since addFile and walk
// read what it found out about -o, and findRefusals needs the complete list of jobs.
struct Planner {
  const CommandLineOptions& options;
  CommandLineHost& host;
  RunPlan plan{};
  bool outputIsFolder = false;
  std::string outputFolder{};           // -o DIR without its trailing slashes
  HostFileStatus outputFolderStatus{};  // of -o OUTPUT, a folder or not

  FileJob newJob(const std::string& name) const {
    FileJob job;
    job.inputName = name;
    job.replacesInput = options.inPlace;
    return job;
  }

  // The failed job keeps its place in the plan, so its error is reported in input order;
  // findRefusals passes over it.
  void failed(FileJob job, int error) {
    job.failure = host.reason(error);
    plan.jobs.push_back(std::move(job));
  }

  // One file to filter: where its result goes.
  void addFile(FileJob job, const std::string& relativeFolder) {
    if (job.replacesInput) {
      job.outputName = job.inputName;
      job.outputFolder = folderOf(job.inputName);
      if (job.input.kind != HostFileKind::regular) {
        job.failure = "not a regular file, cannot be replaced";
      }
    } else if (outputIsFolder) {
      // With an empty relativeFolder, joined gives "out/", and the slash is taken off again to
      // leave "out"; the root "/" is kept by the size check. With "a/b" the folder is "out/a/b".
      job.outputFolder = joined(outputFolder, relativeFolder);
      if (!job.outputFolder.empty() && job.outputFolder.back() == '/' &&
          job.outputFolder.size() > 1)
        job.outputFolder.pop_back();
      job.outputName = joined(job.outputFolder, lastName(job.inputName));
      job.makeFolders = true;
    } else if (options.output) {
      job.outputName = *options.output;
      job.outputFolder = folderOf(job.outputName);
    }
    // The status of what is already at the output serves three ends: findRefusals compares its
    // identity, a replaced file's permissions are copied from it, and for standard output it
    // decides whether the result is gathered into large writes.
    if (job.outputName.empty()) {
      job.existingOutput = host.handleStatus(standardOutput);
    } else if (job.replacesInput) {
      job.existingOutput = job.input;
    } else if (!outputIsFolder && options.output) {
      job.existingOutput = outputFolderStatus;  // -o FILE: asked for already
    } else if (outputIsFolder && outputFolderStatus.kind == HostFileKind::missing) {
      // Nothing can be in a folder that is not there yet.
      job.existingOutput.error = ENOENT;
    } else {
      job.existingOutput = host.pathStatus(job.outputName);
    }
    // Only a regular file is replaced by a rename: a device, a FIFO or a folder is left alone.
    if (!job.outputName.empty() && !job.replacesInput && job.failure.empty() &&
        job.existingOutput.error == 0 && job.existingOutput.kind != HostFileKind::regular) {
      // Here the output is at fault, so the failure line names it instead of the input.
      job.failureName = job.outputName;
      job.failure = job.existingOutput.kind == HostFileKind::directory
                        ? host.reason(EISDIR)
                        : "not a regular file, not replaced";
    }
    plan.jobs.push_back(std::move(job));
  }

  // relativeFolder grows along with folder but starts empty, so the name of the INPUT folder is
  // not part of the output: "site/a/x.html" under "site" goes to "out/a/x.html". Two INPUT folders
  // that hold the same relative name therefore meet in one output, which findRefusals reports.
  void walk(const std::string& folder, const std::string& relativeFolder) {
    int error = 0;
    std::optional<std::vector<HostEntry>> entries = host.listFolder(folder, error);
    // A folder that cannot be listed becomes one failed job under its own name, and the walk goes
    // on with its neighbours.
    if (!entries) {
      FileJob job;
      job.inputName = folder;
      failed(std::move(job), error);
      return;
    }
    std::sort(entries->begin(), entries->end(), lessByBytes);
    for (const HostEntry& entry : *entries) {
      const std::string path = joined(folder, entry.name);
      if (entry.kind == HostFileKind::directory) {
        const HostFileStatus status = host.pathStatus(path);
        // The results' own folder inside the tree is not walked again.
        if (outputIsFolder && outputFolderStatus.error == 0 &&
            status.identity == outputFolderStatus.identity)
          continue;
        walk(path, joined(relativeFolder, entry.name));
      } else if (entry.kind == HostFileKind::regular && isHtmlName(entry.name)) {
        FileJob job = newJob(path);
        job.input = host.pathStatus(path);
        if (const int error = job.input.error; error != 0) {
          failed(std::move(job), error);
          continue;
        }
        addFile(std::move(job), relativeFolder);
      }
    }
  }

  void addInput(const std::string& name) {
    FileJob job = newJob(name);
    if (name == "-") {
      job.fromStandardInput = true;
      job.input = host.handleStatus(standardInput);
      addFile(std::move(job), "");
      return;
    }
    job.input = host.pathStatus(name);
    if (const int error = job.input.error; error != 0) return failed(std::move(job), error);
    if (job.input.kind == HostFileKind::directory) {
      if (!options.recursive) return failed(std::move(job), EISDIR);
      walk(withoutTrailingSlashes(name), "");
      return;
    }
    addFile(std::move(job), "");
  }

  // Gives false with plan.usageError set when the INPUTs do not fit the kind of output.
  bool decideOutput() {
    if (!options.output) return true;
    const std::string& output = *options.output;
    outputFolderStatus = host.pathStatus(output);
    bool anyFolderInput = false;
    if (options.recursive) {
      for (const std::string& input : options.inputs)
        anyFolderInput = anyFolderInput ||
                         (input != "-" && host.pathStatus(input).kind == HostFileKind::directory);
    }
    // A trailing slash or a folder INPUT under -r makes -o a folder even before it exists. With
    // "out" missing, "-o out x.html" writes a file called out, while "-o out/ x.html" writes
    // out/x.html.
    outputIsFolder = output.back() == '/' || outputFolderStatus.kind == HostFileKind::directory ||
                     anyFolderInput;
    if (!outputIsFolder && options.inputs.size() > 1) {
      plan.usageError = "several INPUTs need -o DIR or -i; " + output + " is not a folder";
      return false;
    }
    if (outputIsFolder &&
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end()) {
      plan.usageError = "standard input has no name to give its result in a folder";
      return false;
    }
    outputFolder = withoutTrailingSlashes(output);
    return true;
  }

  // No output may be an input, and no two inputs may have one output.
  void findRefusals() {
    std::map<FileIdentity, std::size_t, bool (*)(const FileIdentity&, const FileIdentity&)> inputs(
        [](const FileIdentity& a, const FileIdentity& b) {
          return a.device != b.device ? a.device < b.device : a.inode < b.inode;
        });
    // All inputs are gathered before any output is checked, because an output may be the input of
    // a later job. A file named twice keeps its first index, so under -i the second job finds an
    // input that is not its own and is refused. Standard input counts only when it is a regular
    // file.
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
      const FileJob& job = plan.jobs[i];
      if (job.failure.empty() && job.input.error == 0 &&
          (job.input.kind == HostFileKind::regular || !job.fromStandardInput))
        inputs.emplace(job.input.identity, i);
    }
    std::map<std::string, std::size_t> outputNames;
    // The comparison is a plain function pointer, which would be null by default, so the second
    // map is given the first one's.
    std::map<FileIdentity, std::size_t, decltype(inputs.key_comp())> outputFiles(inputs.key_comp());
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
      const FileJob& job = plan.jobs[i];
      if (!job.failure.empty()) continue;
      const std::string shownOutput = job.outputName.empty() ? "standard output" : job.outputName;
      const bool outputExists =
          job.existingOutput.error == 0 && job.existingOutput.kind == HostFileKind::regular;
      if (outputExists) {
        auto input = inputs.find(job.existingOutput.identity);
        if (input != inputs.end() && !(job.replacesInput && input->second == i)) {
          plan.refusals += failureLine(
              shownOutput, "is the input " + plan.jobs[input->second].inputName + ", not replaced");
          continue;
        }
        // Identity finds one existing file behind two different spellings or links, which
        // comparing names would miss.
        auto [other, isNew] = outputFiles.emplace(job.existingOutput.identity, i);
        if (!isNew) {
          plan.refusals += failureLine(shownOutput, "would be the result of both " +
                                                        plan.jobs[other->second].inputName +
                                                        " and " + job.inputName);
          continue;
        }
      }
      if (job.outputName.empty()) continue;
      const std::string key = lexicallyNormal(job.outputName);
      auto [other, isNew] = outputNames.emplace(key, i);
      // Outputs that do not exist yet have no identity, so their normalised names are compared:
      // "a/x.html" and "b/x.html" with "-o out/" both give "out/x.html". Existing ones were
      // compared above.
      if (!isNew && !outputExists) {
        plan.refusals += failureLine(shownOutput, "would be the result of both " +
                                                      plan.jobs[other->second].inputName + " and " +
                                                      job.inputName);
      }
    }
  }
};

}  // namespace

bool isHtmlName(std::string_view name) {
  auto endsWith = [&](std::string_view end) {
    // A name that is nothing but the ending, such as ".html", does not count. Capitals in the name
    // are lowered before comparing, so "INDEX.HTM" does.
    if (name.size() <= end.size()) return false;
    return std::equal(end.begin(), end.end(), name.end() - static_cast<long>(end.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
  };
  return endsWith(".htm") || endsWith(".html");
}

RunPlan planRun(const CommandLineOptions& options, CommandLineHost& host) {
  Planner planner{options, host};
  // plan is a member and not a local variable, so without std::move the return would copy it.
  if (!planner.decideOutput()) return std::move(planner.plan);
  for (const std::string& input : options.inputs) planner.addInput(input);
  planner.findRefusals();
  return std::move(planner.plan);
}

// Tries the whole path first and climbs only when a parent is missing. For "out/a/b" with no
// "out", the calls go down to "out", then make "out/a" and "out/a/b" on the way back. Gives 0 or
// the first error that stops it.
int makeFolders(CommandLineHost& host, const std::string& folder) {
  if (folder.empty()) return 0;
  int error = host.makeFolder(folder);
  if (error != ENOENT) return error;
  const std::size_t slash = folder.find_last_of('/', folder.size() - 1);
  // No parent is left to make, which also ends the recursion.
  if (slash == std::string::npos || slash == 0) return error;
  if (int parent = makeFolders(host, folder.substr(0, slash)); parent != 0) return parent;
  return host.makeFolder(folder);
}

}  // namespace quill
