#include "KeldaMpi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelParts.h"
#include "util/AtomicFile.h"
#include "util/MemoryBudget.h"
#include "util/Messages.h"

namespace {

using kelda_internal::AtomicFile;

// The tags of the messages between two ranks.
constexpr int kLeftoversTag = 1;
constexpr int kRowsTag = 2;
constexpr int kRowRequestTag = 3;
constexpr int kRowTag = 4;

std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return kMpiUnknownFailure;
  }
}

// Agrees on the failures of every rank of comm (error: this rank's, or null; told: what the
// other ranks are told of it): returns when no rank failed; else the lowest failing rank rethrows
// its exception and the others throw a KeldaRankFailure of what it told. Sets agreed when it
// throws.
void agreeTelling(MPI_Comm comm, int rank, int size, std::exception_ptr error,
                  const std::string& told, bool* agreed = nullptr) {
  const int mine = error ? rank : size;
  int lowest = size;
  MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm);
  if (lowest == size) return;
  std::string message = rank == lowest ? told : std::string();
  unsigned long long length = message.size();
  MPI_Bcast(&length, 1, MPI_UNSIGNED_LONG_LONG, lowest, comm);
  message.resize(static_cast<std::size_t>(length));
  MPI_Bcast(message.data(), static_cast<int>(length), MPI_CHAR, lowest, comm);
  if (agreed != nullptr) *agreed = true;
  if (rank == lowest) std::rethrow_exception(error);
  throw KeldaRankFailure(message, lowest);
}

// The same, the others told the failure's what() (see messageOf).
void agreeOn(MPI_Comm comm, int rank, int size, std::exception_ptr error, bool* agreed = nullptr) {
  agreeTelling(comm, rank, size, error, error ? messageOf(error) : std::string(), agreed);
}

// What the other ranks are told of a document at path that cannot be read, from its errno.
std::string cannotRead(const char* path, int number) {
  return std::string(kMpiCannotRead) + path + kMpiCannotReadReason + std::strerror(number) +
         kMpiCannotReadEnd;
}

// The refusal of this rank's model when one of its parts differs from rank 0's (rank 0's hashes
// are broadcast to every rank), or null. Collective.
std::exception_ptr differingModel(MPI_Comm comm, int rank, const KeldaModel& model) {
  const std::vector<kelda_internal::ModelPart> parts = kelda_internal::partsOf(model);
  int count = static_cast<int>(parts.size());
  MPI_Bcast(&count, 1, MPI_INT, 0, comm);
  std::vector<std::uint64_t> first(static_cast<std::size_t>(count));
  if (rank == 0) {
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = parts[i].hash;
  }
  MPI_Bcast(first.data(), count, MPI_UINT64_T, 0, comm);
  const std::string part = kelda_internal::differingPart(parts, first);
  if (part.empty()) return nullptr;
  return std::make_exception_ptr(std::runtime_error(std::string(kMpiModelsDiffer) + part +
                                                    kMpiModelsDifferOn + std::to_string(rank) +
                                                    kMpiModelsDifferEnd));
}

