/*
 * Translates the textual names of the interpolation kinds into enum values.
 */
#include "ValueInterpolation.h"

const std::map<std::string, ValueInterpolation> valueInterpolationFromString = {
    {"nearest", ValueInterpolation::Nearest},
    {"multilinear", ValueInterpolation::Multilinear},
};
