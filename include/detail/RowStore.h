// Where the evaluation loop keeps the best point of each state it solves: the row itself when the
// table keeps full rows, or one working point that is packed into the compact columns once its
// state is solved (SolutionStorage::Compact). Internal to kelda, like EvaluationLoop.h.
#ifndef KELDA_DETAIL_ROW_STORE_H
#define KELDA_DETAIL_ROW_STORE_H

#include "KeldaSolutionAtTime.h"
#include "KeldaSolutionPoint.h"
#include "SolutionStorage.h"

namespace kelda_detail {

class RowStore {
 public:
  // Stores into the rows of atTime, whose row 0 is state firstState.
  void bind(KeldaSolutionAtTime& atTime, long long firstState) {
    atTime_ = &atTime;
    firstState_ = firstState;
    compact_ = atTime.storage == SolutionStorage::Compact;
  }

  // The point the best decision of state s is chosen into; valid until keep(s).
  KeldaSolutionPoint& best(long long s) {
    return compact_ ? working_ : (*atTime_)[s - firstState_];
  }

  // Keeps the point chosen for state s as its row (nothing to do with full rows, whose point is
  // the row). Allocates nothing once the working point has its lists.
  void keep(long long s) {
    if (compact_) atTime_->compact.store(s - firstState_, working_);
  }

 private:
  KeldaSolutionAtTime* atTime_ = nullptr;
  long long firstState_ = 0;
  bool compact_ = false;
  KeldaSolutionPoint working_;
};

}  // namespace kelda_detail

#endif
