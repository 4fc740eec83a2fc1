// The messages of a run stopped by its progress callback.
#ifndef KELDA_SRC_MODEL_PROGRESS_MESSAGES_H
#define KELDA_SRC_MODEL_PROGRESS_MESSAGES_H

constexpr const char* kSolveStopped = "The solve was stopped by its progress callback.";
constexpr const char* kTraceStopped = "The trace was stopped by its progress callback.";

#endif
