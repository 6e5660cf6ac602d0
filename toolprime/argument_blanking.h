#pragma once

namespace toolprime {

/// Hides the secrets of the command line from other users of the process list: every
/// --init-header value keeps its name and ": " and has the rest overwritten (a value without
/// ": " is overwritten whole), and every --init-url value has its password overwritten, found
/// as for every message that shows the URL (urlPassword). Walks the words as the parser does and
/// stops at the first "--" in an option position, so the child's words are never touched; from
/// a word that the parser refuses on, every word has its URL password overwritten, since an
/// option may have its URL joined to it ("--init-url=URL"). Bytes are overwritten in place with
/// '*': no pointer moves and no word changes its length, because the kernel shows the original
/// argument area. Call it only after the config, or the complaint about the command line, holds
/// its own copies of the words.
void blankSecretArguments(int argc, char** argv);

}  // namespace toolprime
