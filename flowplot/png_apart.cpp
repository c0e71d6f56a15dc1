// The PNG drawn in a child process (see png_apart.h).
//
// The child is forked from a process whose only other thread, the signal
// thread (common/safe_files.h), holds no lock while it waits, and it calls
// the libraries fresh: flowplot itself never touches them before.
#include "png_apart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace flowplot {

namespace {

// The child's exit statuses; any other end is a failure of the drawing.
constexpr int kDrawn = 0;     // the image follows on the pipe
constexpr int kRefused = 3;   // render_png's message follows
constexpr int kNoMemory = 4;  // it could not even hold its answer

constexpr const char* kCannot = "the picture cannot be drawn as PNG: ";

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += std::size_t(wrote);
  }
  return true;
}

// Never returns: draws, hands over the image or the message, and exits
// without running the parent's exit handlers or flushing its streams.
[[noreturn]] void draw_in_child(const std::string& svg, int out, pid_t parent) {
  // Ends with flowplot whatever ends it, and takes its INT, TERM and HUP
  // as they come (flowplot blocks them for its signal thread).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kNoMemory);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // A library's death here is expected under memory pressure: no core
  // file for it, and its messages are not flowplot's line.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDERR_FILENO);
  try {
    std::string png;
    const Status drawn = render_png(svg, png);
    if (!drawn) _exit(write_all(out, drawn.message) ? kRefused : kNoMemory);
    _exit(write_all(out, png) ? kDrawn : kNoMemory);
  } catch (const std::bad_alloc&) {
    _exit(kNoMemory);
  }
}

// Everything the child writes, until it closes the pipe; false with errno.
bool read_all(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, std::size_t(got));
  }
}

int wait_for(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return raw;
}

// What the child's end says, for one that did not hand over an image.
Status child_failure(int raw, const std::string& answer) {
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == kRefused) return {answer};
  if (WIFSIGNALED(raw))
    return {std::string(kCannot) + "the image library ended its process (" +
            strsignal(WTERMSIG(raw)) + "), as it does when memory runs short"};
  return {std::string(kCannot) + "not enough memory to draw it"};
}

}  // namespace

Status render_png_apart(const std::string& svg, std::string& png) {
  if (!png_available()) return render_png(svg, png);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {std::string(kCannot) + std::strerror(errno)};
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    return {std::string(kCannot) + std::strerror(error)};
  }
  if (child == 0) {
    close(ends[0]);
    draw_in_child(svg, ends[1], parent);
  }
  close(ends[1]);
  std::string answer;
  bool read = false;
  try {
    read = read_all(ends[0], answer);
  } catch (const std::bad_alloc&) {
    close(ends[0]);
    kill(child, SIGKILL);
    wait_for(child);
    throw;  // flowplot's own line for memory
  }
  close(ends[0]);
  const int raw = wait_for(child);
  if (read && raw >= 0 && WIFEXITED(raw) && WEXITSTATUS(raw) == kDrawn) {
    png = std::move(answer);
    return {};
  }
  return child_failure(raw, answer);
}

}  // namespace flowplot