// Runs f, returning what it threw, or null.
template <class F>
std::exception_ptr failureOf(F&& f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

double bitsOf(long long v) {
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

long long indexOf(double d) {
  long long v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}

// Appends the leftovers of a working point to out: four lengths, then the next state's values,
// snapped values and indices (their bits) and the random values.
void appendLeftovers(const KeldaSolutionPoint& p, std::vector<double>& out) {
  for (std::size_t n : {p.next.values.size(), p.next.snappedValues.size(), p.next.indices.size(),
                        p.random.size()}) {
    out.push_back(static_cast<double>(n));
  }
  out.insert(out.end(), p.next.values.begin(), p.next.values.end());
  out.insert(out.end(), p.next.snappedValues.begin(), p.next.snappedValues.end());
  for (long long i : p.next.indices) out.push_back(bitsOf(i));
  out.insert(out.end(), p.random.begin(), p.random.end());
}

// Reads what appendLeftovers wrote from in[at] on.
void takeLeftovers(const std::vector<double>& in, std::size_t at, KeldaSolutionPoint& p) {
  const std::size_t lengths = at;
  at += 4;
  auto take = [&](std::vector<double>& to, double n) {
    to.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
    at += static_cast<std::size_t>(n);
  };
  take(p.next.values, in[lengths]);
  take(p.next.snappedValues, in[lengths + 1]);
  p.next.indices.resize(static_cast<std::size_t>(in[lengths + 2]));
  for (long long& i : p.next.indices) i = indexOf(in[at++]);
  take(p.random, in[lengths + 3]);
}

// The doubles of a row before its vectors: indices, timestep, value, risks, feasibility, the
// next state's flat index, dimensions and marks, and the lengths of the state and decision.
constexpr std::size_t kRowScalars = 15;

// Writes every field of a row into out: the scalars, the state and decision, the leftovers.
void packRow(const KeldaSolutionPoint& p, std::vector<double>& out) {
  const SnappedValue& n = p.next;
  out.assign({bitsOf(p.decisionIndex), bitsOf(p.stateIndex), static_cast<double>(p.timestep),
              p.value, p.riskLow, p.riskHigh, p.riskInf, p.feasible ? 1.0 : 0.0,
              bitsOf(n.flatIndex), static_cast<double>(n.numDims), n.below ? 1.0 : 0.0,
              n.above ? 1.0 : 0.0, n.valid ? 1.0 : 0.0, static_cast<double>(p.state.size()),
              static_cast<double>(p.decision.size())});
  out.insert(out.end(), p.state.begin(), p.state.end());
  out.insert(out.end(), p.decision.begin(), p.decision.end());
  appendLeftovers(p, out);
}

void unpackRow(const std::vector<double>& in, KeldaSolutionPoint& p) {
  SnappedValue& n = p.next;
  p.decisionIndex = indexOf(in[0]);
  p.stateIndex = indexOf(in[1]);
  p.timestep = static_cast<int>(in[2]);
  p.value = in[3];
  p.riskLow = in[4];
  p.riskHigh = in[5];
  p.riskInf = in[6];
  p.feasible = in[7] != 0.0;
  n.flatIndex = indexOf(in[8]);
  n.numDims = static_cast<int>(in[9]);
  n.below = in[10] != 0.0;
  n.above = in[11] != 0.0;
  n.valid = in[12] != 0.0;
  const auto states = static_cast<long>(in[13]);
  const auto decisions = static_cast<long>(in[14]);
  const auto vectors = in.begin() + static_cast<long>(kRowScalars);
  p.state.assign(vectors, vectors + states);
  p.decision.assign(vectors + states, vectors + states + decisions);
  takeLeftovers(in, kRowScalars + static_cast<std::size_t>(states + decisions), p);
}

// Receives a message of elements of type (doubles or chars) from rank `from` into in, whatever
// its length.
template <class T>
void receiveAll(MPI_Comm comm, int from, int tag, MPI_Datatype type, std::vector<T>& in) {
  MPI_Status status;
  MPI_Probe(from, tag, comm, &status);
  int count = 0;
  MPI_Get_count(&status, type, &count);
  in.resize(static_cast<std::size_t>(count));
  MPI_Recv(in.data(), count, type, from, tag, comm, MPI_STATUS_IGNORE);
}

void receiveDoubles(MPI_Comm comm, int from, int tag, std::vector<double>& in) {
  receiveAll(comm, from, tag, MPI_DOUBLE, in);
}

// The block of this rank in the evaluation loop: its range, the ring of leftovers and the
// exchange of values.
class MpiBlock final : public kelda_detail::StateBlock {
 public:
  MpiBlock(MPI_Comm comm, int rank, int size, const KeldaModel& model)
      : comm_(comm), rank_(rank), size_(size), model_(model) {}

  void range(int, long long states, long long& first, long long& last) override {
    KeldaMpi::blockOf(states, size_, rank_, first, last);
  }

  // The values of t + 1 that endTimestep(t + 1) gathered; those of the end of the horizon, which
  // open every sweep, are gathered from the rows here.
  const double* nextValues(int t, const KeldaSolutionAtTime& next) override {
    if (held_ != t + 1) gather(t + 1, next);
    return all_.data();
  }

  double largestError(double mine) override {
    double largest = mine;
    MPI_Allreduce(&mine, &largest, 1, MPI_DOUBLE, MPI_MAX, comm_);
    return largest;
  }

  // Rank r takes the leftovers of rank r - 1 at the same timestep; rank 0 those the last rank
  // left at the timestep before, which the last rank sends only now, once another timestep is
  // known to follow, and sizes them for this one as a single program does.
  void receiveLeftovers(int t, KeldaSolutionPoint& carry) override {
    if (size_ == 1) return;
    if (rank_ == size_ - 1 && pending_) {
      MPI_Send(packed_.data(), static_cast<int>(packed_.size()), MPI_DOUBLE, 0, kLeftoversTag,
               comm_);
      pending_ = false;
    }
    if (rank_ > 0) {
      receiveDoubles(comm_, rank_ - 1, kLeftoversTag, received_);
      takeLeftovers(received_, 0, carry);
    } else if (started_) {
      receiveDoubles(comm_, size_ - 1, kLeftoversTag, received_);
      takeLeftovers(received_, 0, carry);
      kelda_detail::prepareWorkingPoint(model_, carry, t, model_.nextStateGrid(t));
    }
    started_ = true;
  }

  void endTimestep(int t, KeldaSolutionAtTime& atTime, const KeldaSolutionPoint& carry,
                   std::exception_ptr error) override {
    if (size_ > 1) {
      packed_.clear();
      appendLeftovers(carry, packed_);
      if (rank_ < size_ - 1) {
        MPI_Send(packed_.data(), static_cast<int>(packed_.size()), MPI_DOUBLE, rank_ + 1,
                 kLeftoversTag, comm_);
      } else {
        pending_ = true;
      }
    }
    held_ = -1;
    agreeOn(comm_, rank_, size_, error, &agreed_);
    gather(t, atTime);
  }

  bool agreed() const { return agreed_; }

 private:
  // All-gathers the values of the rows of timestep t, the block's, into all_ (every state's).
  void gather(int t, const KeldaSolutionAtTime& atTime) {
    const long long states =
        model_.stateGrids[t % static_cast<int>(model_.numTimesteps)].getCardinality();
    counts_.resize(static_cast<std::size_t>(size_));
    offsets_.resize(static_cast<std::size_t>(size_));
    for (int r = 0; r < size_; ++r) {
      long long first = 0, last = 0;
      KeldaMpi::blockOf(states, size_, r, first, last);
      counts_[static_cast<std::size_t>(r)] = static_cast<int>(last - first);
      offsets_[static_cast<std::size_t>(r)] = static_cast<int>(first);
    }
    const int count = counts_[static_cast<std::size_t>(rank_)];
    mine_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < mine_.size(); ++i) mine_[i] = atTime.points[i].value;
    all_.resize(static_cast<std::size_t>(states));
    MPI_Allgatherv(mine_.data(), count, MPI_DOUBLE, all_.data(), counts_.data(), offsets_.data(),
                   MPI_DOUBLE, comm_);
    held_ = t;
  }

  MPI_Comm comm_;
  int rank_;
  int size_;
  const KeldaModel& model_;
  // The leftovers this rank passes on, and those it received.
  std::vector<double> packed_, received_;
  // The last rank holds leftovers that rank 0 has not received yet.
  bool pending_ = false;
  // A timestep was settled (rank 0 receives the leftovers of every later one).
  bool started_ = false;
  // A failure was thrown on every rank.
  bool agreed_ = false;
  std::vector<int> counts_, offsets_;
  // The values of the block, and of every state of timestep held_ (-1: none).
  std::vector<double> mine_, all_;
  int held_ = -1;
};

// Writes the rows first ... last - 1 of atTime as KeldaSolutionAtTime::save writes them.
void writeRows(std::ostream& out, KeldaSolutionAtTime& atTime, int t, long long first,
               long long last) {
  for (long long s = first; s < last; ++s) {
    atTime[s].timestep = t;
    atTime[s].save(out);
    out << std::endl;
  }
}

// The number of states of timestep t of the model's horizon.
long long statesOf(const KeldaModel& model, int t) {
  return model.stateGrids[t % static_cast<int>(model.numTimesteps)].getCardinality();
}

// The state of the first row of atTime, of a timestep of `states` states whose block here begins
// at first: 0 when it holds every row (a single program's table), else first.
long long firstRow(const KeldaSolutionAtTime& atTime, long long states, long long first) {
  return static_cast<long long>(atTime.points.size()) == states ? 0 : first;
}

// True when every timestep of the table holds rowsOf(n) rows, n the number of its states.
template <class Rows>
bool tableHolds(const KeldaModel& model, Rows&& rowsOf) {
  const int horizon = static_cast<int>(model.numTimesteps);
  if (horizon < 1 || model.solution.timesteps.size() != static_cast<std::size_t>(horizon) + 1) {
    return false;
  }
  for (int t = 0; t <= horizon; ++t) {
    if (static_cast<long long>(model.solution[t].points.size()) != rowsOf(statesOf(model, t))) {
      return false;
    }
  }
  return true;
}

// Writes the solution table to out on rank 0 (out is null elsewhere), as KeldaSolution::save
// writes it, each rank sending the rows of its blocks as text, at most pieceRows at a
// time. Returns rank 0's failure to write, or null; every rank takes part to the end.
std::exception_ptr streamSolution(MPI_Comm comm, int rank, int size, long long pieceRows,
                                  const KeldaModel& model, KeldaSolution& table,
                                  std::ostream* out) {
  std::exception_ptr error;
  if (rank == 0) {
    // The header of KeldaSolution::save: the columns named by the grids of timestep 0 when their
    // variables are named.
    error = failureOf([&] {
      const KeldaSolutionPoint& first = table.timesteps.front().points.front();
      if (table.stateGrids.size() > 0 && table.decisionGrids.size() > 0) {
        first.saveHeaders(*out, table.stateGrids[0], table.decisionGrids[0]);
      } else {
        first.saveHeaders(*out);
      }
      *out << std::endl;
    });
  }
  // The other ranks' rows are written with the precision that the rows before them leave: the
  // first row of the table, which a fresh stream writes, is always rank 0's.
  std::ostringstream text;
  text.precision(kValuePrecision);
  std::vector<char> received;
  const long long step = std::max(1LL, pieceRows);
  for (int t = 0; t <= table.numTimesteps; ++t) {
    KeldaSolutionAtTime& atTime = table[t];
    const long long states = statesOf(model, t);
    for (int r = 0; r < size; ++r) {
      long long first = 0, last = 0;
      KeldaMpi::blockOf(states, size, r, first, last);
      if (r == 0) {
        if (rank == 0 && !error) error = failureOf([&] { writeRows(*out, atTime, t, 0, last); });
        continue;
      }
      for (long long from = first; from < last; from += step) {
        const long long to = std::min(last, from + step);
        if (rank == r) {
          text.str(std::string());
          const long long row = firstRow(atTime, states, first);
          writeRows(text, atTime, t, from - row, to - row);
          const std::string piece = text.str();
          MPI_Send(piece.data(), static_cast<int>(piece.size()), MPI_CHAR, 0, kRowsTag, comm);
        } else if (rank == 0) {
          receiveAll(comm, r, kRowsTag, MPI_CHAR, received);
          if (!error) {
            error = failureOf([&] {
              out->write(received.data(), static_cast<std::streamsize>(received.size()));
              out->flush();
            });
          }
        }
      }
    }
  }
  return error;
}

// The rank of the block that holds state s of n states over `ranks` ranks (see KeldaMpi::blockOf).
int ownerOf(long long n, int ranks, long long s) {
  const long long base = n / ranks;
  const long long extra = n % ranks;
  const long long inLonger = extra * (base + 1);
  return static_cast<int>(s < inLonger ? s / (base + 1) : extra + (s - inLonger) / base);
}

// Rank 0's view of the policy while it traces: the rows of its own blocks from its table (rank 0's
// block of a timestep begins at state 0), the others fetched from the rank that holds them, one
// request of two numbers and one row (see packRow) per trace step of another block, and
// the values that the reoptimizing traces read, gathered before.
class RemoteRows final : public kelda_detail::PolicyRows {
 public:
  RemoteRows(MPI_Comm comm, int size, KeldaModel& model, const std::vector<double>& values,
             const std::vector<std::size_t>& offsets)
      : comm_(comm), size_(size), model_(model), values_(values), offsets_(offsets) {}

  const KeldaSolutionPoint& row(int t, long long s) override {
    const int holder = ownerOf(statesOf(model_, t), size_, s);
    if (holder == 0) return model_.solution[t][s];
    const long long request[2] = {t, s};
    MPI_Send(request, 2, MPI_LONG_LONG, holder, kRowRequestTag, comm_);
    receiveDoubles(comm_, holder, kRowTag, received_);
    unpackRow(received_, row_);
    return row_;
  }

  const double* values(int t) override {
    return values_.data() + offsets_[static_cast<std::size_t>(t)];
  }

 private:
  MPI_Comm comm_;
  int size_;
  KeldaModel& model_;
  const std::vector<double>& values_;
  const std::vector<std::size_t>& offsets_;
  std::vector<double> received_;
  KeldaSolutionPoint row_;
};

// On a rank other than 0: sends rank 0 the rows of this rank's blocks it asks for, until it asks
// for timestep -1.
void serveRows(MPI_Comm comm, int rank, int size, KeldaModel& model) {
  std::vector<double> packed;
  for (;;) {
    long long request[2] = {-1, -1};
    MPI_Recv(request, 2, MPI_LONG_LONG, 0, kRowRequestTag, comm, MPI_STATUS_IGNORE);
    if (request[0] < 0) return;
    const int t = static_cast<int>(request[0]);
    const long long states = statesOf(model, t);
    long long first = 0, last = 0;
    KeldaMpi::blockOf(states, size, rank, first, last);
    KeldaSolutionAtTime& atTime = model.solution[t];
    packRow(atTime[request[1] - firstRow(atTime, states, first)], packed);
    MPI_Send(packed.data(), static_cast<int>(packed.size()), MPI_DOUBLE, 0, kRowTag, comm);
  }
}

// Sizes values for the value of every state of timesteps 1 ... T, those of t from offsets[t] on,
// after checking their memory ("The values that the reoptimizing traces read on rank 0 would
// need ...").
void sizeValues(const KeldaModel& model, std::vector<double>& values,
                std::vector<std::size_t>& offsets) {
  const int horizon = static_cast<int>(model.numTimesteps);
  double total = 0.0;
  for (int t = 1; t <= horizon; ++t) total += static_cast<double>(statesOf(model, t));
  kelda_internal::requireMemory(kelda_internal::listBytes(total) +
                                    kelda_internal::listBytes(horizon + 1.0),
                                kMpiValuesTooLarge);
  offsets.assign(static_cast<std::size_t>(horizon) + 1, 0);
  std::size_t at = 0;
  for (int t = 1; t <= horizon; ++t) {
    offsets[static_cast<std::size_t>(t)] = at;
    at += static_cast<std::size_t>(statesOf(model, t));
  }
  values.resize(at);
}

// Gathers on rank 0 into values (sized by sizeValues there) the values of the rows of every
// block of timesteps 1 ... T, one timestep at a time.
void gatherValues(MPI_Comm comm, int rank, int size, const KeldaModel& model,
                  std::vector<double>& values, const std::vector<std::size_t>& offsets) {
  std::vector<int> counts(static_cast<std::size_t>(size)), starts(counts.size());
  std::vector<double> mine;
  for (int t = 1; t <= static_cast<int>(model.numTimesteps); ++t) {
    const long long states = statesOf(model, t);
    for (int r = 0; r < size; ++r) {
      long long first = 0, last = 0;
      KeldaMpi::blockOf(states, size, r, first, last);
      counts[static_cast<std::size_t>(r)] = static_cast<int>(last - first);
      starts[static_cast<std::size_t>(r)] = static_cast<int>(first);
    }
    const KeldaSolutionAtTime& atTime = model.solution[t];
    const long long first = starts[static_cast<std::size_t>(rank)];
    const long long row = firstRow(atTime, states, first);
    mine.resize(static_cast<std::size_t>(counts[static_cast<std::size_t>(rank)]));
    for (std::size_t i = 0; i < mine.size(); ++i) {
      mine[i] = atTime[first - row + static_cast<long long>(i)].value;
    }
    double* to = rank == 0 ? values.data() + offsets[static_cast<std::size_t>(t)] : nullptr;
    MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, to, counts.data(),
                starts.data(), MPI_DOUBLE, 0, comm);
  }
}

