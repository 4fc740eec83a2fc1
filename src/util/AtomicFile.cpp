#include "util/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "util/Messages.h"

namespace kelda_internal {

namespace {

const std::size_t kBufferBytes = 65536;
// Symbolic links followed before giving up, as the system does.
const int kMaxLinkHops = 40;
// Names tried for a temporary before giving up.
const int kMaxTemporaryNames = 1000;
// Characters of the target's name kept in the temporary's name, so that it stays a valid name.
const std::size_t kMaxNameInTemporary = 100;

[[noreturn]] void throwCannotWrite(const std::string& path, int error) {
  throw std::runtime_error(kCannotWrite + path + kCannotWriteReason +
                           std::system_category().message(error) + kCannotWriteEnd);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of the symbolic link at path; throws naming given when it cannot be read.
std::string readLink(const std::string& path, const std::string& given) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) throwCannotWrite(given, errno);
    if (static_cast<std::size_t>(n) < text.size()) return std::string(text.data(), n);
    text.resize(text.size() * 2);
  }
}

// Follows symbolic links from path to the name they end at, which need not exist.
std::string followLinks(std::string path, const std::string& given) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    const std::string link = readLink(path, given);
    path = link[0] == '/' ? link : folderOf(path) + "/" + link;
  }
  throwCannotWrite(given, ELOOP);
}

// What is at a target: nothing, a regular file, or a file that is written in place.
struct Found {
  bool exists = false;
  bool regular = false;
  struct stat status {};
};

Found find(const std::string& target) {
  Found found;
  found.exists = ::stat(target.c_str(), &found.status) == 0;
  found.regular = found.exists && S_ISREG(found.status.st_mode);
  return found;
}

// Refuses a target that exists and may not be written (or is a directory).
void requireWritable(const Found& found, const std::string& target, const std::string& given) {
  if (!found.exists) return;
  if (S_ISDIR(found.status.st_mode)) throwCannotWrite(given, EISDIR);
  if (::access(target.c_str(), W_OK) != 0) throwCannotWrite(given, errno);
}

// Characters of the host's name kept in a temporary's name.
const std::size_t kMaxHostInTemporary = 64;

// The host's name as a temporary carries it: letters, digits and '-' only (others become '-'),
// at most kMaxHostInTemporary of them; "host" when the system gives none.
std::string hostInTemporary() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string host(name, std::min(std::strlen(name), kMaxHostInTemporary));
  for (char& c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
  }
  return host;
}

// What the names of target's temporaries begin with: ".<name>.".
std::string temporaryPrefix(const std::string& target) {
  return "." + nameOf(target).substr(0, kMaxNameInTemporary) + ".";
}

// The process that wrote the temporary of that file name, when the name is one of this host's
// temporaries of target (".<name>.<host>.<pid>-<n>.tmp", the digits decimal); 0 otherwise.
long writerOf(const std::string& entry, const std::string& prefix, const std::string& host) {
  const std::string mine = prefix + host + ".";
  const std::string end = ".tmp";
  if (entry.size() <= mine.size() + end.size() || entry.compare(0, mine.size(), mine) != 0 ||
      entry.compare(entry.size() - end.size(), end.size(), end) != 0)
    return 0;
  const std::string rest = entry.substr(mine.size(), entry.size() - mine.size() - end.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 18 || dash + 1 == rest.size()) return 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && !std::isdigit(static_cast<unsigned char>(rest[i]))) return 0;
  }
  return std::stol(rest.substr(0, dash));
}

