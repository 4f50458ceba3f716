// Shared test helpers.
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

// Gives the tests scratch directories, file access and, above all, a way to run code in a child
// process and collect its output. Run turns a command line into a body that calls execv and hands
// it to RunInChild, which forks, sets up the child's streams, directory, environment and user,
// then drains both pipes until they close or time runs out. When the tests run as root the child
// can drop to an ordinary user, so the directories and programs it needs are made reachable for
// that user. Setup errors in the parent throw; those in the child appear as its exit status.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "cellview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  path_ = pattern;
  // mkdtemp creates the directory with mode 0700, which would keep an unprivileged child out.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore write and search permission below the directory so that removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so without the second test a link to a directory would change
    // permissions outside this tree. The change comes before the iterator advances, as that is
    // when it opens the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

ScopedChdir::ScopedChdir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}
ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a failed change, which in a destructor
  // would end the process.
  fs::current_path(previous_, ignored);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const fs::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The count includes the descriptor the iterator itself holds on /proc/self/fd, so compare two
// counts rather than rely on one.
int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::optional<Unprivileged> UnprivilegedUser() {
  // A caller that is not root keeps its own effective ids; root gets those of nobody, or 65534 for
  // both when the user database lacks that name.
  if (geteuid() != 0) return Unprivileged{geteuid(), getegid()};
  if (const passwd* nobody = getpwnam("nobody"))
    return Unprivileged{nobody->pw_uid, nobody->pw_gid};
  return Unprivileged{65534, 65534};
}

void GiveToUnprivileged(const fs::path& path) {
  if (geteuid() != 0) return;
  auto user = UnprivilegedUser();
  // lchown changes a symbolic link itself, not the file it points to.
  if (lchown(path.c_str(), user->uid, user->gid) != 0)
    throw std::system_error(errno, std::generic_category());
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path)))
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
      if (lchown(entry.path().c_str(), user->uid, user->gid) != 0)
        throw std::system_error(errno, std::generic_category());
}

namespace {

// Makes a single read, so that after poll has reported the descriptor it does not wait for more.
// End of file or an error clears `open`; an interrupted read leaves it set, and the caller's next
// poll tries again.
void ReadAvailable(int fd, std::string& into, bool& open) {
  char buffer[65536];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0)
    into.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || errno != EINTR)
    open = false;
}

}  // namespace