// Puts the files in place, then an empty trace report at tracesFile.
void replaceWithEmptyReport(std::vector<AtomicFile*> files, const char* tracesFile) {
  AtomicFile empty(tracesFile);
  files.push_back(&empty);
  kelda_internal::replaceInOrder(files);
}

}  // namespace

KeldaRankFailure::KeldaRankFailure(const std::string& what, int rank)
    : std::runtime_error(what), rank(rank) {}

KeldaRankFailure::~KeldaRankFailure() = default;

KeldaMpi::KeldaMpi(MPI_Comm comm) : comm_(comm) {
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
}

void KeldaMpi::blockOf(long long n, int ranks, int r, long long& first, long long& last) {
  const long long base = n / ranks;
  const long long extra = n % ranks;
  first = r * base + std::min<long long>(r, extra);
  last = first + base + (r < extra ? 1 : 0);
}

void KeldaMpi::agree(std::exception_ptr error) {
  agreeOn(comm_, rank_, size_, error);
}

double KeldaMpi::exchangeBytes(const KeldaModel& model, int ranks) {
  double most = 1.0;
  double variables = 0.0;
  for (const LinearGrid& grid : model.stateGrids.grids) {
    most = std::max(most, static_cast<double>(grid.getCardinality()));
    variables = std::max(variables, static_cast<double>(grid.numSets));
  }
  // The values of every state and of the rank's block; the leftovers sent and received (four
  // lengths, three lists of the next state and the random values).
  const double leftovers = 4.0 + 3.0 * variables + static_cast<double>(model.numRandomVars);
  return kelda_internal::listBytes(most) + kelda_internal::listBytes(std::ceil(most / ranks)) +
         2.0 * kelda_internal::listBytes(leftovers);
}

