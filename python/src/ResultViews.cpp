/*
 * Hands out the fields of one timestep's rows as NumPy arrays, each made read-only before it
 * leaves. A field that sits at a fixed distance from row to row becomes a strided view of the
 * model's memory; lists and bit flags are copied into new arrays. timestepView checks the request
 * and then picks the path by field and storage. Since views point straight into the rows,
 * keepingRows lets a function rebuild the table in other memory and then copies the outcome back
 * under the views.
 */
#include "ResultViews.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BindingMessages.h"

namespace py = pybind11;

namespace kelda_python {

namespace {

// The last timestep of the field: T for the values (the end of the horizon), T - 1 otherwise.
int lastOf(const KeldaModel& m, Field field) {
  // With numTimesteps 5, Value runs from 0 to 5 and the other fields from 0 to 4.
  return static_cast<int>(m.numTimesteps) - (field == Field::Value ? 0 : 1);
}

void requireTimestep(const KeldaModel& m, Field field, int t) {
  // Checked first, because an unsized table has no rows for a range check to speak of.
  if (m.solution.timesteps.empty() || m.solution.rowCount(0) == 0) {
    throw py::value_error(kNotSolved);
  }
  if (field == Field::Next && m.solution.storage == SolutionStorage::Compact) {
    throw py::value_error(kCompactNoNext);
  }
  const int last = lastOf(m, field);
  if (t < 0 || t > last) {
    throw py::value_error(std::string(kTimestepRange) + std::to_string(last) + "], not " +
                          std::to_string(t) + ".");
  }
}

bool isList(Field field) { return field == Field::Decision || field == Field::Next; }

// Only meaningful for the two list fields: whatever is not Decision gets the width of the next
// state. The prototype supplies the width, so no row has to be read.
std::size_t widthOf(const KeldaSolutionAtTime& atTime, Field field) {
  return field == Field::Decision ? atTime.prototype.decision.size()
                                  : atTime.prototype.next.values.size();
}

py::array readOnly(py::array a) {
  // Clears the write flag of this array object only; the model can still change the memory behind
  // it.
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

// A view of one member of every row: the member of row 0 at first, rows sizeof(T) bytes apart.
template <class Member>
py::array strided(const Member* first, std::size_t rows, py::ssize_t stride, py::handle base) {
  // Without rows there is no member to point at, so the result is a fresh empty array with no tie
  // to base.
  if (rows == 0) return readOnly(py::array_t<Member>(0));
  // Giving base makes NumPy hold a reference to the owner of the rows rather than copy them.
  return readOnly(py::array(py::dtype::of<Member>(), {static_cast<py::ssize_t>(rows)}, {stride},
                            first, base));
}

// The lists of the rows (decisions or next states) gathered into a new (rows, width) array.
py::array gathered(const KeldaModel& m, Field field, int t) {
  const KeldaSolutionAtTime& atTime = m.solution[t];
  const std::size_t rows = static_cast<std::size_t>(atTime.rowCount());
  const std::size_t width = widthOf(atTime, field);
  py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)});
  double* data = out.mutable_data();
  // Reused as the buffer for each compact row, so its vectors need not be allocated anew for every
  // state.
  KeldaSolutionPoint row;
  // data moves on by width per row: with width 2, row 3 starts at element 6.
  for (std::size_t i = 0; i < rows; ++i, data += width) {
    const KeldaSolutionPoint* p = &row;
    // A compact table has no stored points, so rowInto rebuilds the row; a full table is read in
    // place through p.
    if (atTime.storage == SolutionStorage::Compact) {
      m.solution.rowInto(t, static_cast<long long>(i), row);
    } else {
      p = &atTime.points[i];
    }
    const std::vector<double>& values = field == Field::Decision ? p->decision : p->next.values;
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(width), data);
  }
  return readOnly(std::move(out));
}

py::array fullRowView(const KeldaSolutionAtTime& atTime, Field field, py::handle base) {
  const std::vector<KeldaSolutionPoint>& points = atTime.points;
  const std::size_t n = points.size();
  // One member of consecutive points lies a whole point apart, whatever the member's own size.
  const py::ssize_t stride = static_cast<py::ssize_t>(sizeof(KeldaSolutionPoint));
  const KeldaSolutionPoint* p = points.data();
  switch (field) {
    case Field::Value: return strided(&p->value, n, stride, base);
    case Field::RiskLow: return strided(&p->riskLow, n, stride, base);
    case Field::RiskHigh: return strided(&p->riskHigh, n, stride, base);
    case Field::RiskInf: return strided(&p->riskInf, n, stride, base);
    case Field::Feasible: return strided(&p->feasible, n, stride, base);
    // Stands for DecisionIndex; the list fields do not arrive here because timestepView sends them
    // to gathered.
    default: return strided(&p->decisionIndex, n, stride, base);
  }
}

