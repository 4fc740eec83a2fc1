/*
 * Turns generated C++ source into callable functions. A digest of the compile flags and the source
 * names a shared object in the cache folder; when it is missing, the source is written to a
 * temporary file, compiled by a child process and renamed into place. The library is then opened
 * and its four entry points looked up. Failures are reported as null, with no exception of its
 * own, so that a caller can go on without compiled kernels.
 */
#include "expressions/KernelCompiler.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kelda_internal {

namespace {

// The flags the kernels are compiled with; part of the digest.
const char* const kCompileFlags[] = {"-O2", "-fPIC", "-shared", "-ffp-contract=off", "-w"};

// FNV-1a of the text, as 16 hexadecimal digits.
std::string digestOf(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen digits and the terminating zero; padding with zeros keeps the digests at one length.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// Makes the folder and its parents when they are missing; false when it cannot.
bool makeFolders(const std::string& path) {
  // Starting at 1 skips a leading slash, whose prefix would be empty. For "/a/b" the prefixes
  // tried are "/a" at i = 2 and "/a/b" at i = 4.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      struct stat status;
      if (::stat(part.c_str(), &status) != 0 && ::mkdir(part.c_str(), 0755) != 0) return false;
    }
  }
  return true;
}

// Runs the compiler on the source file into the output; true when it succeeded.
bool compile(const std::string& source, const std::string& output) {
  std::vector<std::string> args = {"c++"};
  for (const char* flag : kCompileFlags) args.push_back(flag);
  args.insert(args.end(), {"-o", output, source});
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change until the spawn is done.
  // No shell is involved, so paths with spaces need no quoting.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number, not -1. A compiler that cannot be started may also show
  // up as a child with a non-zero exit status, which the last line covers.
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Unloading invalidates the four function pointers, so whoever keeps one must keep its owner too.
CompiledKernels::~CompiledKernels() {
  if (handle != nullptr) dlclose(handle);
}

std::shared_ptr<const CompiledKernels> compiledKernels(const std::string& source,
                                                       const std::string& folder) {
  std::string flags;
  for (const char* flag : kCompileFlags) flags += std::string(flag) + " ";
  // The flags are part of the digest, so changing them leads to a new library name and not to an
  // old object.
  const std::string digest = digestOf(flags + source);
  const std::string library = folder + "/kernel-" + digest + ".so";
  struct stat status;
  if (::stat(library.c_str(), &status) != 0) {
    if (!makeFolders(folder)) return nullptr;
    // The process id keeps the temporaries of two processes apart, and staying in the same folder
    // lets the rename be a single step within one file system.
    const std::string stem = folder + "/.kernel-" + digest + "." + std::to_string(::getpid());
    const std::string file = stem + ".cpp";
    {
      std::ofstream out(file);
      out << source;
      if (!out) return nullptr;
    }
    const bool built = compile(file, stem + ".so");
    std::remove(file.c_str());
    if (!built || std::rename((stem + ".so").c_str(), library.c_str()) != 0) {
      std::remove((stem + ".so").c_str());
      return nullptr;
    }
  }
  auto kernels = std::make_shared<CompiledKernels>();
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL lets several
  // libraries with the same function names be loaded side by side.
  kernels->handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (kernels->handle == nullptr) return nullptr;
  kernels->next = reinterpret_cast<NextKernel>(dlsym(kernels->handle, "kelda_next"));
  kernels->stage = reinterpret_cast<StageKernel>(dlsym(kernels->handle, "kelda_stage"));
  kernels->nextBatch =
      reinterpret_cast<NextBatchKernel>(dlsym(kernels->handle, "kelda_next_batch"));
  kernels->stageBatch =
      reinterpret_cast<StageBatchKernel>(dlsym(kernels->handle, "kelda_stage_batch"));
  if (kernels->next == nullptr || kernels->stage == nullptr || kernels->nextBatch == nullptr ||
      kernels->stageBatch == nullptr) {
    // Dropping the last owner here also closes the library.
    return nullptr;
  }
  return kernels;
}

}  // namespace kelda_internal
