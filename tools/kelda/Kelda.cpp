// kelda: solves a model definition document whose dynamics are expressions, and traces a stored
// solution of one.
//
//   kelda solve MODEL.xml OUTPUT_DIR [--threads N] [--plot] [--interpret]
//   kelda trace MODEL.xml OUTPUT_DIR [--plot]
//
// solve reads the model and its Expressions element, compiles its kernels with the machine's C++
// compiler into $XDG_CACHE_HOME/kelda or ~/.cache/kelda (once per set of expressions; the
// interpreter evaluates when that fails, or with --interpret), solves it on the threads of the
// document's NumThreads (or N of --threads; 0 for every core), traces it when it has traces, and
// writes into OUTPUT_DIR (made when missing), each file whole or not at all, solution.tsv,
// errors.tsv, traces.tsv, solve-diagnostics.tsv (the solve diagnostics, one row per timestep) and
// diagnostics.txt (sweeps, the largest change of the last sweep, threads, evaluations per sweep,
// seconds of the solve, kernels compiled or interpreted). On a terminal it draws a progress bar
// on standard error. trace reads OUTPUT_DIR/solution.tsv and writes traces.tsv again. --plot
// then draws policy.png and traces.png with keldaplot (python3 with matplotlib), or says why it
// cannot.
//
// Exit codes, as kelda-check's: 0 when the run succeeded; 1, after "<file>: <refusal>" on
// standard output, when the model is refused (by the reader, its expressions or the solve); 2,
// after a line on standard error, for a wrong command line, an unreadable document or an output
// folder that cannot be written.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ExpressionProcess.h"
#include "../common/DocumentText.h"
#include "KeldaModel.h"
#include "detail/PureLoop.h"
#include "util/AtomicFile.h"
#include "util/Messages.h"

extern char** environ;

namespace {

struct Options {
  std::string command;
  std::string model;
  std::string folder;
  // -1 for the document's NumThreads.
  long threads = -1;
  bool plot = false;
  // Evaluates with the interpreter alone, compiling no kernels.
  bool interpret = false;
};

// Reads the command line into options; false for one that is not a command of kelda.
bool parse(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plot") {
      options.plot = true;
    } else if (a == "--interpret") {
      options.interpret = true;
    } else if (a == "--threads" && i + 1 < argc) {
      char* end = nullptr;
      options.threads = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || options.threads < 0) return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 3) return false;
  options.command = positional[0];
  options.model = positional[1];
  options.folder = positional[2];
  if (options.command == "trace" && options.threads != -1) return false;
  return options.command == "solve" || options.command == "trace";
}

// Makes the folder when it is missing; false, with errno set, when it cannot be made or is not
// a folder.
bool makeFolder(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  return ::mkdir(path.c_str(), 0777) == 0;
}

// Runs the program with the arguments, waiting for it, its standard error discarded when quiet;
// its exit code, or -1 when it cannot run.
int run(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The plotting tool: the one of the source tree when it is there, else the installed one.
std::string plotTool() {
  struct stat status;
  if (::stat(KELDA_SOURCE_PLOT_TOOL, &status) == 0) return KELDA_SOURCE_PLOT_TOOL;
  return KELDA_PLOT_TOOL;
}

// Draws policy.png and traces.png of the folder's results with Debian's python3 (the one
// keldaplot names) when it is there, else python3 on the path; says so when it has no matplotlib.
void plot(const std::string& folder, bool traces) {
  struct stat status;
  const std::string python =
      ::stat("/usr/bin/python3", &status) == 0 ? "/usr/bin/python3" : "python3";
  if (run({python, "-c", "import matplotlib"}, true) != 0) {
    std::cerr << kKeldaNoPlot << std::endl;
    return;
  }
  const std::string tool = plotTool();
  run({python, tool, "policy", folder + "/solution.tsv", folder + "/policy.png"});
  if (traces) run({python, tool, "traces", folder + "/traces.tsv", folder + "/traces.png"});
}

// Draws the progress of a solve on standard error when it is a terminal.
void showProgress(KeldaModel& model) {
  if (!::isatty(STDERR_FILENO)) return;
  model.progress = [](const KeldaProgress& p) {
    const int width = 40;
    const double share = p.total > 0 ? static_cast<double>(p.done) / p.total : 1.0;
    const int filled = static_cast<int>(share * width);
    std::cerr << '\r' << (p.stage == KeldaProgress::Stage::Solve ? "solve " : "trace ") << '['
              << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), ' ') << "] "
              << static_cast<int>(share * 100.0) << "% " << std::flush;
    return true;
  };
}