// A field a compact table keeps as bits: feasible, or a risk (all 0 or all 1) without columns.
py::array fromFlags(const CompactRows& rows, Field field) {
  const std::size_t n = rows.flags.size();
  if (field == Field::Feasible) {
    py::array_t<bool> out(static_cast<py::ssize_t>(n));
    bool* data = out.mutable_data();
    for (std::size_t i = 0; i < n; ++i) data[i] = (rows.flags[i] & CompactRows::kFeasible) != 0;
    return readOnly(std::move(out));
  }
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  double* data = out.mutable_data();
  for (std::size_t i = 0; i < n; ++i) {
    // One bit serves all three risks, so RiskLow, RiskHigh and RiskInf give equal arrays here.
    data[i] = (rows.flags[i] & CompactRows::kRisksOne) != 0 ? 1.0 : 0.0;
  }
  return readOnly(std::move(out));
}

py::array compactView(const CompactRows& rows, Field field, py::handle base) {
  const std::size_t n = rows.values.size();
  // The three risks of a row lie side by side, so the same risk of the next row is 3 doubles, or
  // 24 bytes, further on.
  const py::ssize_t riskStride = static_cast<py::ssize_t>(3 * sizeof(double));
  switch (field) {
    case Field::Value:
      return strided(rows.values.data(), n, sizeof(double), base);
    case Field::DecisionIndex:
      return strided(rows.decisions.data(), n, sizeof(std::int32_t), base);
    case Field::RiskLow:
    case Field::RiskHigh:
    case Field::RiskInf:
      if (!rows.keepsRisks) return fromFlags(rows, field);
      // The offset picks the column within the triple: 0 for RiskLow, and 1 and 2 for the others.
      // It relies on the enum listing the risks consecutively in column order.
      return strided(rows.risks.data() + (static_cast<int>(field) - static_cast<int>(Field::RiskLow)),
                     n, riskStride, base);
    default: return fromFlags(rows, field);
  }
}

// Copies the rows of from into to, whose rows keep their memory (same storage and row count).
void copyRows(const KeldaSolutionAtTime& from, KeldaSolutionAtTime& to) {
  to.prototype = from.prototype;
  // Element by element copying needs matching layouts; otherwise the whole timestep is assigned.
  if (from.storage != to.storage || from.rowCount() != to.rowCount()) {
    to = from;
    return;
  }
  // Assigning into the existing elements leaves their addresses unchanged, which the strided views
  // depend on.
  std::copy(from.points.begin(), from.points.end(), to.points.begin());
  const CompactRows& a = from.compact;
  CompactRows& b = to.compact;
  std::copy(a.values.begin(), a.values.end(), b.values.begin());
  std::copy(a.decisions.begin(), a.decisions.end(), b.decisions.begin());
  std::copy(a.flags.begin(), a.flags.end(), b.flags.begin());
  // Risk columns may be present on one side only, so equal row counts do not guarantee equal sizes
  // here.
  if (a.risks.size() == b.risks.size()) {
    std::copy(a.risks.begin(), a.risks.end(), b.risks.begin());
  } else {
    b.risks = a.risks;
  }
  b.keepsRisks = a.keepsRisks;
}

}  // namespace

py::array timestepView(py::object self, Field field, int t) {
  const KeldaModel& m = self.cast<const KeldaModel&>();
  requireTimestep(m, field, t);
  if (isList(field)) return gathered(m, field, t);
  const KeldaSolutionAtTime& atTime = m.solution[t];
  if (atTime.storage == SolutionStorage::Compact) return compactView(atTime.compact, field, self);
  return fullRowView(atTime, field, self);
}

py::tuple timestepShape(const KeldaModel& m, Field field, int t) {
  // Timestep 0 stands in for t, which keeps the checks for an empty table and for Next of a
  // compact one but leaves t itself to the caller.
  requireTimestep(m, field, 0);
  const KeldaSolutionAtTime& atTime = m.solution[t];
  const py::ssize_t rows = static_cast<py::ssize_t>(atTime.rowCount());
  if (!isList(field)) return py::make_tuple(rows);
  return py::make_tuple(rows, static_cast<py::ssize_t>(widthOf(atTime, field)));
}

void keepingRows(KeldaModel& m, const std::function<void()>& f) {
  std::vector<KeldaSolutionAtTime> kept = m.solution.timesteps;
  // Swapping vectors exchanges their buffers without moving elements. Afterwards kept owns the
  // original memory that views point to, and the model holds the copy, with the same contents, for
  // f to work on.
  kept.swap(m.solution.timesteps);
  auto putBack = [&] {
    if (kept.size() == m.solution.timesteps.size()) {
      // The new rows are written into the original memory first, and only then does the model get
      // that memory back.
      for (std::size_t t = 0; t < kept.size(); ++t) copyRows(m.solution.timesteps[t], kept[t]);
      kept.swap(m.solution.timesteps);
    }
  };
  try {
    f();
  } catch (...) {
    // Also done on failure, so the model returns to its original memory holding whatever f had
    // written before it threw.
    putBack();
    throw;
  }
  putBack();
}

}  // namespace kelda_python