namespace {

// A copy of `program` that the unprivileged user can execute: the build tree may lie below
// a directory only its owner can enter (a clone made under mktemp -d, say). One copy per
// program for the life of the test process.
std::string ReachableCopy(const std::string& program) {
  struct Copies {
    fs::path dir;
    std::vector<std::pair<std::string, std::string>> made;
    ~Copies() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  };
  // Being static, it is destroyed when the test process exits normally, and its destructor then
  // removes the copies.
  static Copies copies;
  for (const auto& [original, copy] : copies.made)
    if (original == program) return copy;
  if (copies.dir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "cellview-bin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    copies.dir = pattern;
    fs::permissions(copies.dir, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  }
  const fs::path copy = copies.dir / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  copies.made.emplace_back(program, copy.string());
  return copy.string();
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> command = argv;
  if (options.asUnprivileged && geteuid() == 0 && !command.empty())
    command[0] = ReachableCopy(command[0]);
  std::vector<char*> args;
  // The pointers refer to strings in `command`, which must stay alive and unchanged until the
  // child has called execv.
  for (const auto& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return RunInChild(
      [&args] {
        // execv returns only on failure; 127 is the shell's status for a command not found.
        execv(args[0], args.data());
        return 127;
      },
      options);
}

RunResult RunInChild(const std::function<int()>& body, const RunOptions& options) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the spare pipe ends out of the new program. The copies dup2 makes on
  // descriptors 1 and 2 do not inherit the flag, so they survive.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category());
  std::optional<Unprivileged> user;
  if (options.asUnprivileged) user = UnprivilegedUser();

  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) throw std::system_error(errno, std::generic_category());
  if (child == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    if (options.outputFile.empty()) {
      dup2(outPipe[1], STDOUT_FILENO);
    } else {
      // Opened before chdir and before the change of user, so a relative path counts from the
      // parent's directory and the file is created with the parent's rights.
      const int out = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    }
    dup2(errPipe[1], STDERR_FILENO);
    // An ignored signal stays ignored across exec, so the default is set explicitly too, whatever
    // the test process inherited.
    signal(SIGPIPE, options.ignoreBrokenPipe ? SIG_IGN : SIG_DFL);
    if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    for (const auto& assignment : options.extraEnv) putenv(strdup(assignment.c_str()));
    if (user && geteuid() == 0) {
      // The user id must go last: once it is given up, the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)
        _exit(126);
    }
    // _exit skips static destructors, which would otherwise remove the parent's program copies
    // from the child. It also skips flushing stdio, so a body that prints through it must flush
    // first.
    _exit(body());
  }
  // While the parent holds a write end, its own reads would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  bool outOpen = true, errOpen = true;
  // Stops reading standard output once the limit is reached, closing the pipe.
  auto closeOutputAtLimit = [&] {
    if (!outOpen || !options.outputLimit || result.out.size() < *options.outputLimit) return;
    // One read can bring up to 65536 bytes, so with a limit of 10 the surplus is cut off here.
    result.out.resize(*options.outputLimit);
    close(outPipe[0]);
    // Marks the descriptor as closed, so that the cleanup after the loop does not close it twice.
    outPipe[0] = -1;
    outOpen = false;
  };
  // A limit of 0 is already met by the empty output, so the pipe closes before the first poll.
  closeOutputAtLimit();
  auto deadline = start + options.timeout;
  // Ends when both pipes have closed, not when the child exits: a descendant that still holds one
  // keeps the loop going until the deadline.
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    // poll skips a negative descriptor.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    // After an interrupted poll the revents are still zero, so nothing is read and the next round
    // works out the time left afresh.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)))
      ReadAvailable(outPipe[0], result.out, outOpen);
    closeOutputAtLimit();
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)))
      ReadAvailable(errPipe[0], result.err, errOpen);
  }
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (outPipe[0] >= 0) close(outPipe[0]);
  close(errPipe[0]);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // A child killed by SIGSEGV, signal 11, gives 139; one killed at the time limit gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

headless::HeadlessOptions InProcess(std::vector<platform::KeyText> keys, bool interactive) {
  headless::HeadlessOptions options;
  options.keys = std::move(keys);
  options.keepScreens = true;
  options.keepEcho = true;
  options.interactive = interactive;
  return options;
}

std::string PixelArt(const platform::Screen& screen, int width, int height) {
  std::ostringstream art;
  // The loops stop at the screen's own edge, so a corner larger than the screen gives fewer rows
  // and columns, without padding.
  for (int y = 0; y < height && y < screen.Height(); ++y) {
    for (int x = 0; x < width && x < screen.Width(); ++x)
      art << static_cast<char>('0' + screen.Pixel(x, y));
    art << '\n';
  }
  return art.str();
}

std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    // The last entry has no colon after it, so npos is cut to the length. For "/usr/bin:/bin" the
    // ends are 8 and 13; start then becomes 14, past the length, and the loop stops.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> Strace(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (kAddressSanitizer) {
    const char* options = std::getenv("ASAN_OPTIONS");
    // The leak setting is put after the inherited options because a later setting overrides an
    // earlier one.
    command = {"/usr/bin/env",
               std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0"};
  }
  command.push_back("/usr/bin/strace");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

::testing::AssertionResult ReadsWithin(const std::function<std::string()>& read,
                                       const std::string& expected,
                                       std::chrono::milliseconds within, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::string last;
  // Reads before looking at the clock, so even a limit of zero gets one attempt.
  do {
    last = read();
    if (last == expected) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return ::testing::AssertionFailure()
         << what << " reads \"" << last << "\", not \"" << expected << "\"";
}

}  // namespace testing_support