bool KeldaMpi::holdsBlocks(const KeldaModel& model) const {
  return tableHolds(model, [&](long long states) { return blockSize(states); });
}

bool KeldaMpi::sizedForSolve(const KeldaModel& model) const {
  return model.solutionFitsGrids() || holdsBlocks(model);
}

long long KeldaMpi::blockSize(long long states) const {
  long long first = 0, last = 0;
  blockOf(states, size_, rank_, first, last);
  return last - first;
}

double KeldaMpi::tableBytes(const KeldaModel& model, int ranks) {
  return kelda_internal::rankTableBytes(
      static_cast<int>(model.numTimesteps), kelda_internal::shapesOf(model.stateGrids),
      kelda_internal::shapesOf(model.decisionGrids), static_cast<double>(model.numRandomVars),
      ranks, SolutionStorage::Rows);
}

void KeldaMpi::sizeSolution(KeldaModel& model, double salvage) {
  agree(failureOf([&] {
    const int horizon = static_cast<int>(model.numTimesteps);
    if (horizon < 1) throw std::runtime_error(kTableNoTimesteps);
    model.stateGrids.check(horizon);
    model.decisionGrids.check(horizon);
    kelda_internal::requireMemory(tableBytes(model, size_), kTableTooLarge);
    KeldaSolution& table = model.solution;
    table.timesteps.clear();
    table.timesteps.shrink_to_fit();
    table.numTimesteps = horizon;
    table.stateGrids = model.stateGrids;
    table.decisionGrids = model.decisionGrids;
    table.numRandomVars = static_cast<int>(model.numRandomVars);
    table.salvageValue = salvage;
    table.timesteps.resize(static_cast<std::size_t>(horizon) + 1);
    for (int t = 0; t <= horizon; ++t) {
      const int g = t % horizon;
      table[t].resize(t, blockSize(statesOf(model, t)), model.stateGrids[g].numSets,
                      model.decisionGrids[g].numSets, static_cast<int>(model.numRandomVars),
                      salvage);
    }
  }));
}

