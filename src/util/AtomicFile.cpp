#include "util/AtomicFile.h"

#include <cerrno>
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

// Creates a new temporary beside target with the permissions a new file gets; returns its
// descriptor and sets name.
int createTemporary(const std::string& target, const std::string& given, std::string& name) {
  const std::string stem = folderOf(target) + "/." + nameOf(target).substr(0, kMaxNameInTemporary) +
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