// The folder of the compiled kernels: $XDG_CACHE_HOME/kelda, else $HOME/.cache/kelda; empty when
// neither is set.
std::string kernelFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME")) {
    if (*cache != '\0') return std::string(cache) + "/kelda";
  }
  if (const char* home = std::getenv("HOME")) {
    if (*home != '\0') return std::string(home) + "/.cache/kelda";
  }
  return std::string();
}

// Writes the file at path through write, whole or not at all (a failed write throws "Cannot write
// <path>: <reason>." and leaves the previous file).
template <class Write>
void writeFile(const std::string& path, Write write) {
  kelda_internal::AtomicFile file(path);
  write(file.stream());
  file.commit();
}

void writeDiagnostics(std::ostream& out, const KeldaModel& model, double seconds,
                      bool compiled) {
  double evaluations = 0.0;
  KeldaModel& m = const_cast<KeldaModel&>(model);
  for (int t = 0; t < static_cast<int>(m.numTimesteps); ++t) {
    const double r = m.numRandomVars == 0 ? 1.0 : static_cast<double>(m.getProbSet(t).size());
    evaluations += static_cast<double>(m.stateGrids[t].getCardinality()) *
                   static_cast<double>(m.decisionGrids[t].getCardinality()) * r;
  }
  out.precision(15);
  out << "sweeps\t" << model.errors.size() << '\n'
      << "largest change of the last sweep\t" << (model.errors.empty() ? 0.0 : model.errors.back())
      << '\n'
      << "threads\t" << model.numThreads << '\n'
      << "evaluations per sweep\t" << evaluations << '\n'
      << "seconds\t" << seconds << '\n'
      << "kernels\t" << (compiled ? "compiled" : "interpreted") << '\n';
}

int solveOrTrace(const Options& o) {
  std::string text;
  if (!kelda_tools::readText(o.model.c_str(), text)) {
    std::cerr << kKeldaCannotRead << o.model << ": " << std::strerror(errno) << std::endl;
    return 2;
  }
  if (!makeFolder(o.folder)) {
    std::cerr << kKeldaCannotWrite << o.folder << ": " << std::strerror(errno) << std::endl;
    return 2;
  }
  const std::string solution = o.folder + "/solution.tsv";
  const std::string errors = o.folder + "/errors.tsv";
  const std::string traces = o.folder + "/traces.tsv";
  bool hasTraces = false;
  try {
    std::string copy = text;
    KeldaModel model = KeldaModel::fromString(&copy[0]);
    ExpressionProcess process = ExpressionProcess::fromString(text, model);
    hasTraces = model.numTraces > 0;
    if (o.threads >= 0) model.numThreads = static_cast<unsigned int>(o.threads);
    if (o.command == "solve") {
      process.applySalvage(model);
      const std::string folder = kernelFolder();
      if (!o.interpret && !folder.empty()) process.compileKernels(folder);
      showProgress(model);
      const auto start = std::chrono::steady_clock::now();
      model.solve(process);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      writeFile(solution, [&](std::ostream& out) { model.saveSolution(out, 0); });
      writeFile(errors, [&](std::ostream& out) { model.saveErrors(out, 0); });
      writeFile(o.folder + "/solve-diagnostics.tsv",
                [&](std::ostream& out) { model.diagnostics().save(out); });
      if (hasTraces) {
        model.trace(process);
        writeFile(traces, [&](std::ostream& out) { model.saveTraces(out, 0); });
      }
      if (model.progress) std::cerr << std::endl;
      writeFile(o.folder + "/diagnostics.txt", [&](std::ostream& out) {
        writeDiagnostics(out, model, took.count(), process.compiled());
      });
    } else {
      std::ifstream stored(solution);
      if (!stored || !model.loadSolution(stored)) {
        std::cout << o.model << ": " << kKeldaNoSolution << o.folder << '\n';
        return 1;
      }
      model.trace(process);
      writeFile(traces, [&](std::ostream& out) { model.saveTraces(out, 0); });
    }
  } catch (const std::exception& e) {
    std::cout << o.model << ": " << e.what() << std::endl;
    return 1;
  }
  if (o.plot) plot(o.folder, hasTraces);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << kKeldaUsage << std::endl;
    return 2;
  }
  return solveOrTrace(options);
}