void KeldaMpi::runChecks(KeldaModel& model) {
  agree(failureOf([&] { kelda_detail::runSharedChecks(model, size_); }));
}

KeldaModel KeldaMpi::fromFile(const char* path) {
  std::optional<KeldaModel> model;
  std::exception_ptr error;
  std::string told;
  try {
    model.emplace(kelda_detail::readSharedDocument(path, size_, /*print=*/rank_ == 0));
  } catch (int number) {
    // The errno of a file that cannot be read (a folder, say): the others are told its reason.
    error = std::current_exception();
    told = cannotRead(path, number);
  } catch (...) {
    error = std::current_exception();
    told = messageOf(error);
  }
  agreeTelling(comm_, rank_, size_, error, told);
  sizeSolution(*model, model->salvageValue);
  return std::move(*model);
}

void KeldaMpi::keepBlocks(KeldaModel& model) const {
  if (size_ == 1 || holdsBlocks(model)) return;
  for (int t = 0; t <= static_cast<int>(model.numTimesteps); ++t) {
    std::vector<KeldaSolutionPoint>& rows = model.solution[t].points;
    long long first = 0, last = 0;
    blockOf(static_cast<long long>(rows.size()), size_, rank_, first, last);
    std::vector<KeldaSolutionPoint> block(std::make_move_iterator(rows.begin() + first),
                                          std::make_move_iterator(rows.begin() + last));
    rows.swap(block);
  }
}

