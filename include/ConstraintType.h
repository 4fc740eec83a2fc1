// The comparison of a constraint between the grid values of two variables.
#ifndef KELDA_CONSTRAINT_TYPE_H
#define KELDA_CONSTRAINT_TYPE_H

// Document names in parentheses. EqualTo is exact equality of doubles; a NaN side fails every type.
enum class ConstraintType : int {
  LessThan = 0,              // left < right ("lt", "lessthan")
  LessThanOrEqualTo = 1,     // left <= right ("le", "lessthanorequalto")
  EqualTo = 2,               // left == right ("eq", "equalto")
  GreaterThanOrEqualTo = 3,  // left >= right ("ge", "greaterthanorequalto")
  GreaterThan = 4            // left > right ("gt", "greaterthan")
};

#endif