// True when no process of that id runs on this host (a process of another user runs too).
bool writerGone(long pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Creates a new temporary beside target with the permissions a new file gets; returns its
// descriptor and sets name.
int createTemporary(const std::string& target, const std::string& given, std::string& name) {
  const std::string stem = folderOf(target) + "/" + temporaryPrefix(target) + hostInTemporary() +
                           "." + std::to_string(::getpid()) + "-";
  for (int n = 0; n < kMaxTemporaryNames; ++n) {
    name = stem + std::to_string(n) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throwCannotWrite(given, errno);
  }
  throwCannotWrite(given, EEXIST);
}

// Best effort: the new version of a file keeps the owner and permissions of the one it replaces.
void keepOwnerAndMode(int fd, const struct stat& previous) {
  if (::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
    // Only the owner's group or root may give a file away; the new version is the writer's.
  }
  ::fchmod(fd, previous.st_mode & 07777);
}

// Writes the folder's entries to disk; a folder that cannot be synced is left as it is.
void syncFolder(const std::string& target) {
  const int fd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int removeStaleTemporaries(const std::string& target) {
  const std::string folder = folderOf(target);
  DIR* const entries = ::opendir(folder.c_str());
  if (entries == nullptr) return 0;
  const std::string prefix = temporaryPrefix(target);
  const std::string host = hostInTemporary();
  std::vector<std::string> stale;
  while (const struct dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    const long pid = writerOf(name, prefix, host);
    if (pid != 0 && pid != ::getpid() && writerGone(pid)) stale.push_back(name);
  }
  ::closedir(entries);
  int removed = 0;
  for (const std::string& name : stale) {
    if (::unlink((folder + "/" + name).c_str()) == 0) ++removed;
  }
  return removed;
}

std::string temporaryName(const std::string& target, long pid, int n) {
  return folderOf(target) + "/" + temporaryPrefix(target) + hostInTemporary() + "." +
         std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// A stream buffer over a file descriptor that keeps the first error of its writes.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(int fd) : fd_(fd), data_(kBufferBytes) { reset(); }
  // The errno of the first failed write, 0 when every write succeeded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  void reset() { setp(data_.data(), data_.data() + data_.size()); }
  // Writes what is buffered; false once a write has failed.
  bool drain() {
    const char* next = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (error_ == 0 && left > 0) {
      const ssize_t n = ::write(fd_, next, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      next += n;
      left -= static_cast<std::size_t>(n);
    }
    reset();
    return error_ == 0;
  }

  int fd_;
  std::vector<char> data_;
  int error_ = 0;
};

AtomicFile::AtomicFile(const std::string& path) : path_(path), target_(followLinks(path, path)) {
  const Found found = find(target_);
  requireWritable(found, target_, path_);
  inPlace_ = found.exists && !found.regular;
  if (inPlace_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throwCannotWrite(path_, errno);
  } else {
    removeStaleTemporaries(target_);
    fd_ = createTemporary(target_, path_, temporary_);
    if (found.exists) keepOwnerAndMode(fd_, found.status);
  }
  buffer_ = std::make_unique<FileBuffer>(fd_);
  stream_ = std::make_unique<std::ostream>(buffer_.get());
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  removeTemporary();
}

void AtomicFile::finish() {
  if (finished_) {
    if (error_ != 0) throwCannotWrite(path_, error_);
    return;
  }
  finished_ = true;
  stream_->flush();
  int error = buffer_->error();
  if (error == 0 && !*stream_) error = EIO;
  if (error == 0 && !inPlace_ && ::fsync(fd_) != 0) error = errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (error == 0 && closed != 0 && errno != EINTR) error = errno;
  if (error != 0) fail(error);
}

void AtomicFile::removePrevious() {
  if (inPlace_) return;
  if (::unlink(target_.c_str()) != 0 && errno != ENOENT) throwCannotWrite(path_, errno);
}

void AtomicFile::commit() {
  finish();
  if (inPlace_ || committed_) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  committed_ = true;
  syncFolder(target_);
}

void AtomicFile::fail(int error) {
  error_ = error;
  removeTemporary();
  throwCannotWrite(path_, error);
}

void AtomicFile::removeTemporary() {
  if (inPlace_ || committed_ || temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

void checkWritable(const std::string& path) {
  const std::string target = followLinks(path, path);
  const Found found = find(target);
  requireWritable(found, target, path);
  if (found.exists && !found.regular) return;
  std::string temporary;
  ::close(createTemporary(target, path, temporary));
  ::unlink(temporary.c_str());
}

void removeFile(const std::string& path) {
  const std::string target = followLinks(path, path);
  if (!find(target).regular) return;
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) throwCannotWrite(path, errno);
}

void replaceInOrder(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* file : files) file->finish();
  if (files.size() > 1) files.back()->removePrevious();
  for (AtomicFile* file : files) file->commit();
}

}  // namespace kelda_internal