std::unique_ptr<kelda_detail::StateBlock> KeldaMpi::begin(KeldaModel& model,
                                                          std::exception_ptr refused) {
  if (!refused) {
    refused = failureOf([&] {
      if (model.storage == SolutionStorage::Compact) throw std::runtime_error(kCompactDistributed);
      for (const LinearGrid& grid : model.stateGrids.grids) {
        if (grid.getCardinality() > INT_MAX) throw std::runtime_error(kMpiTooManyStates);
      }
      kelda_internal::requireMemory(exchangeBytes(model, size_), kMpiExchangeTooLarge);
    });
  }
  const std::exception_ptr differing = differingModel(comm_, rank_, model);
  if (!refused) refused = differing;
  agree(refused);
  keepBlocks(model);
  return std::make_unique<MpiBlock>(comm_, rank_, size_, model);
}

void KeldaMpi::escaped(const kelda_detail::StateBlock& block, std::exception_ptr error) {
  if (static_cast<const MpiBlock&>(block).agreed()) std::rethrow_exception(error);
  std::cerr << messageOf(error) << std::endl;
  MPI_Abort(comm_, 1);
  std::terminate();
}

void KeldaMpi::solve(KeldaModel& model, SequentialDecisionProcess& process) {
  std::unique_ptr<kelda_detail::StateBlock> block = begin(model, refusal(model, process));
  try {
    kelda_detail::solveWith(model, process, false, nullptr, nullptr, block.get());
  } catch (...) {
    escaped(*block, std::current_exception());
  }
}

