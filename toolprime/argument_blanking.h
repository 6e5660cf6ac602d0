#pragma once

namespace toolprime {

/// Hides the secrets of an accepted command line from other users of the process list: every
/// --init-header value keeps its name and ": " and has the rest overwritten (a value without
/// ": " is overwritten whole), and every --init-url value has its password overwritten, found
/// as for every message that shows the URL (urlPassword). Walks the words as the parser
/// does and stops at the first "--" in an option position, so the child's words are never touched.
/// Bytes are overwritten in place with '*': no pointer moves and no word changes its length,
/// because the kernel shows the original argument area. Call it only after the config holds its own
/// copies of the values.
void blankSecretArguments(int argc, char** argv);

}  // namespace toolprime
