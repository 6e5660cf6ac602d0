#pragma once

namespace support {

/// Makes sure that descriptors 0, 1 and 2 are open, opening /dev/null on each that is not.
/// Called first thing in every program: a program started with one of them closed would
/// otherwise hand that number to the first descriptor it opens itself, and its standard
/// streams would then read or write that pipe or socket. Ends the process with status 1 when
/// /dev/null cannot be opened, as there is then nowhere to say anything.
void openStandardDescriptors();

}  // namespace support