void KeldaMpi::saveSolution(KeldaModel& model, const char* file) {
  std::optional<AtomicFile> out;
  agree(failureOf([&] {
    if (!filled(model)) throw std::runtime_error(kPrintUnfilled);
    if (rank_ == 0) out.emplace(file);
  }));
  std::exception_ptr error = streamSolution(comm_, rank_, size_, pieceRows, model, model.solution,
                                            rank_ == 0 ? &out->stream() : nullptr);
  if (rank_ == 0 && !error) error = failureOf([&] { out->commit(); });
  agree(error);
}

void KeldaMpi::trace(KeldaModel& model, SequentialDecisionProcess& process) {
  const bool lookAhead = model.reoptimize && model.numTraces != 0;
  std::vector<double> values;
  std::vector<std::size_t> offsets;
  agree(failureOf([&] {
    if (!sizedForSolve(model)) throw std::runtime_error(kTraceUnsized);
    if (rank_ == 0 && lookAhead) sizeValues(model, values, offsets);
  }));
  if (lookAhead) gatherValues(comm_, rank_, size_, model, values, offsets);
  handOverPoint(model, process);
  std::exception_ptr error;
  if (rank_ == 0) {
    RemoteRows rows(comm_, size_, model, values, offsets);
    error = failureOf([&] { kelda_detail::traceWith(model, process, rows); });
    const long long done[2] = {-1, -1};
    for (int r = 1; r < size_; ++r) MPI_Send(done, 2, MPI_LONG_LONG, r, kRowRequestTag, comm_);
  } else {
    serveRows(comm_, rank_, size_, model);
  }
  agree(error);
}

