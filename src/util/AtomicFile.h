// Writes files by name so that a crash or a failed write never leaves a target cut short: the
// text goes to a temporary file in the target's folder, which replaces the target only once it is
// complete and on disk. A failure is raised, never reported as success.
//
// Targets: a symbolic link is followed to the file it ends at (which need not exist yet), so the
// link itself stays and its target is replaced. A target that exists and is not a regular file (a
// device, a FIFO) is written in place and never replaced. A regular target keeps its permission
// bits and, where the system allows, its owner; a target with other hard links is replaced at the
// followed name only.
//
// Temporaries. The temporary of a target is ".<name>.<host>.<pid>-<n>.tmp" in the target's
// folder: <name> the target's name cut to 100 characters, <host> the host's name (letters, digits
// and '-', others written as '-', cut to 64 characters), <pid> the decimal id of the writing
// process, <n> from 0 up to the first name not taken. The host and the process name the writer: a
// crash while writing may leave its temporary behind, and every later write of the same target
// removes those of this host whose process no longer runs (never one of a running process, of
// this process, or of another host, which may share the folder). The library never reads a
// temporary. A process of the same id that runs later keeps a dead writer's temporary until it
// ends in turn.
#ifndef KELDA_SRC_UTIL_ATOMIC_FILE_H
#define KELDA_SRC_UTIL_ATOMIC_FILE_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelda_internal {

class FileBuffer;

class AtomicFile {
 public:
  // Opens the temporary beside the target, or the target itself when it is written in place;
  // first removes the target's temporaries that writers no longer running left
  // (removeStaleTemporaries). Throws std::runtime_error "Cannot write <path>: <the system's
  // reason>." when it cannot (a missing folder, no permission, an existing target that cannot be
  // written, a directory).
  explicit AtomicFile(const std::string& path);
  // Removes the temporary unless it was put in place; never throws.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The stream to write the file's text to. Its writes go to the file in blocks and on every
  // flush; a failed write puts the stream in the bad state and is raised by finish.
  std::ostream& stream() { return *stream_; }
  // Flushes the stream, checks that every write succeeded, writes the file to disk (fsync) and
  // closes it: the temporary is complete but not yet at the target's name. Does nothing the
  // second time. Throws std::runtime_error "Cannot write <path>: <reason>." (for instance "No
  // space left on device") when a write, the fsync or the close failed, after removing the
  // temporary.
  void finish();
  // Removes the target's previous version, so that a set of files put in place one after the other
  // lacks this file until it is in place; nothing for a target written in place or absent.
  // Throws std::runtime_error "Cannot write <path>: <reason>." when the removal fails.
  void removePrevious();
  // finish, then renames the temporary over the target (nothing more for a target written in
  // place) and writes the folder's entry to disk where the system allows. Throws std::runtime_error
  // "Cannot write <path>: <reason>." after removing the temporary.
  void commit();

 private:
  // Removes the temporary and throws the message of error.
  [[noreturn]] void fail(int error);
  void removeTemporary();

  std::string path_;       // the name given, used in messages
  std::string target_;     // the file the name ends at, after following symbolic links
  std::string temporary_;  // the temporary; empty when the target is written in place
  int fd_ = -1;
  bool inPlace_ = false;  // the target exists and is not a regular file
  bool finished_ = false;
  bool committed_ = false;  // the temporary is at the target's name
  int error_ = 0;           // the errno of a failed finish or commit
  std::unique_ptr<FileBuffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
};

// Removes from the folder of target (the name it ends at, links followed) the temporaries of that
// target left by writers of this host that no longer run; returns how many it removed. A folder
// that cannot be read, and a temporary that cannot be removed, are left as they are; never throws.
int removeStaleTemporaries(const std::string& target);

// The name of the temporary n of target written by the process pid of this host.
std::string temporaryName(const std::string& target, long pid, int n);

// Throws std::runtime_error "Cannot write <path>: <reason>." when a file of that name could not
// be written by AtomicFile: its folder is missing or not writable, the target is a directory or
// cannot be written. Leaves no file behind: a regular (or absent) target is tested by creating
// and removing a temporary beside it; a target written in place is only tested for permission.
void checkWritable(const std::string& path);

// Removes the file that path ends at (symbolic links followed, the links staying) when it is a
// regular file, so that a set of files it belongs to lacks it; nothing when it is absent or would
// be written in place (a device, a FIFO). Throws std::runtime_error "Cannot write <path>:
// <reason>." when the removal fails.
void removeFile(const std::string& path);

// Finishes every file, then puts them in place in the given order. The previous version of the
// last one is removed before the first is put in place, so a crash part-way leaves the set without
// its last file: that file present means the files before it are of the same writing. Throws what
// finish, removePrevious and commit throw; a failed finish changes no target, and after a later
// failure the files not yet put in place keep their previous versions (the last one none).
void replaceInOrder(const std::vector<AtomicFile*>& files);

}  // namespace kelda_internal

#endif
