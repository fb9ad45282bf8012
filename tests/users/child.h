#pragma once
// Second processes for the lock and save tests: the test executable starts
// itself again with KT_USERS_CHILD set, and the child does its part before
// any test machinery (or a QApplication) exists, then ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class ChildProcess {
public:
  // Starts this executable in child mode `mode` with arguments in the
  // environment (KT_CHILD_ARG1, KT_CHILD_ARG2).
  ChildProcess(const std::string& mode, const std::string& arg1, const std::string& arg2 = "") {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KT_USERS_CHILD=" + mode);
    env.push_back("KT_CHILD_ARG1=" + arg1);
    env.push_back("KT_CHILD_ARG2=" + arg2);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    if (::posix_spawn(&pid_, exe, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~ChildProcess() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Started() const { return pid_ > 0; }
  // The next line the child writes; empty when it ends first or after 60 s
  // (a guard against a hang, not a timing condition).
  std::string ReadLine() {
    std::string line;
    char c;
    while (true) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return line;
      if (::read(out_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line += c;
    }
  }
  // Closes the child's standard input, which tells a holding child to let go.
  void CloseInput() {
    ::close(in_);
    in_ = -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code, or -signal.
  int Wait() {
    int status = 0;
    if (pid_ <= 0) return -1000;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};