void KeldaMpi::handOverPoint(const KeldaModel& model, SequentialDecisionProcess& process) const {
  const long long states = model.stateGrids[0].getCardinality();
  const int holder = static_cast<int>(std::min<long long>(size_, states) - 1);
  if (holder <= 0) return;
  std::vector<double> packed;
  if (rank_ == holder) {
    packRow(process.current, packed);
    MPI_Send(packed.data(), static_cast<int>(packed.size()), MPI_DOUBLE, 0, kRowTag, comm_);
  } else if (rank_ == 0) {
    receiveDoubles(comm_, holder, kRowTag, packed);
    unpackRow(packed, process.current);
  }
}

bool KeldaMpi::filled(const KeldaModel& model) const {
  // Rank 0's block is never empty; another rank's may be.
  return sizedForSolve(model) && (rank_ != 0 || !model.solution[0].points.empty());
}

void KeldaMpi::checkFiles(const char* solutionFile, const char* errorsFile,
                          const char* tracesFile) {
  std::exception_ptr error;
  if (rank_ == 0) {
    error = failureOf([&] {
      for (const char* file : {solutionFile, errorsFile, tracesFile}) {
        kelda_internal::checkWritable(file);
      }
    });
  }
  agree(error);
}

void KeldaMpi::execute(KeldaModel& model, SequentialDecisionProcess& process,
                       const char* solutionFile, const char* errorsFile, const char* tracesFile) {
  checkFiles(solutionFile, errorsFile, tracesFile);
  solve(model, process);
  writeResults(model, process, solutionFile, errorsFile, tracesFile);
}

void KeldaMpi::writeResults(KeldaModel& model, SequentialDecisionProcess& process,
                            const char* solutionFile, const char* errorsFile,
                            const char* tracesFile) {
  std::optional<AtomicFile> solutionOut, errorsOut;
  agree(failureOf([&] {
    if (!filled(model)) throw std::runtime_error(kPrintUnfilled);
    if (rank_ == 0) solutionOut.emplace(solutionFile);
  }));
  std::exception_ptr error = streamSolution(comm_, rank_, size_, pieceRows, model, model.solution,
                                            rank_ == 0 ? &solutionOut->stream() : nullptr);
  if (rank_ == 0 && !error) {
    error = failureOf([&] {
      solutionOut->finish();
      errorsOut.emplace(errorsFile);
      model.saveErrors(errorsOut->stream(), 0);
      errorsOut->finish();
    });
  }
  agree(error);
  // Every rank takes part in the trace; rank 0 then puts the files in place, as KeldaModel::execute
  // does: a refused trace puts them in place with an empty report, and is thrown on every rank.
  const std::exception_ptr refused = failureOf([&] { trace(model, process); });
  if (rank_ == 0) {
    std::vector<AtomicFile*> files{&*solutionOut, &*errorsOut};
    error = failureOf([&] {
      if (refused) {
        replaceWithEmptyReport(files, tracesFile);
        return;
      }
      AtomicFile tracesOut(tracesFile);
      model.saveTraces(tracesOut.stream(), 0);
      files.push_back(&tracesOut);
      kelda_internal::replaceInOrder(files);
    });
  }
  if (refused) std::rethrow_exception(refused);
  agree(error);
}
