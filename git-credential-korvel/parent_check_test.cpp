#include "git-credential-korvel/parent_check.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace git_credential_korvel {
namespace {

// Takes on `name` as this process's command name, forks, and answers what parentIsGit says in
// the child, whose parent is then this process. The old name comes back once the child is done.
bool childSeesGitParent(const std::string& name) {
  char oldName[16] = {};
  ::prctl(PR_GET_NAME, oldName);
  ::prctl(PR_SET_NAME, name.c_str());
  const pid_t child = ::fork();
  if (child == 0) ::_exit(parentIsGit() ? 0 : 1);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  ::prctl(PR_SET_NAME, oldName);
  EXPECT_TRUE(WIFEXITED(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ParentIsGitTest, JudgesTheParentsCommandName) {
  struct Case {
    const char* name;
    std::string comm;
    bool isGit;
  };
  const Case cases[] = {
      {"git", "git", true},
      {"ascii space around", " git\t", true},
      {"unicode space around", "\xC2\xA0git\xE3\x80\x80", true},
      {"longer name", "gitk", false},
      {"dashed git program", "git-remote-http", false},
      {"capital letter", "Git", false},
      {"space inside", "g it", false},
      {"shell", "sh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(childSeesGitParent(c.comm), c.isGit);
  }
}

}  // namespace
}  // namespace git_credential_korvel
