/*
 * Moves a solution table between memory and a file, as text or binary, and finds values that are
 * not finite. Saving and loading settle the format alike: an explicit choice wins, otherwise the
 * path's ending decides.
 */
#include "SolutionFiles.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "SolutionBinary.h"
#include "util/AtomicFile.h"
#include "util/Messages.h"

bool isBinarySolutionPath(const std::string& path) {
  const std::string extension = kBinaryExtension;
  // The length test comes first because the unsigned subtraction would wrap for a path shorter
  // than the extension.
  return path.size() >= extension.size() &&
         path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

SolutionFormat solutionFormatOf(const std::string& path, SolutionFormat format) {
  if (format != SolutionFormat::ByExtension) return format;
  return isBinarySolutionPath(path) ? SolutionFormat::Binary : SolutionFormat::Text;
}

void saveSolutionFile(KeldaSolution& table, const std::string& path, SolutionFormat format,
                      int maxPrints) {
  if (table.timesteps.empty() || table.rowCount(0) == 0) throw std::runtime_error(kPrintUnfilled);
  kelda_internal::AtomicFile file(path);
  if (solutionFormatOf(path, format) == SolutionFormat::Binary) {
    saveSolutionBinary(table, file.stream());
  } else {
    table.save(file.stream(), maxPrints);
  }
  file.commit();
}

bool loadSolutionFile(KeldaSolution& table, const std::string& path, SolutionFormat format) {
  // Binary mode keeps the bytes untranslated, as the byte count and checksums of the binary reader
  // need.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(kCannotRead + path + kCannotWriteReason +
                             std::system_category().message(errno) + kCannotWriteEnd);
  }
  if (solutionFormatOf(path, format) == SolutionFormat::Text) return table.load(in);
  loadSolutionBinary(table, in);
  // The binary reader reports failure by throwing, so getting here means the rows were replaced.
  return true;
}

// On false, t and i name the first such row, by timestep, then row; on true they stay untouched.
bool valuesAreFinite(const KeldaSolution& table, int& t, long long& i) {
  for (std::size_t step = 0; step < table.timesteps.size(); ++step) {
    const KeldaSolutionAtTime& atTime = table.timesteps[step];
    const long long rows = atTime.rowCount();
    for (long long row = 0; row < rows; ++row) {
      if (std::isfinite(atTime.valueOf(row))) continue;
      t = static_cast<int>(step);
      i = row;
      return false;
    }
  }
  return true;
}
