/*
 * Exercises starting programs from the DOS layer: which error code a failed start gives, whether
 * pollers keep running during the child, and how the command interpreter is chosen. The fixture
 * gives each test real files in a scratch folder, written with or without execute permission.
 */
#include "platform/dos/shell.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dos/service.h"

namespace fs = std::filesystem;

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("vorl_shell_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text, bool exec) {
    fs::path p = dir_ / name;
    std::ofstream(p) << text;
    fs::permissions(p, exec ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
    return p.string();
  }
  fs::path dir_;
};

// Names that cannot be found, the empty one included, give 2 (file not found). A file without
// execute permission and a directory give 5 (access denied), and an executable file with a broken
// ELF image gives 11 (bad format).
TEST_F(ShellTest, StartErrorsBecomeDosCodes) {
  struct Case {
    std::string Program;
    int Code;
  } cases[] = {
      {(dir_ / "missing.exe").string(), 2},
      {"no-such-interpreter-here", 2},
      {"", 2},
      {Write("plain.txt", "echo hi\n", false), 5},
      {dir_.string(), 5},
      {Write("junk.bin",
             "\x7f"
             "ELF garbage",
             true),
       11},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::RunProgram(c.Program), c.Code) << c.Program;
}

// While the interpreter runs the program keeps serving the line: here the script waits for
// a file that only a poller creates, so it can end only if service points keep running.
TEST_F(ShellTest, LineIsServedWhileTheProgramRuns) {
  fs::path flag = dir_ / "flag";
  fs::path out = dir_ / "ran";
  std::string script = Write(
      "wait.sh",
      "#!/bin/sh\nwhile [ ! -e '" + flag.string() + "' ]; do :; done\necho done > '" + out.string() + "'\nexit 7\n",
      true);
  int calls = 0;
  int id = platform::AddPoller([&] {
    // Waiting for the twentieth call shows that service repeats during the run; a single call
    // before the wait would leave the script looping.
    if (++calls == 20) std::ofstream(flag) << "x";
    return false;
  });
  EXPECT_EQ(platform::RunProgram(script), 0);  // the program's own exit status is not an error
  platform::RemovePoller(id);
  EXPECT_GE(calls, 20);
  EXPECT_TRUE(fs::exists(out));
}

TEST(CommandInterpreter, ComspecThenShellThenBinSh) {
  const char* saved_comspec = std::getenv("COMSPEC");
  const char* saved_shell = std::getenv("SHELL");
  // Copied because the setenv calls below may invalidate what getenv returned; afterwards the
  // pointers only tell set from unset.
  std::string keep_c = saved_comspec ? saved_comspec : "", keep_s = saved_shell ? saved_shell : "";
  ::setenv("COMSPEC", "/opt/cmd", 1);
  ::setenv("SHELL", "/bin/zsh", 1);
  EXPECT_EQ(platform::CommandInterpreter(), "/opt/cmd");
  ::setenv("COMSPEC", "", 1);
  // An empty COMSPEC counts as unset, so SHELL is next.
  EXPECT_EQ(platform::CommandInterpreter(), "/bin/zsh");
  ::unsetenv("COMSPEC");
  ::unsetenv("SHELL");
  EXPECT_EQ(platform::CommandInterpreter(), "/bin/sh");
  if (saved_comspec) ::setenv("COMSPEC", keep_c.c_str(), 1);
  if (saved_shell) ::setenv("SHELL", keep_s.c_str(), 1);
}

}  // namespace
