#pragma once

namespace git_credential_korvel {

/// True when the process that started this one is git: the command name that the kernel keeps
/// for the parent, white space around it removed, is exactly "git". Anything that gets in the
/// way of finding out (the name cannot be read) counts as not git.
bool parentIsGit();

}  // namespace git_credential_korvel
