// Ownership of one objective policy together with the kind it was selected from. Copying
// selects a new policy of the same kind, so a copied model never shares its policies.
#ifndef KELDA_OWNED_POLICY_H
#define KELDA_OWNED_POLICY_H

#include <memory>

template <class Policy, class Kind>
class OwnedPolicy {
 public:
  // Selects the policy of the kind with Policy::select; throws as select does.
  explicit OwnedPolicy(Kind kind) : kind_(kind), policy_(Policy::select(kind)) {}
  OwnedPolicy(const OwnedPolicy& other) : OwnedPolicy(other.kind_) {}
  OwnedPolicy(OwnedPolicy&&) noexcept = default;
  OwnedPolicy& operator=(const OwnedPolicy& other) {
    if (this != &other) *this = OwnedPolicy(other.kind_);
    return *this;
  }
  OwnedPolicy& operator=(OwnedPolicy&&) noexcept = default;
  ~OwnedPolicy() = default;

  // The kind the policy was selected from.
  Kind kind() const { return kind_; }
  // The policy; null only in a moved-from object.
  Policy* get() const { return policy_.get(); }
  Policy* operator->() const { return policy_.get(); }
  Policy& operator*() const { return *policy_; }

 private:
  // The kind the policy was selected from.
  Kind kind_;
  // The policy, owned.
  std::unique_ptr<Policy> policy_;
};

#endif
